// Machine state commands through the server: guest memory, registers, turbo and injected input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "debug/debug_input.h"
#include "debug_client.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// This thread runs the handlers, so the state they set is read here race-free.
class MachineCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        // The base class has to be set up first, because the two requests that follow need a
        // server to answer them.
        DebugCommandTest::SetUp();
        // Port 0 is used because a clear for port 1 or port 2 leaves the other port's override in
        // place, as ClearInputKeepsTheOtherPort shows. An override left behind would change the
        // pad values read by the tests.
        ask("clear_input", ",\"port\":0");
        ask("input_route_clear");
    }
};

}  // namespace

TEST_F(MachineCommands, ReadRamClampsItsLength) {
    test_poke(0x100, 0x44332211);
    // The word is stored little-endian, so its bytes read 11 22 33 44. An address may be a plain
    // number, 256 for 0x100, or a hex string with or without 0x. Lengths of 0 and -4 are raised to
    // 1.
    check({
        {"read_ram", R"(,"addr":"0x80000100","len":4)", "{\"id\":1,\"ok\":true,\"addr\":\"0x80000100\",\"len\":4,\"hex\":\"11223344\"}\n"},
        {"read_ram", R"(,"addr":"80000101","len":0)", "{\"id\":1,\"ok\":true,\"addr\":\"0x80000101\",\"len\":1,\"hex\":\"22\"}\n"},
        {"read_ram", R"(,"addr":256,"len":-4)", "{\"id\":1,\"ok\":true,\"addr\":\"0x00000100\",\"len\":1,\"hex\":\"11\"}\n"},
        {"read_ram", R"(,"len":4)", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n"},
    });
    std::string whole = ask("dump_ram", R"(,"addr":"0x80000000","len":99999999)");
    EXPECT_NE(whole.find("\"len\":2097152,"), std::string::npos);
    // The length is cut to the 2 MiB of main memory. After the seven characters that open the hex
    // field come two digits a byte, then a quote, a brace and a newline, which shows that the
    // reply is not truncated.
    EXPECT_EQ(whole.size(), whole.find("\"hex\":\"") + 7 + 2 * 2097152 + 3);
}

TEST_F(MachineCommands, WriteRamAndMemWords) {
    // One byte is written, the low one of the value: 0x1FF stores 0xFF.
    EXPECT_EQ(ask("write_ram", R"(,"addr":"0x80000200","val":"0x1FF")"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(test_peek(0x200) & 0xFF, 0xFFu);
    EXPECT_EQ(ask("write_ram", R"(,"addr":"0x80000200")"), "{\"id\":1,\"ok\":false,\"error\":\"missing val\"}\n");
    test_poke(0x300, 0xCAFEF00D);
    EXPECT_EQ(ask("mem_words", R"(,"addr":"0x80000300","count":0)"),
              "{\"id\":1,\"ok\":true,\"addr\":\"0x80000300\",\"words\":[\"0xCAFEF00D\"]}\n");
    std::string many = ask("mem_words", R"(,"addr":"0x80000300","count":1000)");
    size_t words = 0;
    for (size_t at = many.find("\"0x"); at != std::string::npos; at = many.find("\"0x", at + 1)) ++words;
    EXPECT_EQ(words, 257u);  // the address and 256 words
}

TEST_F(MachineCommands, GetRegistersReadsTheRegisteredContext) {
    ctx_.gpr[31] = 0x80012345;
    ctx_.hi = 7;
    std::string reply = ask("get_registers");
    EXPECT_EQ(reply.rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"0x80012345\"],\"hi\":\"0x00000007\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"pc\":\"0xBFC00000\"}"), std::string::npos) << reply;
}

TEST_F(MachineCommands, TurboTakesEnabledOrOn) {
    // Any non-zero value given here counts as on, so 5 is reported as 1. When both names are
    // present, enabled wins over on. A request with neither is refused and leaves the state as it
    // was.
    EXPECT_EQ(ask("turbo", R"(,"on":5)"), "{\"id\":1,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    EXPECT_EQ(ask("turbo", R"(,"enabled":0,"on":1)"), "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(ask("turbo"), "{\"id\":1,\"ok\":false,\"error\":\"missing enabled\"}\n");
    EXPECT_EQ(ask("turbo_state"), "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
}

TEST_F(MachineCommands, TimedPressCountsItsFrames) {
    EXPECT_EQ(ask("press", R"(,"buttons":"0xBFFF","frames":2,"lx":10)"), "{\"id\":1,\"ok\":true}\n");
    // Reading the override uses up one frame of a timed press, so these repeated calls are not
    // redundant: two return the buttons and the third finds the press over.
    EXPECT_EQ(debug_server_get_input_override(), 0xBFFF);
    EXPECT_EQ(debug_server_get_input_override(), 0xBFFF);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    int axes = 0;
    // The stick override outlasts the buttons. The four axes are packed one to a byte with lx
    // lowest, and those not named in the request are centred at 128.
    ASSERT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 10 | 128 << 8 | 128 << 16 | 128 << 24);
    EXPECT_EQ(ask("press", R"(,"buttons":1,"pad_type":3)"),
              "{\"id\":1,\"ok\":false,\"error\":\"pad_type must be -1 (automatic), 0, 1, or 2\"}\n");
    EXPECT_EQ(ask("press", R"(,"frames":2)"), "{\"id\":1,\"ok\":false,\"error\":\"missing buttons\"}\n");
}

TEST_F(MachineCommands, ClearInputKeepsTheOtherPort) {
    ask("set_input", R"(,"buttons":"0xFFFE")");
    ask("set_input", R"(,"buttons":"0xFFFD","port":2)");
    // A host layer request without buttons means none pressed, which is 0xFFFF because a pressed
    // button is a 0 bit.
    EXPECT_EQ(ask("set_input", R"(,"layer":"host")"), "{\"id\":1,\"ok\":true}\n");
    uint16_t host = 0;
    ASSERT_EQ(debug_server_get_host_pad(&host, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(host, 0xFFFF);
    ask("clear_input", R"(,"port":2)");
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);  // held: read as often as asked
    EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 1);
    ask("set_input", R"(,"buttons":"0xFFFD","port":2)");
    // Clearing port 1 also removes the host layer, whereas the clear of port 2 above left it in
    // place.
    ask("clear_input", R"(,"port":1)");
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFFD);
}

TEST_F(MachineCommands, InputRouteRunsItsStepsInOrder) {
    EXPECT_EQ(ask("input_route_start"), "{\"id\":1,\"ok\":false,\"error\":\"input route is empty\"}\n");
    EXPECT_EQ(ask("input_route_append", R"(,"frames":0,"buttons":1)"),
              "{\"id\":1,\"ok\":false,\"error\":\"frames must be positive\"}\n");
    EXPECT_EQ(ask("input_route_append", R"(,"frames":1,"buttons":65536)"),
              "{\"id\":1,\"ok\":false,\"error\":\"buttons must be a 16-bit pad word\"}\n");
    EXPECT_EQ(ask("input_route_append", R"(,"frames":2,"buttons":17)"), "{\"id\":1,\"ok\":true,\"steps\":1}\n");
    EXPECT_EQ(ask("input_route_append", R"(,"frames":1,"buttons":34)"), "{\"id\":1,\"ok\":true,\"steps\":2}\n");
    // The start frame depends on when the request is handled, so the comparison stops just before
    // its value.
    EXPECT_EQ(ask("input_route_start").rfind("{\"id\":1,\"ok\":true,\"steps\":2,\"start_frame\":", 0), 0u);
    EXPECT_EQ(ask("input_route_append", R"(,"frames":1,"buttons":1)"),
              "{\"id\":1,\"ok\":false,\"error\":\"input route is active\"}\n");
    // The first step lasts two frames and the second one, so the reads give 17, 17 and 34, then -1
    // once the route has run out.
    const int k_expected[] = {17, 17, 34, -1};
    for (int buttons : k_expected) EXPECT_EQ(debug_server_get_input_override(), buttons);
    EXPECT_EQ(ask("input_route_status"), "{\"id\":1,\"ok\":true,\"active\":false,\"steps\":2,\"index\":0,\"remaining\":0}\n");
    // A finished route keeps its steps and accepts more. Two are already stored, so counting from
    // 2 fills it to its limit of 4096, and the next one must be refused.
    for (int i = 2; i < 4096; ++i) ask("input_route_append", R"(,"frames":1,"buttons":1)");
    EXPECT_EQ(ask("input_route_append", R"(,"frames":1,"buttons":1)"),
              "{\"id\":1,\"ok\":false,\"error\":\"input route is full\"}\n");
}

TEST_F(MachineCommands, SaveStatesRewindAndTurboSwitches) {
    const char *k_refused =
        "{\"id\":1,\"ok\":false,\"error\":\"savestate refused (save states not configured, slot 12 or above, or a load "
        "without the HLE scheduler)\"}\n";
    g_turbo_loads_frames = 77;
    g_fake.rewind_enabled = 1;
    g_fake.rewind_snaps = 9;
    // The fakes keep what a row's step sets, so the netplay rows have to follow the plain ones:
    // first a guest, who is refused, then a host, then a host whose request the fake turns down.
    // The op must match exactly, so Save and saves are both rejected. In the audio rows, active
    // follows the gate state and stays 1 after the switch is turned off.
    check({
        {"savestate", R"(,"op":"save")", "{\"id\":1,\"ok\":false,\"error\":\"missing slot\"}\n", {}},
        {"savestate", R"(,"slot":1)", "{\"id\":1,\"ok\":false,\"error\":\"missing op\"}\n", {}},
        {"savestate", R"(,"slot":1,"op":"saves")", "{\"id\":1,\"ok\":false,\"error\":\"op must be save|load\"}\n", {}},
        {"savestate", R"(,"slot":1,"op":"Save")", "{\"id\":1,\"ok\":false,\"error\":\"op must be save|load\"}\n", {}},
        {"savestate", R"(,"slot":12,"op":"save")", k_refused, {}},
        {"savestate", R"(,"slot":3,"op":"load")", "{\"id\":1,\"ok\":true,\"op\":\"load\",\"slot\":3}\n", {}},
        {"savestate_status", "",
         "{\"id\":1,\"ok\":true,\"generation\":2,\"pending\":1,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3}\n", {}},
        {"savestate", R"(,"slot":3,"op":"save")", "{\"id\":1,\"ok\":false,\"error\":\"savestate refused (netplay guest; host-only)\"}\n",
         [] { g_fake.netplay_active = 1; }},
        {"savestate", R"(,"slot":3,"op":"save")", "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":3}\n", [] { g_fake.netplay_host = 1; }},
        {"savestate", R"(,"slot":3,"op":"load")", k_refused, [] { g_fake.savestate_accept = 0; }},
        {"rewind_status", "", "{\"id\":1,\"ok\":true,\"enabled\":true,\"open\":false,\"title_blocked\":true,\"snaps\":9}\n", {}},
        {"turbo_audio_sink", R"(,"n":1)", "{\"id\":1,\"ok\":true,\"enabled\":1,\"active\":0,\"discarded_spu_frames\":0}\n", {}},
        {"turbo_audio_sink", R"(,"n":2)", "{\"id\":1,\"ok\":true,\"enabled\":1,\"active\":1,\"discarded_spu_frames\":0}\n",
         [] { g_audio_gate_state = 2; }},
        {"turbo_audio_sink", R"(,"n":0)", "{\"id\":1,\"ok\":true,\"enabled\":0,\"active\":1,\"discarded_spu_frames\":0}\n", {}},
        {"turbo_loads", R"(,"n":1)", "{\"id\":1,\"ok\":true,\"enabled\":1,\"load_active\":1,\"game_started\":0,\"turbo_frames\":77}\n",
         [] { g_fake.cdrom_loading = 1; }},
        {"turbo_loads", R"(,"n":0)", "{\"id\":1,\"ok\":true,\"enabled\":0,\"load_active\":1,\"game_started\":0,\"turbo_frames\":77}\n", {}},
    });
    // Lists what got through to the save state layer. Slot 12 and the last load appear although
    // they were refused, because the refusal came from that layer. The guest's save is missing,
    // since the command turned it down first, and so are the requests with a missing or wrong
    // argument.
    const std::vector<std::pair<std::string, int>> expected_requests = {
        {"save", 12}, {"load", 3}, {"netplay save", 3}, {"netplay load", 3}};
    EXPECT_EQ(g_fake.savestate_requests, expected_requests);
    // These two are globals outside the fakes, so the test sets them back to zero itself.
    g_audio_gate_state = 0;
    g_turbo_loads_frames = 0;
}

TEST_F(MachineCommands, PadStatusShowsBothPadsAndTheOverrides) {
    const std::string before = ask("pad_status");
    EXPECT_EQ(before,
              "{\"id\":1,\"ok\":true,\"pad\":\"0xFFFF\",\"slot0\":{\"buttons\":\"0xFFFF\",\"connected\":true,\"analog\":false,"
              "\"type\":0,\"sticks\":[128,128,128,128],\"negcon\":[0,0,0],\"mode_locked\":false},\"slot1\":{\"buttons\":"
              "\"0xFFF7\",\"connected\":true,\"analog\":true,\"type\":1,\"sticks\":[100,101,102,103],\"negcon\":[0,0,0],"
              "\"mode_locked\":true},\"override\":-1,\"override_frames\":0,\"override_pad_type\":-1,\"override_p2\":-1,"
              "\"override_p2_frames\":0,\"override_axes\":[128,128,128,128],\"override_axes_valid\":false,"
              "\"host_layer\":false,\"host_buttons\":\"0xFFFF\",\"host_axes\":[128,128,128,128],\"host_lt\":0,\"host_rt\":0}\n");
    // An axis of 300 is cut to 255, and the two axes not named stay at 128. The status later still
    // shows 3 and 5 frames, so asking for it uses up none of a press.
    ask("press", R"(,"buttons":"0xFFBF","frames":3,"pad_type":1,"lx":0,"ry":300)");
    ask("press", R"(,"buttons":"0xFFEF","frames":5,"port":2)");
    const std::string after = ask("pad_status");
    EXPECT_NE(after.find("\"override\":65471,\"override_frames\":3,\"override_pad_type\":1,\"override_p2\":65519,"
                         "\"override_p2_frames\":5,\"override_axes\":[0,128,128,255],\"override_axes_valid\":true,"),
              std::string::npos)
        << after;
    EXPECT_TRUE(is_json("[" + before + "," + after + "]"));
}
