// core/psx_load_delay.h — the load delay and stall rule of the cycle model, once: the costs a load pays,
// and the state transitions of an instruction step and of a load over the load-delay fields of the
// CPUState (a stall counter per register, the window's register, the pending load and its latency).
// The inline fast paths of core/psx_cycles.h and guest/psx_compiled*.h are this rule with some of its
// inputs known; debug builds check them against it.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"

// An instruction's own cycle, charged unless a running load window covers it.
inline constexpr uint32_t k_psx_issue_cycles = 1;
// The access time of a load from RAM, and the latency its register is given: the instructions after the
// load's delay slot that run in its shadow.
inline constexpr uint32_t k_psx_load_cycles_ram = 5;
// What a load costs more when no load is pending at its issue (the instruction before it was no load).
inline constexpr uint32_t k_psx_load_cycles_no_pending = 2;
// A RAM load's access cost directly after another load, and after a non-load.
inline constexpr uint32_t k_psx_load_cycles_after_load = k_psx_load_cycles_ram;
inline constexpr uint32_t k_psx_load_cycles_after_non_load = k_psx_load_cycles_ram + k_psx_load_cycles_no_pending;
// The most one instruction step or RAM load charges, issue included.
inline constexpr uint32_t k_psx_load_cycles_most = k_psx_issue_cycles + k_psx_load_cycles_after_non_load;

// The issue: a running window's unit (0 charged) or the instruction's cycle (1).
static inline __attribute__((always_inline)) uint32_t psx_load_delay_issue(CPUState *ctx)
{
    uint8_t &counter = ctx->load_stall[ctx->stall_reg & 31u];
    if (counter != 0) {
        counter = (uint8_t)(counter - 1);
        return 0;
    }
    return k_psx_issue_cycles;
}

// The end of an instruction step: the counters of the registers it names (mask, bit 0 ignored) cleared,
// then the pending load committed: its register gets the pending latency and becomes the window (the
// window's register ORed with it, as the console's model has it; every load leaves the window at 0).
static inline __attribute__((always_inline)) void psx_load_delay_step_end(CPUState *ctx, uint32_t mask)
{
    for (uint32_t m = mask & ~1u; m != 0; m &= m - 1)
        ctx->load_stall[__builtin_ctz(m)] = 0;
    const uint8_t pending = ctx->pending_load_reg;
    ctx->prev_load_reg = pending;
    if (pending != k_cpu_no_load_reg) {
        ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->stall_reg = (uint8_t)(ctx->stall_reg | (pending & 31u));
    }
}

// A whole instruction step: the cycles it charges.
static inline uint32_t psx_load_delay_step(CPUState *ctx, uint32_t mask)
{
    const uint32_t charge = psx_load_delay_issue(ctx);
    psx_load_delay_step_end(ctx, mask);
    return charge;
}

// A load's dependencies and the commit of the load before it, after its issue: the counters of the
// registers it reads cleared (a mask of 0 clears entry 32), the previous load committed (into entry 0 when
// it had this load's target) and the window ended. Returns the register committed (k_cpu_no_load_reg for
// none), which tells the access cost (k_psx_load_cycles_no_pending more for none). The pending mark is
// the caller's: it names no register until the load is made pending.
static inline __attribute__((always_inline)) uint32_t psx_load_delay_load_commit(CPUState *ctx, uint32_t target, uint32_t reads)
{
    const uint32_t window = ctx->stall_reg;
    if (reads != 0) {
        for (uint32_t m = reads; m != 0; m &= m - 1)
            ctx->load_stall[__builtin_ctz(m)] = 0;
    } else {
        ctx->load_stall[k_cpu_no_load_reg] = 0;
    }
    const uint32_t pending = ctx->pending_load_reg;
    const uint32_t committed = pending == target ? 0u : pending;
    const uint32_t ended = pending == target ? window : window | (pending & 31u);
    ctx->load_stall[committed] = (uint8_t)ctx->pending_load_latency;
    ctx->prev_load_reg = (uint8_t)committed;
    ctx->load_stall[ended] = 0;
    ctx->stall_reg = 0;
    return committed;
}

// The access cost of a load of `access` cycles after the commit above.
static inline __attribute__((always_inline)) uint32_t psx_load_delay_access_cost(uint32_t committed, uint32_t access)
{
    return access + (committed == k_cpu_no_load_reg ? k_psx_load_cycles_no_pending : 0u);
}

// The load made pending: the next step gives `target` a window of `latency`.
static inline __attribute__((always_inline)) void psx_load_delay_pend(CPUState *ctx, uint32_t target, uint32_t latency)
{
    ctx->pending_load_latency = (int32_t)latency;
    ctx->pending_load_reg = (uint8_t)target;
}

// A whole RAM load's timing: the cycles it charges, issue included.
static inline uint32_t psx_load_delay_ram_load(CPUState *ctx, uint32_t target, uint32_t reads)
{
    const uint32_t issue = psx_load_delay_issue(ctx);
    const uint32_t committed = psx_load_delay_load_commit(ctx, target, reads);
    psx_load_delay_pend(ctx, target, k_psx_load_cycles_ram);
    return issue + psx_load_delay_access_cost(committed, k_psx_load_cycles_ram);
}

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

#ifdef NDEBUG
#define PSX_LOAD_DELAY_ASSERT(check) ((void)0)
#else
#include <cassert>
#define PSX_LOAD_DELAY_ASSERT(check) assert(check)
#endif
