// guest/psx_compiled.h — what every generated unit of compiled guest code includes: the runtime entries
// compiled instructions call, and the few inline pieces the generated forms share.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/psx_game_dispatch.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

// The instruction-cache fetch with the common case, a cached hit on its line, answered in place: the
// out-of-line fetch returns at once for it, so only the other cases need the call (after which the charge
// mode is read again: a refill commits cycles and may run the device service).
static inline __attribute__((always_inline)) void psx_compiled_fetch(CPUState *ctx, uint32_t address, uint64_t &blocked)
{
    if (__builtin_expect(address <= 0x9FFFFFFFu && g_psx_icache_active > 0 && !g_ls_replay_active &&
                             g_psx_icache_tv[(address >> 2) & (k_psx_icache_words - 1)] == address,
                         1))
        return;
    psx_icache_fetch(ctx, address);
    blocked = psx_cyc_batch_blocked();
}

// psx_cyc_step with the charge mode (psx_cyc_batch_blocked) read once for a run of instructions: the mode
// changes only inside runtime calls, after which compiled code reads it again. With the batch open the
// step is the batch path of psx_cyc_step; every other case, and a batch about to wrap, takes the whole
// step.
static inline __attribute__((always_inline)) void psx_compiled_step(CPUState *ctx, uint32_t mask, uint64_t &blocked)
{
    if (__builtin_expect(blocked != 0, 0)) {
        psx_cyc_step(ctx, mask);
        blocked = psx_cyc_batch_blocked();
        return;
    }
    const uint32_t batch = g_psx_cyc_batch;
    const size_t stall_reg = ctx->stall_reg & 31u;
    const size_t pending = ctx->pending_load_reg;
    const uint32_t stall = ctx->load_stall[stall_reg];
    if (__builtin_expect(stall != 0, 0)) {
        ctx->load_stall[stall_reg] = (uint8_t)(stall - 1);
    } else {
        if (__builtin_expect(batch == 0xFFFFFFFFu, 0)) {
            psx_cyc_step(ctx, mask);
            blocked = psx_cyc_batch_blocked();
            return;
        }
        g_psx_cyc_batch = batch + 1;
    }
    psx_cyc_clear_stalls(ctx, mask & ~1u);
    ctx->prev_load_reg = (uint8_t)pending;
    if (__builtin_expect(pending < k_cpu_no_load_reg, 0)) {
        ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
        ctx->stall_reg = (uint8_t)(stall_reg | pending);
        ctx->pending_load_reg = k_cpu_no_load_reg;
    }
}

// Whether the precision tracker takes reports; read once per block, so that the stores of a block do not
// force the flag to be read again before every report.
static inline bool psx_compiled_pgxp_active(void) { return g_pgxp_active != 0; }

#include "guest/psx_compiled_forms.h"
#include "guest/psx_compiled_mem.h"
