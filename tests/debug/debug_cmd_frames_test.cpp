// Frame history, frame recorder and execution-control commands through the server, over the real stores
// filled by their writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "debug/frame_history.h"
#include "debug_client.h"
#include "host/host_frame.h"

namespace {

// The frame counter and the read watch are globals, so the fixture sets them up before a test and
// puts them back afterwards.
class FrameCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        // The base SetUp starts the server, which takes the watch range from this variable, so it
        // has to be set before that. It is removed right after, so that no later start sees it.
        setenv("PSX_READ_WATCH", "0x1000,0x2000", 1);
        s_frame_count = 0;
        DebugCommandTest::SetUp();
        unsetenv("PSX_READ_WATCH");
        // Recorded frames copy the registers of this CPU state, which is how values set in ctx_
        // turn up in get_frame.
        debug_server_set_cpu(&ctx_);
    }
    void TearDown() override {
        g_ram_read_watch_active = 0;
        s_frame_count = 0;
        DebugCommandTest::TearDown();
    }
    // Records frames until the host frame counter reaches `frame`.
    void record_until(uint64_t frame) {
        while (s_frame_count < frame) debug_server_record_frame();
    }
};

}  // namespace

TEST_F(FrameCommands, HistoryRecordsAndItsWindows) {
    // Register 31 is the last in the gpr list, so finding it at the end of the reply shows the
    // list is complete. The status 0x401 appears as decimal 1025 in the time series.
    ctx_.gpr[31] = 0x80012345;
    ctx_.cop0[PSX_COP0_SR] = 0x401;
    g_fake.gpu_display = GpuDisplayInfo{16, 8, 320, 240, 240, 0, 0, 0, 0, 1};
    // Records frames 0, 1 and 2 and leaves the counter at 3.
    record_until(3);
    // Frame 5 is stored next, so 3 and 4 lie inside the history's window without a record of their
    // own. That is why get_frame 3 answers with a mismatch and frame 6 with "not in buffer".
    s_frame_count = 5;  // the host counted two frames the history did not see
    debug_server_record_frame();
    const std::string missing = "{\"id\":1,\"ok\":false,\"error\":\"missing start/end\"}\n";
    // The limit counts both ends: 10 to 210 is 201 frames and refused, 10 to 209 is 200 and
    // accepted. A start of -1 is treated as missing, while a start after the end gives an empty
    // list.
    const std::string frames_200 = check({
        {"history", "", "{\"id\":1,\"ok\":true,\"count\":6,\"oldest\":0,\"newest\":5}\n"},
        {"get_frame", R"(,"frame":1)",
         "{\"id\":1,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x00000401\","
         "\"cop0_cause\":\"0x00000000\",\"cop0_epc\":\"0x00000000\",\"i_stat\":\"0x00000000\",\"i_mask\":\"0x00000000\","
         "\"display\":{\"x\":16,\"y\":8,\"w\":320,\"h\":240,\"disabled\":1},\"pad_buttons\":\"0xFFFF\","
         "\"sio_stat\":\"0x0005\",\"sio_ctrl\":\"0x0000\",\"dispatch_count\":0,\"total_dispatches\":1,"
         "\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00000000\","},
        {"get_frame", R"(,"frame":1)", "\"0x80012345\"]}\n"},
        {"get_frame", "", "{\"id\":1,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"get_frame", R"(,"frame":6)", "{\"id\":1,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
        {"get_frame", R"(,"frame":3)", "{\"id\":1,\"ok\":false,\"error\":\"frame record mismatch\"}\n"},
        {"frame_range", R"(,"start":2,"end":3)",
         "{\"id\":1,\"ok\":true,\"frames\":[{\"frame\":2,\"verify\":-1,\"sr\":\"0x00000401\",\"i_stat\":\"0x00000000\","
         "\"pad\":\"0xFFFF\"},{\"frame\":3,\"available\":false}]}\n"},
        {"frame_range", R"(,"start":5,"end":4)", "{\"id\":1,\"ok\":true,\"frames\":[]}\n"},
        {"frame_range", R"(,"start":10,"end":210)", "{\"id\":1,\"ok\":false,\"error\":\"max 200 frames per request\"}\n"},
        {"frame_range", R"(,"end":3)", missing},
        {"frame_timeseries", R"(,"start":-1,"end":3)", missing},
        {"frame_timeseries", R"(,"start":5,"end":6)",
         "{\"id\":1,\"ok\":true,\"ts\":[{\"f\":5,\"v\":-1,\"sr\":1025,\"ist\":0,\"imk\":0,\"pad\":65535,\"dc\":0},null]}\n"},
        {"first_failure", "", "{\"id\":1,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
        {"frame_range", R"(,"start":10,"end":209)", "{\"frame\":209,\"available\":false}]}\n"},
    });
    // The joined replies hold two frame_range listings: 2 to 3 with two entries, and the largest
    // allowed with 200. In the other replies "frame" does not follow an opening brace, so they are
    // not counted.
    EXPECT_EQ(count_of(frames_200, "{\"frame\":"), 2u + 200u);

    // 36,000 frames on, the oldest ones have left the history.
    record_until(36002);
    // The history holds 36000 frames, so with the newest at 36001 the oldest is 36002 - 36000 = 2,
    // and frame 1 was overwritten. The count reports frames ever recorded up to the counter, not
    // the number held.
    check({
        {"history", "", "{\"id\":1,\"ok\":true,\"count\":36002,\"oldest\":2,\"newest\":36001}\n"},
        {"get_frame", R"(,"frame":1)", "{\"id\":1,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
        {"get_frame", R"(,"frame":2)", "{\"id\":1,\"ok\":true,\"frame\":2,"},
        {"frame", "", "{\"id\":1,\"ok\":true,\"frame\":36002}\n"},
    });
}

TEST_F(FrameCommands, SnapshotSlotsAndTheRemovedExecutionControl) {
    // A missing slot gets the same error as one out of range. Addresses are hex with or without
    // 0x, and setting address 0 switches the slot off again. The removed commands answer with an
    // error that mostly names what to query instead.
    check({
        {"set_snapshot", R"(,"slot":4,"addr":"0x80001000")", "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
        {"set_snapshot", R"(,"addr":"0x80001000")", "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
        {"set_snapshot", R"(,"slot":1,"addr":"80001000")", "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80001000\"}\n"},
        {"get_snapshots", "", "{\"slot\":1,\"addr\":\"0x80001000\",\"active\":1},{\"slot\":2,"},
        {"set_snapshot", R"(,"slot":1,"addr":"0")", "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x00000000\"}\n"},
        {"get_snapshots", "",
         "{\"id\":1,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,"
         "\"addr\":\"0x00000000\",\"active\":0},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,"
         "\"addr\":\"0x00000000\",\"active\":0}]}\n"},
        {"pause", "", "\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                      "etc.) instead of synthesizing a snapshot\"}\n"},
        {"step", "", "\"error\":\"step is removed; query a ring buffer over the window of interest instead of advancing "
                     "N frames synchronously\"}\n"},
        {"continue", "", "{\"id\":1,\"ok\":false,\"error\":\"continue is removed (pause is removed; nothing to resume)\"}\n"},
        {"run_to_frame", "", "\"error\":\"run_to_frame is removed; use frame_range / read_frame_ram against the live "
                             "frame ring buffer instead\"}\n"},
    });
}

// Only reads inside the watch range during the armed frame are kept; past 400,000 they are only counted.
TEST_F(FrameCommands, RecorderKeepsTheArmedFramesWatchedReads) {
    // The watch was switched on by the range in the environment at server start, although the
    // variable is already gone by now.
    EXPECT_EQ(g_ram_read_watch_active, 1);
    check({{"record_frame", R"(,"frame":7)", "{\"id\":1,\"ok\":true,\"armed_frame\":7,\"cur_frame\":0}\n"}});
    debug_server_trace_ram_read_watch(0x1000, 1);  // frame 0: not the armed one
    s_frame_count = 7;
    // The range includes 0x1000 but not 0x2000, so the first and last reads are dropped and three
    // are kept. The value is the address plus one, which ties 0x1005 to the read of 0x1004.
    for (uint32_t address : {0x0FFFu, 0x1000u, 0x1004u, 0x1FFCu, 0x2000u}) debug_server_trace_ram_read_watch(address, address + 1);
    // The index in an entry is its place in the recorder, so offset 1 starts at "i":1. Filtering
    // by another kind empties the list but leaves the total at 3.
    check({
        {"record_frame_dump", R"(,"kind":4,"count":2,"offset":1)",
         "{\"id\":1,\"ok\":true,\"frame\":7,\"total\":3,\"overflow\":0,\"offset\":1,\"entries\":[{\"i\":1,\"kind\":\"ramr\","
         "\"addr\":\"0x00001004\",\"val\":\"0x00001005\",\"pc\":\"0x00000000\",\"ra\":\"0x00000000\",\"cyc\":"},
        {"record_frame_dump", R"(,"kind":4,"count":2,"offset":1)", "{\"i\":2,\"kind\":\"ramr\",\"addr\":\"0x00001FFC\","},
        {"record_frame_dump", R"(,"kind":0)", "\"total\":3,\"overflow\":0,\"offset\":0,\"entries\":[]}\n"},
        {"record_frame_dump", R"(,"count":0)", "\"entries\":[{\"i\":0,\"kind\":\"ramr\",\"addr\":\"0x00001000\","},
        {"record_reads_dump", "", "{\"id\":1,\"ok\":true,\"frame\":7,\"total\":3,\"offset\":0,\"entries\":[]}\n"},
    });
    EXPECT_EQ(count_of(ask("record_frame_dump", R"(,"count":0)"), "{\"i\":"), 1u) << "count clamps to 1";
    // Three reads are already kept, so starting at 3 and including the limit makes 400001 in all,
    // exactly one too many.
    for (uint32_t i = 3; i <= k_frame_recorder_records; ++i) debug_server_trace_ram_read_watch(0x1000, i);
    // The extra read shows as overflow 1 while the total stays at 400000, so 399999 is the last
    // index. Asking record_frame without a frame disarms it, shown as -1, and empties the
    // recorder.
    check({
        {"record_frame_dump", R"(,"offset":399999)", "\"total\":400000,\"overflow\":1,\"offset\":399999,\"entries\":[{\"i\":399999,"},
        {"record_frame", "", "{\"id\":1,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":7}\n"},
        {"record_frame_dump", "", "{\"id\":1,\"ok\":true,\"frame\":-1,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}\n"},
    });
}
