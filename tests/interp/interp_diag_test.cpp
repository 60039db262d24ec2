// Interpreter diagnostics: per-frame site counters, the excursion probe and its trip, the watch list, the
// call/return watch and the inert stepping interface.
#include "interp/interp_diag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/host_frame.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

// Drives the interpreter's diagnostic globals directly and reads them back, both as raw counters
// and rings and as the JSON text built from them. The tests set s_frame_count by hand, because the
// site counters and the excursion summary close a frame's entry when the first event of another
// frame arrives. The watch list decides which calls the excursion probe counts, and the
// call/return ring fills once an address range is set. This state is global rather than part of
// ctx, so each test sets the values it depends on before it checks them.
class InterpDiag : public InterpTest {};

TEST_F(InterpDiag, SiteCountsPerFrame)
{
    s_frame_count = 7;
    interp_site_note(&g_site_dd954);
    EXPECT_EQ(g_site_dd954.history_count, 0u);
    EXPECT_EQ(g_site_dd954.current_count, 1u);
    interp_site_note(&g_site_dd954);
    // Moving the frame on records nothing by itself. The next note sees frame 8 instead of 7,
    // pushes {7, 2} into the history and restarts the count at 1.
    s_frame_count = 8;
    interp_site_note(&g_site_dd954);
    ASSERT_EQ(g_site_dd954.history_count, 1u);
    EXPECT_EQ(g_site_dd954.history[0].frame, 7u);
    EXPECT_EQ(g_site_dd954.history[0].count, 2u);
    EXPECT_EQ(g_site_dd954.maximum, 2u);
    EXPECT_EQ(g_site_dd954.current_count, 1u);
    char json[2048];
    const std::string text(json, size_t(dirty_ram_re954_json(json, sizeof json)));
    EXPECT_NE(text.find("  \"dispatch_8001A954\": {\"max_per_frame\":2,\"cur_frame\":8,\"cur_count\":1,\"history\":[{\"f\":7,"
                        "\"n\":2,\"cyc\":"),
              std::string::npos)
        << text;
    // 4294967295 is 0xFFFFFFFF, the frame shown for a site that has had no note yet.
    EXPECT_NE(text.find("  \"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,"
                        "\"history\":[]},\n"),
              std::string::npos)
        << text;
    // The dispatch fallback counts its instrumented address.
    interp_test_reset(&ctx);
    dirty_ram_dispatch(&ctx, 0x80046264u, 0);
    EXPECT_EQ(g_site_dd264.current_count, 1u);
}

TEST_F(InterpDiag, WatchList)
{
    // Comma, semicolon and space all separate entries. Reading stops at the first word that is no
    // number, so 0x20 after "junk" is not taken and the count is 3.
    dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264;0x10 junk 0x20");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3);
    uint32_t a = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(a, 0x0001A954u) << "physical part";
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 1);
    EXPECT_EQ(a, 0x10u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &a), 0);
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST_F(InterpDiag, ExcursionProbeTrips)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvalith_xprobe_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto crossings = [&](int n) {
        // This body runs in the child of EXPECT_EXIT, so the directory change does not reach the
        // test process. Status 3 marks a failed setup apart from 0 (no trip) and 1 (tripped).
        if (chdir(dir.c_str()) != 0)
            _exit(3);
        interp_test_reset(&ctx);
        dirty_ram_xprobe_watch_set("0x80050000");
        dirty_ram_xprobe_arm(3, 0, 0);
        s_frame_count = 1;
        for (int k = 0; k < n; ++k)
            dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80010000u, k & 1);
        // With n = 3 this would be the fourth crossing and would trip the probe if unwatched
        // targets were counted.
        dirty_ram_xprobe_call_note(&ctx, 0x80060000u, 0x80010000u, 0);  // not watched
        _exit(0);
    };
    EXPECT_EXIT(crossings(3), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(crossings(4), ::testing::ExitedWithCode(1), "");
    std::filesystem::remove_all(dir);

    // Below the trip the rings and the report fill.
    dirty_ram_xprobe_watch_set("0x80050000");
    // A first argument of 0 sets no limit of zero crossings: the three calls below leave "tripped"
    // at 0.
    dirty_ram_xprobe_arm(0, 0, 0);
    s_frame_count = 3;
    ctx.gpr[4] = 0x44;
    dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80010000u, 0);
    dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80010000u, 1);
    s_frame_count = 4;
    dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80010000u, 0);
    // Each crossing adds a detail entry at once, while a summary entry waits for the frame to
    // change. Two crossings in frame 3 and one in frame 4 give three details and one summary.
    EXPECT_EQ(g_xdet_seq, 3u);
    EXPECT_EQ(g_xsum_seq, 1u);
    EXPECT_EQ(g_xsum[0].frame, 3u);
    EXPECT_EQ(g_xsum[0].crossings, 2u);
    EXPECT_EQ(g_xdet[0].ds, 0x44u);
    // The site is 20 plus the last argument of the call note, and ds is the value of gpr[4].
    EXPECT_EQ(g_xdet[0].site, 20u);
    EXPECT_EQ(g_xdet[1].site, 21u);
    char json[16384];
    const std::string text(json, size_t(dirty_ram_xprobe_json(json, sizeof json)));
    EXPECT_EQ(text.rfind("{\n    \"tripped\": 0, \"trip_frame\": 4,", 0), 0u) << text;
    EXPECT_NE(text.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80010000\",\"tgt\":\"0x80050000\",\"ds\":\"0x00000044\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"detail\": [{\"f\":3,"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "]\n  }");
    // A small buffer still ends cleanly.
    char small[64];
    EXPECT_LT(dirty_ram_xprobe_json(small, sizeof small), int(sizeof small));
}

TEST_F(InterpDiag, CallReturnWatch)
{
    const uint32_t pc = 0x80100000u;
    interp_test_poke_words(pc, {jalr(a0, t0), nop});
    ctx.gpr[a0] = 0x80150000;
    uint32_t next;
    EXPECT_EQ(callret_armed(), 0);
    // The same jump runs before and after the range is set. It links into t0, so a0 still holds
    // the target the second time.
    exec_one_fetched(&ctx, pc, jalr(a0, t0), &next);
    EXPECT_EQ(g_callret_seq, 0u);
    g_callret_lo = pc;
    g_callret_hi = pc + 4;
    EXPECT_EQ(callret_armed(), 1);
    exec_one_fetched(&ctx, pc, jalr(a0, t0), &next);
    ASSERT_EQ(g_callret_seq, 1u);
    EXPECT_EQ(g_callret_ring[0].pc, pc);
    EXPECT_EQ(g_callret_ring[0].target, 0x80150000u);
    EXPECT_EQ(g_callret_ring[0].end_code, 14u) << "a plain jump";
    EXPECT_EQ(g_callret_ring[0].end_pc, 0x80150000u);
}

TEST(InterpStepping, InertInterface)
{
    interp_init();
    // Adding a breakpoint is refused with -1, and the other calls answer 0 even for null pointers.
    EXPECT_EQ(interp_break_add(0x80010000), -1);
    EXPECT_EQ(interp_break_remove(0x80010000), 0);
    EXPECT_EQ(interp_step(nullptr), 0);
    EXPECT_EQ(interp_run(nullptr, 10), 0);
    EXPECT_EQ(interp_hit_breakpoint(), 0);
    EXPECT_EQ(interp_trace_count(), 0);
    EXPECT_EQ(interp_trace_get(0, nullptr, nullptr), 0);
}
