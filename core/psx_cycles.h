// core/psx_cycles.h — the guest cycle clock and its batching, and the inline cycle helpers that every
// compiled guest instruction calls.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/exec_modes.h"
#include "core/memory.h"
#include "core/psx_load_delay.h"
#include "core/psx_muldiv.h"
#include "core/psx_service.h"

// ---------------------------------------------------------------------------------------------------------
// Clock and service state

extern uint64_t psx_cycle_count;         // cycles committed to the clock
extern uint64_t psx_next_service_cycle;  // a charge reaching this cycle services the devices; 0 forces one
extern int32_t psx_in_device_service;
extern int32_t g_event_step_conservative;
extern uint64_t g_psx_cycle_fast_limit;
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

// Batching state charged by the inline helpers.
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t *g_psx_cyc_local_acc;

// Guest cycle scale: cycles charged per guest cycle in 16.16 fixed point, and the carried remainder.
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;

// Frozen guest time (render passes and uncharged mod calls).
extern int32_t g_psx_guest_time_frozen;
extern int32_t g_psx_render_pass_active;

// Load delay switch: -1 until first read, then 0 or 1.
extern int32_t g_psx_load_delay;

// The mode word: one bit for each condition that sends the inline helpers out of line, so that a helper
// tests one word. The globals above (and g_ls_mode, g_ls_replay_active, g_ds_recording) stay the truth the
// out-of-line paths read; whoever writes one of them goes through its setter or calls
// psx_cyc_mode_update() before the next helper runs.
enum : uint32_t {
    k_psx_mode_scaled = 1u << 0,        // g_psx_gcs_recip_q16 != 0x10000
    k_psx_mode_replay = 1u << 1,        // g_ls_replay_active
    k_psx_mode_conservative = 1u << 2,  // g_event_step_conservative
    k_psx_mode_in_service = 1u << 3,    // psx_in_device_service
    k_psx_mode_local_acc = 1u << 4,     // g_psx_cyc_local_acc installed
    k_psx_mode_shadowed = 1u << 5,      // g_ls_mode or g_ds_recording: loads go through the shadows
    k_psx_mode_delay_unknown = 1u << 6, // g_psx_load_delay not read yet
    k_psx_mode_delay_off = 1u << 7,     // g_psx_load_delay 0
    k_psx_mode_poll_proof = 1u << 8,    // PSX_POLL_PROOF on, or not read yet (RAM byte loads add to it)
};
// The bits that send a charge out of line.
inline constexpr uint32_t k_psx_mode_charge =
    k_psx_mode_scaled | k_psx_mode_replay | k_psx_mode_conservative | k_psx_mode_in_service | k_psx_mode_local_acc;
extern uint32_t g_psx_cyc_mode;

// Recomputes the mode word from the globals it stands for.
void psx_cyc_mode_update(void);
// The poll-proof cycles RAM byte loads add (the setting read on first use, which keeps the mode word
// current), and whether it is known to be 0 without reading it.
uint32_t psx_poll_proof_cycles(void);
bool psx_poll_proof_known_off(void);
// Setters that keep the mode word current.
void psx_event_step_conservative_set(int32_t on);
void psx_load_delay_set(int32_t delay);

inline constexpr uint32_t k_psx_batch_cap = 64;
inline constexpr uint32_t k_psx_local_acc_max = 268435455;

void psx_event_step_conservative_env_init(void);

// Out-of-line parts of the charge paths (rare cases: scaled clock, exact modes, service, accumulator).
void psx_cyc_charge_slow(uint32_t n);
void psx_cyc_charge_batch(uint32_t n);
void psx_cyc_commit_wrapped_batch(uint32_t batch);

// ---------------------------------------------------------------------------------------------------------
// Timed loads (out of line: non-RAM addresses, byte loads, LWC2)

int32_t psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_cyc_load_half_slow(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_cyc_load_byte(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
void psx_cyc_load_word_timing_only(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_cyc_lwc2_read(CPUState *ctx, uint32_t address);

// ---------------------------------------------------------------------------------------------------------
// Inline helpers

#define PSX_CYC_INLINE static inline __attribute__((always_inline))

PSX_CYC_INLINE void psx_cyc_set_in_device_service(int32_t on) {
    psx_in_device_service = on;
    g_psx_cyc_mode = on ? g_psx_cyc_mode | k_psx_mode_in_service : g_psx_cyc_mode & ~k_psx_mode_in_service;
}

PSX_CYC_INLINE void psx_cyc_set_local_acc(uint32_t *acc) {
    g_psx_cyc_local_acc = acc;
    g_psx_cyc_mode = acc ? g_psx_cyc_mode | k_psx_mode_local_acc : g_psx_cyc_mode & ~k_psx_mode_local_acc;
}

// The current guest time as every observer sees it.
PSX_CYC_INLINE uint64_t psx_get_cycle_count(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) now += *g_psx_cyc_local_acc;
    return now;
}

// Commits n cycles to the clock now, folding in a pending batch.
PSX_CYC_INLINE void psx_advance_cycles(uint32_t n) {
    uint32_t batch = g_psx_cyc_batch;
    if (batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t sum = n + batch;
        if (sum >= n) {
            n = sum;
        } else {
            psx_cyc_commit_wrapped_batch(batch);
        }
    }
    if (n == 0) return;
    if (__builtin_expect((g_psx_cyc_mode & (k_psx_mode_replay | k_psx_mode_conservative)) != 0, 0)) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// Charges n guest cycles through the batch (or, in the rare modes, out of line).
// Non-zero when a charge must take the out-of-line path: scaled clock, exact stepping, replay, inside
// the device service, or a local accumulator installed.
PSX_CYC_INLINE uint64_t psx_cyc_rare_mode(void) { return g_psx_cyc_mode & k_psx_mode_charge; }

PSX_CYC_INLINE void psx_cyc_charge(uint32_t n) {
    if (__builtin_expect(psx_cyc_rare_mode() != 0, 0)) {
        psx_cyc_charge_slow(n);
        return;
    }
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    if (__builtin_expect(sum >= batch, 1)) {
        // Inside a compiled function the batch grows without a limit; elsewhere a running batch grows up
        // to its limit.
        if (__builtin_expect(g_psx_cyc_bb_defer > 0, 1) || (batch != 0 && sum < g_psx_cyc_batch_limit)) {
            g_psx_cyc_batch = sum;
            return;
        }
    }
    psx_cyc_charge_batch(n);
}

// X(r) for each of the 32 registers, in order (the stall counters' constant-mask forms below).
#define PSX_CYC_EACH_REGISTER(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
    X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)

// Zeroes the stall counters of the registers in mask. With a constant mask (compiled code) this folds to
// plain stores.
PSX_CYC_INLINE void psx_cyc_clear_stalls(CPUState *ctx, uint32_t mask) {
    if (__builtin_constant_p(mask)) {
#define PSX_CLEAR_STALL_BIT(r) \
    if (mask & (1u << (r))) ctx->load_stall[r] = 0;
        PSX_CYC_EACH_REGISTER(PSX_CLEAR_STALL_BIT)
#undef PSX_CLEAR_STALL_BIT
    } else {
        while (mask) {
            ctx->load_stall[__builtin_ctz(mask)] = 0;
            mask &= mask - 1;
        }
    }
}

// psx_cyc_clear_stalls for a constant mask, stored only where one of its counters is set: a mask of three
// or more runs of registers is read first, byte by byte as the counters are stored (so that each read is
// forwarded from the store before it), and where all are clear, as they mostly are where a straight run is
// charged at once, nothing is stored. A mask of one or two runs is stored at once, which costs less.
template <uint32_t Mask>
PSX_CYC_INLINE void psx_cyc_clear_stalls_set(CPUState *ctx) {
    constexpr uint32_t runs = (uint32_t)__builtin_popcount(Mask & ~(Mask << 1));
    if constexpr (runs < 3) {
        psx_cyc_clear_stalls(ctx, Mask);
    } else {
        uint32_t any = 0;
#define PSX_STALL_SET_BIT(r) \
    if constexpr ((Mask & (1u << (r))) != 0) any |= ctx->load_stall[r];
        PSX_CYC_EACH_REGISTER(PSX_STALL_SET_BIT)
#undef PSX_STALL_SET_BIT
        if (__builtin_expect(any != 0, 0)) psx_cyc_clear_stalls(ctx, Mask);
    }
}

// One instruction's cycle and the load-delay bookkeeping, every case (out of line).
void psx_cyc_step_slow(CPUState *ctx, uint32_t mask);
// The timing of a RAM word or halfword load, every case (out of line).
void psx_cyc_load_timing_slow(CPUState *ctx, uint32_t target, uint32_t reads);
// A whole word or halfword load at any address in any mode, as psx_cyc_load_word and psx_cyc_load_half
// do it (out of line; the halfword in the low 16 bits).
uint32_t psx_cyc_load_word_rare(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_cyc_load_half_rare(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);

// Non-zero unless a charge may go straight to the batch: inside a compiled function in the normal mode
// (unscaled, not exact, not in the service, no accumulator). Everything it reads changes only outside
// straight-line compiled code, so the compiler computes it once for a run of helpers. Branch-free, so that
// it stays one value the helpers test with one instruction.
PSX_CYC_INLINE uint64_t psx_cyc_batch_blocked(void) {
    return (g_psx_cyc_mode & k_psx_mode_charge) | ((uint32_t)(g_psx_cyc_bb_defer - 1) >> 31);
}

// True when a charge may go straight to the batch (the interpreter's plain runs ask this).
PSX_CYC_INLINE bool psx_cyc_batch_only(void) { return psx_cyc_batch_blocked() == 0; }

// True when the batch cannot take n more cycles inline: blocked, or batch + n would wrap.
PSX_CYC_INLINE bool psx_cyc_batch_refuses(uint32_t batch, uint32_t n) {
    if (__builtin_expect(psx_cyc_batch_blocked() != 0, 0)) return true;
    return __builtin_expect(batch > 0xFFFFFFFFu - n, 0);
}

// Hides a value from the optimiser. A store of a value read back from its own location is normally
// dropped as redundant; restated through this, it stays, and it kills (makes dead) the stores before it.
PSX_CYC_INLINE uint32_t psx_cyc_opaque(uint32_t v) {
    __asm__("" : "+r"(v));
    return v;
}

// The load marks, prev_load_reg and pending_load_reg, read as one value: k_psx_marks_idle when both name
// no register (no load pending, and the previous step committed none).
static_assert(offsetof(CPUState, pending_load_reg) == offsetof(CPUState, prev_load_reg) + 1);
inline constexpr uint32_t k_psx_marks_idle = k_cpu_no_load_reg | (uint32_t)k_cpu_no_load_reg << 8;

PSX_CYC_INLINE uint32_t psx_cyc_load_marks(const CPUState *ctx) { return ctx->load_marks; }

// Stores both marks in one store (so that the next step's one read of them is forwarded from it). Stored
// through the context's own member, so that the compiler knows the store reaches none of the clock's
// globals and keeps them in registers across it.
PSX_CYC_INLINE void psx_cyc_store_marks(CPUState *ctx, uint32_t prev, uint32_t pending) {
    ctx->load_marks = (uint16_t)((prev & 0xFFu) | (pending & 0xFFu) << 8);
}

// The step's other cases: a stall unit to consume, a load to commit or just committed, a batch with a
// limit (outside compiled functions), a batch about to wrap, or out of line. Every path stores the batch
// before anything else (restating it, through a value the compiler cannot see through, where it does not
// change), so that a plain step before it need not store the batch: whatever follows a plain step stores
// it before anyone can read it, and the compiler drops the plain step's store.
// Carried: compiled code that keeps the charge mode for a run of helpers passes its copy, which is read
// again after the out-of-line step (the only path here that can change it).
PSX_CYC_INLINE void psx_cyc_step_rare(CPUState *ctx, uint32_t mask, uint32_t batch, size_t stall_reg, uint32_t stall,
                                      uint64_t blocked, uint64_t *carried = nullptr) {
    const size_t pending = ctx->pending_load_reg;
    if (__builtin_expect(blocked == 0, 1)) {
        if (stall == 0) {
            uint32_t sum;
            if (__builtin_expect(__builtin_add_overflow(batch, k_psx_issue_cycles, &sum), 0)) goto slow;
            g_psx_cyc_batch = sum;
        } else {
            g_psx_cyc_batch = psx_cyc_opaque(batch);
            ctx->load_stall[stall_reg] = (uint8_t)(stall - 1);
        }
    } else {
        // Outside compiled functions: a running batch that stays below its limit, else out of line.
        if (psx_cyc_rare_mode() != 0 || stall != 0 || batch == 0 || batch + k_psx_issue_cycles >= g_psx_cyc_batch_limit) goto slow;
        g_psx_cyc_batch = batch + k_psx_issue_cycles;
    }
    psx_cyc_clear_stalls(ctx, mask & ~1u);
    // Commit the pending load (entry 32, no register, is never read).
    if (pending < k_cpu_no_load_reg) {
        ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
        ctx->stall_reg = (uint8_t)(stall_reg | pending);
        psx_cyc_store_marks(ctx, (uint32_t)pending, k_cpu_no_load_reg);
    } else {
        psx_cyc_store_marks(ctx, k_cpu_no_load_reg, k_cpu_no_load_reg);
    }
    return;
slow:
    g_psx_cyc_batch = psx_cyc_opaque(batch);
    psx_cyc_step_slow(ctx, mask);
    psx_cyc_store_marks(ctx, pending < k_cpu_no_load_reg ? pending : k_cpu_no_load_reg, k_cpu_no_load_reg);
    if (carried) *carried = psx_cyc_batch_blocked();
}

// One instruction's cycle and the load-delay bookkeeping; mask holds the registers it reads or writes.
// The plain case (inside a compiled function, the normal mode, no stall to count, no load pending or just
// committed) adds one to the batch and clears the mask's counters; it stores nothing else, so that a run
// of plain steps keeps the batch in a register and the compiler drops all but the last batch store (every
// other case stores the batch first).
// With the charge mode (psx_cyc_batch_blocked) given: compiled code passes the one it carries for a run of
// helpers, with `carried` to read it again after an out-of-line step.
PSX_CYC_INLINE void psx_cyc_step_with(CPUState *ctx, uint32_t mask, uint64_t blocked, uint64_t *carried) {
    const uint32_t batch = g_psx_cyc_batch;
    const size_t stall_reg = ctx->stall_reg & 31u;
    const uint32_t stall = ctx->load_stall[stall_reg];
    const uint32_t marks = psx_cyc_load_marks(ctx);
    uint32_t sum;
    if (__builtin_expect((blocked | stall | (marks ^ k_psx_marks_idle)) == 0, 1) &&
        __builtin_expect(!__builtin_add_overflow(batch, k_psx_issue_cycles, &sum), 1)) {
#ifndef NDEBUG
        const CPUState before = *ctx;
#endif
        g_psx_cyc_batch = sum;
        psx_cyc_clear_stalls(ctx, mask & ~1u);
        PSX_LOAD_DELAY_ASSERT(psx_load_delay_agrees_step(before, *ctx, mask, k_psx_issue_cycles));
        return;
    }
    psx_cyc_step_rare(ctx, mask, batch, stall_reg, stall, blocked, carried);
}

PSX_CYC_INLINE void psx_cyc_step(CPUState *ctx, uint32_t mask) {
    psx_cyc_step_with(ctx, mask, psx_cyc_batch_blocked(), nullptr);
}

// Commits the local accumulator and the batch.
PSX_CYC_INLINE void psx_cyc_batch_flush(void) {
    uint32_t *acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        *acc = 0;
        psx_cyc_set_local_acc(nullptr);
        uint32_t batch = g_psx_cyc_batch;
        if (batch) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            if (v + batch >= v) {
                v += batch;
            } else {
                psx_advance_cycles(batch);
            }
        }
        psx_advance_cycles(v);
        psx_cyc_set_local_acc(acc);
    }
    uint32_t batch = g_psx_cyc_batch;
    if (batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_advance_cycles(batch);
    }
}

// Leaves one deferred level; the outermost level flushes.
PSX_CYC_INLINE void psx_cyc_bb_defer_end(void) {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// The timing of a RAM word or halfword load: the issue cycle, the dependencies, the commit of the
// previous load, and the access cost (k_psx_load_cycles_after_load, or _after_non_load when no load was
// pending). The fields every load leaves behind are stored unconditionally, so that the next helper knows
// them: stall_reg 0, the latency k_psx_load_cycles_ram, the
// target pending. The whole charge (at most 8 cycles) goes to the batch inside a compiled function;
// otherwise the timing runs out of line.
struct PsxCycLoadFields {
    uint32_t batch;
    size_t stall_reg, pending;
    uint32_t latency, stall;
};

// The fields every load leaves, load_stall[32] (written, never read) to pending_load_latency, in one
// store: entry 32 0, stall_reg 0, prev_load_reg prev, pending_load_reg target, the latency k_psx_load_cycles_ram.
PSX_CYC_INLINE uint64_t psx_cyc_load_tail(uint32_t prev, uint32_t target) {
    return ((uint64_t)k_psx_load_cycles_ram << 32) | ((uint64_t)(uint8_t)target << 24) | ((uint64_t)(uint8_t)prev << 16);
}

PSX_CYC_INLINE void psx_cyc_store_load_tail(CPUState *ctx, uint32_t prev, uint32_t target) {
    ctx->load_tail = psx_cyc_load_tail(prev, target);
}

PSX_CYC_INLINE PsxCycLoadFields psx_cyc_load_fields(const CPUState *ctx) {
    PsxCycLoadFields f;
    f.batch = g_psx_cyc_batch;
    f.stall_reg = ctx->stall_reg & 31u;  // a register, 0..31 (see psx_cyc_step)
    f.pending = ctx->pending_load_reg;
    f.latency = (uint32_t)ctx->pending_load_latency;
    // Indexed through the array (not a pointer), so the compiler knows the stores stay inside it.
    f.stall = ctx->load_stall[f.stall_reg];
    return f;
}

PSX_CYC_INLINE void psx_cyc_load_timing_from(CPUState *ctx, const PsxCycLoadFields &f, uint64_t blocked,
                                             uint32_t target, uint32_t reads) {
    if (__builtin_expect(blocked != 0 || f.batch > 0xFFFFFFFFu - k_psx_load_cycles_most, 0)) {
        psx_cyc_load_timing_slow(ctx, target, reads);
        return;
    }
    const uint32_t issue = psx_load_delay_issue_cost(f.stall);
    if (__builtin_expect(f.stall != 0, 0))
        ctx->load_stall[f.stall_reg] = (uint8_t)(f.stall - 1);
    psx_cyc_clear_stalls(ctx, reads);
    const size_t pending = f.pending;
    const size_t q = psx_load_delay_committed(pending, target);
    const uint32_t cost = psx_load_delay_access_cost((uint32_t)q, k_psx_load_cycles_ram);
    // The committed load's counter, then the running window's entry (or that same entry) cleared: when
    // both name one entry only the clear is stored. Entry 32 is never read.
    const size_t cleared = psx_load_delay_ended(f.stall_reg, pending, target);
    if (q < k_cpu_no_load_reg && q != cleared) ctx->load_stall[q] = (uint8_t)ctx->pending_load_latency;
    ctx->load_stall[cleared] = 0;
    psx_cyc_store_load_tail(ctx, (uint32_t)q, target);
    g_psx_cyc_batch = f.batch + issue + cost;
}

PSX_CYC_INLINE void psx_cyc_load_timing(CPUState *ctx, uint32_t target, uint32_t reads) {
    psx_cyc_load_timing_from(ctx, psx_cyc_load_fields(ctx), psx_cyc_batch_blocked(), target, reads);
}

// The address bits that send an inline RAM access out of line: a physical address past the 8 MiB RAM
// window, or bit 30 (KSEG2, which reads 0, and the upper KUSEG half, which the runtime entry serves as well).
inline constexpr uint32_t k_psx_ram_window_odd = 0x5F800000u;

PSX_CYC_INLINE bool psx_cyc_load_needs_slow(uint32_t address) {
    return ((g_psx_cyc_mode & k_psx_mode_shadowed) | (address & k_psx_ram_window_odd)) != 0;
}

// The RAM size less one (2 or 8 MiB) keeps the index inside the padded array for any address.
PSX_CYC_INLINE uint32_t psx_cyc_ram_word(uint32_t address) {
    uint32_t value;
    memcpy(&value, &g_psx_ram[address & g_psx_ram_mask], sizeof value);
    return value;
}

PSX_CYC_INLINE uint32_t psx_cyc_ram_half(uint32_t address) {
    uint16_t value;
    memcpy(&value, &g_psx_ram[address & g_psx_ram_mask], sizeof value);
    return value;
}

// The cases of a RAM word or halfword load other than the plain ones below. Every case left (shadow
// modes, non-RAM addresses, the switch not yet settled, outside a compiled function, a batch about to wrap)
// takes one out-of-line call that does the whole load; with the switch off the word is read at once;
// and a load-delay shape other than the two plain ones takes the timing out of line (the batch restated
// first, see psx_cyc_step_rare).
// Carried: the charge mode (psx_cyc_batch_blocked) comes from the caller in `blocked`, which compiled
// code keeps for a run of helpers; it is read again after the out-of-line load, the only path here that
// can change it. Otherwise the mode is read here and `blocked` is left alone.
template <bool Half, bool Carried>
PSX_CYC_INLINE uint32_t psx_cyc_load_ram_shaped(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                uint64_t &blocked) {
    const uint32_t mode = g_psx_cyc_mode;
    if (__builtin_expect(((mode & (k_psx_mode_shadowed | k_psx_mode_delay_unknown)) | (address & k_psx_ram_window_odd)) != 0, 0))
        goto rare;
    if (__builtin_expect(!(mode & k_psx_mode_delay_off), 1)) {
        const uint64_t charge_mode =
            Carried ? blocked : (mode & k_psx_mode_charge) | ((uint32_t)(g_psx_cyc_bb_defer - 1) >> 31);
        const uint32_t batch = g_psx_cyc_batch;
        if (__builtin_expect(charge_mode != 0 || batch > 0xFFFFFFFFu - k_psx_load_cycles_most, 0)) goto rare;
        // The fields are left as the plain path leaves them.
        g_psx_cyc_batch = psx_cyc_opaque(batch);
        psx_cyc_load_timing_slow(ctx, target, reads);
        // Entry 32 0 and the target pending, stored as one value as the plain cases store it.
        ctx->load_tail = (ctx->load_tail & 0xFFFFFFFF00FFFF00ull) | (uint64_t)(uint8_t)target << 24;
    }
    return Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
rare:
    const uint32_t value = Half ? psx_cyc_load_half_rare(ctx, address, target, reads)
                                : psx_cyc_load_word_rare(ctx, address, target, reads);
    if (Carried) blocked = psx_cyc_batch_blocked();
    return value;
}

// The plain case first: a RAM address in the normal mode (no shadows, the switch settled on, the batch
// path open with room for the charge) and the load-delay fields in one of their two common shapes, a load
// after a non-load (no load pending) or directly after another load (which left no window and stall_reg
// 0). It adds the charge to the batch and stores the fields the load leaves, all through the context's
// own members, so that the compiler keeps the batch and the clock's globals in registers across a run of
// loads and steps. Every other case takes the shaped path above, which stores the batch first (or leaves
// it to the out-of-line call, which reads it from memory).
template <bool Half, bool Carried>
PSX_CYC_INLINE uint32_t psx_cyc_load_ram_mode(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                              uint64_t &blocked) {
    const uint32_t mode = g_psx_cyc_mode;
    const uint32_t batch = g_psx_cyc_batch;
    // The shadows, the switch unsettled or off, or a non-RAM address take the shaped path (which reads at
    // once with the switch off); so do the charge modes (carried, the caller's; otherwise the mode word's
    // charge bits and the depth) and a batch within the largest charge (8) of wrapping. The carried mode
    // joins the mode word's test as one OR; the depth stays a test of its own, which tells the steps
    // after the load that the batch path is open without their asking again.
    constexpr uint32_t k_bits = k_psx_mode_shadowed | k_psx_mode_delay_unknown | k_psx_mode_delay_off |
                                (Carried ? 0u : k_psx_mode_charge);
    const uint32_t odd = (mode & k_bits) | (address & k_psx_ram_window_odd);
    if (__builtin_expect(Carried ? (odd | blocked) == 0 : odd == 0 && g_psx_cyc_bb_defer > 0, 1) &&
        __builtin_expect(batch <= 0xFFFFFFFFu - k_psx_load_cycles_most, 1)) {
        // Each shape stores what it leaves from values its branch fixes, or from the tail read as one
        // value, so that no stored field goes through a narrower read of the wider store before (a chain
        // of slow store forwards from load to load).
#ifndef NDEBUG
        const CPUState before = *ctx;
#define PSX_CYC_LOAD_SHAPE_CHECKED() \
    PSX_LOAD_DELAY_ASSERT(psx_load_delay_agrees_ram_load(before, *ctx, target, reads, g_psx_cyc_batch - batch))
#else
#define PSX_CYC_LOAD_SHAPE_CHECKED() ((void)0)
#endif
        const size_t pending = ctx->pending_load_reg;
        if (__builtin_expect_with_probability(pending == k_cpu_no_load_reg, 1, 0.5)) {
            // After a non-load: the rule itself, with the pending register known and the generator's
            // target and reads.
            g_psx_cyc_batch = batch + psx_load_delay_ram_load(ctx, target, reads);
            PSX_CYC_LOAD_SHAPE_CHECKED();
            return Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
        }
        // Directly after another load (which left no window: stall_reg 0, and entry 0 zero unless a
        // load into register 0 is still counting). The issue is charged: k_psx_load_charge_after_load.
        // These two shapes store by hand, the tail as one value: through the rule qsort ran 1.6 % slower.
        if (__builtin_expect_with_probability(pending == target, 1, 0.5)) {
            // The same target again: the counter dropped is entry 0's, which is zero already, and the
            // tail is the one the earlier load left. Tested byte by byte: each is read from the wider
            // store of that tail.
            if (__builtin_expect((ctx->stall_reg | ctx->load_stall[0]) == 0, 1)) {
                g_psx_cyc_batch = batch + k_psx_load_charge_after_load;
                psx_cyc_clear_stalls(ctx, reads);
                psx_cyc_store_load_tail(ctx, 0, target);
                PSX_CYC_LOAD_SHAPE_CHECKED();
                return Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
            }
        } else {
            // Another target: the tail, read back whole as the load before stored it, tells stall_reg 0
            // and a register pending in one test; that register's counter is dropped, and it becomes
            // the previous load. The register is taken from this read, not from the byte above: a
            // whole read of a whole store is forwarded at once, while the byte waits for the store, and
            // the tail stored here depends on it (a chain from load to load).
            const uint64_t tail = ctx->load_tail;
            const uint32_t low = (uint32_t)tail;  // entry 32, stall_reg, the two marks
            if (__builtin_expect((low & 0xE000FF00u) == 0 && ctx->load_stall[0] == 0, 1)) {
                const size_t dropped = low >> 24;  // the pending register, below 32
                g_psx_cyc_batch = batch + k_psx_load_charge_after_load;
                psx_cyc_clear_stalls(ctx, reads);
                ctx->load_stall[dropped] = 0;
                psx_cyc_store_load_tail(ctx, (uint32_t)dropped, target);
                PSX_CYC_LOAD_SHAPE_CHECKED();
                return Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
            }
        }
    }
#undef PSX_CYC_LOAD_SHAPE_CHECKED
    return psx_cyc_load_ram_shaped<Half, Carried>(ctx, address, target, reads, blocked);
}

template <bool Half>
PSX_CYC_INLINE uint32_t psx_cyc_load_ram(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    uint64_t unused = 0;
    return psx_cyc_load_ram_mode<Half, false>(ctx, address, target, reads, unused);
}

PSX_CYC_INLINE uint32_t psx_cyc_load_word(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    return psx_cyc_load_ram<false>(ctx, address, target, reads);
}

PSX_CYC_INLINE uint16_t psx_cyc_load_half(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    return (uint16_t)psx_cyc_load_ram<true>(ctx, address, target, reads);
}

PSX_CYC_INLINE uint32_t psx_lwl_merge(uint32_t address, uint32_t word, uint32_t old) {
    switch (address & 3) {
    case 0: return (word << 24) | (old & 0x00FFFFFFu);
    case 1: return (word << 16) | (old & 0x0000FFFFu);
    case 2: return (word << 8) | (old & 0x000000FFu);
    default: return word;
    }
}

PSX_CYC_INLINE uint32_t psx_lwr_merge(uint32_t address, uint32_t word, uint32_t old) {
    switch (address & 3) {
    case 0: return word;
    case 1: return (word >> 8) | (old & 0xFF000000u);
    case 2: return (word >> 16) | (old & 0xFFFF0000u);
    default: return (word >> 24) | (old & 0xFFFFFF00u);
    }
}

PSX_CYC_INLINE uint32_t psx_lwl(CPUState *ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t reads) {
    uint32_t word = psx_cyc_load_word(ctx, address & ~3u, target, reads);
    return psx_lwl_merge(address, word, old);
}

PSX_CYC_INLINE uint32_t psx_lwr(CPUState *ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t reads) {
    uint32_t word = psx_cyc_load_word(ctx, address & ~3u, target, reads);
    return psx_lwr_merge(address, word, old);
}
