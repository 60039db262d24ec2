// guest/psx_compiled_chain.h — word and halfword loads in a row (a function's epilogue restoring its
// registers) whose timing is charged at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "gte/pgxp.h"
#include "guest/psx_compiled_mem.h"

// One word or halfword load of a chain: its width, target and the registers it reads.
template <bool Half, uint32_t Target, uint32_t Reads>
struct PsxCompiledChainLoad {
    static constexpr bool half = Half;
    static constexpr uint32_t target = Target;
    static constexpr uint32_t reads = Reads;
};

// The state a chain's timing is folded from: `pending` pending (k_cpu_no_load_reg for none), no window
// and every counter but the window's (entry 0's, standing for any) nonzero, so that the fold shows each
// one the loads clear.
static constexpr PsxLoadDelayFields psx_compiled_chain_from(uint32_t pending)
{
    PsxLoadDelayFields fields;
    for (uint32_t r = 1; r < 32; ++r)
        fields.load_stall[r] = 1;
    fields.pending_load_reg = (uint8_t)pending;
    fields.pending_load_latency = (int32_t)k_psx_load_cycles_ram;
    return fields;
}

#ifdef KORVALITH_SHAPE_CHECKS
// With shape checks: the chain's charge and the fields its clears and the tail it stores leave (no window, the
// last target pending, `prev` the previous load), as the rule makes them load by load from `before`.
template <size_t N>
static inline bool psx_compiled_chain_agrees(const CPUState &before, const CPUState &cleared, uint32_t prev,
                                             const uint32_t (&target)[N], const uint32_t (&reads)[N], uint32_t charged)
{
    CPUState left = cleared;
    left.load_tail = psx_cyc_load_tail(prev, target[N - 1]);
    return psx_load_delay_agrees_ram_loads(before, left, target, reads, N, charged);
}
#define PSX_COMPILED_CHAIN_CHECKED(after) \
    PSX_SHAPE_CHECK(psx_compiled_chain_agrees(before, *ctx, k_prev, k_target, k_reads, (after) - batch))
#else
#define PSX_COMPILED_CHAIN_CHECKED(after) ((void)0)
#endif

// Two or more word and halfword loads in a row, their addresses all known before the first (no load of
// the chain writes a later one's base): when every load would take its plain shape, each directly after
// the one before it, their timing is charged at once (the first after a non-load or directly after
// another load), the fields the last leaves are stored once and the run after the last (Then) is tried
// on them, as the last load's own helper tries it. The caller then reads the values from RAM and writes
// them and their precision reports in order (reports made in line touch only the shadows, never the
// clock or the load-delay fields); Then must not read a register the chain writes.
// Declines, changing nothing, unless the mode word, the carried charge mode, the batch's room (for the run
// too), the load marks and entry 0 open every load's plain path, and in the exact mode or with precision reports made
// out of line (the caller then runs the loads one by one).
// `address` holds the addresses the RAM test reads: every load's, or, for loads from one base, the lowest
// and the highest (less than 64 KiB apart: both in the RAM window puts every one between them in it, as no
// two windows touch).
template <typename Then, typename... Loads, size_t P>
static inline __attribute__((always_inline)) bool psx_compiled_load_chain(CPUState *ctx, const uint32_t (&address)[P],
                                                                           uint64_t blocked, int32_t exact, bool pgxp, bool &ran)
{
    constexpr size_t n = sizeof...(Loads);
    static_assert(n >= 2 && P >= 1 && P <= n);
    constexpr uint32_t k_target[n] = {Loads::target...};
    constexpr uint32_t k_reads[n] = {Loads::reads...};
    // The rule folded over the loads from the two states the chain takes: after a non-load, and directly
    // after a load (of the first's target: of another, the runtime register's counter is dropped at once,
    // below).
    constexpr PsxLoadDelayFields k_from = psx_compiled_chain_from(k_cpu_no_load_reg);
    constexpr PsxLoadDelayRun k_after_non_load = psx_load_delay_ram_loads(k_from, k_target, k_reads);
    constexpr PsxLoadDelayRun k_after_load =
        psx_load_delay_ram_loads(psx_compiled_chain_from(k_target[0]), k_target, k_reads);
    // The counters the loads clear, the same from either state; they leave the last's target pending and
    // no window, as psx_compiled_after_load stores it.
    constexpr PsxLoadDelayFields k_left = k_after_non_load.left;
    // Entry 0 stands for the window in the fold, so its clear is added: a load that reads it clears it
    // (the first may find it nonzero and still take the chain).
    constexpr uint32_t k_clear = psx_load_delay_cleared(k_from, k_left) | ((k_reads[0] | ... | Loads::reads) & 1u);
    static_assert((k_clear & ~1u) == psx_load_delay_cleared(k_from, k_after_load.left) &&
                  k_left.prev_load_reg == k_after_load.left.prev_load_reg);
    static_assert(k_left.stall_reg == 0 && k_left.pending_load_reg == k_target[n - 1] &&
                  k_left.pending_load_latency == (int32_t)k_psx_load_cycles_ram && k_left.load_stall[0] == 0);
    constexpr uint32_t k_prev = k_left.prev_load_reg;
    constexpr uint32_t k_bits = k_psx_mode_shadowed | k_psx_mode_delay_unknown | k_psx_mode_delay_off;
    // Room for the loads and the run at once, so that the run need not ask again.
    constexpr uint32_t k_room = k_psx_load_cycles_most * uint32_t(n) + [] {
        if constexpr (requires { Then::k_charge; })
            return Then::k_charge;
        else
            return 0u;
    }();
    uint32_t addresses = 0;
    for (size_t i = 0; i < P; ++i)
        addresses |= address[i];
    const uint32_t batch = g_psx_cyc_batch;
    // The mode word, the addresses, the exact switch and the charge mode in one test.
    const uint64_t odd =
        (uint64_t)((g_psx_cyc_mode & k_bits) | (addresses & k_psx_ram_window_odd) | (uint32_t)exact) | blocked;
    if (__builtin_expect(odd != 0 || (pgxp && !g_pgxp_plain) || batch > 0xFFFFFFFFu - k_room, 0))
        return false;
    const size_t pending = psx_cyc_load_marks(ctx) >> 8;
#ifdef KORVALITH_SHAPE_CHECKS
    const CPUState before = *ctx;
#endif
    if (__builtin_expect(pending == k_cpu_no_load_reg, 1)) {
        // After a non-load. Entry 0 gates every load after the first unless the first reads it (a window
        // on it, which the first clears, takes the other road too: it is rare, and the test stays one).
        const size_t window = ctx->stall_reg & 31u;
        if (__builtin_expect(ctx->load_stall[0] != 0 && (k_reads[0] & 1u) == 0, 0))
            return false;
        // The fold's charge, less the first issue when the window covers it.
        const uint32_t after = batch + k_after_non_load.charged - (ctx->load_stall[window] != 0);
        ran = psx_compiled_after_load<Then>(ctx, exact, 0, k_target[n - 1], [&]() __attribute__((always_inline)) {
            // The window first, so that the constant clears here and the run's join into wider stores.
            ctx->load_stall[window] = 0;
            psx_cyc_clear_stalls(ctx, k_clear);
            PSX_COMPILED_CHAIN_CHECKED(after);
            // Entry 0 clear, or read and cleared.
            return PsxCompiledLoadLeft{after, k_prev, 0};
        });
    } else {
        // Directly after another load, which left no window and entry 0 clear: the first drops that
        // load's counter unless it has the same target (the cost is the same).
        if (__builtin_expect(pending >= k_cpu_no_load_reg || ctx->stall_reg != 0 || ctx->load_stall[0] != 0, 0))
            return false;
        const uint32_t after = batch + k_after_load.charged;
        ran = psx_compiled_after_load<Then>(ctx, exact, 0, k_target[n - 1], [&]() __attribute__((always_inline)) {
            if (pending != k_target[0])
                ctx->load_stall[pending] = 0;
            psx_cyc_clear_stalls(ctx, k_clear);
            PSX_COMPILED_CHAIN_CHECKED(after);
            return PsxCompiledLoadLeft{after, k_prev, 0};
        });
    }
    return true;
}
#undef PSX_COMPILED_CHAIN_CHECKED
