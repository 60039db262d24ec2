// interp/fntrace_inline.h — the per-dispatch record with its short road in line, for a dispatcher that
// records at every dispatch. No observer, nothing armed, no stack switch and no flattened bail: the tail
// ring's entry, the game-start test while the start is pending and the freeze test; every other road
// is the whole record, out of line.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "debug/parity_trace.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_image.h"
#include "interp/fntrace.h"
#include "interp/fntrace_observers.h"
#include "interp/interp_diag.h"

// The words the short road reads, kept by interp/fntrace.cpp at every change to what they sum up.
struct FntraceRoad {
    int rare;           // a trace armed, or its setting not yet read
    int start_pending;  // the game's start still to be detected
    uint32_t entry_phys;  // the game's entry, physical (0: none configured)
    uint32_t spdom_sp;    // the stack pointer the stack-domain ring compares with
    uint64_t bail_seen;   // the flattened-bail count the bail record last saw
};
extern FntraceRoad g_fntrace_road;

// The whole record, and the start test of a dispatch that may start the game.
void fntrace_record_full(CPUState *ctx, uint32_t target);
void fntrace_start_test(CPUState *ctx, uint32_t target);

static inline __attribute__((always_inline)) void fntrace_record_inline(CPUState *ctx, uint32_t target)
{
    const FntraceRoad &road = g_fntrace_road;
    const uint32_t sp = ctx->gpr[29];
    if (__builtin_expect((g_mod_runtime_dispatch_observed | g_text_xlate_dispatch_observed | g_parity_trace_armed |
                          road.rare) != 0,
                         0) ||
        __builtin_expect((road.spdom_sp ^ sp) > 0xFFFF, 0) || __builtin_expect(g_psx_bail_flattened != road.bail_seen, 0)) {
        fntrace_record_full(ctx, target);
        return;
    }
    FntraceTailEntry &tail = g_disp_tail[g_disp_tail_seq++ & (k_fntrace_tail_size - 1)];
    tail = FntraceTailEntry{psx_get_cycle_count(), target, ctx->gpr[31], sp};
    const uint32_t phys = target & 0x1FFFFFFFu;
    if (__builtin_expect(road.start_pending, 0) &&
        (phys == road.entry_phys || (phys >= k_psx_game_text_lo && phys < k_psx_game_text_hi)))
        fntrace_start_test(ctx, target);
    if (phys < 0x40)
        g_insn_log_frozen = 1;
}
