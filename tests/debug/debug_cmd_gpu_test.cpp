// GPU commands through the server: opcode counts, the command ring's span, the shaded-quad capture, VRAM
// rectangles, and the per-frame records this build does not collect, over the fake GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/host_frame_count.h"
#include "debug/gp1_trace.h"
#include "debug_client.h"
#include "interp/fntrace.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"
#include "tests/core/fakes/ws_neighbours.h"

namespace {

// Sends graphics commands to the debug server by name with JSON arguments and compares the text of
// the replies. The tests plant values in the shared fakes or in the dispatch tail, then ask for
// one reply or let check run a table of requests. A table row can carry a step that changes the
// fakes before its request, and the change stays in force for the rows below it, so row order
// matters. The GP1 trace is filled by direct calls to gp1_trace_note instead.
class GpuCommands : public DebugCommandTest {};

}  // namespace

TEST_F(GpuCommands, EveryCommandAnswersAndKeepsItsBounds) {
    // In the cells read here the fake VRAM holds x + 3 * y: column 0 of row 1 is 0003 and column 1
    // of row 2 is 0007. A width of 0 is raised to 1. Cells outside the row still take their place
    // in the hex, so a read from column -1 gives 0000 before the 0003 of column 0.
    check({
        {"gpu_opcodes", "", "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n"},
        {"gpu_ring_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}\n"},
        {"gpu_frame_dump", "", "{\"id\":1,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"gpu_frame_dump", R"(,"frame":5)", "{\"id\":1,\"ok\":true,\"frame\":5,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
        // The trace exists from the server's start; nothing was written yet.
        {"gp1_dump", R"(,"count":10)", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"vram_peek", R"(,"w":0)", "{\"id\":1,\"ok\":true,\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"hex\":\"0000\"}\n"},
        {"vram_peek", R"(,"y":1,"w":2,"h":2)", "{\"id\":1,\"ok\":true,\"x\":0,\"y\":1,\"w\":2,\"h\":2,\"hex\":\"0003000400060007\"}\n"},
        // Past column 1023 and left of column 0 read 0.
        {"vram_peek", R"(,"x":1020,"w":8)", "{\"id\":1,\"ok\":true,\"x\":1020,\"y\":0,\"w\":8,\"h\":1,\"hex\":\"03fc03fd03fe03ff0000000000000000\"}\n"},
        {"vram_peek", R"(,"x":-1,"y":1,"w":2)", "{\"id\":1,\"ok\":true,\"x\":-1,\"y\":1,\"w\":2,\"h\":1,\"hex\":\"00000003\"}\n"},
        {"read_frame_ram", R"(,"addr":"0x80010000")", "{\"id\":1,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"read_frame_ram", R"(,"frame":3,"addr":"0x80010000","len":200)", "{\"id\":1,\"ok\":false,\"error\":\"ring buffer not allocated\"}\n"},
        {"frame_fingerprint", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"frame_fingerprint", R"(,"reset_on_load":1)", "{\"id\":1,\"ok\":true,\"armed\":1}\n"},
    });

    const std::string wide = ask("vram_peek", R"(,"x":0,"w":500,"h":300)");
    EXPECT_NE(wide.find("\"w\":128,\"h\":128,\"hex\":\""), std::string::npos) << wide.substr(0, 100);
    // Skips the seven characters of the key, colon and opening quote, so the next quote ends the
    // data and the difference is the digit count, 65536.
    const size_t hex = wide.find("\"hex\":\"") + 7;
    EXPECT_EQ(wide.find('"', hex) - hex, 128u * 128u * 4u) << "128 x 128 words of four digits";
}

TEST_F(GpuCommands, OpcodeCountsAndTheQuadCaptureReadTwice) {
    // Opcodes with a zero count are left out of the reply and the others come in rising order, so
    // three planted slots give exactly three keys.
    g_fake.gpu_opcode_counts[0x02] = 5;
    g_fake.gpu_opcode_counts[0x2C] = 1;
    g_fake.gpu_opcode_counts[0xE1] = 300;
    EXPECT_EQ(ask("gpu_opcodes"), "{\"id\":1,\"ok\":true,\"opcodes\":{\"0x02\":5,\"0x2C\":1,\"0xE1\":300}}\n");

    EXPECT_EQ(ask("capture_quads"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_TRUE(g_fake.quad_capture_armed);
    // What the GPU caught while armed: one quad.
    const int32_t quad[12] = {0, 10, 0, 10, -5, -5, 20, 20, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
    // A record holds four x, then four y, then four colours, while the reply pairs the
    // coordinates: x 0, 10, 0, 10 and y -5, -5, 20, 20 become 0,-5, 10,-5, 0,20 and 10,20.
    std::copy(quad, quad + 12, g_fake.quad_records[0]);
    g_fake.quad_count = 1;
    const std::string expected =
        "{\"id\":1,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[0,-5,10,-5,0,20,10,20],"
        "\"c\":[\"0xFF0000\",\"0x00FF00\",\"0x0000FF\",\"0x123456\"]}]}\n";
    EXPECT_EQ(ask("get_quads"), expected);
    EXPECT_FALSE(g_fake.quad_capture_armed) << "reading disarms the capture";
    EXPECT_EQ(ask("get_quads"), expected) << "the second read reports the same buffer";
}

TEST_F(GpuCommands, StateVideoAndTheDispatchTail) {
    g_fake.gpu_display = GpuDisplayInfo{64, 0, 320, 240, 240, 0, 0, -8, 1, 0};
    const std::string state = ask("gpu_state");
    EXPECT_EQ(state.rfind("{\"id\":1,\"ok\":true,\"display_x\":64,\"display_y\":0,\"width\":320,\"height\":240,"
                          "\"screen_offset_y\":-8,\"depth\":24,\"depth24\":1,\"disabled\":0,\"h_display\":[608,3168],",
                          0),
              0u)
        << state;
    EXPECT_NE(state.find("\"gp0_writes\":7,\"gp0_nop\":1,\"gp0_fill\":2,\"gp0_draw\":3,\"gp0_env\":0,\"gp0_copy\":1,"
                         "\"draw_area\":[0,0,319,239],\"draw_offset\":[8,16],"),
              std::string::npos)
        << state;
    // The widescreen layer's record under "ws".
    fake_ws_reset();
    g_fake_ws.debug.configured = 1;
    g_fake_ws.debug.x_margin = 53;
    g_fake_ws.debug.squash_num = 3;
    g_fake_ws.debug.squash_den = 4;
    g_fake_ws.debug.cone_queue_highwater[2] = 9;
    g_fake_ws.debug.bd_x_max = 373;
    g_fake_ws.debug.bd_short_frames = 5;
    const std::string wide = ask("gpu_state");
    EXPECT_NE(wide.find("\"ws\":{\"configured\":1,\"active\":0,\"game_mode\":0,\"present_native_43\":0,"
                        "\"x_margin\":53,\"activation_margin\":57,\"squash\":[3,4],"),
              std::string::npos)
        << wide;
    EXPECT_NE(wide.find("\"queue_highwater\":[0,0,9]},"), std::string::npos) << wide;
    EXPECT_NE(wide.find("\"x\":[0,373],"), std::string::npos) << wide;
    EXPECT_NE(wide.find("\"short_frames\":5}}}"), std::string::npos) << wide;
    EXPECT_TRUE(is_json(wide));
    fake_ws_reset();
    const std::string video = ask("video_info");
    EXPECT_NE(video.find("\"dynamic\":0,\"level\":0,\"floor\":0,\"alloc_scale\":0,\"backend\":\"software\","),
              std::string::npos)
        << video;
    EXPECT_NE(video.find("\"internal_lines\":240,\"gl\":0,"), std::string::npos) << video;
    EXPECT_TRUE(is_json("[" + state + "," + video + "]"));
    // The settings add up from row to row. Scale 4 turns 240 lines into 960. In the last row
    // dynres[2] still holds 2, yet the floor is reported as 0 because dynres[0] is now 0; the
    // level stays 3.
    check({
        {"video_info", "", "{\"id\":1,\"ok\":true,\"dynamic\":1,\"level\":3,\"floor\":2,",
         [] { g_render_fake.dynres[0] = 1, g_render_fake.dynres[1] = 3, g_render_fake.dynres[2] = 2; }},
        {"video_info", "", "\"effective_scale\":4,\"texture_filter\":0,\"internal_lines\":960,",
         [] { g_render_fake.scale = 4, g_render_fake.backend = 1; }},
        // The floor only means something while dynamic resolution is on.
        {"video_info", "", "{\"id\":1,\"ok\":true,\"dynamic\":0,\"level\":3,\"floor\":0,\"alloc_scale\":0,\"backend\":\"opengl\",",
         [] { g_render_fake.dynres[0] = 0; }},
    });

    check({{"disp_ring", "", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[]}\n"}});
    for (uint64_t seq = 0; seq < 200; ++seq)
        g_disp_tail[seq % k_fntrace_tail_size] = FntraceTailEntry{1000 + seq, 0x80010000u + (uint32_t)seq, 0x80020000, 0x801FFF00};
    // The sequence is the number of entries written, so the newest is 199. A count of 0 is raised
    // to 1, and a count of 500 yields 128 entries starting at 200 - 128 = 72.
    g_disp_tail_seq = 200;
    check({
        {"disp_ring", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":200,\"entries\":[{\"seq\":199,\"cycle\":1199,\"target\":\"0x800100C7\","
         "\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\"}]}\n"},
    });
    const std::string most = ask("disp_ring", R"(,"count":500)");
    EXPECT_EQ(count_of(most, "{\"seq\""), 128u);
    EXPECT_NE(most.find("[{\"seq\":72,"), std::string::npos);
}

// GP1 writes made while the server runs are kept with their guest context and listed by frame, oldest or
// newest first; the trace keeps the last 524,288.
TEST_F(GpuCommands, Gp1WritesAreTraced) {
    // A register holds 0x600 plus its number, so the reply shows which one was recorded: ra is
    // register 31 and reads 0x61F, sp is register 29 and reads 0x61D.
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x600 + r;
    ctx_.pc = 0x80030000;
    g_debug_current_func_addr = 0x80031000;
    g_debug_last_store_pc = 0x80031004;
    // The total may already be above zero here, so the expected sequence numbers are counted from
    // it.
    const uint64_t before = gp1_trace_total();
    // Writes two more than the trace holds, so values 0 and 1 are overwritten. A frame covers 1000
    // writes: the last, 524289, is 0x80001 in hex and falls in frame 524, while frame 7 holds
    // writes 7000 to 7999.
    for (uint32_t i = 0; i < 524290; ++i) {
        s_frame_count = i / 1000;
        gp1_trace_note(0x05000000u | i);
    }
    const std::string total = std::to_string(before + 524290);
    check({
        {"gp1_dump", R"(,"count":1,"newest":1)",
         "{\"id\":1,\"ok\":true,\"total\":" + total + ",\"available\":524288,\"entries\":[{\"seq\":" +
             std::to_string(before + 524289) +
             ",\"val\":\"0x05080001\",\"func\":\"0x80031000\",\"pc\":\"0x80031004\",\"cpu_pc\":\"0x80030000\","
             "\"ra\":\"0x0000061F\",\"sp\":\"0x0000061D\",\"a0\":\"0x00000604\",\"a1\":\"0x00000605\","
             "\"sr\":\"0x00400000\",\"epc\":\"0x00000000\",\"frame\":524}],\"emitted\":1}\n"},
        // The oldest kept record is the third written (value 2).
        {"gp1_dump", R"(,"count":1)", "\"val\":\"0x05000002\","},
        {"gp1_dump", R"(,"frame_lo":7,"frame_hi":7,"count":2000)", "[{\"seq\":" + std::to_string(before + 7000) + ","},
        {"gp1_dump", R"(,"frame_lo":7,"frame_hi":7,"count":2000)", "\"emitted\":1000}\n"},
        {"gp1_dump", R"(,"frame_lo":600)", "\"entries\":[],\"emitted\":0}\n"},
    });
    // The next write must fall between shutdown and restart. The total afterwards has to equal the
    // earlier one, which shows both that the write was dropped and that a restart does not begin
    // the count again.
    debug_server_shutdown();
    gp1_trace_note(0x03000000u);
    restart();
    expect_reply(ask("gp1_dump", R"(,"count":1)"), "\"total\":" + total + ",", "nothing kept while the server is off");
}
