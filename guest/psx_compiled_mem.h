// guest/psx_compiled_mem.h — inline RAM fast paths of compiled loads with the charge mode carried by the
// compiled code. Each does exactly what its runtime entry does for a plain RAM access inside a compiled
// function, and hands every other case to that entry.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_load_delay.h"
#include "debug/debug_server.h"
#include "interp/data_shards.h"
#include "interp/ls_shadow.h"

// The out-of-line byte load, after settling the poll-proof setting on first use.
[[gnu::noinline, gnu::cold]] inline uint32_t psx_compiled_load_byte_slow(CPUState *ctx, uint32_t address, uint32_t target,
                                                                       uint32_t reads)
{
    if (g_psx_cyc_mode & k_psx_mode_poll_proof)
        psx_poll_proof_cycles();
    return psx_cyc_load_byte(ctx, address, target, reads);
}

// The mode bits that send a RAM byte load out of line: the shadow modes, the load-delay switch unread or
// off, poll proof on or unread. A running DMA transfer and the read watch change nothing for a RAM byte
// with the shadows off (the watch traces words), so they are not asked.
inline constexpr uint32_t k_psx_compiled_byte_odd =
    k_psx_mode_shadowed | k_psx_mode_delay_unknown | k_psx_mode_delay_off | k_psx_mode_poll_proof;

// What a plain load's stores leave besides its target: the batch after it, the previous load and entry
// 0's counter (the window a run directly after it runs in), read back or known.
struct PsxCompiledLoadLeft {
    uint32_t batch;
    uint32_t prev;
    uint8_t entry0;
};

// The state a plain load leaves (no window, its target pending, the RAM latency, entry 32 0; the previous
// load given) with the batch, stored once.
static inline __attribute__((always_inline)) void psx_compiled_leave_load(CPUState *ctx, uint32_t batch, uint32_t prev,
                                                                           uint32_t target)
{
    g_psx_cyc_batch = batch;
    psx_cyc_store_load_tail(ctx, prev, target);
}

static inline __attribute__((always_inline)) void psx_compiled_leave_load(CPUState *ctx, const PsxCompiledLoadLeft &left,
                                                                           uint32_t target)
{
    psx_compiled_leave_load(ctx, left.batch, left.prev, target);
}

// Nothing after the load.
struct PsxCompiledNoRun {
    static inline __attribute__((always_inline)) bool go(CPUState *, uint64_t, bool) { return false; }
    static inline __attribute__((always_inline)) bool ready(CPUState *, bool, uint32_t) { return true; }
    static inline __attribute__((always_inline)) bool after_load(CPUState *ctx, const PsxCompiledLoadLeft &left, uint32_t target)
    {
        psx_compiled_leave_load(ctx, left, target);
        return false;
    }
};

// Then directly after a plain load of `target` whose stores `leave` makes: Then's test (with the batch
// the run would start from, or 0 where its room is known) is asked before them, so that on the run's road
// the load's stores and the run's are made together and those the run overwrites drop out. Returns
// whether the run was charged.
template <typename Then, typename Leave>
static inline __attribute__((always_inline)) bool psx_compiled_after_load(CPUState *ctx, bool exact, uint32_t batch, uint32_t target,
                                                                           Leave &&leave)
{
    if (__builtin_expect(Then::ready(ctx, exact, batch), 1))
        return Then::after_load(ctx, leave(), target);
    psx_compiled_leave_load(ctx, leave(), target);
    return false;
}

// psx_cyc_load_byte for a RAM byte in every case, out of line: the issue cycle goes to the batch, the
// access time is committed (which may run the device service), and the byte is read in place. Any other
// case (shadow modes, replay, a non-RAM or KSEG2 address, the switches not settled, poll proof on, the
// batch path closed or about to wrap) takes the whole runtime load.
[[gnu::noinline]] inline uint32_t psx_compiled_load_byte_general(CPUState *ctx, uint32_t address, uint32_t target,
                                                                 uint32_t reads)
{
    const uint32_t mode = g_psx_cyc_mode;
    const uint32_t batch = g_psx_cyc_batch;
    const uint64_t odd = (uint64_t)((mode & (k_psx_compiled_byte_odd & ~k_psx_mode_delay_off)) |
                                    (address & k_psx_ram_window_odd)) |
                         psx_cyc_batch_blocked();
    if (__builtin_expect(odd != 0 || batch > 0xFFFFFFF0u, 0))
        return psx_compiled_load_byte_slow(ctx, address, target, reads);
    if (!(mode & k_psx_mode_delay_off)) {
        const size_t x = ctx->stall_reg & 31u;
        const uint32_t counter = ctx->load_stall[x];
        const size_t e = ctx->pending_load_reg;
        uint32_t issue;
        size_t f;
        if (e == k_cpu_no_load_reg) {
            // After a non-load: the running window ends (its counter is cleared, so the issue's
            // decrement is never stored); no load to commit.
            issue = counter == 0;
            psx_cyc_clear_stalls(ctx, reads & ~1u);
            ctx->load_stall[x] = 0;
            f = k_cpu_no_load_reg;
        } else if ((x | counter) == 0 && e < k_cpu_no_load_reg) {
            // Directly after another load (no window): its counter is set and cleared again (entry 0
            // when it had this load's target).
            issue = 1;
            psx_cyc_clear_stalls(ctx, reads & ~1u);
            f = e == target ? 0 : e;
            ctx->load_stall[f] = 0;
        } else {
            // Issue: a running window's unit, or one cycle.
            issue = 1;
            if (counter != 0) {
                ctx->load_stall[x] = (uint8_t)(counter - 1);
                issue = 0;
            }
            psx_cyc_clear_stalls(ctx, reads & ~1u);
            // Commit the previous load (f may be 32, the entry for no register).
            f = e == target ? 0 : (e > k_cpu_no_load_reg ? k_cpu_no_load_reg : e);
            const size_t k = e == target ? x : (x | (e & 31u));
            ctx->load_stall[f] = (uint8_t)ctx->pending_load_latency;
            ctx->load_stall[k] = 0;
        }
        ctx->load_stall[k_cpu_no_load_reg] = 0;
        ctx->prev_load_reg = (uint8_t)f;
        ctx->stall_reg = 0;
        ctx->pending_load_latency = k_psx_load_cycles_ram;
        ctx->pending_load_reg = (uint8_t)target;
        // The access time is committed with the batch folded in, as psx_advance_cycles does it on the
        // batch path (no exact stepping, not inside the service, no wrap: all excluded above).
        const uint32_t pending_batch = batch + issue;
        if (pending_batch != 0) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        }
        const uint64_t now = psx_cycle_count + pending_batch + (f == k_cpu_no_load_reg ? k_psx_load_cycles_after_non_load : k_psx_load_cycles_after_load);
        psx_cycle_count = now;
        if (__builtin_expect(now >= psx_next_service_cycle, 0)) {
            // The service sees the fields as the runtime load leaves them at its commit.
            ctx->pending_load_reg = k_cpu_no_load_reg;
            psx_devices_service_to_now();
            ctx->pending_load_reg = (uint8_t)target;
            // Read as the runtime load reads after its timing.
            if (g_ls_mode != 0 || g_ls_replay_active || g_dma_exec_depth > 0 || g_ds_recording || g_ram_read_watch_active)
                return psx_read_byte(address);
        }
    }
    return g_psx_ram[address & g_psx_ram_mask];
}

// A RAM byte load's common shape after a non-load with no service due (its clock `now` worked out from
// the batch with the issue cycle): the window's counter is cleared (the issue's decrement never stored)
// and the batch committed.
static inline __attribute__((always_inline)) void psx_compiled_byte_after_non_load(CPUState *ctx, size_t x, uint32_t reads,
                                                                                   uint64_t now)
{
    psx_cyc_clear_stalls(ctx, reads & ~1u);
    ctx->load_stall[x] = 0;
    // The commit clears the limit when it commits a batch. The limit is read only while a batch runs,
    // and every road that starts one outside compiled code sets it, so it is cleared without asking.
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = now;
}

// The same directly after another load of `pending` (no window; no service due at `now`): that load's
// counter is set and cleared again (entry 0 when it had this load's target) and the batch committed.
// Returns the entry it left set, the previous load of the load-delay marks.
static inline __attribute__((always_inline)) size_t psx_compiled_byte_after_load(CPUState *ctx, uint32_t reads, size_t pending,
                                                                                  uint32_t target, uint64_t now)
{
    psx_cyc_clear_stalls(ctx, reads & ~1u);
    const size_t f = psx_load_delay_committed(pending, target);
    ctx->load_stall[f] = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = now;
    return f;
}

// The byte load with the charge mode (psx_cyc_batch_blocked) carried in `blocked`, which it reads again
// after the out-of-line load. Done in place: a RAM byte with the mode word plain for byte loads, in one
// of the two common load-delay shapes (after a non-load, or directly after another load with no window)
// and short of the next service. The clock is worked out in 64 bits, so no batch can wrap it. Every
// other case is the general load above.
// Then::go runs once, right after the load's timing, before the byte is returned, and its answer goes to
// `ran`: compiled code passes the attempt at the straight run that follows the load, so that in the two
// common shapes the run is tried on the fields the load has just stored.
template <typename Then>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte_then(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                   uint32_t reads, uint64_t &blocked, int32_t exact,
                                                                                   bool &ran)
{
    // The exact mode joins the test: there the load takes the general road, where Then's attempt declines.
    const uint64_t odd =
        (uint64_t)((g_psx_cyc_mode & k_psx_compiled_byte_odd) | (address & k_psx_ram_window_odd) | (uint32_t)exact) | blocked;
    if (__builtin_expect(odd == 0, 1)) {
        const size_t x = ctx->stall_reg & 31u;
        const uint32_t counter = ctx->load_stall[x];
        const size_t e = ctx->pending_load_reg;
        const uint32_t batch = g_psx_cyc_batch;
        if (__builtin_expect(e == k_cpu_no_load_reg, 1)) {
            // After a non-load: what follows starts from the batch committed.
            const uint64_t pending_batch = (uint64_t)batch + psx_load_delay_issue_cost(counter);
            const uint64_t now = psx_cycle_count + pending_batch + k_psx_load_charge_in_window;
            if (__builtin_expect(now < psx_next_service_cycle, 1)) {
                const uint32_t value = g_psx_ram[address & g_psx_ram_mask];
                ran = psx_compiled_after_load<Then>(ctx, false, 0, target, [&]() __attribute__((always_inline)) {
                    psx_compiled_byte_after_non_load(ctx, x, reads, now);
                    return PsxCompiledLoadLeft{0, k_cpu_no_load_reg, ctx->load_stall[0]};
                });
                return value;
            }
        } else if (__builtin_expect((x | counter) == 0 && e < k_cpu_no_load_reg, 1)) {
            // Directly after another load: its counter is set and cleared again (entry 0 when it had
            // this load's target).
            const uint64_t now = psx_cycle_count + batch + k_psx_load_charge_after_load;
            if (__builtin_expect(now < psx_next_service_cycle, 1)) {
                const uint32_t value = g_psx_ram[address & g_psx_ram_mask];
                ran = psx_compiled_after_load<Then>(ctx, false, 0, target, [&]() __attribute__((always_inline)) {
                    const size_t f = psx_compiled_byte_after_load(ctx, reads, e, target, now);
                    // Entry 0 was the window, clear, and is cleared at most.
                    return PsxCompiledLoadLeft{0, (uint32_t)f, 0};
                });
                return value;
            }
        }
    }
    const uint32_t value = psx_compiled_load_byte_general(ctx, address, target, reads);
    blocked = psx_cyc_batch_blocked();
    ran = Then::go(ctx, blocked, exact != 0);
    return value;
}

// The load-delay state a warm loop's pass leaves at its back edge when its last load wrote X and a step
// followed it: stall_reg X, no load pending, the RAM latency, X's counter and entry 0 clear (entry 32, 0
// after every load, and the previous load, overwritten by a byte load after a non-load, are not asked).
template <uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_warm_shape(const CPUState *ctx)
{
    static_assert(X < 32);
    constexpr uint64_t k_asked = 0xFFFFFFFFFF00FF00ull;
    constexpr uint64_t k_want = (uint64_t)k_psx_load_cycles_ram << 32 | (uint64_t)k_cpu_no_load_reg << 24 | (uint64_t)X << 8;
    return (ctx->load_tail & k_asked) == k_want && (ctx->load_stall[0] | ctx->load_stall[X]) == 0;
}

// The same but entry 0, at the back edge of a pass that took the warm copy's known road from its head on:
// that road only ever clears entry 0, which the head found clear. Its own stores just made fold it.
template <uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_warm_kept(const CPUState *ctx)
{
    static_assert(X < 32);
    constexpr uint64_t k_asked = 0xFFFFFFFFFF00FF00ull;
    constexpr uint64_t k_want = (uint64_t)k_psx_load_cycles_ram << 32 | (uint64_t)k_cpu_no_load_reg << 24 | (uint64_t)X << 8;
    return (ctx->load_tail & k_asked) == k_want && ctx->load_stall[X] == 0;
}

// A byte load at the head of a warm loop copy, its known path alone, for a copy whose other roads go on
// at the block's general copy. Its test is in two parts, neither of which changes anything. The entry's,
// made where the copy is entered from the general copy: the mode plain for byte loads, the exact switch
// and precision reports off, the charge mode 0 and the state psx_compiled_warm_shape<X> asks (the issue
// charged, no window for the run); all of it stays as tested along the
// known road until a runtime call, so that a pass that took that road all the way to a quiet back edge
// comes again past it (where psx_compiled_warm_kept<X> holds).
template <uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_warm_entry(const CPUState *ctx, uint64_t blocked, int32_t exact, bool pgxp)
{
    const uint64_t odd = (uint64_t)((g_psx_cyc_mode & k_psx_compiled_byte_odd) | (uint32_t)exact | (uint32_t)pgxp) | blocked;
    return __builtin_expect(odd == 0 && psx_compiled_warm_shape<X>(ctx), 1);
}

// And the pass's: true, with the byte in `value`, for a RAM address with no service due at the load and
// Then ready.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_warm_test(CPUState *ctx, uint32_t address, uint32_t &value)
{
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + k_psx_load_charge_after_non_load;
    if (__builtin_expect((address & k_psx_ram_window_odd) != 0 || now >= psx_next_service_cycle || !Then::ready(ctx, false, 0), 0))
        return false;
    value = g_psx_ram[address & g_psx_ram_mask];
    return true;
}

// Then the commit: the load's clock and fields, then Then's run charged after it, whose answer is true.
// Nothing between the two may read the clock or the load-delay fields (compiled code puts only register
// steps there), so that the commit may wait for the next load's test and join its stores.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) void psx_compiled_load_byte_warm_commit(CPUState *ctx, uint32_t target, uint32_t reads)
{
    static_assert(Then::k_charge != 0);
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + k_psx_load_charge_after_non_load;
    // X's counter is clear already; entry 0 is and stays clear.
    psx_cyc_clear_stalls(ctx, reads & ~1u & ~(1u << X));
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = now;
    Then::after_load(ctx, PsxCompiledLoadLeft{0, k_cpu_no_load_reg, 0}, target);
}

// All of it: true, with the byte and Then's answer, when both tests hold; false, having changed nothing,
// otherwise.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_warm(CPUState *ctx, uint32_t address, uint32_t target,
                                                                              uint32_t reads, uint64_t blocked, int32_t exact, bool pgxp,
                                                                              uint32_t &value, bool &ran)
{
    if (!psx_compiled_warm_entry<X>(ctx, blocked, exact, pgxp) || !psx_compiled_load_byte_warm_test<Then, X>(ctx, address, value))
        return false;
    psx_compiled_load_byte_warm_commit<Then, X>(ctx, target, reads);
    ran = true;
    return true;
}

// psx_compiled_load_byte_then at the head of a warm loop copy, where the state is likely the one
// psx_compiled_warm_shape<X> asks: there the known path above, whose stores fold to constants and drop
// out where they store values already there. Any other state is psx_compiled_load_byte_then (which, with
// Then not ready, leaves what the known path would with the load alone).
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte_warm(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                   uint32_t reads, uint64_t &blocked, int32_t exact,
                                                                                   bool &ran)
{
    uint32_t value;
    if (__builtin_expect(psx_compiled_load_byte_warm<Then, X>(ctx, address, target, reads, blocked, exact, false, value, ran), 1))
        return value;
    return psx_compiled_load_byte_then<Then>(ctx, address, target, reads, blocked, exact, ran);
}

static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte(CPUState *ctx, uint32_t address, uint32_t target,
                                                                              uint32_t reads, uint64_t &blocked)
{
    bool unused = false;
    return psx_compiled_load_byte_then<PsxCompiledNoRun>(ctx, address, target, reads, blocked, false, unused);
}

// Two byte loads in a row with no fetch between them: the first, then `store` with its byte (which
// stores and reports it), then the second at the address `second` gives, with Then after it. With
// precision reports off or made in line (a byte load's report then only clears the target's shadow),
// nothing between the two can see the load-delay fields or the clock. With the first in its common shape
// (after a non-load) and the second in its own (directly after the first, no window), both short of the
// next service, the fields of both are stored together after `store`, once the second's address and
// Then's test are known, so that those the second or the run overwrites are never stored. Every other
// case, and every case in the exact mode (which tests hold against this one), is the two loads one after
// the other as they are written singly (the first's stores then made before the second).
template <typename Then, typename Store, typename Second>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte_pair(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                   uint32_t reads, Store &&store, Second &&second,
                                                                                   uint32_t target2, uint32_t reads2,
                                                                                   uint64_t &blocked, bool exact, bool pgxp, bool &ran)
{
    const uint64_t odd = (uint64_t)((g_psx_cyc_mode & k_psx_compiled_byte_odd) | (address & k_psx_ram_window_odd) |
                                    (uint32_t)(pgxp && !g_pgxp_plain) | (uint32_t)exact) |
                         blocked;
    if (__builtin_expect(odd == 0 && ctx->pending_load_reg == k_cpu_no_load_reg, 1)) {
        const size_t x = ctx->stall_reg & 31u;
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch + psx_load_delay_issue_cost(ctx->load_stall[x]) + k_psx_load_charge_in_window;
        const uint64_t now2 = now + k_psx_load_charge_after_load;
        // Both short of the next service, asked once: the second's commit is the later.
        if (__builtin_expect(now2 < psx_next_service_cycle, 1)) {
            // The first's byte; its fields, the batch and the clock stay as they were until both are known.
            store(g_psx_ram[address & g_psx_ram_mask]);
            const uint32_t address2 = second();
            // Entry 0 gates the second (a window on it, which the first clears, takes the other road).
            if (__builtin_expect((address2 & k_psx_ram_window_odd) == 0 && ctx->load_stall[0] == 0, 1)) {
                // The first as psx_compiled_load_byte_then takes this shape (the window's counter cleared,
                // no load to commit), then the second directly after it, which commits the batch.
                const uint32_t value = g_psx_ram[address2 & g_psx_ram_mask];
                ran = psx_compiled_after_load<Then>(ctx, exact, 0, target2, [&]() __attribute__((always_inline)) {
                    psx_cyc_clear_stalls(ctx, reads & ~1u);
                    ctx->load_stall[x] = 0;
                    const size_t f = psx_compiled_byte_after_load(ctx, reads2, target, target2, now2);
                    return PsxCompiledLoadLeft{0, (uint32_t)f, 0};
                });
                return value;
            }
            // The first's clock read again (nothing since has changed it), so that it is not kept across.
            const uint64_t pending_batch = (uint64_t)g_psx_cyc_batch + psx_load_delay_issue_cost(ctx->load_stall[x]);
            psx_compiled_byte_after_non_load(ctx, x, reads, psx_cycle_count + pending_batch + k_psx_load_charge_in_window);
            psx_compiled_leave_load(ctx, 0, k_cpu_no_load_reg, target);
            return psx_compiled_load_byte_then<Then>(ctx, address2, target2, reads2, blocked, exact, ran);
        }
    }
    store(psx_compiled_load_byte(ctx, address, target, reads, blocked));
    return psx_compiled_load_byte_then<Then>(ctx, second(), target2, reads2, blocked, exact, ran);
}

// psx_compiled_load_byte_pair at the head of a warm loop copy: with the state psx_compiled_warm_shape<X>
// asks, the pair's own path with the first's fields known (the issue charged). Any other state is psx_compiled_load_byte_pair.
template <typename Then, uint32_t X, typename Store, typename Second>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_byte_pair_warm(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                        uint32_t reads, Store &&store, Second &&second,
                                                                                        uint32_t target2, uint32_t reads2,
                                                                                        uint64_t &blocked, bool exact, bool pgxp,
                                                                                        bool &ran)
{
    const uint64_t odd = (uint64_t)((g_psx_cyc_mode & k_psx_compiled_byte_odd) | (address & k_psx_ram_window_odd) |
                                    (uint32_t)(pgxp && !g_pgxp_plain) | (uint32_t)exact) |
                         blocked;
    if (__builtin_expect(odd == 0 && psx_compiled_warm_shape<X>(ctx), 1)) {
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch + k_psx_load_charge_after_non_load;
        const uint64_t now2 = now + k_psx_load_charge_after_load;
        if (__builtin_expect(now2 < psx_next_service_cycle, 1)) {
            store(g_psx_ram[address & g_psx_ram_mask]);
            const uint32_t address2 = second();
            // Entry 0 read again: the first's report in line may not be seen through.
            if (__builtin_expect((address2 & k_psx_ram_window_odd) == 0 && ctx->load_stall[0] == 0, 1)) {
                const uint32_t value = g_psx_ram[address2 & g_psx_ram_mask];
                ran = psx_compiled_after_load<Then>(ctx, exact, 0, target2, [&]() __attribute__((always_inline)) {
                    psx_cyc_clear_stalls(ctx, reads & ~1u & ~(1u << X));
                    const size_t f = psx_compiled_byte_after_load(ctx, reads2, target, target2, now2);
                    return PsxCompiledLoadLeft{0, (uint32_t)f, 0};
                });
                return value;
            }
            // The first as the pair leaves it on this road, then the second singly.
            psx_compiled_byte_after_non_load(ctx, X, reads, now);
            psx_compiled_leave_load(ctx, 0, k_cpu_no_load_reg, target);
            return psx_compiled_load_byte_then<Then>(ctx, address2, target2, reads2, blocked, exact, ran);
        }
    }
    return psx_compiled_load_byte_pair<Then>(ctx, address, target, reads, store, second, target2, reads2, blocked, exact, pgxp, ran);
}

// The pair's bytes for two RAM addresses with the clock `until` short of the next service and Then ready.
template <typename Then>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_read(CPUState *ctx, uint64_t until, uint32_t address,
                                                                                   uint32_t address2, uint32_t &value, uint32_t &value2)
{
    if (__builtin_expect(((address | address2) & k_psx_ram_window_odd) != 0 || until >= psx_next_service_cycle || !Then::ready(ctx, false, 0),
                         0))
        return false;
    value = g_psx_ram[address & g_psx_ram_mask];
    value2 = g_psx_ram[address2 & g_psx_ram_mask];
    return true;
}

// The clock with the batch folded in, where a warm pass its head times whole starts.
static inline __attribute__((always_inline)) uint64_t psx_compiled_warm_clock(void) { return psx_cycle_count + g_psx_cyc_batch; }

// The pair at a warm copy's head, its known road alone, past psx_compiled_warm_entry<X> (the mode, the
// switches, the charge mode and the state psx_compiled_warm_shape<X> asks): the test, true with both
// bytes for two RAM addresses with no service due at the second's commit and Then ready, changing
// nothing (the second's address and Then's test must not read the first's target, written after it);
// then the commit, the pair's stores as psx_compiled_load_byte_pair_warm makes them on that road and
// Then's run charged after them. Between the two only register steps, as after the single head's test.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_warm_test(CPUState *ctx, uint32_t address, uint32_t address2,
                                                                                        uint32_t &value, uint32_t &value2)
{
    return psx_compiled_load_byte_pair_read<Then>(ctx, psx_compiled_warm_clock() + k_psx_load_charge_pair, address, address2, value, value2);
}

template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) void psx_compiled_load_byte_pair_warm_commit(CPUState *ctx, uint64_t clock, uint32_t target,
                                                                                          uint32_t reads, uint32_t target2, uint32_t reads2)
{
    static_assert(Then::k_charge != 0);
    const uint64_t now2 = clock + k_psx_load_charge_pair;
    // X's counter is clear already; entry 0 is and stays clear.
    psx_cyc_clear_stalls(ctx, reads & ~1u & ~(1u << X));
    const size_t f = psx_compiled_byte_after_load(ctx, reads2, target, target2, now2);
    Then::after_load(ctx, PsxCompiledLoadLeft{0, (uint32_t)f, 0}, target2);
}

template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) void psx_compiled_load_byte_pair_warm_commit(CPUState *ctx, uint32_t target, uint32_t reads,
                                                                                          uint32_t target2, uint32_t reads2)
{
    psx_compiled_load_byte_pair_warm_commit<Then, X>(ctx, psx_compiled_warm_clock(), target, reads, target2, reads2);
}

// The pair's test for a warm pass whose head's run takes the back edge, from the clock where the pass
// starts: the pass's end (the pair, then the run charged at most) asked against the next service once, so
// that the back edge's commit need not ask again (psx_compiled_branch_quiet_pass). Its commit then takes
// that clock too.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_warm_test(CPUState *ctx, uint64_t clock, uint32_t address,
                                                                                        uint32_t address2, uint32_t &value, uint32_t &value2)
{
    return psx_compiled_load_byte_pair_read<Then>(ctx, clock + k_psx_load_charge_pair + Then::k_charge, address, address2, value, value2);
}

// The test of a steady pass (the pass before took the known road all the way): the pass's alone, which
// commits nothing; the pass's clock and the state the head asks are as that pass left them.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_steady(CPUState *ctx, uint64_t clock, uint32_t address,
                                                                                     uint32_t address2, uint32_t &value, uint32_t &value2)
{
    return psx_compiled_load_byte_pair_warm_test<Then, X>(ctx, clock, address, address2, value, value2);
}

// All of it: true, with both bytes and Then's answer, when the entry's test and the pair's hold; false,
// having changed nothing, otherwise.
template <typename Then, uint32_t X>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_warm_known(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                         uint32_t reads, uint32_t address2, uint32_t target2,
                                                                                         uint32_t reads2, uint64_t blocked, int32_t exact,
                                                                                         bool pgxp, uint32_t &value, uint32_t &value2,
                                                                                         bool &ran)
{
    if (!psx_compiled_warm_entry<X>(ctx, blocked, exact, pgxp) ||
        !psx_compiled_load_byte_pair_warm_test<Then, X>(ctx, address, address2, value, value2))
        return false;
    psx_compiled_load_byte_pair_warm_commit<Then, X>(ctx, target, reads, target2, reads2);
    ran = true;
    return true;
}

// The head of a warm loop's block on its first pass, entered from the charged copy of a run that knew no
// load target and falls into the block: that run found no load pending, the running window's counter 0, the
// charge mode 0 and the exact switch off, and left them so (whatever stall_reg, entry 0 and the latency
// hold). The entry's test, which changes nothing: the mode plain for byte loads, precision reports off and
// entry 0 clear (a window on it would take the general road). From there the head's pass test is the warm
// one (psx_compiled_load_byte_warm_test or psx_compiled_load_byte_pair_warm_test: the issue is charged, as
// the window's counter is 0), and the commit below stores what the general form stores from that state.
// The charge mode and the exact switch are asked too, though that run found them clear, so that the warm
// copy the road goes on in knows them as its own entry's test tells them.
static inline __attribute__((always_inline)) bool psx_compiled_head_entry(const CPUState *ctx, uint64_t blocked, int32_t exact, bool pgxp)
{
    const uint64_t odd = (uint64_t)((g_psx_cyc_mode & k_psx_compiled_byte_odd) | (uint32_t)exact | (uint32_t)pgxp) | blocked;
    return __builtin_expect(odd == 0 && ctx->load_stall[0] == 0, 1);
}

template <typename Then>
static inline __attribute__((always_inline)) void psx_compiled_load_byte_head_commit(CPUState *ctx, uint32_t target, uint32_t reads)
{
    static_assert(Then::k_charge != 0);
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + k_psx_load_charge_after_non_load;
    // The running window's counter is clear already.
    psx_cyc_clear_stalls(ctx, reads & ~1u);
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = now;
    Then::after_load(ctx, PsxCompiledLoadLeft{0, k_cpu_no_load_reg, 0}, target);
}

template <typename Then>
static inline __attribute__((always_inline)) void psx_compiled_load_byte_pair_head_commit(CPUState *ctx, uint32_t target, uint32_t reads,
                                                                                          uint32_t target2, uint32_t reads2)
{
    static_assert(Then::k_charge != 0);
    const uint64_t now2 = psx_cycle_count + g_psx_cyc_batch + k_psx_load_charge_pair;
    psx_cyc_clear_stalls(ctx, reads & ~1u);
    const size_t f = psx_compiled_byte_after_load(ctx, reads2, target, target2, now2);
    Then::after_load(ctx, PsxCompiledLoadLeft{0, (uint32_t)f, 0}, target2);
}

// All of it, from the state such a run leaves: true, with the bytes and Then's answer, when the entry's
// test and the pass's hold; false, having changed nothing, otherwise.
template <typename Then>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_head_known(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                   uint32_t reads, bool pgxp, uint32_t &value, bool &ran)
{
    if (!psx_compiled_head_entry(ctx, 0, 0, pgxp) || !psx_compiled_load_byte_warm_test<Then, 0u>(ctx, address, value))
        return false;
    psx_compiled_load_byte_head_commit<Then>(ctx, target, reads);
    ran = true;
    return true;
}

template <typename Then>
static inline __attribute__((always_inline)) bool psx_compiled_load_byte_pair_head_known(CPUState *ctx, uint32_t address, uint32_t target,
                                                                                        uint32_t reads, uint32_t address2, uint32_t target2,
                                                                                        uint32_t reads2, bool pgxp, uint32_t &value,
                                                                                        uint32_t &value2, bool &ran)
{
    if (!psx_compiled_head_entry(ctx, 0, 0, pgxp) || !psx_compiled_load_byte_pair_warm_test<Then, 0u>(ctx, address, address2, value, value2))
        return false;
    psx_compiled_load_byte_pair_head_commit<Then>(ctx, target, reads, target2, reads2);
    ran = true;
    return true;
}

// psx_cyc_load_word and psx_cyc_load_half with the charge mode carried in `blocked` (read again after the
// out-of-line load, the only path that can change it).
template <bool Half>
static inline __attribute__((always_inline)) uint32_t psx_compiled_load_ram(CPUState *ctx, uint32_t address, uint32_t target,
                                                                             uint32_t reads, uint64_t &blocked)
{
    return psx_cyc_load_ram_mode<Half, true>(ctx, address, target, reads, blocked);
}

static inline __attribute__((always_inline)) uint32_t psx_compiled_load_word(CPUState *ctx, uint32_t address, uint32_t target,
                                                                              uint32_t reads, uint64_t &blocked)
{
    return psx_compiled_load_ram<false>(ctx, address, target, reads, blocked);
}

static inline __attribute__((always_inline)) uint16_t psx_compiled_load_half(CPUState *ctx, uint32_t address, uint32_t target,
                                                                              uint32_t reads, uint64_t &blocked)
{
    return (uint16_t)psx_compiled_load_ram<true>(ctx, address, target, reads, blocked);
}
