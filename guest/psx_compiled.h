// guest/psx_compiled.h — what every generated unit of compiled guest code includes: the runtime entries
// compiled instructions call, and the few inline pieces the generated forms share.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/gte_compiled.h"
#include "gte/pgxp.h"
#include "guest/psx_game_dispatch.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

// The instruction-cache fetch with the common case, a cached hit on its line, answered in place: the
// out-of-line fetch returns at once for it, so only the other cases need the call (after which the charge
// mode is read again: a refill commits cycles and may run the device service). The tag alone decides:
// with the cache model off the fetch does nothing for any address, so a matching tag answered here is the
// same (and a straight run over it is charged as its steps would be); the setting is read at the cache's
// reset, which leaves no tag holding a word address; in a replay the fetch either leaves the tags alone
// or keeps them as ever, returning at once on a hit both ways, and the straight runs that ask for hits
// decline in a replay through the charge mode.
static inline __attribute__((always_inline)) bool psx_compiled_fetch_hit(uint32_t address)
{
    return address <= 0x9FFFFFFFu && g_psx_icache_tv[(address >> 2) & (k_psx_icache_words - 1)] == address;
}

static inline __attribute__((always_inline)) void psx_compiled_fetch(CPUState *ctx, uint32_t address, uint64_t &blocked)
{
    if (__builtin_expect(psx_compiled_fetch_hit(address), 1))
        return;
    psx_icache_fetch(ctx, address);
    blocked = psx_cyc_batch_blocked();
}

// psx_cyc_step with the charge mode (psx_cyc_batch_blocked) read once for a run of instructions: the mode
// changes only inside runtime calls, after which compiled code reads it again. The plain case is the
// plain step (the batch kept in a register across a run of them); every other case is the step's.
static inline __attribute__((always_inline)) void psx_compiled_step(CPUState *ctx, uint32_t mask, uint64_t &blocked)
{
    psx_cyc_step_with(ctx, mask, blocked, &blocked);
}

#ifdef KORVALITH_SHAPE_CHECKS
// With shape checks: the masks of n steps that stand for a run's as its timing sees them, into `masks`
// (zeroed): the first names U but T, the `named`th (1-based, 0 for none) names T. Only the window's
// counter runs down, so where the run names its other registers does not matter.
static inline bool psx_compiled_run_steps(uint32_t *masks, uint32_t n, uint32_t u, uint32_t t, uint32_t named)
{
    if (named > n)
        return false;
    masks[0] = t < 32 ? u & ~(1u << t) : u;
    if (named != 0 && t < 32)
        masks[named - 1] |= 1u << t;
    return true;
}

// A run's charge and the fields it leaves as the rule makes them step by step from `before`, for such
// steps. The charge is the clock with the batch folded in, before and after. With `passes`, that many
// runs one after the other.
template <uint32_t N>
static inline bool psx_compiled_run_agrees(const CPUState &before, const CPUState &after, uint32_t u, uint32_t t, uint32_t named,
                                           uint64_t charged, uint32_t passes = 1)
{
    uint32_t masks[N] = {};
    if (!psx_compiled_run_steps(masks, N, u, t, named))
        return false;
    CPUState model = before;
    uint64_t sum = 0;
    for (uint32_t p = 0; p < passes; ++p)
        for (uint32_t i = 0; i < N; ++i)
            sum += psx_load_delay_step(&model, masks[i]);
    return sum == charged && psx_load_delay_same(model, after);
}

static inline uint64_t psx_compiled_run_clock(void) { return psx_cycle_count + g_psx_cyc_batch; }
#define PSX_COMPILED_RUN_BEFORE()   \
    const CPUState before = *ctx; \
    const uint64_t before_clock = psx_compiled_run_clock()
#define PSX_COMPILED_RUN_CHECKED(n, u, t, named) \
    PSX_SHAPE_CHECK(psx_compiled_run_agrees<n>(before, *ctx, u, t, named, psx_compiled_run_clock() - before_clock))
#else
#define PSX_COMPILED_RUN_BEFORE() ((void)0)
#define PSX_COMPILED_RUN_CHECKED(n, u, t, named) ((void)0)
#endif

// The stall counters of a run that directly follows the load of T (pending with `latency`): its first step
// commits the load, charged unless the window on `window` (its counter given) still covers it, and the rest
// run in the load's window. Returns the run's charge; the load-delay marks are the caller's to store.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JB>
static inline __attribute__((always_inline)) uint32_t psx_compiled_run_after_pending(CPUState *ctx, size_t window,
                                                                                     uint32_t counter, uint32_t latency)
{
    const uint32_t charge = psx_load_delay_issue_cost(counter);
    if (counter != 0)
        ctx->load_stall[window] = (uint8_t)(counter - 1);
    psx_cyc_clear_stalls(ctx, U & ~(1u << T));
    constexpr uint32_t rest = N - 1;
    constexpr uint32_t reach = JB ? JB : rest;
    const uint32_t freed = psx_load_delay_window_freed(latency, reach);
    ctx->load_stall[T] = JB ? 0 : (uint8_t)(latency - freed);
    return charge + rest - freed;
}

// The load-delay marks of a run on no known load target, asked as one value (`marks`) beside `odd`, the
// rest of the run's test (0 where it passes): where both marks name no register (as every run, and every
// step but one that commits a load, leaves them) the previous one needs no store; where only it names one
// (a step has just committed a load with no latency) the second test takes the run, clearing it. False,
// having changed nothing, when the run declines.
static inline __attribute__((always_inline)) bool psx_compiled_marks_take(CPUState *ctx, uint64_t odd, uint32_t marks)
{
    if (__builtin_expect(odd != 0 || marks != k_psx_marks_idle, 0)) {
        if ((odd | ((marks >> 8) ^ k_cpu_no_load_reg)) != 0)
            return false;
        ctx->prev_load_reg = k_cpu_no_load_reg;
    }
    return true;
}

// The timing of a straight run of N instructions charged at once, before the run's effects: what their N
// steps would leave, when nothing between them can see the clock (their fetches hit the cache, none is a
// load, a runtime call or a store other than the last). Declines, changing nothing, unless the batch path
// is open with room for N and the load-delay state is one of the shapes worked out here:
// - no load pending and no window running (every step is charged), or a window running on T, the target
//   of the last load the generator saw, which frees the steps up to and including the first that names T
//   (JA, 1-based; 0 when none does);
// - the load of T pending (the run follows it directly): the first step commits it, the rest run in its
//   window (JB counts from the second step; 0 when none of them names T).
// U is the union of the steps' masks, M1 the first step's; bit 0 is never set. T is 32 when unknown.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB>
static inline __attribute__((always_inline)) bool psx_compiled_run(CPUState *ctx, uint64_t blocked)
{
    static_assert(N >= 1 && (U & 1u) == 0 && T <= 32);
    // Every step charged: the rule folded over the run.
    constexpr PsxLoadDelayRunFold k_plain = k_psx_load_delay_plain_run<N, U>;
    PSX_COMPILED_RUN_BEFORE();
    const uint32_t batch = g_psx_cyc_batch;
    const size_t stall_reg = ctx->stall_reg & 31u;
    const size_t pending = ctx->pending_load_reg;
    const uint32_t counter = ctx->load_stall[stall_reg];
    if constexpr (T >= 32) {
        // With no load target known only the first shape goes.
        if (__builtin_expect(batch > 0xFFFFFFFFu - k_plain.charged, 0) ||
            !psx_compiled_marks_take(ctx, blocked | counter, psx_cyc_load_marks(ctx)))
            return false;
        psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
        g_psx_cyc_batch = batch + k_plain.charged;
        PSX_COMPILED_RUN_CHECKED(N, U, T, JA);
        return true;
    }
    if (__builtin_expect(blocked != 0 || batch > 0xFFFFFFFFu - N, 0))
        return false;
    if (__builtin_expect(pending == k_cpu_no_load_reg, 1)) {
        uint32_t charge = k_plain.charged;
        if (__builtin_expect(counter != 0, 0)) {
            if (T >= 32 || stall_reg != T)
                return false;
            constexpr uint32_t reach = JA ? JA : N;
            const uint32_t freed = psx_load_delay_window_freed(counter, reach);
            charge = k_plain.charged - freed;
            if constexpr (JA == 0 && T < 32)
                ctx->load_stall[T] = (uint8_t)(counter - freed);
        }
        psx_cyc_clear_stalls(ctx, U);
        ctx->prev_load_reg = k_cpu_no_load_reg;
        g_psx_cyc_batch = batch + charge;
        PSX_COMPILED_RUN_CHECKED(N, U, T, JA);
        return true;
    }
    if constexpr (T >= 32) {
        return false;
    } else {
        if (pending != T || (stall_reg != 0 && stall_reg != T))
            return false;
        const uint32_t charge =
            psx_compiled_run_after_pending<N, U, T, JB>(ctx, stall_reg, counter, (uint8_t)ctx->pending_load_latency);
        ctx->stall_reg = (uint8_t)T;
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->prev_load_reg = k_cpu_no_load_reg;
        g_psx_cyc_batch = batch + charge;
        PSX_COMPILED_RUN_CHECKED(N, U, T, JB ? JB + 1 : 0);
        return true;
    }
}

// psx_compiled_run, then with Commit the commit that the quiet branch at the run's end would make (the
// batch added to the clock, it and its limit zeroed), for a run whose transfer is a branch that may stay in
// its function: nothing in such a run charges or reads the clock (register steps and stores told plain),
// so every observer sees the same clock, and the branch is left the quiet rule alone
// (psx_compiled_branch_committed). Declines, changing nothing, also when the commit could reach the next
// service: the exact copy then takes the run, and its branch the service.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, bool Commit>
static inline __attribute__((always_inline)) bool psx_compiled_run(CPUState *ctx, uint64_t blocked)
{
    if constexpr (!Commit) {
        return psx_compiled_run<N, U, T, JA, JB>(ctx, blocked);
    } else {
        if (__builtin_expect(psx_cycle_count + g_psx_cyc_batch + N >= psx_next_service_cycle, 0) ||
            !psx_compiled_run<N, U, T, JA, JB>(ctx, blocked))
            return false;
        psx_cycle_count += g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        return true;
    }
}

// The steps of a run whose load target is unknown (T 32), by their masks: for each register, the first
// step that names it (1-based; 0 when none does).
template <uint32_t... Masks>
struct PsxCompiledSteps {
    static constexpr uint32_t k_count = sizeof...(Masks);
    static constexpr std::array<uint32_t, sizeof...(Masks)> k_masks{Masks...};
    static constexpr std::array<uint8_t, 32> k_first = [] {
        constexpr uint32_t masks[] = {Masks...};
        std::array<uint8_t, 32> first{};
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t i = sizeof...(Masks); i-- > 0;)
                if (masks[i] >> r & 1u)
                    first[r] = (uint8_t)(i + 1);
        return first;
    }();
};

// What psx_compiled_run declines for such a run when only the window it finds running stands in the way
// (no load pending, the counter of the window's register not 0): its steps take the counter down one each
// while it lasts, uncharged, until the first that names the register clears it. Taken when that leaves
// the counter 0, as the charged copy promises the edges after it (a clear entry asks for it); with Commit
// the commit as psx_compiled_run makes it, unless it could reach the next service. False, having changed
// nothing, otherwise.
template <uint32_t N, uint32_t U, bool Commit, typename Steps>
static inline __attribute__((always_inline)) bool psx_compiled_run_window(CPUState *ctx, uint64_t blocked)
{
    PSX_COMPILED_RUN_BEFORE();
    const uint32_t batch = g_psx_cyc_batch;
    const size_t stall_reg = ctx->stall_reg & 31u;
    const uint32_t counter = ctx->load_stall[stall_reg];
    if ((blocked | (ctx->pending_load_reg ^ k_cpu_no_load_reg)) != 0 || counter == 0 || batch > 0xFFFFFFFFu - N)
        return false;
    const uint32_t named = Steps::k_first[stall_reg];
    if (named == 0 && counter > N)
        return false;
    if (Commit && psx_cycle_count + batch + N >= psx_next_service_cycle)
        return false;
    const uint32_t freed = psx_load_delay_window_freed(counter, named != 0 ? named : N);
    ctx->load_stall[stall_reg] = 0;
    psx_cyc_clear_stalls(ctx, U);
    ctx->prev_load_reg = k_cpu_no_load_reg;
    if constexpr (Commit) {
        psx_cycle_count += batch + (N - freed);
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    } else {
        g_psx_cyc_batch = batch + (N - freed);
    }
    PSX_SHAPE_CHECK(psx_load_delay_agrees_steps(before, *ctx, Steps::k_masks.data(), N,
                                                      (uint32_t)(psx_compiled_run_clock() - before_clock)));
    return true;
}

// psx_compiled_run for a run whose load target is unknown, with its steps: a window running on entry is
// taken as well (psx_compiled_run_window).
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, typename Steps, bool Commit>
static inline __attribute__((always_inline)) bool psx_compiled_run(CPUState *ctx, uint64_t blocked)
{
    static_assert(T >= 32 && Steps::k_count == N);
    if (__builtin_expect(psx_compiled_run<N, U, T, JA, JB, Commit>(ctx, blocked), 1))
        return true;
    return psx_compiled_run_window<N, U, Commit, Steps>(ctx, blocked);
}

// psx_compiled_run at a block's clear entry, for a run whose steps the generator lists (N steps, the union
// of their masks U): a quiet edge from the charged copy of a run that leaves the load-delay state clear
// comes in there, with no load pending, the counter of the running window 0, the charge mode clear and the
// batch and its limit empty (the edge's commit). psx_compiled_run would take the run in that state,
// charging its N steps: the stalls it clears and the batch are what is left to store. With Commit, as
// psx_compiled_run takes it with its commit: the N steps go to the clock, unless that could reach the next
// service (false, having changed nothing).
template <uint32_t N, uint32_t U, bool Commit = false>
static inline __attribute__((always_inline)) bool psx_compiled_run_clear(CPUState *ctx)
{
    constexpr PsxLoadDelayRunFold k_plain = k_psx_load_delay_plain_run<N, U>;
    PSX_SHAPE_CHECK(g_psx_cyc_batch == 0 && psx_cyc_load_marks(ctx) == k_psx_marks_idle &&
                          ctx->load_stall[ctx->stall_reg & 31u] == 0);
    PSX_COMPILED_RUN_BEFORE();
    if constexpr (Commit) {
        const uint64_t now = psx_cycle_count + k_plain.charged;
        if (__builtin_expect(now >= psx_next_service_cycle, 0))
            return false;
        psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
        psx_cycle_count = now;
    } else {
        psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
        g_psx_cyc_batch = k_plain.charged;
    }
    PSX_COMPILED_RUN_CHECKED(N, U, 32u, 0u);
    return true;
}

// The same at a block's fall entry, where a charged run that leaves the load-delay state clear and ended
// its block with a register step falls in: the batch is what that run left, asked for room by the entry
// with the slicer asked off.
template <uint32_t N, uint32_t U, bool Commit = false>
static inline __attribute__((always_inline)) bool psx_compiled_run_fall(CPUState *ctx)
{
    constexpr PsxLoadDelayRunFold k_plain = k_psx_load_delay_plain_run<N, U>;
    PSX_SHAPE_CHECK(psx_cyc_load_marks(ctx) == k_psx_marks_idle && ctx->load_stall[ctx->stall_reg & 31u] == 0);
    PSX_COMPILED_RUN_BEFORE();
    if constexpr (Commit) {
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch + k_plain.charged;
        if (__builtin_expect(now >= psx_next_service_cycle, 0))
            return false;
        psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
        psx_cycle_count = now;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    } else {
        psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
        g_psx_cyc_batch += k_plain.charged;
    }
    PSX_COMPILED_RUN_CHECKED(N, U, 32u, 0u);
    return true;
}

// Set by tests to keep every block on its exact per-instruction path (precision reports go out from both
// paths alike), only while no guest code runs: compiled code reads it where a block asks.
inline int32_t g_psx_compiled_exact = 0;

// Whether the precision tracker takes reports (non-zero); read once per block, so that the stores of a block
// do not force the flag to be read again before every report. Kept as the word it is, which blocks test
// without first making it a bool; read as expected off, so that the plain road is the straight one.
static inline int32_t psx_compiled_pgxp_active(void) { return (int32_t)__builtin_expect(g_pgxp_active, 0); }

// psx_cyc_batch_blocked at a function's entry, right after it raised the depth (never below 0 before):
// the mode word's charge bits alone.
static inline uint64_t psx_compiled_entry_blocked(void) { return psx_cyc_rare_mode(); }

#include "guest/psx_compiled_chain.h"
#include "guest/psx_compiled_check.h"
#include "guest/psx_compiled_forms.h"
#include "guest/psx_compiled_mem.h"
#include "guest/psx_compiled_store.h"
#include "guest/psx_game_round.h"

// psx_muldiv_set with the charge mode compiled code carries (psx_cyc_batch_blocked): while it is 0 no
// accumulator, replay, conservative or scaled mode or running service is there, so short of the next
// service the set commits the batch in place and the result is ready `latency` cycles on; every other case
// takes the call, after which the mode is read again.
static inline __attribute__((always_inline)) void psx_compiled_muldiv_set(CPUState *ctx, uint32_t latency, uint64_t &blocked)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (__builtin_expect(blocked == 0 && now < psx_next_service_cycle, 1)) {
        psx_compiled_take_batch();
        psx_cycle_count = now;
        ctx->muldiv_ready_cycle = now + latency;
        return;
    }
    psx_muldiv_set(ctx, latency);
    blocked = psx_cyc_batch_blocked();
}

// psx_muldiv_stall the same way: the batch committed in place, then the wait for the result (one cycle
// left is none, as ever), which takes the running window's counter down and advances the clock, running
// the service where the wait reaches it (after which the mode is read again).
static inline __attribute__((always_inline)) void psx_compiled_muldiv_stall(CPUState *ctx, uint64_t &blocked)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (__builtin_expect(blocked == 0 && now < psx_next_service_cycle, 1)) {
        psx_compiled_take_batch();
        psx_cycle_count = now;
        const uint64_t ready = ctx->muldiv_ready_cycle;
        if (now >= ready)
            return;
        if (ready == now + 1) {
            ctx->muldiv_ready_cycle = now;
            return;
        }
        const uint32_t wait = (uint32_t)(ready - now);
        uint8_t &window = ctx->load_stall[ctx->stall_reg];
        window = wait >= window ? 0 : (uint8_t)(window - wait);
        const uint64_t end = now + wait;
        psx_cycle_count = end;
        if (__builtin_expect(end >= psx_next_service_cycle, 0)) {
            psx_devices_service_to_now();
            blocked = psx_cyc_batch_blocked();
        }
        return;
    }
    psx_muldiv_stall(ctx);
    blocked = psx_cyc_batch_blocked();
}

// The multiplies and divides of game code, their timing with the carried charge mode.
static inline void psx_compiled_mult(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b, uint64_t &blocked)
{
    psx_compiled_mult_values(ctx, a, b);
    psx_compiled_muldiv_set(ctx, psx_mult_latency_s(int32_t(a)), blocked);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_multu(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b, uint64_t &blocked)
{
    psx_compiled_multu_values(ctx, a, b);
    psx_compiled_muldiv_set(ctx, psx_mult_latency_u(a), blocked);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_div(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b, uint64_t &blocked)
{
    psx_compiled_div_values(ctx, a, b);
    psx_compiled_muldiv_set(ctx, 37, blocked);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_divu(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b, uint64_t &blocked)
{
    psx_compiled_divu_values(ctx, a, b);
    psx_compiled_muldiv_set(ctx, 37, blocked);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

// What psx_compiled_exit leaves out of line: with the charge mode carried non-zero the flush and the
// leave; otherwise its commit is done and reached the next service with a batch, which runs the service,
// then the check.
[[gnu::noinline, gnu::cold]] inline void psx_compiled_exit_rest(CPUState *ctx, uint32_t to, uint64_t blocked)
{
    if (blocked != 0) {
        psx_compiled_flush();
        psx_compiled_leave(ctx, to);
        return;
    }
    psx_devices_service_to_now();
    if (psx_irq_check_quiet(ctx)) {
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

// psx_compiled_exit's road after its commit with the gate held: the check's rest, or with slicing on
// alone a quiet check.
static inline __attribute__((always_inline)) void psx_compiled_exit_held(CPUState *ctx, uint32_t to)
{
    if (!psx_irq_gate_sliced()) {
        psx_compiled_check_rest(ctx, to);
        ctx->pc = to;
        psx_cyc_bb_defer_end();
        return;
    }
    psx_irq_gate_count();
    ctx->pc = to;
    g_psx_compiled_quiet_exit = to;
    if (g_psx_cyc_bb_defer > 0)
        --g_psx_cyc_bb_defer;
}

// psx_compiled_exit up to its commit: true there, the clock committed to `now` with nothing batched;
// false when a rarer road took the whole exit.
static inline __attribute__((always_inline)) bool psx_compiled_exit_commit(CPUState *ctx, uint32_t to, uint64_t blocked,
                                                                           uint64_t &now)
{
    if (__builtin_expect(blocked != 0, 0)) {
        psx_compiled_exit_rest(ctx, to, blocked);
        return false;
    }
    const uint32_t batch = g_psx_cyc_batch;
    now = psx_cycle_count + batch;
    // Zeroed without a test of the batch: a limit is read only beside a batch that is not 0, and every
    // batch started from 0 sets its own (psx_cyc_charge_batch).
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = now;
    if (__builtin_expect(now >= psx_next_service_cycle, 0) && batch != 0) {
        psx_compiled_exit_rest(ctx, to, 0);
        return false;
    }
    return true;
}

// psx_compiled_exit's roads after its commit: the gate open (its count, pc, the quiet-exit mark and the
// deferral's end, a plain count down: when the gate is open no runtime call ran since the charge mode was
// read, which then said that the deferral is at least one deep) or held.
static inline __attribute__((always_inline)) void psx_compiled_exit_quiet(CPUState *ctx, uint32_t to)
{
    if (__builtin_expect((int32_t)g_psx_irq_quiet.maintenance_gate <= 1, 0)) {
        psx_compiled_exit_held(ctx, to);
        return;
    }
    psx_irq_gate_count();
    ctx->pc = to;
    g_psx_compiled_quiet_exit = to;
    --g_psx_cyc_bb_defer;
}

// A quiet branch into a block whose lead run of N register steps ends in the function's exit, taken as
// one: the branch's commit and quiet check, the block's clear entry (its stalls are the caller's to
// clear) and the exit's commit and check, made where both checks would be quiet and neither commit
// reaches the next service (nothing between them reads the clock or moves the check's inputs), so the
// clock moves once and the gate is counted by two. Declines, changing nothing, in any other case: the
// branch then takes its own road. psx_compiled_exit_counted then ends the exit as its quiet road does.
template <uint32_t N>
static inline __attribute__((always_inline)) bool psx_compiled_branch_exit(uint64_t blocked)
{
    if (__builtin_expect(blocked != 0, 0))
        return false;
    // Both checks quiet: the gate above 2 read signed (held, or maintenance due at either, is 2 or below),
    // counted first, so that a held gate (slicing on holds it) declines at once.
    PsxIrqQuiet &q = g_psx_irq_quiet;
    asm goto("subl $2, %0\n\tjle %l[held]" : "+m"(q.maintenance_gate) : : "cc" : held);
    {
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch + N;
        if (__builtin_expect(now >= psx_next_service_cycle, 0))
            goto held;
        psx_cycle_count = now;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        return true;
    }
held:
    q.maintenance_gate += 2;
    return false;
}

static inline __attribute__((always_inline)) void psx_compiled_exit_counted(CPUState *ctx, uint32_t to)
{
    ctx->pc = to;
    g_psx_compiled_quiet_exit = to;
    --g_psx_cyc_bb_defer;
}

// psx_compiled_flush (blocked), then psx_compiled_leave (ctx, to): the exit of a compiled function, its
// commit and quiet check taken as a branch takes them (psx_compiled_branch_quiet), the rare roads out of
// line.
static inline __attribute__((always_inline)) void psx_compiled_exit(CPUState *ctx, uint32_t to, uint64_t blocked)
{
    uint64_t now;
    if (psx_compiled_exit_commit(ctx, to, blocked, now))
        psx_compiled_exit_quiet(ctx, to);
}

// The exit of a call whose return point Back the calling function's row resumes there: psx_compiled_exit,
// its roads after the commit made through psx_game_call_round. True when the run loop's dispatches of the
// call and of its return were made from here, and the caller is to go on at Back as its resume would,
// with slicing off.
template <uint32_t Back>
static inline __attribute__((always_inline)) bool psx_compiled_call(CPUState *ctx, uint32_t to, uint64_t blocked)
{
    uint64_t now;
    if (!psx_compiled_exit_commit(ctx, to, blocked, now))
        return false;
    const uint32_t round = psx_game_call_round<Back>(ctx, to, now);
    if (__builtin_expect(round == k_psx_round_none, 0))
        psx_compiled_exit_quiet(ctx, to);
    return round == k_psx_round_made;
}

// psx_compiled_run at the return point of a call round (psx_compiled_call), for the lead run of the block
// there with no load target known: the round came back through a quiet exit, which leaves nothing batched,
// and called nothing since. The rest is asked as psx_compiled_run asks it, the charge mode as a function's
// entry reads it (the round left the deferral at least one deep). With Commit, as psx_compiled_run takes
// it with its commit.
template <uint32_t N, uint32_t U, bool Commit = false>
static inline __attribute__((always_inline)) bool psx_compiled_run_back(CPUState *ctx)
{
    constexpr PsxLoadDelayRunFold k_plain = k_psx_load_delay_plain_run<N, U>;
    const size_t stall_reg = ctx->stall_reg & 31u;
    const uint32_t counter = ctx->load_stall[stall_reg];
    uint64_t now = 0;
    if constexpr (Commit) {
        now = psx_cycle_count + k_plain.charged;
        if (__builtin_expect(now >= psx_next_service_cycle, 0))
            return false;
    }
    // The marks asked as psx_compiled_run asks them.
    if (!psx_compiled_marks_take(ctx, psx_compiled_entry_blocked() | counter, psx_cyc_load_marks(ctx)))
        return false;
    psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
    if constexpr (Commit) {
        psx_cycle_count = now;
        g_psx_cyc_batch_limit = 0;
    } else {
        g_psx_cyc_batch = k_plain.charged;
    }
    return true;
}

// psx_gte_stall with its common case in place: the batch committed as the stall commits it, then no wait
// when the last command is done. A command still running takes the call, whose own commit then finds
// nothing left to commit.
static inline __attribute__((always_inline)) void psx_compiled_gte_stall(CPUState *ctx)
{
    psx_compiled_flush();
    if (__builtin_expect(psx_cycle_count < ctx->gte_ready_cycle, 0))
        psx_gte_stall(ctx);
}

// psx_gte_read the same way: with the last command done, the target is pending with no wait.
static inline __attribute__((always_inline)) void psx_compiled_gte_read(CPUState *ctx, uint32_t target)
{
    psx_compiled_flush();
    if (__builtin_expect(psx_cycle_count < ctx->gte_ready_cycle, 0)) {
        psx_gte_read(ctx, target);
        return;
    }
    ctx->pending_load_latency = 0;
    ctx->pending_load_reg = (uint8_t)target;
}

// The clock after a GTE wait from the batch on: the batch committed, then any wait for the last command
// (as the wait advances the clock by its 32-bit distance). `waited` is that wait.
static inline __attribute__((always_inline)) uint64_t psx_compiled_gte_wait_end(const CPUState *ctx, uint32_t &waited)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    const uint64_t ready = ctx->gte_ready_cycle;
    waited = now < ready ? (uint32_t)(ready - now) : 0u;
    return now + waited;
}

// With the charge mode compiled code carries (psx_cyc_batch_blocked): while it is 0 no accumulator, replay
// or conservative mode or running service is there, so when the batch and the wait both end short of the
// next service the stall and the read only move the clock, which is done here in one store. Every other
// case takes the forms above, after which the mode is read again.
static inline __attribute__((always_inline)) void psx_compiled_gte_stall(CPUState *ctx, uint64_t &blocked)
{
    uint32_t waited;
    const uint64_t end = psx_compiled_gte_wait_end(ctx, waited);
    if (__builtin_expect(blocked == 0 && end < psx_next_service_cycle, 1)) {
        psx_compiled_take_batch();
        psx_cycle_count = end;
        return;
    }
    psx_compiled_gte_stall(ctx);
    blocked = psx_cyc_batch_blocked();
}

static inline __attribute__((always_inline)) void psx_compiled_gte_read(CPUState *ctx, uint32_t target, uint64_t &blocked)
{
    uint32_t waited;
    const uint64_t end = psx_compiled_gte_wait_end(ctx, waited);
    if (__builtin_expect(blocked == 0 && end < psx_next_service_cycle, 1)) {
        psx_compiled_take_batch();
        psx_cycle_count = end;
        ctx->pending_load_latency = (int32_t)waited;
        ctx->pending_load_reg = (uint8_t)target;
        return;
    }
    psx_compiled_gte_read(ctx, target);
    blocked = psx_cyc_batch_blocked();
}

// A GTE command, then its latency as psx_gte_set charges it, with that call's common case in place: the
// mode plain, the batch committed short of the next service and the last command done by then. The mode is
// read after the command and is left read.
static inline __attribute__((always_inline)) void psx_compiled_gte_command(CPUState *ctx, uint32_t command, uint64_t &blocked)
{
    psx_hle_gte_execute(ctx, command);
    const uint32_t latency = psx_gte_cmd_latency(command);
    blocked = psx_cyc_batch_blocked();
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (__builtin_expect(blocked == 0 && now < psx_next_service_cycle && now >= ctx->gte_ready_cycle, 1)) {
        psx_compiled_take_batch();
        psx_cycle_count = now;
        ctx->gte_ready_cycle = now + latency;
        return;
    }
    psx_gte_set(ctx, latency);
    blocked = psx_cyc_batch_blocked();
}

// The straight run after a load: with precision reports off, every fetch of Hits a cache hit, the
// stores of Ahead (those of the run told ahead) plain, and psx_compiled_run taking it.
template <typename Ahead, uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
struct PsxCompiledRunAhead {
    // The most the run charges.
    static constexpr uint32_t k_charge = N;
    // Its steps as psx_compiled_run_agrees sees them directly after the load of T: the first names U but
    // T, the k_named-th (1-based, 0 for none) names T.
    static constexpr uint32_t k_steps = N, k_union = U, k_target = T, k_named = JB ? JB + 1 : 0;
    // What it charges directly after a load of T with the RAM latency and the counter of entry 0 clear (as
    // after_load does on a warm pass): the first step's issue and the steps the load's window leaves.
    static constexpr uint32_t k_after_warm = [] {
        // The steps as the load's window sees them: only the one JB names T.
        uint32_t masks[N] = {};
        if (JB != 0 && T < 32)
            masks[JB] = 1u << T;
        PsxLoadDelayFields from;
        from.pending_load_reg = (uint8_t)T;
        from.pending_load_latency = (int32_t)k_psx_load_cycles_ram;
        return psx_load_delay_steps(from, masks).charged;
    }();

    // Whether every fetch of Hits is a cache hit.
    static inline __attribute__((always_inline)) bool hits() { return (psx_compiled_fetch_hit(Hits) && ...); }

    static inline __attribute__((always_inline)) bool go(CPUState *ctx, uint64_t blocked, bool exact)
    {
        return !exact && hits() && Ahead::plain(ctx) && psx_compiled_run<N, U, T, JA, JB>(ctx, blocked);
    }

    // Whether the run goes directly after a plain load of T in the normal mode, asked before the load's
    // fields are stored (`batch` the batch the run starts from, or 0 where its room is known).
    static inline __attribute__((always_inline)) bool ready(CPUState *ctx, bool exact, uint32_t batch)
    {
        return !exact && hits() && Ahead::plain(ctx) && batch <= 0xFFFFFFFFu - N;
    }

    // Once ready, after the load's stores (which leave `left`, the rest of its state not stored yet):
    // what the load then psx_compiled_run would leave, stored once. The run finds the load of T pending
    // with no window (stall_reg 0) and the RAM latency.
    static inline __attribute__((always_inline)) bool after_load(CPUState *ctx, const PsxCompiledLoadLeft &left, uint32_t)
    {
        static_assert(T < 32);
        static_assert(offsetof(CPUState, stall_reg) == offsetof(CPUState, load_tail) + 1);
        const uint32_t charge = psx_compiled_run_after_pending<N, U, T, JB>(ctx, 0, left.entry0, k_psx_load_cycles_ram);
        // The tail in one constant store.
        ctx->load_tail = psx_cyc_load_tail(k_cpu_no_load_reg, k_cpu_no_load_reg) | (uint64_t)T << 8;
        g_psx_cyc_batch = left.batch + charge;
        return true;
    }
};

// The run after a load with no store before its last instruction.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
using PsxCompiledRunAfter = PsxCompiledRunAhead<PsxCompiledAhead<>, N, U, T, JA, JB, Hits...>;

// A byte pair loop on its first-pass road (psx_compiled_head_entry held), its passes taken whole: each
// pass is the pair (a load after a non-load, then one directly after it: the registers do not change the
// cost), then Then's run to the back edge, whose branch commits and makes the quiet check, all of
// it `k_psx_compiled_pair_pass<Then>` cycles from its start (the first from the clock with the batch folded
// in). `passes` of them go when the last one's end is short of the next service and the gate lets that many
// quiet checks through (none holds it): no service runs, nothing else moves the clock, and each pass only
// reads and writes registers and RAM and counts its stores. The test, which changes nothing, gives the
// clock the first starts from; Then's fetches must hit, and the passes' addresses are asked apart
// (psx_compiled_loop_span).
template <typename Then>
inline constexpr uint32_t k_psx_compiled_pair_pass =
    k_psx_load_charge_pair + Then::k_after_warm;

template <typename Then>
static inline __attribute__((always_inline)) bool psx_compiled_pair_loop_ready(uint64_t &clock, uint32_t passes)
{
    clock = psx_compiled_warm_clock();
    return __builtin_expect(clock + (uint64_t)passes * k_psx_compiled_pair_pass<Then> < psx_next_service_cycle &&
                                (int32_t)g_psx_irq_quiet.maintenance_gate > (int32_t)passes && Then::hits(),
                            1);
}

// The accesses of Width bytes at `first`, then Delta bytes on from there each pass, for `passes` passes
// (1 to 16, |Delta| at most 128, so that they span less than a page): all in the RAM window (both ends in
// it and less than 64 KiB apart), and for stores on pages whose first look-up says plain (at most two).
template <uint32_t Width, int32_t Delta, bool Store>
static inline __attribute__((always_inline)) bool psx_compiled_loop_span(uint32_t first, uint32_t passes)
{
    static_assert(Delta >= -128 && Delta <= 128);
    const uint32_t last = first + (passes - 1u) * (uint32_t)Delta;
    const uint32_t low = Delta < 0 ? last : first, high = (Delta < 0 ? first : last) + (Width - 1u);
    if (__builtin_expect(((low | high) & k_psx_ram_window_odd) != 0, 0))
        return false;
    return !Store || __builtin_expect((psx_compiled_store_page_shut(low) | psx_compiled_store_page_shut(high)) == 0, 1);
}

// A byte of such a pass, its span asked already.
static inline __attribute__((always_inline)) uint32_t psx_compiled_loop_byte(uint32_t address) { return g_psx_ram[address & g_psx_ram_mask]; }

// The spans of W bytes at `a` and `b` traded whole: each in one piece of RAM, and apart or the same.
template <uint32_t W>
static inline __attribute__((always_inline)) bool psx_compiled_swap_whole(uint32_t a, uint32_t b, uint32_t &last_a, uint32_t &last_b)
{
    using Word = std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>;
    const uint32_t mask = g_psx_ram_mask;
    const uint32_t pa = a & mask, pb = b & mask;
    if (__builtin_expect(pa - pb + (W - 1u) < 2u * W - 1u && pa != pb, 0) || pa > mask - (W - 1u) || pb > mask - (W - 1u))
        return false;
    Word x, y;
    std::memcpy(&x, &g_psx_ram[pa], W);
    std::memcpy(&y, &g_psx_ram[pb], W);
    std::memcpy(&g_psx_ram[pa], &y, W);
    std::memcpy(&g_psx_ram[pb], &x, W);
    last_a = uint32_t(x >> (8u * (W - 1u))) & 0xFFu;
    last_b = uint32_t(y >> (8u * (W - 1u))) & 0xFFu;
    return true;
}

// A pair loop's passes that trade the bytes of two spans, a byte of each a pass (each pass loads both and
// stores each where the other was), taken at once where the count goes in one host access (2, 4 or 8) and
// psx_compiled_swap_whole holds: the RAM and the bytes the last pass loaded are what the passes leave, as
// no pass reads a byte an earlier one wrote. False, having changed nothing, otherwise. The spans' ends are
// asked already (psx_compiled_loop_span).
static inline __attribute__((always_inline)) bool psx_compiled_swap_span(uint32_t a, uint32_t b, uint32_t passes, uint32_t &last_a,
                                                                         uint32_t &last_b)
{
    switch (passes) {
    case 4: return psx_compiled_swap_whole<4>(a, b, last_a, last_b);
    case 8: return psx_compiled_swap_whole<8>(a, b, last_a, last_b);
    case 2: return psx_compiled_swap_whole<2>(a, b, last_a, last_b);
    default: return false;
    }
}

// After `done` passes (1 or more) from `clock`: what their commits and back edges leave, as the first
// pass's head commit and the warm passes after it leave them, the clock at the last one's end, nothing
// batched, the gate down by one a pass.
#ifdef KORVALITH_SHAPE_CHECKS
// With shape checks: `done` such passes as the rule makes them from `before`, each the two loads, one
// directly after the other, then Then's run; `charged` is the clock with the batch folded in, from where
// the first starts.
template <typename Then>
static inline bool psx_compiled_pair_loop_agrees(const CPUState &before, const CPUState &after, uint64_t charged, uint32_t done,
                                                 uint32_t target, uint32_t reads, uint32_t target2, uint32_t reads2)
{
    uint32_t masks[Then::k_steps] = {};
    if (!psx_compiled_run_steps(masks, Then::k_steps, Then::k_union, Then::k_target, Then::k_named))
        return false;
    CPUState model = before;
    uint64_t sum = 0;
    for (uint32_t p = 0; p < done; ++p) {
        sum += psx_load_delay_ram_load(&model, target, reads & ~1u);
        sum += psx_load_delay_ram_load(&model, target2, reads2 & ~1u);
        for (const uint32_t mask : masks)
            sum += psx_load_delay_step(&model, mask);
    }
    return sum == charged && psx_load_delay_same(model, after);
}
#endif

template <typename Then>
static inline __attribute__((always_inline)) void psx_compiled_pair_loop_commit(CPUState *ctx, uint64_t clock, uint32_t done,
                                                                                uint32_t target, uint32_t reads, uint32_t target2,
                                                                                uint32_t reads2)
{
#ifdef KORVALITH_SHAPE_CHECKS
    const CPUState before = *ctx;
#endif
    psx_compiled_load_byte_pair_head_commit<Then>(ctx, target, reads, target2, reads2);
    psx_cycle_count = clock + (uint64_t)done * k_psx_compiled_pair_pass<Then>;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    PSX_SHAPE_CHECK(psx_compiled_pair_loop_agrees<Then>(before, *ctx, psx_compiled_run_clock() - clock, done, target, reads, target2, reads2));
    PsxIrqQuiet &q = g_psx_irq_quiet;
    asm("" : "+m"(q.maintenance_gate));
    q.maintenance_gate -= done;
}

// A warm loop's pass that is one straight run of N steps on no load target (T 32) with its branch's commit
// (psx_compiled_run with Commit, then psx_compiled_branch_committed), taken whole for `passes` passes: the
// run goes at each one when it goes at the first (the charge mode clear, no load pending, the window's
// counter 0 and room in the batch, none of which a pass changes), and none declines or holds the gate when
// the last one's end is short of the next service and the gate lets that many quiet checks through.
template <uint32_t N>
static inline __attribute__((always_inline)) bool psx_compiled_run_loop_ready(const CPUState *ctx, uint64_t blocked, uint32_t passes)
{
    // A pass's charge: what its steps name does not change it.
    constexpr uint32_t k_pass = k_psx_load_delay_plain_run<N, 0u>.charged;
    const uint32_t batch = g_psx_cyc_batch;
    return __builtin_expect((blocked | (ctx->pending_load_reg ^ k_cpu_no_load_reg) | ctx->load_stall[ctx->stall_reg & 31u]) == 0 &&
                                batch <= 0xFFFFFFFFu - k_pass &&
                                psx_cycle_count + batch + (uint64_t)k_pass * passes < psx_next_service_cycle &&
                                (int32_t)g_psx_irq_quiet.maintenance_gate > (int32_t)passes,
                            1);
}

// What `done` such passes leave (1 or more): the run's stalls cleared, no previous load, the clock moved by
// the batch and N a pass, nothing batched, the gate down by one a pass.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB>
static inline __attribute__((always_inline)) void psx_compiled_run_loop_commit(CPUState *ctx, uint32_t done)
{
    static_assert(T >= 32);
    constexpr PsxLoadDelayRunFold k_plain = k_psx_load_delay_plain_run<N, U>;
    PSX_COMPILED_RUN_BEFORE();
    psx_cyc_clear_stalls_set<k_plain.cleared>(ctx);
    ctx->prev_load_reg = k_cpu_no_load_reg;
    psx_cycle_count += g_psx_cyc_batch + (uint64_t)k_plain.charged * done;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    PSX_SHAPE_CHECK(psx_compiled_run_agrees<N>(before, *ctx, U, T, 0, psx_compiled_run_clock() - before_clock, done));
    PsxIrqQuiet &q = g_psx_irq_quiet;
    asm("" : "+m"(q.maintenance_gate));
    q.maintenance_gate -= done;
}

// The byte load, then the straight run after it; `ran` tells whether the run's timing was charged.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte_run(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                  uint32_t reads, uint64_t &blocked, bool exact,
                                                                                  bool &ran)
{
    return psx_compiled_load_byte_then<PsxCompiledRunAfter<N, U, T, JA, JB, Hits...>>(ctx, address, target, reads, blocked,
                                                                                     exact, ran);
}

// A word or halfword load, then the straight run after it. The load's plain shape after a non-load is
// told apart before it, in the terms the load reads it, so that its copy of the load is that path alone
// and the run is tried on what that path stored; every other case is the whole load and then the run.
// The batch is asked for room for the load and the run at once, so that the run need not ask again. Entry
// 0 counting takes the other road too, so that the run's first step is known to find it clear.
// AfterRun: the load directly follows a load's straight run of register steps, whose answer `ran` still
// holds. A charged run leaves no load pending and the charge mode clear, so those are not asked there.
template <bool Half, typename Run, bool AfterRun = false>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_ram_then(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                  uint32_t reads, uint64_t &blocked, bool exact,
                                                                                  bool &ran)
{
    constexpr uint32_t k_bits = k_psx_mode_shadowed | k_psx_mode_delay_unknown | k_psx_mode_delay_off;
    constexpr uint32_t k_room = k_psx_load_cycles_most + [] {
        if constexpr (requires { Run::k_charge; })
            return Run::k_charge;
        else
            return 0u;
    }();
    const auto plain = [&]() __attribute__((always_inline)) {
        // The core load's plain shape after a non-load, then the run from the state it leaves.
        const uint32_t value = Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
        ran = psx_compiled_after_load<Run>(ctx, exact, 0, target, [&]() __attribute__((always_inline)) {
            const uint32_t after = g_psx_cyc_batch + psx_load_delay_ram_load(ctx, target, reads);
            return PsxCompiledLoadLeft{after, k_cpu_no_load_reg, 0};
        });
        return value;
    };
    const auto odd = [&]() __attribute__((always_inline)) {
        return (g_psx_cyc_mode & k_bits) | (address & k_psx_ram_window_odd);
    };
    if (AfterRun && __builtin_expect(ran, 1)) {
        if (__builtin_expect(odd() == 0 && g_psx_cyc_batch <= 0xFFFFFFFFu - k_room && ctx->load_stall[0] == 0, 1))
            return plain();
    } else if (__builtin_expect(((uint64_t)odd() | blocked) == 0 && g_psx_cyc_batch <= 0xFFFFFFFFu - k_room &&
                                    (psx_cyc_load_marks(ctx) >> 8) == k_cpu_no_load_reg && ctx->load_stall[0] == 0,
                                1)) {
        return plain();
    }
    const uint32_t value = psx_compiled_load_ram<Half>(ctx, address, target, reads, blocked);
    ran = Run::go(ctx, blocked, exact);
    return value;
}

// psx_compiled_load_ram_then's road after a charged run alone, where nothing since a warm head's known
// path (psx_compiled_warm_entry) called out: the mode, the exact switch, precision reports and
// the charge mode are clear as that path found them. In parts: the test, true when a RAM address takes
// the plain shape after a non-load with Run ready (it reads no field that the head's commit changes, so it
// may come before that commit), and the load, which returns the value and leaves Run's answer in `ran`.
// Neither the batch's room nor entry 0 is asked: after the head's commit the batch holds the head's run
// alone, and entry 0 is clear as the head's entry test found it (the known road only ever clears it).
template <typename Run>
static inline __attribute__((always_inline)) bool psx_compiled_load_ram_ready(CPUState *ctx, uint32_t address)
{
    return __builtin_expect((address & k_psx_ram_window_odd) == 0 && Run::ready(ctx, false, 0), 1);
}

template <bool Half, typename Run>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_ram_take(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                uint32_t reads, bool &ran)
{
    const uint32_t value = Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
    const uint32_t after = g_psx_cyc_batch + psx_load_delay_ram_load(ctx, target, reads);
    ran = Run::after_load(ctx, PsxCompiledLoadLeft{after, k_cpu_no_load_reg, 0}, target);
    return value;
}

// Both with the room and entry 0 asked: true, with the value and Run's answer, when the road is taken; false, having
// changed nothing, otherwise (the caller goes on at the block's general copy, where the general form takes
// the load).
template <bool Half, typename Run>
static inline __attribute__((always_inline)) bool psx_compiled_load_ram_known(CPUState *ctx, uint32_t address, uint32_t target,
                                                                              uint32_t reads, uint32_t &value, bool &ran)
{
    if (__builtin_expect(g_psx_cyc_batch > 0xFFFFFFFFu - k_psx_load_cycles_most - Run::k_charge || ctx->load_stall[0] != 0 ||
                             !psx_compiled_load_ram_ready<Run>(ctx, address),
                         0))
        return false;
    value = psx_compiled_load_ram_take<Half, Run>(ctx, address, target, reads, ran);
    return true;
}

template <bool Half, uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_ram_run(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                 uint32_t reads, uint64_t &blocked, bool exact,
                                                                                 bool &ran)
{
    return psx_compiled_load_ram_then<Half, PsxCompiledRunAfter<N, U, T, JA, JB, Hits...>>(ctx, address, target, reads, blocked,
                                                                                           exact, ran);
}
