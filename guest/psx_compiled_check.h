// guest/psx_compiled_check.h — the cycle flush and the interrupt check point of compiled game code, the
// check with its quiet path in place: nothing to commit, nothing pending, held or deferred, idle skip settled off and no maintenance
// due. That path only moves the check counters, exactly as psx_check_interrupts_at moves them; every
// other case calls psx_check_interrupts_at.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "interp/ls_shadow.h"

static_assert((k_psx_irq_maintenance_period & (k_psx_irq_maintenance_period - 1)) == 0);

// True when the check took its quiet path here (then nothing but the counters changed).
static inline __attribute__((always_inline)) bool psx_compiled_check_quiet(const CPUState *ctx)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Every flag, depth and switch counts as on when non-zero (idle skip also while unsettled); an
    // installed accumulator declines whatever it holds.
    const uint32_t busy = (uint32_t)g_psx_guest_time_frozen | g_psx_cyc_batch | g_irq_in_exception | (i_stat & i_mask) |
                          (ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) | q.defer_pending | (uint32_t)g_idle_skip_enabled |
                          (uint32_t)q.flush_again | (uint32_t)q.netplay_seen | (uint32_t)(g_psx_cyc_local_acc != nullptr) |
                          (uint32_t)(((q.fast_maintenance + 1) & (k_psx_irq_maintenance_period - 1)) == 0);
    if (__builtin_expect(busy != 0, 0))
        return false;
    ++q.path_quiet;
    ++q.fast_maintenance;
    const int32_t mute = g_ls_suppress_record;
    g_ls_suppress_record = mute - (mute > 0);
    return true;
}

// psx_cyc_batch_flush with an installed local accumulator, out of line.
[[gnu::noinline, gnu::cold]] inline void psx_compiled_flush_with_acc(void) { psx_cyc_batch_flush(); }

// psx_cyc_batch_flush before a check point: without a local accumulator only the batch is committed.
static inline __attribute__((always_inline)) void psx_compiled_flush(void)
{
    if (__builtin_expect(g_psx_cyc_local_acc != nullptr, 0)) {
        psx_compiled_flush_with_acc();
        return;
    }
    const uint32_t batch = g_psx_cyc_batch;
    if (batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_advance_cycles(batch);
    }
}

// psx_check_interrupts_at (ctx, resume_pc), its quiet path in line.
static inline __attribute__((always_inline)) void psx_compiled_check(CPUState *ctx, uint32_t resume_pc)
{
    if (__builtin_expect(!psx_compiled_check_quiet(ctx), 0))
        psx_check_interrupts_at(ctx, resume_pc);
}
