// core/interrupts.h — interrupt controller (I_STAT / I_MASK), Cause mirroring, the interrupt check point
// with exception delivery, and the vblank and SPU sample event scheduling.
#pragma once
#include <csetjmp>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "core/exec_modes.h"

struct PsxFiber;

// An interrupt controller register: every write tells the check point's gate whether an interrupt is
// pending (psx_irq_pending_update), so that the quiet rule need not read the registers.
struct PsxIrqRegister {
    uint32_t value;
    operator uint32_t() const { return value; }
    inline PsxIrqRegister &operator=(uint32_t v);
    PsxIrqRegister &operator=(const PsxIrqRegister &other) { return *this = other.value; }
    PsxIrqRegister &operator|=(uint32_t v) { return *this = value | v; }
    PsxIrqRegister &operator&=(uint32_t v) { return *this = value & v; }
    PsxIrqRegister &operator^=(uint32_t v) { return *this = value ^ v; }
};
extern PsxIrqRegister i_stat;  // bits 0..10 pending
extern PsxIrqRegister i_mask;  // bits 0..10 enabled

inline constexpr uint32_t k_psx_exception_sentinel = 0x80000048;

// ---------------------------------------------------------------------------------------------------------
// Controller

void psx_irq_raise(int32_t n, int32_t source);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);

// ---------------------------------------------------------------------------------------------------------
// Check points

void psx_check_interrupts(CPUState *ctx);
void psx_check_interrupts_at(CPUState *ctx, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState *ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState *ctx);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

// The check point's state that the quiet check of compiled code reads and moves in place
// (guest/psx_compiled_check.h); the check point keeps the rest of its state to itself.
struct PsxIrqQuiet {
    uint32_t held;             // non-zero while an input psx_irq_held_update sums up is on
    uint32_t inputs;           // the quiet rule's inputs kept by their writers (k_psx_irq_input_*)
    uint32_t summary;          // held | inputs: the gate's top bit is set while it is non-zero
    uint32_t defer_pending;    // a deferred BIOS thread switch waits for a check point
    uint32_t maintenance_gate; // the top bit while summary is non-zero, below it the fast-path checks left
                               // before the next multiple of k_psx_irq_maintenance_period (1 to a period):
                               // the quiet rule leaves when the word is 1 or less read signed (held, or
                               // maintenance due), and a quiet check moves only this, down by one. The
                               // count of fast-path checks is maintenance_end less the checks left; the
                               // core adds its advance since its last fold (below a period) to path_quiet
                               // when it reports or folds
    int32_t flush_again;       // netplay: present the deferred frame again at the common exit
    int32_t netplay_seen;      // a netplay session ran when last asked
    uint32_t last_check_pc;    // the last check that recorded itself: address and cycle (all-ones: unset)
    uint64_t last_check_cycle;
    uint64_t path_quiet;       // checks that took the quiet path up to the core's last fold
    uint32_t maintenance_end;  // the multiple of the period that the count of fast-path checks reaches next
};
inline constexpr uint32_t k_psx_irq_maintenance_period = 16384; // a power of two
inline constexpr uint32_t k_psx_irq_gate_held = 0x80000000u;
extern PsxIrqQuiet g_psx_irq_quiet;
extern uint32_t g_irq_in_exception; // 1 while a delivered interrupt exception is handled

// The quiet rule's inputs that change only where they are written, each kept as one bit of the summary
// (above the held word's bits): an interrupt pending (i_stat & i_mask), a software interrupt enabled and
// requested (CAUSE & SR & 0x300 of the state last told), the recorder muted (g_ls_suppress_record), and
// precise slicing on (g_psx_precise_slice). Whoever writes one calls its update; a stale bit left on only
// sends checks down the slower roads.
inline constexpr uint32_t k_psx_irq_input_pending = 1u << 8;
inline constexpr uint32_t k_psx_irq_input_soft = 1u << 9;
inline constexpr uint32_t k_psx_irq_input_mute = 1u << 10;
inline constexpr uint32_t k_psx_irq_input_slice = 1u << 11;

static inline void psx_irq_input_set(uint32_t input, bool on)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    q.inputs = on ? q.inputs | input : q.inputs & ~input;
    q.summary = q.held | q.inputs;
    q.maintenance_gate = (q.maintenance_gate & ~k_psx_irq_gate_held) | (q.summary != 0 ? k_psx_irq_gate_held : 0u);
}
static inline void psx_irq_pending_update(void)
{
    psx_irq_input_set(k_psx_irq_input_pending, (i_stat.value & i_mask.value) != 0);
}
inline PsxIrqRegister &PsxIrqRegister::operator=(uint32_t v)
{
    value = v;
    psx_irq_pending_update();
    return *this;
}
static inline void psx_irq_mute_update(void) { psx_irq_input_set(k_psx_irq_input_mute, g_ls_suppress_record != 0); }
static inline void psx_irq_soft_update(const CPUState *ctx)
{
    psx_irq_input_set(k_psx_irq_input_soft, (ctx->cop0[PSX_COP0_CAUSE] & ctx->cop0[PSX_COP0_SR] & 0x300u) != 0);
}
// The slice switch's new value told (by whoever sets g_psx_precise_slice).
static inline void psx_irq_slice_update(int32_t slice) { psx_irq_input_set(k_psx_irq_input_slice, slice != 0); }
// Every input but the slice switch read again (the software interrupt from `ctx`, or from the attached
// state when null): after a state restore, or a test's direct writes.
void psx_irq_inputs_update(const CPUState *ctx);

// The count of fast-path checks, and setting it (the summary word's bit in the gate stays).
static inline uint32_t psx_irq_maintenance_count(void)
{
    const PsxIrqQuiet &q = g_psx_irq_quiet;
    return q.maintenance_end - (q.maintenance_gate & ~k_psx_irq_gate_held);
}
static inline void psx_irq_maintenance_set(uint32_t count)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const uint32_t end = (count & ~(k_psx_irq_maintenance_period - 1)) + k_psx_irq_maintenance_period;
    q.maintenance_end = end;
    q.maintenance_gate = (q.maintenance_gate & k_psx_irq_gate_held) | (end - count);
}
// A quiet check's count: the gate one down, in place (the empty asm keeps the compiler from reusing the
// word read for the quiet test, so that the count is one instruction, not a load and a store).
static inline __attribute__((always_inline)) void psx_irq_gate_count(void)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    asm("" : "+m"(q.maintenance_gate));
    q.maintenance_gate -= 1;
}
// Whether the next fast-path check is a maintenance one (its count a multiple of the period).
static inline bool psx_irq_maintenance_due(void)
{
    return (g_psx_irq_quiet.maintenance_gate & ~k_psx_irq_gate_held) == 1;
}

// Sets g_psx_irq_quiet.held from the quiet rule's slow inputs: guest time frozen, an exception being
// handled, a deferred thread switch, idle skip not settled off, netplay seen or owing a frame. Whoever
// changes one of them calls this, so that the quiet rule reads one word for all of them (with the
// maintenance count, in the gate's top bit).
// The word is k_psx_irq_held_idle_on alone when idle skip is on and settled and nothing else holds (no
// self-check seen either, and none of the modes in which the idle note forgets its loop or stays out: a
// call bailing, precise mode, load/store recording, replay or the note paused): the quiet check with idle skip on
// (core/idle_note_quiet.h) tests for that. Whoever sets one of those modes calls this too (clearing one
// without it only keeps the word on the slower roads until the next call).
void psx_irq_held_update(void);
inline constexpr uint32_t k_psx_irq_held_idle_on = 2;

static_assert((k_psx_irq_maintenance_period & (k_psx_irq_maintenance_period - 1)) == 0);

// The quiet rule's inputs that compiled code's straight line moves: non-zero while cycles are batched or
// an accumulator is installed.
static inline __attribute__((always_inline)) uint64_t psx_irq_quiet_commit_busy(void)
{
    return (uint64_t)g_psx_cyc_batch | (uintptr_t)g_psx_cyc_local_acc;
}

// The summary but for the record mute and the slice switch, which the roads of idle skip on leave to
// their own steps (psx_irq_quiet_count lowers the mute; slicing is offered at the block heads).
static inline __attribute__((always_inline)) uint32_t psx_irq_summary_unmuted(void)
{
    return g_psx_irq_quiet.summary & ~(k_psx_irq_input_mute | k_psx_irq_input_slice);
}

// What a quiet check moves: its count (the maintenance count, which also counts it on the quiet path; the
// caller made sure that no maintenance is due), and the record mute. The recorder is rarely muted: the
// count is stored only when there is one to lower.
static inline __attribute__((always_inline)) void psx_irq_quiet_count(void)
{
    psx_irq_gate_count();
    const int32_t mute = g_ls_suppress_record;
    if (__builtin_expect(mute != 0, 0)) {
        g_ls_suppress_record = mute - (mute > 0);
        psx_irq_mute_update();
    }
}

// The gate held by precise slicing alone with no maintenance due: then the quiet rule holds as it would
// with slicing off, and a quiet check leaves the target's whole head to offer the slice.
static inline __attribute__((always_inline)) bool psx_irq_gate_sliced(void)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    // The gate read again (the empty asm), so that the quiet test before this compares it in memory.
    asm("" : "+m"(q.maintenance_gate));
    return q.summary == k_psx_irq_input_slice && q.maintenance_gate != (k_psx_irq_gate_held | 1u);
}

// The quiet rule of the check point: nothing frozen, nothing to commit (no batch, no accumulator
// installed), no exception being handled, nothing pending, held or deferred, the recorder not muted, idle
// skip settled off, netplay neither seen nor owing a frame, and no maintenance due. Then a check only
// moves its counters, which this does, returning true; otherwise it changes nothing and returns false.
// Every check point tries this first. The gate says all but the commit in one test (the summary's inputs
// and the maintenance due): with idle skip on it is always held, and the check leaves for its out-of-line
// road at once. Slicing on holds the gate too: the rule is then the summary alone.
static inline __attribute__((always_inline)) bool psx_irq_check_quiet(const CPUState *)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    if (__builtin_expect((int32_t)q.maintenance_gate <= 1, 0) && !psx_irq_gate_sliced())
        return false;
    if (__builtin_expect(psx_irq_quiet_commit_busy() != 0, 0))
        return false;
    psx_irq_gate_count();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Escapes

uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState *ctx);
[[noreturn]] void psx_exception_longjmp(void);
uint64_t psx_restore_state_escape(void);

extern uint32_t g_exc_escape_reason;   // 0 none, 1 RFE, 2 kernel return, 3 no resume address
extern uint32_t g_rfe_escape_pending;
extern uint32_t g_exception_real_epc;
extern uint64_t g_exc_setjmp_epoch;
extern PsxFiber *g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern jmp_buf exception_jmpbuf;

// ---------------------------------------------------------------------------------------------------------
// State and diagnostics

void interrupts_init(void);
void interrupts_resync_after_restore(void);
// Reads again whether a netplay session or a self-check runs. The check point reads the answers kept here;
// start-up, every vblank and a restore refresh them, and the netplay and self-check front ends call this
// when a session starts or ends.
void psx_interrupts_session_refresh(void);

int psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int32_t psx_irq_resume_context_snapshot_site(void);
uint16_t psx_interrupt_last_outcome(void);
void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none,
                                 uint64_t *skip_sr, uint64_t *skip_cooldown, uint64_t *skip_nested);
void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none,
                                   uint64_t *total_checks, uint64_t *eval, uint64_t *deliveries);
void psx_get_freeze_diag(uint64_t *total_checks, int32_t *dispatch_count, uint32_t *in_exception,
                         uint32_t *cooldown_cycles_left, uint64_t *entries_total, uint64_t *reentry_blocks);
void interrupts_log_last_vblank_irqctx(const char *tag);
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(int32_t *cycles_since_vblank, int32_t *in_exception);

void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

struct IrqCtxEntry {
    uint64_t seq;
    uint64_t entry_cycle;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;
    uint32_t game_word;
    uint32_t cdrom_dma;
    uint32_t vblank;
    uint32_t dma_depth;
    uint32_t candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit;
    uint32_t v0_saved;
    uint32_t v1_exit;
    uint32_t v1_saved;
    uint32_t ra_exit;
    uint32_t ra_saved;
    uint32_t restarts;
    uint32_t sp;
    int32_t pump_site;
    uint64_t exit_cycle;
};
inline constexpr uint32_t k_irqctx_ring_size = 4096;
extern IrqCtxEntry g_irqctx_ring[k_irqctx_ring_size];
extern uint64_t g_irqctx_seq;

// Delivery statistics.
extern uint64_t g_irq_deliver_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_cdrom_deliver_count;
extern uint64_t g_exc_exits_total;
extern uint64_t g_exc_cycles_total;
extern uint64_t g_exc_src_deliveries[12];
extern uint64_t g_exc_src_cycles[12];
extern uint64_t g_nestgate_depth;
extern uint64_t g_nestgate_rfepend;
extern uint64_t g_nestgate_escreason;
extern uint64_t g_nestgate_iec;

// ---------------------------------------------------------------------------------------------------------
// Vblank and SPU sample events

extern uint64_t g_vblank_raise_count;

void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
// The vblank clock's distance for the device service: to the next vblank, or, for a due one that a
// memory-card exchange holds, to the end of the hold short of the exchange's progress; 0 when a due vblank
// waits only on the interrupt handler's end or is not held at all.
uint32_t interrupts_cycles_to_vblank_change(void);
// True when advancing the vblank clock by n cycles, and the scheduled events after it, only count: no
// vblank falls due and the serial port's progress mark has nothing new to note.
bool interrupts_vblank_counts_down(uint32_t n);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t n);
uint32_t cycles_to_next_event(void);
void psx_set_midframe_audio_pump(void (*pump)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
void interrupts_update_sio_progress(void);
int32_t interrupts_dispatch_count(void);
uint64_t interrupts_last_sio_progress_cycle(void);

struct PsxSpuSampleDiag {
    uint64_t deadline_queries;
    uint64_t enabled_queries;
    uint64_t mode_rejects;
    uint64_t pump_null_rejects;
    uint64_t ctrl_rejects;
    uint64_t service_checks;
    uint64_t enabled_services;
    uint64_t service_pumps;
    uint64_t raw_boundaries;
    uint64_t deferred_mismatches;
    uint32_t last_query_phase;
    uint32_t last_query_delta;
    uint32_t last_service_phase;
};
void psx_spu_sample_event_diag(PsxSpuSampleDiag *out);
