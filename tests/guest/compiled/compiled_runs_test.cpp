// Straight runs charged at once against the exact per-instruction form, over a whole guest program: run
// twice in a row (the second run starts warm, with the clock well on), with the load delay on and off and
// precision tracking on and off, both must leave the same registers, timing state, clock, instruction-cache
// tags, RAM, store count and last store address, and make the same precision reports in the same order
// (with the store PC each store report sees): all the tracker learns from compiled code. Every report goes
// out of line here, so that the stand-in sees them all.
#include "tests/guest/compiled/guest_harness.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "gte/pgxp.h"
#include "guest/psx_compiled.h"
#include "guest/psx_game_dispatch.h"
#include "guest/psx_game_entry.h"
#include "guest/psx_game_image.h"
#include "interp/precise_slice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Outcome {
    std::vector<uint8_t> cpu;  // architectural block and timing state
    uint64_t cycles = 0;
    std::vector<uint32_t> tags;
    std::vector<uint8_t> ram;
    GuestPgxpLog reports{};
    uint64_t checks = 0;  // check points passed, those that found nothing to do, and the full ones
    uint64_t checks_none = 0;
    uint64_t checks_full = 0;
    uint64_t stores = 0;        // guest stores counted
    uint32_t last_store_pc = 0; // the store address published last
};

// The check points passed so far: entered, found nothing to do, counted as full checks.
void check_counts(uint64_t &entry, uint64_t &none, uint64_t &full)
{
    psx_interrupt_check_path_diag(&entry, nullptr, &none, &full, nullptr, nullptr);
}

// The machine a run left: registers and timing state, clock, cache tags and RAM.
void capture(Outcome &out, const CPUState &ctx)
{
    const auto *arch = reinterpret_cast<const uint8_t *>(&ctx);
    out.cpu.assign(arch, arch + k_cpu_state_arch_bytes);
    const auto *timing = reinterpret_cast<const uint8_t *>(&ctx.muldiv_ready_cycle);
    out.cpu.insert(out.cpu.end(), timing, reinterpret_cast<const uint8_t *>(&ctx + 1));
    out.cycles = psx_get_cycle_count();
    out.tags.assign(g_psx_icache_tv, g_psx_icache_tv + k_psx_icache_words);
    out.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
}

Outcome run_program(const GuestProgram &program, int32_t exact, int32_t load_delay, int pgxp, int32_t slice = 0)
{
    CPUState ctx{};
    guest_prepare(&ctx, program);
    psx_load_delay_set(load_delay);
    g_psx_compiled_exact = exact;
    g_guest_pgxp_log = GuestPgxpLog{};
    g_pgxp_active = pgxp;
    g_pgxp_plain = 0;
    g_psx_precise_slice = slice;
    psx_irq_slice_update(slice);
    uint64_t checks = 0, checks_none = 0, checks_full = 0;
    check_counts(checks, checks_none, checks_full);
    Outcome out;
    const uint64_t stores = g_guest_store_count;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass)
            guest_place(&ctx, program, true);
        std::string error;
        EXPECT_TRUE(guest_run(&ctx, 50'000'000, nullptr, &error)) << error;
        EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
    }
    check_counts(out.checks, out.checks_none, out.checks_full);
    out.checks -= checks;
    out.checks_none -= checks_none;
    out.checks_full -= checks_full;
    g_psx_precise_slice = 0;
    psx_irq_slice_update(0);
    g_pgxp_active = 0;
    g_pgxp_plain = 1;
    g_psx_compiled_exact = 0;
    psx_load_delay_set(-1);
    out.reports = g_guest_pgxp_log;
    out.stores = g_guest_store_count - stores;
    out.last_store_pc = g_debug_last_store_pc;
    capture(out, ctx);
    return out;
}

// Two runs of a program that must leave the same machine: clock, registers and timing state, cache tags,
// RAM, the stores counted and the last store address, and the precision reports.
void expect_same_machine(const Outcome &got, const Outcome &want)
{
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_TRUE(got.cpu == want.cpu) << "registers or timing state differ";
    EXPECT_TRUE(got.tags == want.tags) << "cache tags differ";
    EXPECT_TRUE(got.ram == want.ram) << "RAM differs";
    EXPECT_EQ(got.stores, want.stores);
    EXPECT_EQ(got.last_store_pc, want.last_store_pc);
    EXPECT_EQ(got.reports.count, want.reports.count);
    EXPECT_EQ(got.reports.digest, want.reports.digest) << "precision reports differ";
}

// One run from the program's entry, by the run loop or one dispatch at a time (which never lets a call
// make the loop's dispatches), until pc reaches the exit or `limit` dispatches ran: the machine, the check
// points passed, the dispatches made and the pc left. With `store_at`, the run stops after that many
// dispatches for a guest store that writes the first word of the entry function's text with the word it
// holds, then goes on: the text guard then compares bytes for every row whose ranges hold that page, and
// keeps none of those answers.
struct Dispatched {
    Outcome machine;
    uint64_t dispatches = 0;
    uint32_t pc = 0;
    int32_t deferral = -1;
};

Dispatched run_dispatches(const GuestProgram &program, bool loop, uint64_t limit, int32_t exact = 0,
                          int32_t load_delay = 1, int32_t slice = 0, uint64_t store_at = 0)
{
    CPUState ctx{};
    guest_prepare(&ctx, program);
    psx_load_delay_set(load_delay);
    g_psx_compiled_exact = exact;
    g_psx_precise_slice = slice;
    psx_irq_slice_update(slice);
    Dispatched d;
    uint64_t checks = 0, checks_none = 0, checks_full = 0;
    check_counts(checks, checks_none, checks_full);
    const auto run_to = [&](uint64_t upto) {
        if (loop) {
            uint64_t n = 0;
            if (ctx.pc != k_guest_exit_address)
                psx_dispatch_game_run(&ctx, k_guest_exit_address, upto - d.dispatches, &n);
            d.dispatches += n;
        } else {
            for (; ctx.pc != k_guest_exit_address && d.dispatches < upto; ++d.dispatches)
                if (!psx_dispatch_game_compiled(&ctx, ctx.pc))
                    break;
        }
    };
    if (store_at != 0) {
        run_to(store_at);
        const PsxGameDispatchRow *start = psx_game_dispatch_row(program.entry);
        const uint32_t word = k_psx_game_code_ranges[start->range_index].start;
        ctx.write32(word, ctx.read32(word));
    }
    run_to(limit);
    check_counts(d.machine.checks, d.machine.checks_none, d.machine.checks_full);
    d.machine.checks -= checks;
    d.machine.checks_none -= checks_none;
    d.machine.checks_full -= checks_full;
    g_psx_precise_slice = 0;
    psx_irq_slice_update(0);
    g_psx_compiled_exact = 0;
    psx_load_delay_set(-1);
    d.pc = ctx.pc;
    d.deferral = g_psx_cyc_bb_defer;
    capture(d.machine, ctx);
    return d;
}

void expect_same_dispatches(const Dispatched &got, const Dispatched &want)
{
    EXPECT_EQ(got.dispatches, want.dispatches);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.deferral, 0);
    EXPECT_EQ(want.deferral, 0);
    expect_same_machine(got.machine, want.machine);
    EXPECT_EQ(got.machine.checks, want.machine.checks);
    EXPECT_EQ(got.machine.checks_none, want.machine.checks_none);
    EXPECT_EQ(got.machine.checks_full, want.machine.checks_full);
}

} // namespace

#define COMPILED_RUNS_TEST(program) TEST(CompiledRuns, program)

COMPILED_RUNS_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    for (const int pgxp : {0, 1}) {
        for (const int32_t load_delay : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "load delay " << load_delay << ", tracking " << pgxp);
            const Outcome exact = run_program(program, 1, load_delay, pgxp);
            const Outcome runs = run_program(program, 0, load_delay, pgxp);
            EXPECT_GT(exact.cycles, 1000u);
            expect_same_machine(runs, exact);
            if (pgxp)
                EXPECT_GT(exact.reports.count, 100u);
            else
                EXPECT_EQ(exact.reports.count, 0u);
        }
    }
}

// A branch whose check was quiet goes on past its target's head; with slicing on (the stand-in slicer
// declines every block) every head is taken whole. Both must leave the same state and pass the same
// check points the same way, on either form and with precision tracking on and off.
#define QUIET_BRANCHES_TEST(program) TEST(CompiledQuietBranches, program)

QUIET_BRANCHES_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    for (const int pgxp : {0, 1}) {
        for (const int32_t exact : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "exact " << exact << ", tracking " << pgxp);
            const uint64_t offered = g_guest_sliced_blocks;
            const Outcome heads = run_program(program, exact, 1, pgxp, 1);
            EXPECT_GT(g_guest_sliced_blocks, offered);
            const Outcome quiet = run_program(program, exact, 1, pgxp, 0);
            expect_same_machine(quiet, heads);
            EXPECT_GT(heads.checks, 100u);
            EXPECT_EQ(quiet.checks, heads.checks);
            EXPECT_EQ(quiet.checks_none, heads.checks_none);
            EXPECT_EQ(quiet.checks_full, heads.checks_full);
        }
    }
}

// In the run loop a call may make the loop's dispatch of its target and of its return point from its own
// exit, and go on in place: the loop must still leave what one dispatch at a time leaves (registers, load
// delay and timing state, clock, check points, dispatch count) on either form, with the load delay off,
// and with slicing on (every block head taken whole), and stop after exactly as many dispatches at any
// limit, however near a call it falls, and where the text guard stops keeping its answers partway.
#define CALL_ROUNDS_TEST(program) TEST(CompiledCallRounds, program)

CALL_ROUNDS_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    struct Mode {
        int32_t exact, load_delay, slice;
    };
    const Mode k_modes[] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}};
    uint64_t total = 0;
    for (const Mode &m : k_modes) {
        SCOPED_TRACE(testing::Message() << "exact " << m.exact << ", load delay " << m.load_delay << ", slicing "
                                        << m.slice);
        const Dispatched one = run_dispatches(program, false, 50'000'000, m.exact, m.load_delay, m.slice);
        const Dispatched loop = run_dispatches(program, true, 50'000'000, m.exact, m.load_delay, m.slice);
        EXPECT_EQ(one.pc, k_guest_exit_address);
        EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
        expect_same_dispatches(loop, one);
        if (&m == &k_modes[0])
            total = one.dispatches;
    }
    ASSERT_GT(total, 12u);
    const uint64_t k_limits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, total / 3, total / 2 + 1, total - 2, total - 1};
    for (const uint64_t limit : k_limits) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        expect_same_dispatches(run_dispatches(program, true, limit), run_dispatches(program, false, limit));
    }
    for (const uint64_t store_at : {uint64_t{5}, total / 2}) {
        SCOPED_TRACE(testing::Message() << "text stored after " << store_at);
        const Dispatched one = run_dispatches(program, false, 50'000'000, 0, 1, 0, store_at);
        EXPECT_EQ(one.pc, k_guest_exit_address);
        expect_same_dispatches(run_dispatches(program, true, 50'000'000, 0, 1, 0, store_at), one);
    }
}

// The targets call sites keep for their rounds go with the guard's kept answers: once the guard has seen
// the key move half way round it frees every site with its slots, so that none outlives the key coming
// round; the program then runs as before.
#define CALL_ROUND_SITES_TEST(program) TEST(CompiledCallRoundSites, program)

CALL_ROUND_SITES_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    CPUState ctx{};
    guest_prepare(&ctx, program);
    ASSERT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 50'000'000, nullptr), k_psx_game_run_stopped);
    g_dirty_ram_text_gen += 0x80000000u;
    ASSERT_TRUE(psx_game_text_native_ok(k_psx_game_dispatch[0].address));
    for (const PsxGameRoundSite *site = g_psx_game_round_sites; site; site = site->next)
        EXPECT_EQ(site->to, k_psx_no_quiet_exit) << std::hex << site->to;
    guest_prepare(&ctx, program);
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 50'000'000, nullptr), k_psx_game_run_stopped);
    EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
}
