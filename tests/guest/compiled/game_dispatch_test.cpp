// Game image dispatch on a real compiled image (the CRC-32 program) and the real core: the row lookup,
// the text area, and the text guard that keeps compiled code off changed text.
#include "tests/guest/compiled/guest_harness.h"

#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "guest/psx_game_dispatch.h"
#include "guest/psx_compiled_check.h"
#include "guest/psx_game_entry.h"
#include "guest/psx_game_image.h"
#include "tests/core/fakes/neighbours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

class GameDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
        guest_prepare(&ctx, program);
    }

    // A compiled function with at least one resume row: its entry row and its first resume row.
    void find_function_with_resume(const PsxGameDispatchRow **entry, const PsxGameDispatchRow **resume) const
    {
        for (uint32_t i = 0; i + 1 < k_psx_game_dispatch_count; ++i) {
            const PsxGameDispatchRow &r = k_psx_game_dispatch[i];
            const PsxGameDispatchRow &next = k_psx_game_dispatch[i + 1];
            if (r.resume == 0 && next.resume == next.address && next.function == r.function) {
                *entry = &r;
                *resume = &next;
                return;
            }
        }
        *entry = *resume = nullptr;
    }

    GuestProgram program;
    CPUState ctx{};
};

} // namespace

TEST_F(GameDispatch, RowLookupNeedsTheExactAddress)
{
    const PsxGameDispatchRow *entry, *resume;
    find_function_with_resume(&entry, &resume);
    ASSERT_TRUE(entry && resume);
    const PsxGameDispatchRow &first = k_psx_game_dispatch[0];
    const PsxGameDispatchRow &last = k_psx_game_dispatch[k_psx_game_dispatch_count - 1];
    struct Case {
        uint32_t address;
        bool entry;
    };
    const Case k_cases[] = {
        {entry->address, true},
        {resume->address, true},                        // continuation rows count as entries
        {entry->address + 2, false},                    // not word-aligned
        {first.address - 4, false},                     // below the index
        {last.address + 4, false},                      // past it
        {entry->address & 0x1FFFFFFFu, false},          // the KUSEG alias of a KSEG0 entry
        {(entry->address & 0x1FFFFFFFu) | 0xA0000000u, false},
    };
    for (const Case &c : k_cases) {
        EXPECT_EQ(psx_game_is_function_entry(c.address), c.entry) << std::hex << c.address;
        EXPECT_EQ(psx_game_dispatch_row(c.address) != nullptr, c.entry) << std::hex << c.address;
        // Over unchanged text the guard passes every entry, and names its row.
        EXPECT_EQ(psx_game_text_native_row(c.address), psx_game_dispatch_row(c.address)) << std::hex << c.address;
    }
    // A word inside a function that no row starts at.
    for (uint32_t a = entry->address + 4; a < resume->address; a += 4)
        EXPECT_FALSE(psx_game_is_function_entry(a)) << std::hex << a;
}

TEST_F(GameDispatch, TextAreaIsThePhysicalExtentOfTheText)
{
    const uint32_t lo = k_psx_game_text_lo, hi = k_psx_game_text_hi;
    EXPECT_EQ(lo, program.load_address & 0x1FFFFFFFu);
    EXPECT_EQ(hi, lo + program.payload.size());
    struct Case {
        uint32_t address;
        int in;
    };
    const Case k_cases[] = {{0x80000000u | lo, 1}, {0x80000000u | (hi - 4), 1}, {0x80000000u | hi, 0},
                            {0x80000000u | (lo - 4), 0}, {0xA0000000u | lo, 1}, {lo, 1}};
    for (const Case &c : k_cases)
        EXPECT_EQ(psx_game_address_in_text(c.address), c.in) << std::hex << c.address;
}

TEST_F(GameDispatch, ChangedTextSendsEveryEntryOfItsRangeToTheFallback)
{
    const PsxGameDispatchRow *entry, *resume;
    find_function_with_resume(&entry, &resume);
    ASSERT_TRUE(entry && resume);
    const PsxTextRange range = k_psx_game_code_ranges[entry->range_index];
    EXPECT_TRUE(psx_game_text_native_ok(entry->address));
    EXPECT_TRUE(psx_game_text_native_ok(resume->address));

    // A guest store that changes one word of the range.
    const uint32_t victim = range.start + range.length - 4;
    const uint32_t original = ctx.read32(victim);
    ctx.write32(victim, original ^ 0x00010000u);
    EXPECT_FALSE(psx_game_text_native_ok(entry->address));
    EXPECT_FALSE(psx_game_text_native_ok_full(resume->address));
    const uint64_t cycles = psx_get_cycle_count();
    for (const PsxGameDispatchRow *row : {entry, resume}) {
        ctx.pc = 0x12345678;
        EXPECT_EQ(psx_dispatch_game_compiled(&ctx, row->address), 0u) << std::hex << row->address;
        EXPECT_EQ(ctx.pc, 0x12345678u) << "nothing ran";
    }
    EXPECT_EQ(psx_get_cycle_count(), cycles);
    // Functions whose ranges the word is outside of still run natively.
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        const PsxTextRange &r = k_psx_game_code_ranges[k_psx_game_dispatch[i].range_index];
        const bool covers = victim >= r.start && victim < r.start + r.length;
        EXPECT_EQ(psx_game_text_native_ok(k_psx_game_dispatch[i].address), !covers)
            << std::hex << k_psx_game_dispatch[i].address;
        EXPECT_EQ(psx_game_text_native_row(k_psx_game_dispatch[i].address), covers ? nullptr : &k_psx_game_dispatch[i])
            << std::hex << k_psx_game_dispatch[i].address;
    }
    // The same bytes again: native once more.
    ctx.write32(victim, original);
    EXPECT_TRUE(psx_game_text_native_ok(entry->address));
}

TEST_F(GameDispatch, ProgramRunsAgainOnceItsTextIsRestored)
{
    // Change a word of the entry function's range: the program cannot start natively.
    const PsxGameDispatchRow *start = psx_game_dispatch_row(program.entry);
    ASSERT_TRUE(start);
    const PsxTextRange range = k_psx_game_code_ranges[start->range_index];
    const uint32_t original = ctx.read32(range.start);
    ctx.write32(range.start, 0);
    std::string error;
    EXPECT_FALSE(guest_run(&ctx, 1000, nullptr, &error));
    EXPECT_NE(error.find("no usable compiled entry"), std::string::npos) << error;
    ctx.write32(range.start, original);
    ctx.pc = program.entry;
    ASSERT_TRUE(guest_run(&ctx, 50'000'000, nullptr, &error)) << error;
    EXPECT_EQ(guest_result_block().words[1], 1u);
}

TEST_F(GameDispatch, PassedGuardAnswersDoNotOutliveAChange)
{
    const PsxGameDispatchRow *entry, *resume;
    find_function_with_resume(&entry, &resume);
    ASSERT_TRUE(entry && resume);
    const PsxTextRange range = k_psx_game_code_ranges[entry->range_index];
    const uint32_t victim = range.start + range.length - 4;
    const uint32_t other = range.start;
    const uint32_t original = ctx.read32(victim);

    // Asked twice while clean (the second answer may come from what the first one learnt), then changed
    // by a guest store: refused from every row of the range.
    EXPECT_TRUE(psx_game_text_native_ok(entry->address));
    EXPECT_TRUE(psx_game_text_native_ok(resume->address));
    ctx.write32(victim, original ^ 1u);
    EXPECT_FALSE(psx_game_text_native_ok(entry->address));
    ctx.pc = 0x12345678;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, resume->address), 0u);

    // Restored: it passes on a byte compare. Bytes changed behind the store path afterwards are still
    // caught, however often it passed in between.
    ctx.write32(victim, original);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(psx_game_text_native_ok(entry->address));
    g_psx_ram[(other & 0x1FFFFFFFu) + 1] ^= 0x40;
    EXPECT_FALSE(psx_game_text_native_ok(entry->address));
    EXPECT_FALSE(psx_game_text_native_ok(resume->address));
    g_psx_ram[(other & 0x1FFFFFFFu) + 1] ^= 0x40;
    EXPECT_TRUE(psx_game_text_native_ok(resume->address));
}

// The guard's kept answers against the full range check, row by row, after each kind of change its key
// must see: the page marks, and the region bounds, whose writers move the text generation. A word changed
// behind the store path is seen only by a check that compares bytes: a kept answer that outlived its key
// would still pass it.
TEST_F(GameDispatch, KeptGuardAnswersAgreeWithTheFullCheckAfterEachChange)
{
    const PsxGameDispatchRow *entry, *resume;
    find_function_with_resume(&entry, &resume);
    ASSERT_TRUE(entry && resume);
    const PsxTextRange range = k_psx_game_code_ranges[entry->range_index];
    struct Case {
        const char *what;
        void (*change)(CPUState *ctx, uint32_t start, uint32_t end); // the range's physical bounds
        bool behind; // then a word changed behind the store path
        bool refused;
    };
    const Case k_cases[] = {
        {"nothing", [](CPUState *, uint32_t, uint32_t) {}, true, false},
        {"a guest store changes a word",
         [](CPUState *c, uint32_t, uint32_t end) {
             const uint32_t a = 0x80000000u | (end - 4);
             c->write32(a, c->read32(a) ^ 1u);
         },
         false, true},
        {"a page marked as run-time code",
         [](CPUState *, uint32_t start, uint32_t) { dirty_ram_mark_executable_range(start, 4); }, true, true},
        {"marked, then the image's marks cleared",
         [](CPUState *, uint32_t start, uint32_t) {
             dirty_ram_mark_executable_range(start, 4);
             dirty_ram_clear_image_baseline();
         },
         true, false},
        {"the region floor lowered into the text",
         [](CPUState *, uint32_t start, uint32_t) {
             g_overlay_region_floor = start & ~0xFFFu;
             ++g_dirty_ram_text_gen;
         },
         true, true},
        {"the text start raised past the range",
         [](CPUState *, uint32_t, uint32_t end) {
             g_text_image_lo = (end + 0xFFFu) & ~0xFFFu;
             ++g_dirty_ram_text_gen;
         },
         true, true},
        {"the RAM size applied again", [](CPUState *, uint32_t, uint32_t) { psx_ram_apply_size_request(); }, true,
         false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        guest_prepare(&ctx, program);
        for (int pass = 0; pass < 2; ++pass) // the second pass answers from what the first kept
            for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i)
                ASSERT_TRUE(psx_game_text_native_ok(k_psx_game_dispatch[i].address));
        const uint32_t start = range.start & 0x1FFFFFFFu, end = start + range.length;
        c.change(&ctx, start, end);
        if (c.behind)
            g_psx_ram[end - 2] ^= 0x80;
        EXPECT_EQ(psx_game_text_native_ok(entry->address), !c.refused);
        if (c.refused) {
            ctx.pc = 0x12345678;
            EXPECT_EQ(psx_dispatch_game_compiled(&ctx, resume->address), 0u);
            EXPECT_EQ(ctx.pc, 0x12345678u) << "nothing ran";
        }
        for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
            const uint32_t a = k_psx_game_dispatch[i].address;
            EXPECT_EQ(psx_game_text_native_ok(a), psx_game_text_native_ok_full(a)) << std::hex << a;
        }
    }
    guest_prepare(&ctx, program);
}

// A kept answer is never taken for one under a key that came round again: after 2^32 moves of the
// generations, a row that passed under the same key long ago is asked afresh.
TEST_F(GameDispatch, KeptGuardAnswerDoesNotOutliveTheKeyComingRound)
{
    const PsxGameDispatchRow *entry, *resume;
    find_function_with_resume(&entry, &resume);
    ASSERT_TRUE(entry && resume);
    const PsxGameDispatchRow *other = &k_psx_game_dispatch[k_psx_game_dispatch_count - 1];
    ASSERT_NE(other->function, entry->function);
    const PsxTextRange range = k_psx_game_code_ranges[entry->range_index];
    ASSERT_TRUE(psx_game_text_native_ok(entry->address));
    ASSERT_TRUE(psx_game_text_native_ok(entry->address));
    // Half way round, seen by the guard of another row; then the range's page is marked and its bytes
    // changed behind the store path, and the rest of the way round.
    g_dirty_ram_text_gen += 0x80000000u;
    ASSERT_TRUE(psx_game_text_native_ok(other->address));
    dirty_ram_mark_executable_range(range.start & 0x1FFFFFFFu, 4);
    g_psx_ram[(range.start & 0x1FFFFFFFu) + 1] ^= 0x40;
    g_dirty_ram_text_gen += 0x80000000u - 1;
    EXPECT_FALSE(psx_game_text_native_ok_full(entry->address));
    EXPECT_FALSE(psx_game_text_native_ok(entry->address));
    guest_prepare(&ctx, program);
}

// The vsync-query fast path is offered the entries of its configured routine, every one of them, and no
// other address: the program runs as usual (the try declines, the argument is not the query's) and
// the fast path counts exactly the routine's entries, through the dispatch by address and the run loop.
TEST_F(GameDispatch, VsyncQueryRoutineIsOfferedEveryEntry)
{
    const auto calls = [] {
        char buffer[1024];
        psx_vsync_query_hle_stats_json(buffer, sizeof buffer);
        const std::string s = buffer, key = "\"calls\":";
        return std::stoull(s.substr(s.find(key) + key.size()));
    };
    // The first function the program calls (its first dispatch to a function's own start after the entry).
    uint32_t routine = 0;
    for (uint64_t n = 0; ctx.pc != k_guest_exit_address && n < 10'000'000 && !routine; ++n) {
        const uint32_t pc = ctx.pc;
        const PsxGameDispatchRow *row = psx_game_dispatch_row(pc);
        if (n > 0 && row && row->resume == 0)
            routine = pc;
        ASSERT_EQ(psx_dispatch_game_compiled(&ctx, pc), 1u) << std::hex << pc;
    }
    ASSERT_NE(routine, 0u);
    guest_prepare(&ctx, program);
    psx_vsync_query_hle_configure(routine, 0, 0, 0, 0);
    const uint64_t before = calls();
    uint64_t entries = 0;
    for (uint64_t n = 0; ctx.pc != k_guest_exit_address && n < 10'000'000; ++n) {
        const uint32_t pc = ctx.pc;
        if (pc == routine) {
            ++entries;
            ASSERT_NE(ctx.gpr[4], 0xFFFFFFFFu) << "the routine's argument must not be the query's";
        }
        ASSERT_EQ(psx_dispatch_game_compiled(&ctx, pc), 1u) << std::hex << pc;
    }
    EXPECT_EQ(ctx.pc, k_guest_exit_address);
    EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(calls() - before, entries);
    // The run loop offers it the same entries, and none once no routine is configured.
    guest_prepare(&ctx, program);
    const uint64_t before_run = calls();
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 10'000'000, nullptr), k_psx_game_run_stopped);
    EXPECT_EQ(calls() - before_run, entries);
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    guest_prepare(&ctx, program);
    const uint64_t before_off = calls();
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 10'000'000, nullptr), k_psx_game_run_stopped);
    EXPECT_EQ(calls() - before_off, 0u);
    EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
}

// Asking the guard for the row and dispatching that row runs the program exactly as the dispatch by
// address does: the same registers, results and cycle count at the exit.
TEST_F(GameDispatch, GuardedRowDispatchRunsAsTheAddressDispatch)
{
    struct End {
        uint64_t cycles;
        CPUState ctx;
        std::vector<uint32_t> results;
    };
    const auto run = [&](bool by_row) {
        guest_prepare(&ctx, program);
        for (uint64_t n = 0; ctx.pc != k_guest_exit_address && n < 10'000'000; ++n) {
            const uint32_t pc = ctx.pc;
            if (by_row) {
                const PsxGameDispatchRow *row = psx_game_text_native_row(pc);
                EXPECT_NE(row, nullptr) << std::hex << pc;
                if (!row)
                    break;
                EXPECT_EQ(psx_dispatch_game_row(&ctx, pc, row), 1u) << std::hex << pc;
            } else {
                EXPECT_EQ(psx_dispatch_game_compiled(&ctx, pc), 1u) << std::hex << pc;
            }
        }
        const KTestWords block = guest_result_block();
        return End{psx_get_cycle_count(), ctx, std::vector<uint32_t>(std::begin(block.words), std::end(block.words))};
    };
    const End want = run(false), got = run(true);
    EXPECT_EQ(got.ctx.pc, k_guest_exit_address);
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_EQ(got.results, want.results);
    EXPECT_EQ(std::memcmp(got.ctx.gpr, want.ctx.gpr, sizeof want.ctx.gpr), 0);
}

// The quiet rule reads the slow inputs through one summary word that their owners keep exact: with any
// one of them on, the quiet check declines (changing nothing) and the word equals a recount, before and
// after a dispatch that runs the full check from the entry on; with all off, the quiet check holds again.
TEST_F(GameDispatch, QuietCheckDeclinesWhileAnyHeldInputIsOn)
{
    static PsxCycleFreezeState st;
    struct Input {
        const char *what;
        void (*on)();
        void (*off)();
    };
    const Input k_inputs[] = {
        {"guest time frozen", [] { ASSERT_EQ(psx_cycle_uncharged_begin(&st, 0), 1); }, [] { psx_cycle_uncharged_end(&st); }},
        {"exception handled", [] { g_irq_in_exception = 1; psx_irq_held_update(); },
         [] { g_irq_in_exception = 0; psx_irq_held_update(); }},
        {"thread switch deferred", [] { g_psx_irq_quiet.defer_pending = 1; psx_irq_held_update(); },
         [] { g_psx_irq_quiet.defer_pending = 0; psx_irq_held_update(); }},
        {"idle skip on", [] { g_idle_skip_enabled = 1; psx_irq_held_update(); },
         [] { g_idle_skip_enabled = 0; psx_irq_held_update(); }},
        {"idle skip unsettled", [] { g_idle_skip_enabled = -1; psx_irq_held_update(); },
         [] { g_idle_skip_enabled = 0; psx_irq_held_update(); }},
        {"netplay seen", [] { g_fake.netplay_active = 1; psx_interrupts_session_refresh(); },
         [] { g_fake.netplay_active = 0; psx_interrupts_session_refresh(); }},
        {"frame owed again", [] { g_psx_irq_quiet.flush_again = 1; psx_irq_held_update(); },
         [] { g_psx_irq_quiet.flush_again = 0; psx_irq_held_update(); }},
    };
    const auto recounted = [] {
        const uint32_t kept = g_psx_irq_quiet.held;
        psx_irq_held_update();
        return kept == g_psx_irq_quiet.held;
    };
    ASSERT_EQ(g_psx_irq_quiet.held, 0u);
    ASSERT_TRUE(psx_compiled_check_quiet(&ctx));
    for (const Input &in : k_inputs) {
        SCOPED_TRACE(in.what);
        guest_prepare(&ctx, program);
        in.on();
        EXPECT_NE(g_psx_irq_quiet.held, 0u);
        EXPECT_TRUE(recounted());
        const PsxIrqQuiet before = g_psx_irq_quiet;
        EXPECT_FALSE(psx_compiled_check_quiet(&ctx));
        EXPECT_EQ(g_psx_irq_quiet.path_quiet, before.path_quiet);
        EXPECT_EQ(g_psx_irq_quiet.maintenance_gate, before.maintenance_gate);
        EXPECT_EQ(g_psx_irq_quiet.maintenance_end, before.maintenance_end);
        EXPECT_EQ(psx_dispatch_game_compiled(&ctx, ctx.pc), 1u);
        EXPECT_TRUE(recounted()) << "a setter inside the full check left the word stale";
        in.off();
        EXPECT_EQ(g_psx_irq_quiet.held, 0u);
        guest_prepare(&ctx, program);
        EXPECT_TRUE(psx_compiled_check_quiet(&ctx));
    }
}

// The run loop skips the entry check's quiet rule after a call that left through a quiet check at the
// same address: against the dispatch by address, from starts that put the check on each of its roads
// (maintenance falling due at each dispatch's entry among them), every run ends with the same registers,
// results and cycle count and the check point's counters moved alike. A stale quiet exit naming the
// first address is left behind before each run.
TEST_F(GameDispatch, RunLoopRunsAsTheAddressDispatch)
{
    struct Case {
        std::string what;
        uint32_t maintenance; // the maintenance count at the start
        int32_t idle_skip;
        uint32_t pending; // an interrupt raised and unmasked, with interrupts disabled in SR
    };
    const uint32_t period = k_psx_irq_maintenance_period;
    std::vector<Case> cases = {
        {"plain", 0, 0, 0},
        {"maintenance due a little later", 2 * period - 17, 0, 0},
        {"idle skip on", 0, 1, 0},
        {"interrupt pending", 0, 0, 1},
    };
    // Starts that make maintenance fall due at the entry check of each dispatch in turn. Loops that run
    // ahead count their checks up to the next due one, so the count at an entry depends on the start:
    // the start is moved until the loop, stopped before that dispatch, leaves the count one short.
    guest_prepare(&ctx, program);
    uint64_t total = 0;
    ASSERT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 100'000, &total), k_psx_game_run_stopped);
    for (uint64_t k = 1; k < total; ++k) {
        uint32_t start = 0;
        for (int tries = 0; tries < 8; ++tries) {
            guest_prepare(&ctx, program);
            psx_irq_maintenance_set(start);
            uint64_t n = 0;
            ASSERT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, k, &n), k_psx_game_run_over);
            const uint32_t short_by = period - 1 - (psx_interrupt_fast_maintenance() & (period - 1));
            if (short_by == 0) {
                cases.push_back({"maintenance due at the entry of dispatch " + std::to_string(k), start, 0, 0});
                break;
            }
            start += short_by;
        }
    }
    EXPECT_GT(cases.size(), 4 + total / 2) << "most entries found a start";
    struct End {
        uint64_t cycles, total_checks, dispatches;
        uint32_t maintenance, last_check_pc;
        uint64_t last_check_cycle;
        uint64_t path[6], delivery[6];
        CPUState ctx;
        std::vector<uint32_t> results, polls;
    };
    const auto run = [&](const Case &c, bool loop) {
        guest_prepare(&ctx, program);
        psx_irq_maintenance_set(c.maintenance);
        g_idle_skip_enabled = c.idle_skip;
        psx_irq_held_update();
        if (c.pending) {
            i_mask = 1;
            i_stat = 1;
        }
        // The guard's answer for the first address kept, so that its dispatch takes the common road.
        EXPECT_NE(psx_game_text_native_row(ctx.pc), nullptr);
        g_psx_compiled_quiet_exit = ctx.pc;
        End e{};
        uint64_t path_before[6], delivery_before[6];
        psx_interrupt_check_path_diag(&path_before[0], &path_before[1], &path_before[2], &path_before[3],
                                      &path_before[4], &path_before[5]);
        psx_interrupt_delivery_diag(&delivery_before[0], &delivery_before[1], &delivery_before[2],
                                    &delivery_before[3], &delivery_before[4], &delivery_before[5]);
        const uint64_t total_before = psx_interrupt_total_checks();
        if (loop) {
            EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 10'000'000, &e.dispatches),
                      k_psx_game_run_stopped);
        } else {
            for (; ctx.pc != k_guest_exit_address && e.dispatches < 10'000'000; ++e.dispatches)
                if (!psx_dispatch_game_compiled(&ctx, ctx.pc))
                    break;
        }
        const KTestWords block = guest_result_block();
        e.cycles = psx_get_cycle_count();
        e.total_checks = psx_interrupt_total_checks() - total_before;
        e.maintenance = psx_interrupt_fast_maintenance();
        e.last_check_pc = psx_last_irq_check_pc();
        e.last_check_cycle = psx_last_irq_check_cycle();
        psx_interrupt_check_path_diag(&e.path[0], &e.path[1], &e.path[2], &e.path[3], &e.path[4], &e.path[5]);
        psx_interrupt_delivery_diag(&e.delivery[0], &e.delivery[1], &e.delivery[2], &e.delivery[3], &e.delivery[4],
                                    &e.delivery[5]);
        for (int i = 0; i < 6; ++i) {
            e.path[i] -= path_before[i];
            e.delivery[i] -= delivery_before[i];
        }
        e.ctx = ctx;
        e.results.assign(std::begin(block.words), std::end(block.words));
        e.polls = g_fake.poll_pcs;
        g_idle_skip_enabled = 0;
        i_mask = i_stat = 0;
        psx_irq_held_update();
        return e;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const End want = run(c, false), got = run(c, true);
        EXPECT_EQ(got.ctx.pc, k_guest_exit_address);
        EXPECT_EQ(got.dispatches, want.dispatches);
        EXPECT_EQ(got.cycles, want.cycles);
        EXPECT_EQ(got.results, want.results);
        EXPECT_EQ(std::memcmp(got.ctx.gpr, want.ctx.gpr, sizeof want.ctx.gpr), 0);
        EXPECT_EQ(std::memcmp(got.ctx.cop0, want.ctx.cop0, sizeof want.ctx.cop0), 0);
        EXPECT_EQ(got.total_checks, want.total_checks);
        EXPECT_EQ(got.maintenance, want.maintenance);
        EXPECT_EQ(got.last_check_pc, want.last_check_pc);
        EXPECT_EQ(got.last_check_cycle, want.last_check_cycle);
        EXPECT_EQ(got.polls, want.polls) << "the safe-point polls of due maintenance";
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(got.path[i], want.path[i]) << "check path counter " << i;
            EXPECT_EQ(got.delivery[i], want.delivery[i]) << "delivery counter " << i;
        }
    }
}

// The run ends where the dispatch by address would: at a decline, with pc on the address that has no
// native entry, and when the dispatches allowed run out, after exactly that many (none at all among them).
TEST_F(GameDispatch, RunLoopStopsAtADeclineAndAtItsLimit)
{
    uint64_t n = 0;
    ctx.pc = k_guest_exit_address;
    EXPECT_EQ(psx_dispatch_game_run(&ctx, 0x80001000u, 100, &n), k_psx_game_run_declined);
    EXPECT_EQ(ctx.pc, k_guest_exit_address);
    EXPECT_EQ(n, 1u);
    guest_prepare(&ctx, program);
    const uint32_t entry = ctx.pc;
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 0, &n), k_psx_game_run_over);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ctx.pc, entry);
    uint64_t total = 0;
    ASSERT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 10'000'000, &total), k_psx_game_run_stopped);
    ASSERT_GT(total, 2u);
    guest_prepare(&ctx, program);
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, total - 1, &n), k_psx_game_run_over);
    EXPECT_EQ(n, total - 1);
    EXPECT_NE(ctx.pc, k_guest_exit_address);
    EXPECT_EQ(psx_dispatch_game_run(&ctx, k_guest_exit_address, 1, &n), k_psx_game_run_stopped);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(guest_result_block().words[1], 1u) << guest_describe_block(guest_result_block());
}
