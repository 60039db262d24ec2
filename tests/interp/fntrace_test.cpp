// The per-dispatch hook: observers, rings, game-start detection and the armed trace.
#include "interp/fntrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace_observers.h"
#include "interp/interp_diag.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/fake_game_image.h"
#include "tests/interp/fakes/interp_fakes.h"

class Fntrace : public InterpTest {};

TEST_F(Fntrace, ObserversAndRings)
{
    ctx.gpr[31] = 0x80012345;
    ctx.gpr[29] = 0x801FFF00;
    fntrace_record(&ctx, 0x80020000);
    EXPECT_EQ(g_ifake.mod_dispatches, std::vector<uint32_t>{0x80020000});
    EXPECT_EQ(g_ifake.xlate_dispatches, std::vector<uint32_t>{0x80020000});
    ASSERT_EQ(g_disp_tail_seq, 1u);
    EXPECT_EQ(g_disp_tail[0].target, 0x80020000u);
    EXPECT_EQ(g_disp_tail[0].ra, 0x80012345u);
    EXPECT_EQ(g_spdom_seq, 0u) << "the first stack pointer records nothing";
    ctx.gpr[29] = 0x801FF000;  // same 64 KiB domain
    fntrace_record(&ctx, 0x80020004);
    EXPECT_EQ(g_spdom_seq, 0u);
    test_poke(0x108, 0x80001000);
    test_poke(0x1000, 0x80002222);
    ctx.gpr[29] = 0x800E0000;
    fntrace_record(&ctx, 0x80020008);
    ASSERT_EQ(g_spdom_seq, 1u);
    EXPECT_EQ(g_spdom_ring[0].prev_sp, 0x801FFF00u) << "the baseline moves only across domains";
    EXPECT_EQ(g_spdom_ring[0].new_sp, 0x800E0000u);
    EXPECT_EQ(g_spdom_ring[0].tcb, 0x80002222u);
}

// Each observer sees dispatches only while it asks for them; the rings and the freeze come out the same
// whichever observers are on (all on takes the whole road at every record), through stack switches and a
// freezing target, and the game starting at its entry.
TEST_F(Fntrace, ObserversAreCalledOnlyWhileTheyWatch)
{
    struct Record {
        uint32_t target, sp;
    };
    const Record records[] = {{0x80020000, 0x801FFF00}, {0x80020004, 0x801FF000}, {0x80020008, 0x800E0000},
                              {0x80020008, 0x800E0010}, {0x00000020, 0x800E0020}, {0x80030000, 0x800E0030}};
    struct Run {
        std::vector<FntraceTailEntry> tail;
        std::vector<FntraceSpDomainEntry> spdom;
        int frozen, started_before_last, starts;
    };
    auto run = [&](int mod, int xlate) {
        interp_test_reset(&ctx);
        g_mod_runtime_dispatch_observed = mod;
        g_text_xlate_dispatch_observed = xlate;
        test_poke(0x108, 0);
        fntrace_set_game_range(0x00030000, 0);
        Run out;
        for (const Record &r : records) {
            out.started_before_last = fntrace_is_game_started();
            ctx.gpr[29] = r.sp;
            ctx.gpr[31] = r.target ^ 0x100;
            fntrace_record(&ctx, r.target);
        }
        const std::vector<uint32_t> all = {0x80020000, 0x80020004, 0x80020008, 0x80020008, 0x00000020, 0x80030000};
        EXPECT_EQ(g_ifake.mod_dispatches, mod ? all : std::vector<uint32_t>{});
        EXPECT_EQ(g_ifake.xlate_dispatches, xlate ? all : std::vector<uint32_t>{});
        out.tail.assign(g_disp_tail, g_disp_tail + g_disp_tail_seq);
        out.spdom.assign(g_spdom_ring, g_spdom_ring + g_spdom_seq);
        out.frozen = g_insn_log_frozen;
        out.starts = g_ifake.boot_state_captures;
        EXPECT_EQ(fntrace_is_game_started(), 1);
        return out;
    };
    const Run both = run(1, 1);
    ASSERT_EQ(both.tail.size(), 6u);
    EXPECT_EQ(both.tail[5].target, 0x80030000u);
    EXPECT_EQ(both.tail[5].ra, 0x80030100u);
    ASSERT_EQ(both.spdom.size(), 1u);
    EXPECT_EQ(both.spdom[0].new_sp, 0x800E0000u);
    EXPECT_EQ(both.frozen, 1);
    EXPECT_EQ(both.started_before_last, 0);
    EXPECT_EQ(both.starts, 1);
    for (const auto &[mod, xlate] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE(testing::Message() << "mod " << mod << " xlate " << xlate);
        const Run r = run(mod, xlate);
        ASSERT_EQ(r.tail.size(), both.tail.size());
        // Member by member: the entry's padding carries nothing.
        for (size_t i = 0; i < r.tail.size(); ++i) {
            EXPECT_EQ(r.tail[i].cycle, both.tail[i].cycle) << i;
            EXPECT_EQ(r.tail[i].target, both.tail[i].target) << i;
            EXPECT_EQ(r.tail[i].ra, both.tail[i].ra) << i;
            EXPECT_EQ(r.tail[i].sp, both.tail[i].sp) << i;
        }
        ASSERT_EQ(r.spdom.size(), both.spdom.size());
        for (size_t i = 0; i < r.spdom.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&r.spdom[i], &both.spdom[i], sizeof r.spdom[i])) << i;
        EXPECT_EQ(r.frozen, both.frozen);
        EXPECT_EQ(r.started_before_last, both.started_before_last);
        EXPECT_EQ(r.starts, both.starts);
    }
}

TEST_F(Fntrace, GameStartDetection)
{
    fntrace_record(&ctx, 0x80010000);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "no entry configured";
    fntrace_set_game_range(0x00010000, 0);
    test_poke(0, 0xFFFFFFFF);
    fntrace_record(&ctx, 0x80020000);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&ctx, 0x80010000);
    EXPECT_EQ(fntrace_is_game_started(), 1) << "physical parts compared";
    EXPECT_EQ(test_peek(0), 0u) << "low boot scratch cleared";
    EXPECT_EQ(g_ifake.cdrom_game_started, 1);
    EXPECT_EQ(g_ifake.boot_state_captures, 1);
    fntrace_record(&ctx, 0x80010000);
    EXPECT_EQ(g_ifake.cdrom_game_started, 1) << "once";
    fntrace_restore_game_started(0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    // Entering compiled game text that may run counts as the start too.
    fntrace_set_game_range(0x00010000, 0);
    fake_game_install(0, std::vector<uint32_t>{0, 0}.data(), 2);
    fntrace_maybe_mark_game_started(&ctx, fake_game_function(0));
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

TEST_F(Fntrace, RecordDetectsTheStartAtTheEntryOrRunnableText)
{
    struct Case {
        uint32_t target;
        bool starts;
    };
    // The entry is 0x00011000 (outside the text, any segment); the fake text spans physical [0x12000, 0x13000)
    // with a row every 0x100 bytes at its KSEG0 addresses.
    const Case k_cases[] = {
        {0x80011000, true},  {0xA0011000, true},  {0x80011004, false}, {0x80012000, true},  {0x80012700, true},
        {0x00012100, false}, {0x80012004, false}, {0x80011FFC, false}, {0x80013000, false}, {0xBFC00000, false},
    };
    fake_game_install(0, std::vector<uint32_t>{0, 0}.data(), 2);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target);
        fntrace_set_game_range(0x80011000, 0);
        const int captures = g_ifake.boot_state_captures;
        const uint64_t seq = g_disp_tail_seq;
        fntrace_record(&ctx, c.target);
        EXPECT_EQ(fntrace_is_game_started(), int(c.starts));
        EXPECT_EQ(g_ifake.boot_state_captures - captures, int(c.starts));
        ASSERT_EQ(g_disp_tail_seq, seq + 1);
        EXPECT_EQ(g_disp_tail[seq & (k_fntrace_tail_size - 1)].target, c.target);
        fntrace_record(&ctx, c.target);
        EXPECT_EQ(g_ifake.boot_state_captures - captures, int(c.starts)) << "at most once";
    }
}

TEST_F(Fntrace, InstructionLogFreezeStopsTheTrace)
{
    fntrace_arm(0x00000020);
    fntrace_arm(0x80020000);
    fntrace_record(&ctx, 0x00000020);
    EXPECT_EQ(g_insn_log_frozen, 1);
    EXPECT_EQ(g_fntrace_seq, 1u) << "the freezing dispatch is still traced";
    fntrace_record(&ctx, 0x80020000);
    EXPECT_EQ(g_fntrace_seq, 1u) << "later ones are not";
}

TEST_F(Fntrace, ArmedTrace)
{
    ctx.gpr[4] = 0xA0;
    ctx.gpr[19] = 0x5;
    fntrace_record(&ctx, 0x80020000);
    EXPECT_EQ(g_fntrace_seq, 0u) << "nothing armed";
    fntrace_arm(0x80020000);
    fntrace_record(&ctx, 0x80020000);
    fntrace_record(&ctx, 0x80030000);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].target, 0x80020000u);
    EXPECT_EQ(g_fntrace_ring[0].a0, 0xA0u);
    EXPECT_EQ(g_fntrace_ring[0].s3, 0x5u);
    for (uint32_t n = 1; n <= 40; ++n)
        fntrace_arm(0x80100000 + 4 * n);
    EXPECT_EQ(fntrace_arm_count(), 32) << "a 33rd distinct target is ignored";
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm(0xFFFFFFFF);
    EXPECT_EQ(fntrace_arm_record_all(), 1);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0);
    EXPECT_EQ(fntrace_arm_record_all(), 0);
    fntrace_clear();
    EXPECT_EQ(g_fntrace_seq, 0u);
}

TEST_F(Fntrace, ArmFromEnvironment)
{
    setenv("KORVALITH_TEST_ARM", "0x800126C0; ALL,junk  42", 1);
    fntrace_arm_from_env("KORVALITH_TEST_ARM");
    EXPECT_EQ(fntrace_arm_count(), 2);
    EXPECT_EQ(fntrace_arm_get(0), 0x800126C0u);
    EXPECT_EQ(fntrace_arm_get(1), 42u);
    EXPECT_EQ(fntrace_arm_record_all(), 1);
    fntrace_arm_clear();
    setenv("KORVALITH_TEST_ARM", "010\tallx 0", 1);
    fntrace_arm_from_env("KORVALITH_TEST_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0) << "0 clears, octal 010 was armed before it";
    EXPECT_EQ(fntrace_arm_record_all(), 0) << "allx is not all";
    unsetenv("KORVALITH_TEST_ARM");
    fntrace_arm_from_env("KORVALITH_TEST_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0);
}

// A bail flattened since the last record goes to the ledger once, with the function that was running;
// the parity feed takes every dispatch while armed and none otherwise.
TEST_F(Fntrace, FlattenedBailAndParityFeed)
{
    psx_bail_ledger_reset();
    parity_trace_reset();
    ctx.gpr[31] = 0x80012345;
    ctx.gpr[29] = 0x801FFF00;
    fntrace_record(&ctx, 0x80020000);
    g_debug_current_func_addr = 0x00001A68;
    ++g_psx_bail_flattened;
    fntrace_record(&ctx, 0x80020004);
    fntrace_record(&ctx, 0x80020008);
    uint32_t site = 0, wild = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&site, &wild, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(site, 0x00001A68u);
    EXPECT_EQ(wild, 0x80020004u);
    EXPECT_EQ(count, 1u) << "once per flattened bail";

    const uint64_t fed = parity_trace_total();
    fntrace_record(&ctx, 0x80020000);
    EXPECT_EQ(parity_trace_total(), fed) << "not armed";
    parity_trace_arm(1);
    fntrace_record(&ctx, 0x80020000);
    fntrace_record(&ctx, 0x80020010);
    EXPECT_EQ(parity_trace_total(), fed + 2);
    parity_trace_arm(0);
    parity_trace_reset();
    psx_bail_ledger_reset();
    g_debug_current_func_addr = 0;
}
