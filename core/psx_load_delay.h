// core/psx_load_delay.h — the load delay and stall rule of the cycle model, once: the costs a load pays,
// and the state transitions of an instruction step and of a load over the load-delay fields of the
// CPUState (a stall counter per register, the window's register, the pending load and its latency).
// The inline fast paths of core/psx_cycles.h and guest/psx_compiled*.h are this rule with some of its
// inputs known; debug builds check them against it. The transitions take the CPUState or the fields
// alone (PsxLoadDelayFields), so that a shape can fold them at compile time over what the generator knows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

// An instruction's own cycle, charged unless a running load window covers it.
inline constexpr uint32_t k_psx_issue_cycles = 1;
// The access time of a load from RAM, and the latency its register is given: the instructions after the
// load's delay slot that run in its shadow.
inline constexpr uint32_t k_psx_load_cycles_ram = 5;
// An LWC2's access time from RAM, and the latency it leaves.
inline constexpr uint32_t k_psx_lwc2_cycles_ram = 4;
// What a load costs more when no load is pending at its issue (the instruction before it was no load).
inline constexpr uint32_t k_psx_load_cycles_no_pending = 2;
// A RAM load's access cost directly after another load, and after a non-load.
inline constexpr uint32_t k_psx_load_cycles_after_load = k_psx_load_cycles_ram;
inline constexpr uint32_t k_psx_load_cycles_after_non_load = k_psx_load_cycles_ram + k_psx_load_cycles_no_pending;
// The most one instruction step or RAM load charges, issue included.
inline constexpr uint32_t k_psx_load_cycles_most = k_psx_issue_cycles + k_psx_load_cycles_after_non_load;

// The load-delay fields of the CPUState alone, by the same names: a value the rule runs on in constant
// expressions.
struct PsxLoadDelayFields {
    uint8_t load_stall[k_cpu_no_load_reg + 1] = {};
    uint8_t stall_reg = 0;
    uint8_t prev_load_reg = k_cpu_no_load_reg;
    uint8_t pending_load_reg = k_cpu_no_load_reg;
    int32_t pending_load_latency = 0;
};

// The pieces the transitions below are made of, which the fast shapes take with the values they know.
// The issue's charge with the window's counter at `counter`: a running window's unit is free.
static constexpr inline __attribute__((always_inline)) uint32_t psx_load_delay_issue_cost(uint32_t counter)
{
    return (uint32_t)(counter == 0) * k_psx_issue_cycles;
}

// The entry a load commits the pending load into: that load's register, entry 0 when it had this load's
// target, k_cpu_no_load_reg when none is pending. In the caller's width of a register number.
template <typename Reg>
static constexpr inline __attribute__((always_inline)) Reg psx_load_delay_committed(Reg pending, uint32_t target)
{
    return pending == target ? Reg(0) : pending;
}

// The entry whose counter a load clears as it ends the window: the window's, ORed with the pending load's
// register unless that load had this load's target.
template <typename Reg>
static constexpr inline __attribute__((always_inline)) Reg psx_load_delay_ended(Reg window, Reg pending, uint32_t target)
{
    return pending == target ? window : window | (pending & 31u);
}

// The issue: a running window's unit (0 charged) or the instruction's cycle (1).
template <typename Fields>
static constexpr inline __attribute__((always_inline)) uint32_t psx_load_delay_issue(Fields *ctx)
{
    uint8_t &counter = ctx->load_stall[ctx->stall_reg & 31u];
    const uint32_t charge = psx_load_delay_issue_cost(counter);
    if (counter != 0)
        counter = (uint8_t)(counter - 1);
    return charge;
}

// The last part of an instruction step: the pending load committed. Its register gets the pending
// latency and becomes the window (the window's register ORed with it, as the console's model has it;
// every load leaves the window at 0). With no load pending only the previous load's mark changes: it
// names no register.
template <typename Fields>
static constexpr inline __attribute__((always_inline)) void psx_load_delay_commit_pending(Fields *ctx)
{
    const uint8_t pending = ctx->pending_load_reg;
    ctx->prev_load_reg = pending;
    if (__builtin_expect(pending != k_cpu_no_load_reg, 0)) {
        ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->stall_reg = (uint8_t)(ctx->stall_reg | (pending & 31u));
    }
}

// The step's dependencies by entry, for a decoder that has the step's register fields at hand: each of
// the (at most four) entries it names cleared, k_cpu_no_load_reg standing for a field it does not name
// (entry 32 is written, never read). The same as the clears of the step's mask.
static inline __attribute__((always_inline)) void psx_load_delay_clear_entries(CPUState *ctx, const uint8_t (&entries)[4])
{
    for (const uint8_t entry : entries)
        ctx->load_stall[entry] = 0;
}

// The end of an instruction step: the counters of the registers it names (mask, bit 0 ignored) cleared,
// then the pending load committed.
template <typename Fields>
static constexpr inline __attribute__((always_inline)) void psx_load_delay_step_end(Fields *ctx, uint32_t mask)
{
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1)
        ctx->load_stall[__builtin_ctz(m)] = 0;
    psx_load_delay_commit_pending(ctx);
}

// A whole instruction step: the cycles it charges.
template <typename Fields>
static constexpr inline uint32_t psx_load_delay_step(Fields *ctx, uint32_t mask)
{
    const uint32_t charge = psx_load_delay_issue(ctx);
    psx_load_delay_step_end(ctx, mask);
    return charge;
}

// A load's dependencies and the commit of the load before it, after its issue: the counters of the
// registers it reads cleared, the previous load committed (into entry 0 when it had this load's target)
// and the window ended. Returns the register committed (k_cpu_no_load_reg for none), which tells the
// access cost (k_psx_load_cycles_no_pending more for none). The pending mark is the caller's: it names no
// register until the load is made pending. Entry 32 names no register and is never read: every load
// leaves it 0, which the fast shapes store as a constant in the tail.
// Bit 0 of the read mask counts: it clears entry 0, on which a window may run. r0 is no dependency, so
// no caller sets it (the generator's form and the interpreter leave it out; the timed loads drop it).
template <typename Fields>
static constexpr inline __attribute__((always_inline)) uint32_t psx_load_delay_load_commit(Fields *ctx, uint32_t target,
                                                                                           uint32_t reads)
{
    const uint32_t window = ctx->stall_reg;
    for (uint32_t m = reads; m != 0; m &= m - 1)
        ctx->load_stall[__builtin_ctz(m)] = 0;
    const uint32_t pending = ctx->pending_load_reg;
    const uint32_t committed = psx_load_delay_committed(pending, target);
    const uint32_t ended = psx_load_delay_ended(window, pending, target);
    ctx->load_stall[committed] = (uint8_t)ctx->pending_load_latency;
    ctx->prev_load_reg = (uint8_t)committed;
    ctx->load_stall[ended] = 0;
    ctx->load_stall[k_cpu_no_load_reg] = 0;
    ctx->stall_reg = 0;
    return committed;
}

// The access cost of a load of `access` cycles after the commit above.
static constexpr inline __attribute__((always_inline)) uint32_t psx_load_delay_access_cost(uint32_t committed,
                                                                                            uint32_t access)
{
    return access + (committed == k_cpu_no_load_reg ? k_psx_load_cycles_no_pending : 0u);
}

// The load made pending: the next step gives `target` a window of `latency`.
template <typename Fields>
static constexpr inline __attribute__((always_inline)) void psx_load_delay_pend(Fields *ctx, uint32_t target,
                                                                                uint32_t latency)
{
    ctx->pending_load_latency = (int32_t)latency;
    ctx->pending_load_reg = (uint8_t)target;
}

// A whole RAM load's timing: the cycles it charges, issue included.
template <typename Fields>
static constexpr inline uint32_t psx_load_delay_ram_load(Fields *ctx, uint32_t target, uint32_t reads)
{
    const uint32_t issue = psx_load_delay_issue(ctx);
    const uint32_t committed = psx_load_delay_load_commit(ctx, target, reads);
    psx_load_delay_pend(ctx, target, k_psx_load_cycles_ram);
    return issue + psx_load_delay_access_cost(committed, k_psx_load_cycles_ram);
}

// A run of RAM loads, one directly after the other, folded from `left`: the fields it leaves and the
// cycles it charges.
struct PsxLoadDelayRun {
    PsxLoadDelayFields left;
    uint32_t charged = 0;
};

template <size_t N>
static constexpr PsxLoadDelayRun psx_load_delay_ram_loads(PsxLoadDelayFields left, const uint32_t (&target)[N],
                                                          const uint32_t (&reads)[N])
{
    PsxLoadDelayRun run{left};
    for (size_t i = 0; i < N; ++i)
        run.charged += psx_load_delay_ram_load(&run.left, target[i], reads[i]);
    return run;
}

// A run of instruction steps folded the same way, each naming the registers of its mask.
template <size_t N>
static constexpr PsxLoadDelayRun psx_load_delay_steps(PsxLoadDelayFields left, const uint32_t (&masks)[N])
{
    PsxLoadDelayRun run{left};
    for (size_t i = 0; i < N; ++i)
        run.charged += psx_load_delay_step(&run.left, masks[i]);
    return run;
}

// The charges of a RAM load in its common shapes, the rule folded over each: after a non-load with the
// window's counter run out (the issue charged) or still running (the issue free), directly after another
// load (no window, entry 0 clear), and a pair of loads, the first after a non-load, the second directly
// after it. A shape whose issue is a runtime input adds it to the free one.
inline constexpr uint32_t k_psx_load_charge_after_non_load = [] {
    PsxLoadDelayFields from;
    return psx_load_delay_ram_load(&from, 1, 0);
}();
inline constexpr uint32_t k_psx_load_charge_in_window = [] {
    PsxLoadDelayFields from;
    from.load_stall[0] = 1;
    return psx_load_delay_ram_load(&from, 1, 0);
}();
inline constexpr uint32_t k_psx_load_charge_after_load = [] {
    PsxLoadDelayFields from;
    from.pending_load_reg = 1;
    from.pending_load_latency = (int32_t)k_psx_load_cycles_ram;
    return psx_load_delay_ram_load(&from, 2, 0);
}();
inline constexpr uint32_t k_psx_load_charge_pair = psx_load_delay_ram_loads(PsxLoadDelayFields{}, {1u, 2u}, {0u, 0u}).charged;
static_assert(k_psx_load_charge_after_non_load == k_psx_load_charge_in_window + k_psx_issue_cycles &&
              k_psx_load_charge_pair == k_psx_load_charge_after_non_load + k_psx_load_charge_after_load &&
              k_psx_load_charge_after_non_load <= k_psx_load_cycles_most);

// The registers whose counters go from nonzero to zero between two states.
static constexpr uint32_t psx_load_delay_cleared(const PsxLoadDelayFields &before, const PsxLoadDelayFields &after)
{
    uint32_t mask = 0;
    for (uint32_t r = 0; r < 32; ++r)
        if (before.load_stall[r] != 0 && after.load_stall[r] == 0)
            mask |= 1u << r;
    return mask;
}

// A run of N instruction steps whose masks join in U (bit 0 clear), folded from a state with no load
// pending and the window's counter run out: the cycles it charges and the counters it clears, every
// other field left as it was. Where the steps name their registers changes neither, so the first names
// them all. The fast shapes of such runs store this.
struct PsxLoadDelayRunFold {
    uint32_t charged;
    uint32_t cleared;
};

template <uint32_t N, uint32_t U>
inline constexpr PsxLoadDelayRunFold k_psx_load_delay_plain_run = [] {
    static_assert(N >= 1 && (U & 1u) == 0);
    PsxLoadDelayFields from;
    for (uint32_t r = 1; r < 32; ++r)
        from.load_stall[r] = 1;
    uint32_t masks[N] = {};
    masks[0] = U;
    const PsxLoadDelayRun run = psx_load_delay_steps(from, masks);
    return PsxLoadDelayRunFold{run.charged, psx_load_delay_cleared(from, run.left)};
}();

// The steps a window with `counter` left frees of a run whose `reach`th step (1-based) is the first to name
// the window's register, or of a run of `reach` steps none of which names it: each takes a unit while they
// last, and the step that names the register clears the rest. The issue transition over such a run in
// closed form, for shapes whose counter is a runtime value; the static_assert below holds it to the
// transition.
static constexpr inline __attribute__((always_inline)) uint32_t psx_load_delay_window_freed(uint32_t counter, uint32_t reach)
{
    return counter < reach ? counter : reach;
}

static constexpr bool psx_load_delay_window_freed_holds()
{
    constexpr uint32_t k_steps = 6, k_reg = 3;
    for (uint32_t counter = 0; counter <= 2 * k_steps; ++counter)
        for (uint32_t named = 0; named <= k_steps; ++named) {
            PsxLoadDelayFields from;
            from.stall_reg = (uint8_t)k_reg;
            from.load_stall[k_reg] = (uint8_t)counter;
            uint32_t masks[k_steps] = {};
            if (named != 0)
                masks[named - 1] = 1u << k_reg;
            const PsxLoadDelayRun run = psx_load_delay_steps(from, masks);
            const uint32_t freed = psx_load_delay_window_freed(counter, named != 0 ? named : k_steps);
            const uint32_t left = named != 0 ? 0u : counter - freed;
            if (run.charged != k_steps - freed || run.left.load_stall[k_reg] != left)
                return false;
        }
    return true;
}
static_assert(psx_load_delay_window_freed_holds());

// Whether two states hold the same load-delay fields (entry 32, written and never read, left out).
static inline bool psx_load_delay_same(const CPUState &a, const CPUState &b)
{
    for (uint32_t r = 0; r < 32; ++r)
        if (a.load_stall[r] != b.load_stall[r])
            return false;
    return a.stall_reg == b.stall_reg && a.prev_load_reg == b.prev_load_reg && a.pending_load_reg == b.pending_load_reg &&
           a.pending_load_latency == b.pending_load_latency;
}

// Whether a fast shape that took a step from `before` to `after`, charging `charged`, did what the rule
// does. Debug builds assert it at each fast shape (PSX_LOAD_DELAY_ASSERT).
static inline bool psx_load_delay_agrees_step(const CPUState &before, const CPUState &after, uint32_t mask, uint32_t charged)
{
    CPUState model = before;
    return psx_load_delay_step(&model, mask) == charged && psx_load_delay_same(model, after);
}

static inline bool psx_load_delay_agrees_ram_load(const CPUState &before, const CPUState &after, uint32_t target, uint32_t reads,
                                                  uint32_t charged)
{
    CPUState model = before;
    return psx_load_delay_ram_load(&model, target, reads) == charged && psx_load_delay_same(model, after);
}

// The same for a run of steps, each naming the registers of its mask, and for a run of RAM loads one
// directly after the other.
static inline bool psx_load_delay_agrees_steps(const CPUState &before, const CPUState &after, const uint32_t *masks, size_t n,
                                               uint32_t charged)
{
    CPUState model = before;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += psx_load_delay_step(&model, masks[i]);
    return sum == charged && psx_load_delay_same(model, after);
}

static inline bool psx_load_delay_agrees_ram_loads(const CPUState &before, const CPUState &after, const uint32_t *target,
                                                   const uint32_t *reads, size_t n, uint32_t charged)
{
    CPUState model = before;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += psx_load_delay_ram_load(&model, target[i], reads[i]);
    return sum == charged && psx_load_delay_same(model, after);
}

#ifdef NDEBUG
#define PSX_LOAD_DELAY_ASSERT(check) ((void)0)
#else
#include <cassert>
#define PSX_LOAD_DELAY_ASSERT(check) assert(check)
#endif

// The replays of whole chains and runs against the rule, which copy the state at every shape they check:
// only where a build asks for them (KORVALITH_SHAPE_CHECKS with assertions on: the shapes image and the
// helper tests), never in modules built at run time.
#ifdef KORVALITH_SHAPE_CHECKS
#define PSX_SHAPE_CHECK(check) PSX_LOAD_DELAY_ASSERT(check)
#else
#define PSX_SHAPE_CHECK(check) ((void)0)
#endif
