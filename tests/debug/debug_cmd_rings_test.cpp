// Frame-latency, GPU timeline and starvation ring commands through the server, over the real rings.
#include <gtest/gtest.h>

#include <string>

#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "debug_client.h"
#include "host/host_frame.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Runs the same commands against empty and then filled rings. The filling depends on
// s_frame_count, because each timeline event is stamped with the frame current at that moment.
class RingCommands : public DebugCommandTest {};

}  // namespace

TEST_F(RingCommands, TimelineWindowsLatencyAndTheEmptyStarvationRing) {
    const std::vector<Case> k_before = {
        {"gpu_timeline", "", "{\"id\":1,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}\n"},
        {"gpu_timeline", R"(,"to":5,"from":9)", "{\"id\":1,\"ok\":false,\"error\":\"to < from\"}\n"},
        {"starv_ring", R"(,"count":0,"kind":3)", "{\"id\":1,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
        {"latency", "", "{\"id\":1,\"ok\":true,\"summary\":{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,"},
        {"latency", R"(,"raw":1)", "\"n\":0}},\"frames\":[]}\n"},
    };
    // Frames 0..19, two events each; then 4090 fills and an unknown kind in frame 20.
    const auto fill = [] {
        // Kind 1 is listed as "vblank" and kind 6 as "present". The arguments vary with f, so a
        // reply shows which frame an event came from: frame 1 gives 1 and 1 << 16 = 65536.
        for (uint32_t f = 0; f < 20; ++f) {
            s_frame_count = f;
            gpu_timeline_note(1, f & 1, 0);
            gpu_timeline_note(6, 2, f << 16);
        }
        s_frame_count = 20;
        // With the 40 events before and the unknown kind after, the total is 40 + 4090 + 1 = 4131.
        // Frame 20 alone holds 4091, which fits under the 4096 limit, so asking for just that
        // frame is not truncated.
        for (int i = 0; i < 4090; ++i) gpu_timeline_note(9, 0, 0x00100010);
        gpu_timeline_note(12, 0, 0);
        latency_ring_frame_begin();
        latency_ring_mark(1);
    };
    const std::vector<Case> k_after = {
        // The default window is the newest frame and the seven before it: 4104 events, cut at 4096.
        {"gpu_timeline", "", "\"total\":4131,\"frames\":[0,20],\"events\":[[26,0,13,\"vblank\",1,0],"},
        {"gpu_timeline", "", "\"fill\",0,1048592]],\"truncated\":true}\n"},
        {"gpu_timeline", R"(,"from":-3,"to":1)",
         "\"events\":[[0,0,0,\"vblank\",0,0],[1,0,0,\"present\",2,0],[2,0,1,\"vblank\",1,0],[3,0,1,\"present\",2,65536]],"
         "\"truncated\":false}\n"},
        {"gpu_timeline", R"(,"from":20,"to":20)", ",\"?\",0,0]],\"truncated\":false}\n"},
        {"latency", R"(,"window":1,"raw":1,"count":1)", "\"frames\":1,"},
        {"latency", R"(,"window":1,"raw":1,"count":1)", "\"frames\":[{\"f\":0,\"input\":0.0,\"paced\":"},
    };
    // The empty-ring replies can be had only before fill() runs.
    check(k_before);
    fill();
    check(k_after);
    EXPECT_EQ(count_of(ask("gpu_timeline", R"(,"from":20,"to":20)"), "\"fill\""), 4090u);
    // The frame counter is a global, so it goes back to 0 for other tests.
    s_frame_count = 0;
}
