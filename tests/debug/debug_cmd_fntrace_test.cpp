// Function-trace commands through the server: the armed list and the armed ring's windows over the test
// doubles' ring, the entry filter, and the empty entry, exit and call-focus rings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "debug_client.h"
#include "interp/fntrace.h"

namespace {

// The fixture owns the ring behind the global pointer. Tests fill it through put() and set
// g_fntrace_seq themselves, since put() does not move the counter.
class FntraceCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        g_fntrace_ring = static_cast<FntraceEntry *>(calloc(k_fntrace_ring_size, sizeof(FntraceEntry)));
        // A failed ASSERT in SetUp keeps the test body from running, but TearDown still follows,
        // where freeing a null pointer does nothing.
        ASSERT_NE(g_fntrace_ring, nullptr);
    }
    void TearDown() override {
        free(g_fntrace_ring);
        // The pointer and the counter are cleared along with the memory, so nothing takes the
        // freed ring for one that still holds records.
        g_fntrace_ring = nullptr;
        g_fntrace_seq = 0;
        // The filter test leaves the variable set, and the next server to start would pick it up.
        unsetenv("PSX_FN_FILTER");
        DebugCommandTest::TearDown();
    }
    // The dispatch of `target` as record `seq`.
    void put(uint64_t seq, uint32_t target) {
        // The number goes into both the frame and ra, so a dumped record shows which one it is
        // even after the slot was reused.
        const uint32_t tag = (uint32_t)seq;
        g_fntrace_ring[seq % k_fntrace_ring_size] = FntraceEntry{tag, target, 0x80000000 | tag, 1, 2, 3, 4, 5, 0x801FFF00};
    }
};

// The JSON that put() leads to for the same number and target. The constants here mirror the ones
// there, so the two have to change together.
std::string entry(uint64_t seq, const char *target) {
    char text[256];
    snprintf(text, sizeof text,
             "{\"seq\":%llu,\"target\":\"%s\",\"ra\":\"0x%08X\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\","
             "\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"s3\":\"0x00000005\",\"sp\":\"0x801FFF00\",\"frame\":%u}",
             (unsigned long long)seq, target, 0x80000000u | (uint32_t)seq, (uint32_t)seq);
    return text;
}

}  // namespace

TEST_F(FntraceCommands, ArmedTargets) {
    // A target armed twice counts once, and 0xFFFFFFFF is answered with ok but not added to the
    // list. Target 0 empties the list instead of arming anything.
    check({
        {"fntrace_arm", "", "{\"id\":1,\"ok\":false,\"error\":\"missing target\"}\n"},
        {"fntrace_arm", R"(,"target":"0x80010000")", "{\"id\":1,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {"fntrace_arm", R"(,"target":"80010000")", "{\"id\":1,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {"fntrace_arm", R"(,"target":"0xFFFFFFFF")", "{\"id\":1,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":1}\n"},
        {"fntrace_armed", "", "{\"id\":1,\"ok\":true,\"count\":1,\"targets\":[\"0x80010000\"]}\n"},
        {"fntrace_arm", R"(,"target":0)", "{\"id\":1,\"ok\":true}\n"},
        {"fntrace_armed", "", "{\"id\":1,\"ok\":true,\"count\":0,\"targets\":[]}\n"},
    });
    EXPECT_EQ(g_fake.fntrace_record_all, 0) << "target 0 clears record-all too";
    // The strings are read as hex, "10" being 0x10, yet all 32 stay different and non-zero, which
    // fills the list.
    for (uint32_t i = 1; i <= 32; ++i) ask("fntrace_arm", ",\"target\":\"" + std::to_string(i) + "\"");
    // One more target is answered with ok and an armed count still at 32: a full list does not
    // grow and reports no error.
    check({
        {"fntrace_arm", R"(,"target":"0x1000")", "{\"id\":1,\"ok\":true,\"target\":\"0x00001000\",\"armed\":32}\n"},
        {"fntrace_arm_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"fntrace_armed", "", "\"count\":0,"},
    });
}

TEST_F(FntraceCommands, DumpWindows) {
    // Kept as text because each target is needed both as a number for the ring and as the expected
    // spelling. 0x100 occurs at 0, 2 and 4, so filtering by it leaves gaps in the sequence.
    const char *k_targets[] = {"0x00000100", "0x00000200", "0x00000100", "0x00000300", "0x00000100"};
    for (uint64_t seq = 0; seq < 5; ++seq) put(seq, (uint32_t)strtoul(k_targets[seq], nullptr, 16));
    // Set by hand after the five records, as it is the counter that tells the dump how many exist.
    g_fntrace_seq = 5;
    const std::string head = "{\"id\":1,\"ok\":true,\"total\":5,\"available\":5,";
    const std::string all = "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[";
    // Giving either sequence bound switches the listing to oldest first. The upper one is
    // exclusive, so 1 to 3 lists records 1 and 2, and a lower bound of 9 is pulled back to the
    // total of 5, which leaves nothing. The count limits the records listed, not those looked at:
    // the target filter passes over record 3 to reach 2.
    check({
        // Newest first while no sequence bound is given.
        {"fntrace_dump", "", head + "\"seq_lo\":0,\"seq_hi\":0," + all + entry(4, k_targets[4]) + "," + entry(3, k_targets[3])},
        {"fntrace_dump", R"(,"target_lo":"0x100","target_hi":"0x101","count":2)",
         head + "\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000100\",\"target_hi\":\"0x00000101\",\"armed\":0,\"entries\":[" +
             entry(4, k_targets[4]) + "," + entry(2, k_targets[2]) + "],\"emitted\":2}\n"},
        // A high bound of 0 is the total.
        {"fntrace_dump", R"(,"seq_hi":0,"count":1)",
         head + "\"seq_lo\":0,\"seq_hi\":5," + all + entry(0, k_targets[0]) + "],\"emitted\":1}\n"},
        {"fntrace_dump", R"(,"seq_lo":"1","seq_hi":3)",
         head + "\"seq_lo\":1,\"seq_hi\":3," + all + entry(1, k_targets[1]) + "," + entry(2, k_targets[2]) + "],\"emitted\":2}\n"},
        {"fntrace_dump", R"(,"seq_lo":9)", head + "\"seq_lo\":5,\"seq_hi\":5," + all + "],\"emitted\":0}\n"},
        {"fntrace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"fntrace_dump", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0," + all + "],\"emitted\":0}\n"},
    });
    // Wrapped: three records overwritten, the window starts at the oldest still held.
    const uint64_t total = k_fntrace_ring_size + 3;
    // With size + 3 records written, number 3 is the oldest left and sits in slot 3. The newest,
    // size + 2, wraps round to slot 2.
    put(3, 0x400);
    put(total - 1, 0x500);
    g_fntrace_seq = total;
    // A lower bound of 0 is raised to 3, the oldest record held, and the upper bound becomes the
    // total, 4194304 + 3. Without bounds both are reported as 0 and the newest record comes first.
    check({
        {"fntrace_dump", R"(,"seq_lo":0,"count":1)", "\"seq_lo\":3,\"seq_hi\":4194307," + all + entry(3, "0x00000400") + "],"},
        {"fntrace_dump", R"(,"count":1)", "\"available\":4194304," + std::string("\"seq_lo\":0,\"seq_hi\":0,") + all +
                                               entry(total - 1, "0x00000500") + "],\"emitted\":1}\n"},
    });
}

TEST_F(FntraceCommands, EntryFilterAndTheEmptyRings) {
    const std::string stats = "{\"id\":1,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
                              "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,";
    // The filter persists between rows: sending just hi keeps lo, and the later lo keeps the hi
    // already set. On empty rings the window collapses to 0, and neither a count of 5000 nor one
    // of 0 is an error.
    check({
        {"fn_stats", "", stats + "\"filter_lo\":\"0x00000000\",\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,\"direct_seen\":0,"
                                 "\"direct_no_cpu\":0,\"direct_filtered\":0}\n"},
        {"fn_filter", R"(,"hi":"0x80020000")", "{\"id\":1,\"ok\":true,\"lo\":\"0x00000000\",\"hi\":\"0x80020000\",\"active\":1}\n"},
        {"fn_filter", R"(,"lo":"0x80010000")", "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}\n"},
        {"fn_stats", "", "\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80020000\",\"active\":1,"},
        {"fn_disable", "", "{\"id\":1,\"ok\":true,\"active\":0}\n"},
        {"fn_entry_dump", R"(,"seq_lo":0,"count":5000)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
        {"fn_exit_dump", "", "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
        {"fn_entry_tail", R"(,"count":0)", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
        {"fn_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"call_focus_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"call_focus_dump", R"(,"func":"0x80010000","func_lo":"0x1")",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
        {"call_focus_reset", "", "{\"id\":1,\"ok\":true}\n"},
    });
    // One value of the environment variable and the part of the fn_stats reply it must lead to.
    struct Case {
        const char *setting;
        const char *filter;  // fn_stats from filter_lo to active
    };
    // A colon with blanks round it and a semicolon both separate the bounds, which may be decimal:
    // 4096 is 0x1000. "5-5" and a bare blank leave the full range and an inactive filter.
    const Case k_cases[] = {
        {"0x80001000 : 0x80002000", "\"filter_lo\":\"0x80001000\",\"filter_hi\":\"0x80002000\",\"active\":1,"},
        {"4096;8192", "\"filter_lo\":\"0x00001000\",\"filter_hi\":\"0x00002000\",\"active\":1,"},
        {"5-5", "\"filter_lo\":\"0x00000000\",\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,"},
        {"0x10 0x20", "\"filter_lo\":\"0x00000000\",\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,"},
    };
    for (const Case &c : k_cases) {
        // The last argument makes setenv replace the value of the case before.
        setenv("PSX_FN_FILTER", c.setting, 1);
        // The variable is read when the server starts, so each case needs a new start. The third
        // case also shows that the second one's filter does not carry over, as the bounds are back
        // at their defaults.
        restart();
        check({{"fn_stats", "", c.filter}});
    }
}
