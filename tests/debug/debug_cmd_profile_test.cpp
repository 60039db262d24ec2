// Phase sampler, host profile, capture mark, freeze frame and liveness snapshot commands through the
// server. The sampler thread is stopped and its samples taken here, at a clock of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "debug/gpu_timeline.h"
#include "debug/phase_sampler.h"
#include "debug/present_image_ring.h"
#include "debug_client.h"
#include "host/host_frame.h"
#include "interp/dirty_ram.h"
#include "interp/precise_slice.h"

extern int32_t g_exec_phase;  // the interpreter's phase; the test doubles define it

namespace {

// Time in milliseconds as the sampler sees it. Tests write it directly to put samples in a chosen
// second and then step past it.
uint64_t s_now_ms;
uint64_t test_clock(void) { return s_now_ms; }

// A test sets the globals that the sampler and server read, takes its samples by hand, then gives
// check() rows of command, extra arguments, expected reply text and an optional step. The step
// runs before its command and its effect lasts into the rows after it, so row order matters.
class ProfileCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // The thread stops before the clear; the other way round it could add a sample of its own
        // in between and upset the exact counts.
        phase_sampler_stop();
        phase_sampler_clear();
        phase_sampler_set_clock(test_clock);
    }
    void TearDown() override {
        phase_sampler_set_clock(nullptr);
        // These globals outlive the fixture, so the next test would otherwise start with this
        // one's values.
        g_exec_phase = 0;
        g_psx_last_fn_entry = 0;
        s_frame_count = 0;
        DebugCommandTest::TearDown();
    }
    // `n` samples in `phase`, with `entry` as the last compiled function entered.
    void sample(int n, int32_t phase, uint32_t entry = 0) {
        // phase_sampler_sample() takes no arguments and finds both values in these globals, so
        // they are set before the loop.
        g_exec_phase = phase;
        g_psx_last_fn_entry = entry;
        for (int i = 0; i < n; ++i) phase_sampler_sample();
    }
};

}  // namespace

TEST_F(ProfileCommands, PhaseSharesAndHotAddresses) {
    // The samples of this test all fall in second 5, so one step of the clock moves them into or
    // out of a window together.
    s_now_ms = 5000;
    sample(3, 1);
    sample(2, 3, 0x80010000);
    sample(1, 2);  // no overlay runs natively: nothing for the native table
    sample(1, 4);
    sample(1, 0);
    // Sixteen more compiled entries whose probe slots are those of 0x80010000 and the fifteen after it: the
    // sixteenth finds no slot.
    for (uint32_t k = 1; k <= 16; ++k) sample(1, 3, 0x80010000 + 0x4000 * k);
    // The calls above make 3 + 2 + 1 + 1 + 1 + 16 = 24 samples. Phase 1 counts as interp (3 / 24 =
    // 0.1250) and phase 3 as static (18 / 24 = 0.7500).
    const std::string profile =
        "\"samples\":24,\"interp_samples\":3,\"interp_share\":0.1250,\"native_samples\":1,\"native_share\":0.0417,"
        "\"static_samples\":18,\"static_share\":0.7500,\"gpu_samples\":1,\"gpu_share\":0.0417,\"other_samples\":1,"
        "\"other_share\":0.0417,\"exc_samples\":0,\"exc_share\":0.0000,\"samples_total\":24,\"interp_total\":3}\n";
    const std::string empty = "\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000,";
    // Windows of 0 and 100 are pulled to 1 and 62 seconds. The phase_hot rows run at 69000 and
    // still find 18 static samples, so the address tables do not expire with the seconds. Their
    // shares are of the set's own total (2 / 18 = 0.1111), and an unknown set name falls back to
    // native.
    check({
        // The current second is not yet whole.
        {"phase_profile", "", "{\"id\":1,\"ok\":true,\"window_s\":10," + empty, [] { s_now_ms = 5999; }},
        {"phase_profile", R"(,"window":0)", "{\"id\":1,\"ok\":true,\"window_s\":1," + profile, [] { s_now_ms = 6000; }},
        {"phase_profile", R"(,"window":100)", "{\"id\":1,\"ok\":true,\"window_s\":62," + profile},
        // 64 seconds on, the slot belongs to another second.
        {"phase_profile", R"(,"window":62)", "\"window_s\":62," + empty, [] { s_now_ms = 69000; }},
        {"phase_hot", R"(,"set":"static","top":2)",
         "{\"id\":1,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":18,\"hash_drops\":1,\"top\":[{\"addr\":"
         "\"0x80010000\",\"samples\":2,\"share\":0.1111},{\"addr\":\"0x80014000\",\"samples\":1,\"share\":0.0556}]}\n"},
        {"phase_hot", R"(,"set":"s","top":0)", "\"set\":\"static\",\"phase_samples_total\":18,\"hash_drops\":1,\"top\":[{\"addr\":\"0x80010000\",\"samples\":2,\"share\":0.1111}]}\n"},
        {"phase_hot", R"(,"set":"Static")",
         "{\"id\":1,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":1,\"hash_drops\":0,\"top\":[]}\n"},
        {"phase_hot", "", "\"set\":\"native\","},
        {"host_profile", R"(,"top":1000)",
         "{\"id\":1,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,\"top\":[]}\n"},
    });
    const std::string all = ask("phase_hot", R"(,"set":"static","top":64)");
    EXPECT_EQ(count_of(all, "\"addr\""), 16u);
    EXPECT_EQ(all.find("0x80050000"), std::string::npos) << "the seventeenth address only counts as a drop";
}

TEST_F(ProfileCommands, CaptureMarkFreezesOnceAndReleases) {
    // The total is process-wide and may already count events of other tests, so later checks
    // compare with this start value.
    const uint64_t timeline = gpu_timeline_total();
    // Expected from both marks. The second comes at frame 20 while the first still holds, so
    // mark_frame and count stay as they were and just the trailing "frame" moves on.
    const std::string status = "{\"id\":1,\"ok\":true,\"frozen\":1,\"mark_frame\":12,\"count\":1,"
                               "\"wide_path\":\"capture_mark_12_wide.png\",\"wide_ok\":0,\"display_ring\":[0,0],"
                               "\"gp0_ring\":[0,0],";
    check({
        {"capture_mark", "", "{\"id\":1,\"ok\":true,\"frozen\":0,\"mark_frame\":0,\"count\":0,\"wide_path\":\"\",", [] {
             s_frame_count = 12;
         }},
        {"capture_mark", R"(,"op":"mark")", status + "\"frame\":12}\n"},
        {"capture_mark", R"(,"op":"mark")", status + "\"frame\":20}\n", [] { s_frame_count = 20; }},
        {"capture_mark", R"(,"op":"freeze")", "{\"id\":1,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n"},
    });
    EXPECT_TRUE(g_fake.gp0_ring_frozen);
    gpu_timeline_note(1, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), timeline) << "the timeline is frozen with the mark";
    EXPECT_TRUE(present_image_ring_frozen()) << "and the presented images";
    check({{"capture_mark", R"(,"op":"release")", "{\"id\":1,\"ok\":true,\"frozen\":0,\"mark_frame\":12,\"count\":1,"}});
    EXPECT_FALSE(g_fake.gp0_ring_frozen);
    EXPECT_FALSE(present_image_ring_frozen());
    gpu_timeline_note(1, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), timeline + 1);
    // The first mark is released by now, so this direct call marks afresh at frame 20. The release
    // after it also leaves the rings running for other tests.
    EXPECT_EQ(debug_server_capture_mark(), 1);
    check({{"capture_mark", R"(,"op":"release")", "\"frozen\":0,\"mark_frame\":20,\"count\":2,"}});
}

// `frozen` follows from the two frame numbers: 12 is past 5, so 1; 12 is short of 100, so 0. A
// freeze frame of 0 means none, and the last row leaves it that way.
TEST_F(ProfileCommands, FreezeFrame) {
    s_frame_count = 12;
    check({
        {"capture_freeze", "", "{\"id\":1,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":12,\"frozen\":0}\n"},
        {"capture_freeze", R"(,"frame":5)", "{\"id\":1,\"ok\":true,\"freeze_frame\":5,\"cur_frame\":12,\"frozen\":1}\n"},
        {"capture_freeze", "", "{\"id\":1,\"ok\":true,\"freeze_frame\":5,\"cur_frame\":12,\"frozen\":1}\n"},
        {"capture_freeze", R"(,"frame":100)", "{\"id\":1,\"ok\":true,\"freeze_frame\":100,\"cur_frame\":12,\"frozen\":0}\n"},
        {"capture_freeze", R"(,"frame":0)", "{\"id\":1,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":12,\"frozen\":0}\n"},
    });
}

TEST_F(ProfileCommands, FreezeCheckReadsTheLivenessCounters) {
    g_debug_current_func_addr = 0x80012340;
    g_slice_fired = 7;
    g_pczero_addr = 0x80099990;
    s_frame_count = 12;
    // The window is held to 1..65536. pczero_addr is reported even while pczero_count is 0.
    check({
        {"freeze_check", "", "{\"id\":1,\"ok\":true,\"current_func\":\"0x80012340\",\"last_store_pc\":\"0x00000000\",\"total_checks\":"},
        {"freeze_check", "", "\"sio_stat\":\"0x0005\",\"sio_ctrl\":\"0x1003\","},
        {"freeze_check", "", "\"slice_fired\":7,\"slice_irq_taken\":0,\"slice_block\":\"0x00000000\","},
        {"freeze_check", R"(,"window":0)", "\"frame_count\":12,\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,"
                                         "\"window\":1,\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\","
                                         "\"recent_total\":0,\"pczero_count\":0,\"pczero_addr\":\"0x80099990\","},
        {"freeze_check", R"(,"window":100000)", "\"window\":65536,"},
        {"freeze_check", "", "\"nestgate_iec\":0,\"hist\":[]}\n"},
    });
    // TearDown does not reset these three, so the test does.
    g_debug_current_func_addr = 0;
    g_slice_fired = 0;
    g_pczero_addr = 0;
}
