// guest/psx_compiled_check.h — the cycle flush and the interrupt check point of compiled game code, the
// check with its quiet path (psx_irq_check_quiet) in place; every other case calls psx_compiled_check_rest.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/idle_note_quiet.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "interp/ls_shadow.h"
#include "interp/precise_slice.h"

// True when the check took its quiet path here (then nothing but the counters changed).
static inline __attribute__((always_inline)) bool psx_compiled_check_quiet(const CPUState *ctx)
{
    return psx_irq_check_quiet(ctx);
}

// psx_cyc_batch_flush with an installed local accumulator, out of line.
[[gnu::noinline, gnu::cold]] inline void psx_compiled_flush_with_acc(void) { psx_cyc_batch_flush(); }

// The batch to commit, taken out of the clock's globals (which are left empty).
static inline __attribute__((always_inline)) uint32_t psx_compiled_take_batch(void)
{
    const uint32_t batch = g_psx_cyc_batch;
    if (batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    return batch;
}

// psx_cyc_batch_flush before a check point: without a local accumulator only the batch is committed.
static inline __attribute__((always_inline)) void psx_compiled_flush(void)
{
    if (__builtin_expect(g_psx_cyc_local_acc != nullptr, 0)) {
        psx_compiled_flush_with_acc();
        return;
    }
    if (const uint32_t batch = psx_compiled_take_batch())
        psx_advance_cycles(batch);
}

// psx_compiled_flush with the charge mode compiled code carries (psx_cyc_batch_blocked). While it is 0
// no accumulator is installed, no replay or conservative mode runs and the service is not running, so
// committing the batch is adding it to the clock and running the service when that reaches its point.
static inline __attribute__((always_inline)) void psx_compiled_flush(uint64_t blocked)
{
    if (__builtin_expect(blocked != 0, 0)) {
        psx_compiled_flush();
        return;
    }
    if (const uint32_t batch = psx_compiled_take_batch()) {
        const uint64_t now = psx_cycle_count + batch;
        psx_cycle_count = now;
        if (now >= psx_next_service_cycle)
            psx_devices_service_to_now();
    }
}

// psx_check_interrupts_at (ctx, resume_pc), its quiet path in line.
static inline __attribute__((always_inline)) void psx_compiled_check(CPUState *ctx, uint32_t resume_pc)
{
    if (__builtin_expect(!psx_compiled_check_quiet(ctx), 0))
        psx_compiled_check_rest(ctx, resume_pc);
}

// What psx_compiled_branch_quiet leaves to do: nothing, the check's rest after its commit, nothing but the
// target's whole head (the commit ran the service and the check was quiet, or slicing is on and the check
// was quiet), or all of it.
enum : uint32_t { k_psx_branch_done = 0, k_psx_branch_check = 1, k_psx_branch_head = 2, k_psx_branch_all = 3 };

// The quiet rule right after a commit with the charge mode carried 0, which says that no accumulator is
// installed (as psx_compiled_flush (blocked) takes it): with nothing batched either, the rule is the gate
// alone, and what a quiet check leaves to do is told. With idle skip on the gate is always held, and the
// check leaves at once. Slicing on holds the gate too, sorted out behind it: a quiet check with slicing
// on leaves the target's whole head, which offers the slice.
// The gate is counted first, its test taken from the count itself (one instruction and its jump): the
// count leaves it 0 or below just where it was 1 or below read signed, and such a gate gets its count
// back before it is read again.
static inline __attribute__((always_inline)) uint32_t psx_compiled_check_quiet_committed(const CPUState *)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    asm goto("subl $1, %0\n\tjle %l[held]" : "+m"(q.maintenance_gate) : : "cc" : held);
    return k_psx_branch_done;
held:
    q.maintenance_gate += 1;
    if (!psx_irq_gate_sliced())
        return k_psx_branch_check;
    psx_irq_gate_count();
    return k_psx_branch_head;
}

// psx_compiled_branch_quiet where the commit reaches the service point: the batch read again here (the
// empty asm), so that the plain road need not keep it past the clock's sum; with nothing batched the
// service waits for a commit that moves the clock.
static inline __attribute__((always_inline)) uint32_t psx_compiled_branch_due(const CPUState *ctx, uint64_t now)
{
    asm("" : "+m"(g_psx_cyc_batch));
    const uint32_t batch = g_psx_cyc_batch;
    psx_cycle_count = now;
    if (batch == 0)
        return psx_compiled_check_quiet_committed(ctx);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_devices_service_to_now();
    return psx_irq_check_quiet(ctx) ? k_psx_branch_head : k_psx_branch_check;
}

// psx_compiled_flush (blocked), then psx_compiled_check (ctx, resume_pc) for a branch that may stay in
// its function, in two parts: psx_compiled_branch_quiet commits as that flush does where the charge mode
// carried is 0, takes the quiet check and says what is left, which psx_compiled_branch_rest does at the
// edge taken. When nothing is left no runtime call ran since the mode was read (the mode changes only
// inside them, after which compiled code reads it again) and slicing is off, so the target's head would
// read the charge mode and the exact switch as they are carried and offer no slice: the branch may go
// past them.
static inline __attribute__((always_inline)) uint32_t psx_compiled_branch_quiet(const CPUState *ctx, uint64_t blocked)
{
    if (__builtin_expect(blocked != 0, 0))
        return k_psx_branch_all;
    const uint32_t batch = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + batch;
    if (__builtin_expect(now >= psx_next_service_cycle, 0))
        return psx_compiled_branch_due(ctx, now);
    psx_cycle_count = now;
    // Short of the service point the batch and its limit are zeroed without a test of the batch (unless
    // it is known to be 0): inside a function the limit is never read, and every road out of one commits
    // a batch, which zeroes the limit, or leaves none; a limit is read only for a batch started outside,
    // which sets it (psx_cyc_charge_batch).
    if (!__builtin_constant_p(batch) || batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    return psx_compiled_check_quiet_committed(ctx);
}

// psx_compiled_branch_quiet after a run that made its commit (psx_compiled_run with Commit): with nothing
// batched and the service not due, the commit leaves nothing to do and the quiet rule is the gate alone.
static inline __attribute__((always_inline)) uint32_t psx_compiled_branch_committed(const CPUState *ctx)
{
    return psx_compiled_check_quiet_committed(ctx);
}

// psx_compiled_branch_quiet at the back edge of a warm pass whose head asked the pass's end against the
// next service (the charge mode 0 there, no runtime call since): the commit is short of the service
// point. `clock` goes from the pass's start to the clock it leaves, the next pass's start, and `step`
// gets the pass's length.
static inline __attribute__((always_inline)) uint32_t psx_compiled_branch_quiet_pass(const CPUState *ctx, uint64_t &clock, uint64_t &step)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    psx_cycle_count = now;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    step = now - clock;
    clock = now;
    return psx_compiled_check_quiet_committed(ctx);
}

// The same at the back edge of a steady pass, which charged nothing: the batch and its limit are empty
// from the back edge before, and the pass's length `step` is the first pass's.
static inline __attribute__((always_inline)) uint32_t psx_compiled_branch_quiet_steady(const CPUState *ctx, uint64_t &clock, uint64_t step)
{
    const uint64_t now = clock + step;
    psx_cycle_count = now;
    clock = now;
    return psx_compiled_check_quiet_committed(ctx);
}

[[gnu::noinline, gnu::cold]] inline void psx_compiled_branch_all(CPUState *ctx, uint32_t resume_pc)
{
    psx_compiled_flush();
    psx_compiled_check(ctx, resume_pc);
}

static inline __attribute__((always_inline)) void psx_compiled_branch_rest(CPUState *ctx, uint32_t left, uint32_t resume_pc)
{
    if (left == k_psx_branch_check)
        psx_compiled_check_rest(ctx, resume_pc);
    else if (left == k_psx_branch_all)
        psx_compiled_branch_all(ctx, resume_pc);
}

// The address a compiled function has just left for through a quiet check, as its last act; the game
// dispatch clears it around every call it makes, so holding the new pc after a call says that nothing
// ran since that check (guest/psx_game_dispatch.cpp).
inline uint32_t g_psx_compiled_quiet_exit = 0;

// psx_compiled_check (ctx, to), then pc and psx_cyc_bb_defer_end: the exit of a compiled function after
// its flush. A quiet check leaves nothing batched and no accumulator installed, so the deferral's end
// then has nothing to flush.
static inline __attribute__((always_inline)) void psx_compiled_leave(CPUState *ctx, uint32_t to)
{
    if (__builtin_expect(psx_compiled_check_quiet(ctx), 1)) {
        ctx->pc = to;
        g_psx_compiled_quiet_exit = to;
        if (g_psx_cyc_bb_defer > 0)
            --g_psx_cyc_bb_defer;
        return;
    }
    psx_compiled_check_rest(ctx, to);
    ctx->pc = to;
    psx_cyc_bb_defer_end();
}
