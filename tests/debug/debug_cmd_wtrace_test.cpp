// Write-trace commands through the server: the range table from its defaults to full and back, the empty
// rings, and the boot ranges the environment adds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "debug_client.h"

namespace {

// Checks the commands that manage and read the write traces: the editable range table, the rings
// while they are still empty, and the ranges added by PSX_WTRACE_BOOT_RANGES. Requests go through
// check() in order, and the table they edit lives in the server, so a row depends on the edits
// before it. The environment variable is read when the server starts, so a new setting needs a
// restart() before it shows.
class WtraceCommands : public DebugCommandTest {
protected:
    void TearDown() override {
        // The environment belongs to the whole process; a setting left behind would reach the
        // servers of later tests and change the range counts they expect.
        unsetenv("PSX_WTRACE_BOOT_RANGES");
        DebugCommandTest::TearDown();
    }
};

}  // namespace

TEST_F(WtraceCommands, RangeTableFromItsDefaultsToFull) {
    const std::string ok = "{\"id\":1,\"ok\":true}\n";
    const std::string invalid = "{\"id\":1,\"ok\":false,\"error\":\"invalid slot\"}\n";
    // wtrace_range replaces the whole table, which is why the 22 defaults are gone after it, while
    // wtrace_add and wtrace_arm append and return the new slot. Removing a slot moves the later
    // ones down: after slot 0 is deleted, the range at 0x2000 goes from slot 1 to 0 and the one at
    // 0x3000 from 2 to 1. A slot number kept from before a removal may therefore name another
    // range. With three ranges, slot 3 is already invalid.
    check({
        {"wtrace_ranges", "", "{\"id\":1,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":\"0x00079EC0\"},"},
        {"wtrace_ranges", "", "{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}]}\n"},
        {"wtrace_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}\n"},
        {"wtrace_range", R"(,"hi":"0x100")", "{\"id\":1,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {"wtrace_range", R"(,"lo":"0x100")", "{\"id\":1,\"ok\":false,\"error\":\"missing hi\"}\n"},
        // Equal once masked: slot 0 holds the range, none is armed.
        {"wtrace_range", R"(,"lo":"0x80010000","hi":"A0010000")", "{\"id\":1,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010000\"}\n"},
        {"wtrace_ranges", "", "{\"id\":1,\"ok\":true,\"count\":0,\"ranges\":[]}\n"},
        {"wtrace_range", R"(,"lo":"0x80010000","hi":"0x80010100")", "{\"id\":1,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010100\"}\n"},
        // lo may exceed hi; a bare number keeps its decimal value.
        {"wtrace_add", R"(,"lo":"2000","hi":4096)", "{\"id\":1,\"ok\":true,\"slot\":1,\"lo\":\"0x00002000\",\"hi\":\"0x00001000\"}\n"},
        {"wtrace_arm", R"(,"lo":"0x3000","hi":"0x3004")", "{\"id\":1,\"ok\":true,\"slot\":2,"},
        {"wtrace_del", "", invalid},
        {"wtrace_disarm", R"(,"slot":3)", invalid},
        {"wtrace_del", R"(,"slot":0)", ok},
        {"wtrace_ranges", "", "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x00002000\",\"hi\":\"0x00001000\"},"
                              "{\"slot\":1,\"lo\":\"0x00003000\",\"hi\":\"0x00003004\"}]}\n"},
        {"wtrace_disarm", R"(,"slot":1)", ok},
        {"wtrace_ranges", "", "{\"id\":1,\"ok\":true,\"count\":1,\"ranges\":[{\"slot\":0,\"lo\":\"0x00002000\",\"hi\":\"0x00001000\"}]}\n"},
        {"wtrace_disarm_all", "", ok},
        {"wtrace_stats", "", "\"ranges\":0}\n"},
    });
    // The table was emptied by wtrace_disarm_all, so exactly 64 additions fill it. The decimal
    // digits of lo are read as hex, "16" becoming 0x16, which still gives 64 different ranges.
    for (int i = 0; i < 64; ++i) ask("wtrace_add", R"(,"lo":")" + std::to_string(i * 16) + R"(","hi":"0xFFFFFF")");
    const std::string full = ask("wtrace_ranges");
    // The refused addition must leave the table exactly as it was, so the listing is compared with
    // the one taken before it.
    check({
        {"wtrace_add", R"(,"lo":"0x10","hi":"0x20")", "{\"id\":1,\"ok\":false,\"error\":\"write-trace range table full (64)\"}\n"},
        {"wtrace_ranges", "", full},
    });
    EXPECT_EQ(count_of(full, "\"slot\":"), 64u);
}

TEST_F(WtraceCommands, EmptyRingsAnswerEmptyLists) {
    const std::string empty_ring = "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n";
    // The pc bounds default to the whole 32-bit range and are echoed unmasked, 0x80010000 staying
    // as it is, unlike the addresses of the range table. Large counts and a count of 0 are
    // accepted here. The boot and transition traces have one range of their own before the
    // environment adds any.
    check({
        {"wtrace_dump", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
                            "\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_dump", R"(,"pc_lo":"0x80010000","pc_hi":"80020000","count":5000)", "\"pc_lo\":\"0x80010000\",\"pc_hi\":\"0x80020000\","},
        {"wtrace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"wtrace_boot_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
                                  "\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"wtrace_boot_dump", R"(,"count":0)", "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_boot_summary", R"(,"max_addrs":5000)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n"},
        {"wtrace_all_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"wtrace_all_dump", R"(,"newest":1)", empty_ring},
        {"wtrace_trans_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,"
                                   "\"ranges\":1,\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"wtrace_trans_dump", R"(,"seq_lo":"0x10")", empty_ring},
        {"wtrace_trans_reset", "", "{\"id\":1,\"ok\":true}\n"},
    });
}

TEST_F(WtraceCommands, BootRangesFromTheEnvironment) {
    struct Case {
        const char *setting;
        std::string stats;  // the boot stats after "ranges"
    };
    // The figure in "ranges" is the built-in range plus those from the setting, so two give 3 and
    // the limit of eight gives 9; repeated ranges count separately. "1000-A0000800" fails because
    // hi is compared after masking, where 0x800 is below 0x1000. One bad entry discards the whole
    // setting: "1000-2000,zz" names range 2 as the error and keeps no range at all.
    const Case k_cases[] = {
        {"1000-2000, 80003000 - 80004000", "\"ranges\":3,\"full\":false,\"env_ranges\":2,\"env_error\":\"\"}\n"},
        {"1000-A0000800", "\"ranges\":1,\"full\":false,\"env_ranges\":0,\"env_error\":\"range 1: hi must exceed lo (physical)\"}\n"},
        {"1000-2000,zz", "\"ranges\":1,\"full\":false,\"env_ranges\":0,\"env_error\":\"range 2: expected hex lo-hi\"}\n"},
        {"1000-2000;3000-4000", "\"env_error\":\"range 1: expected hex lo-hi\"}\n"},
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", "\"ranges\":9,\"full\":false,\"env_ranges\":8,\"env_error\":\"\"}\n"},
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", "\"env_ranges\":0,\"env_error\":\"more than 8 ranges\"}\n"},
    };
    for (const Case &c : k_cases) {
        // The last argument makes setenv replace the value of the round before; with 0 the first
        // setting would stay for every case.
        setenv("PSX_WTRACE_BOOT_RANGES", c.setting, 1);
        restart();
        check({{"wtrace_boot_stats", "", c.stats}});
    }
    // The server still runs with the nine ranges of the last case, and the transition trace
    // reports the same error for them.
    check({{"wtrace_trans_stats", "", "\"ranges\":1,\"env_ranges\":0,\"env_error\":\"more than 8 ranges\"}\n"}});
}
