// Interrupt, timer, vblank and pacing state commands through the server, over the real core.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cpu_state.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

class IrqCommands : public DebugServerTest {
protected:
    void SetUp() override {
        fake_reset();
        test_boot(&ctx_);
        DebugServerTest::SetUp();
    }
    std::string ask(const std::string &command, const std::string &extra = "") {
        return talk_polled(port_, request(command, 1, extra));
    }
    CPUState ctx_{};
};

}  // namespace

TEST_F(IrqCommands, EveryCommandReadsTheCoreAndOnlyItsSwitchesChange) {
    const char *k_zero_record =
        "{\"old\":\"0x000\",\"new\":\"0x000\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":0,\"b7s\":0,\"b7c\":0,\"exc\":0}\n";
    struct Case {
        const char *command;
        const char *extra;
        std::string expected;  // a whole reply when it starts with the id, else a part of it
        std::function<void()> before;
    };
    const int32_t idle_was = g_idle_skip_enabled;
    const Case k_cases[] = {
        // No registered CPU: no status register.
        {"irq_state", "", "\"cop0_sr\":\"0x00000000\",\"IEc\":0,\"IM2\":0,\"BEV\":0,", [] { debug_server_set_cpu(nullptr); }},
        {"irq_state", "", "\"pending\":\"0x00000000\",\"cop0_sr\":\"0x00000401\",\"IEc\":1,\"IM2\":1,\"BEV\":0,", [this] {
             ctx_.cop0[PSX_COP0_SR] = 0x401;
             debug_server_set_cpu(&ctx_);
         }},
        // An empty trace lists one all-zero record (the slot before the write index).
        {"imask_trace", "", std::string("{\"id\":1,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":1,\"entries\":[\n") +
                                k_zero_record + "]}\n",
         {}},
        {"imask_trace", "",
         "\"total\":3,\"count\":3,\"entries\":[\n{\"old\":\"0x000\",\"new\":\"0x00D\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\","
         "\"w\":32,\"b7s\":0,\"b7c\":0,\"exc\":0}\n,\n{\"old\":\"0x00D\",\"new\":\"0x085\",",
         [] {
             psx_write_word(0x1F801074, 0x0D);
             psx_write_word(0x1F801074, 0x85);
             psx_write_word(0x1F801074, 0x05);
         }},
        {"imask_trace", R"(,"count":-5)", "\"bit7_sets\":1,\"bit7_clears\":1,\"total\":3,\"count\":1,\"entries\":[\n{\"old\":\"0x085\",", {}},
        {"imask_trace", R"(,"only_b7c":1,"count":2)",
         "\"count\":2,\"entries\":[\n{\"old\":\"0x085\",\"new\":\"0x005\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":32,"
         "\"b7s\":0,\"b7c\":1,\"exc\":0}\n]}\n",
         {}},
        {"cycles_to_next_event", "", "\"i_mask\":\"0x00000005\",\"cycles_to_next_event\":1234,", [] { g_fake.cdrom_distance = 1234; }},
        {"cycles_to_next_event", "", "\"cdrom\":1234,\"dma\":4294967295,", {}},
        {"timers_state", "", "{\"ch\":1,\"counter\":0,\"mode\":\"0x0000\",\"target\":4660,", [] { psx_write_word(0x1F801118, 0x1234); }},
        {"d44_ring", "",
         "{\"id\":1,\"ok\":true,\"total\":1,\"entries\":[{\"seq\":0,\"frame\":0,\"old\":\"0x00000000\",\"new\":\"0x11223344\",", [] {
             psx_write_word(0x80079D44, 0x11223344);
         }},
        {"vblank_rate", "", "\"video_standard\":\"NTSC\",\"vblank_cycles\":564480,\"hblank_cycles\":2146,\"lines_per_frame\":263,", {}},
        {"irq_exc_stats", "", "\"src\":{\"vblank\":{\"n\":0,\"cyc\":0},\"gpu\":{\"n\":0,\"cyc\":0},", {}},
        {"irq_exc_stats", "", "\"sw\":{\"n\":0,\"cyc\":0}}}\n", {}},
        {"idle_skip", R"(,"enable":0)", "\"enabled\":0,\"skips\":0,", {}},
        {"idle_skip", R"(,"enable":2)", "\"enabled\":0,", {}},  // only 0 and 1 change the switch
        {"idle_skip", R"(,"enable":1)", "\"enabled\":1,", {}},
        {"vsync_query_hle", R"(,"enable":0,"horizon":7)", "{\"id\":1,\"ok\":true,\"enabled\":0,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,", {}},
        {"vsync_query_hle", R"(,"enable":1)", "\"enabled\":1,\"horizon_enabled\":1,", {}},
        {"ce_profile", "", "\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,", {}},
    };
    std::string replies;
    for (const Case &c : k_cases) {
        if (c.before) c.before();
        const std::string reply = ask(c.command, c.extra);
        if (c.expected.rfind("{\"id\"", 0) == 0 && c.expected.back() == '\n')
            EXPECT_EQ(reply, c.expected) << c.command << c.extra;
        else
            EXPECT_NE(reply.find(c.expected), std::string::npos) << c.command << c.extra << "\n" << reply;
        replies += (replies.empty() ? "[" : ",") + reply;
    }
    EXPECT_TRUE(is_json(replies + "]")) << replies;
    g_idle_skip_enabled = idle_was;
}
