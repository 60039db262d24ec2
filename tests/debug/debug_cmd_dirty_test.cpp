// Dirty-RAM interpreter commands through the server over the interpreter's tables, and the break hook.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/memory.h"
#include "debug/debug_dirty.h"
#include "debug/debug_dump.h"
#include "debug_client.h"
#include "interp/dirty_ram.h"
#include "interp/interp_diag.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

namespace {

// The break settings sit behind the server, not in the fixture, so SetUp clears the range before a
// test body runs. Dump files go into a folder below the base fixture's folder_, which is why the
// base SetUp has to come first.
class DirtyCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        dumps_ = folder_ + "/dumps";
        debug_dump_set_folder(dumps_.c_str());
        ask("dirty_break_clear");
    }
    void TearDown() override {
        // The setting was made from dumps_.c_str(), so it is taken back while dumps_ still exists
        // and before the base ends its own part.
        debug_dump_set_folder(nullptr);
        DebugCommandTest::TearDown();
    }
    std::string dumps_;
};

// Left open after the comma: a row adds its fields and, where it checks the reply to the end, the
// closing brace and newline. error() below gives a complete reply instead.
const std::string k_ok = "{\"id\":1,\"ok\":true,";
std::string error(const std::string &text) { return "{\"id\":1,\"ok\":false,\"error\":\"" + text + "\"}\n"; }

}  // namespace

TEST_F(DirtyCommands, BreakRangeArmsOnceAndRecordsItsHit) {
    // A row holds a command, extra request fields and text to be found in the reply, which may be
    // just a piece of it. Equal bounds are refused as an empty range, and "80010000" without 0x is
    // still read as hex.
    check({
        {"dirty_break_range", R"(,"hi":"0x80020000")", error("missing lo")},
        {"dirty_break_range", R"(,"lo":"0x80010000")", error("missing hi")},
        {"dirty_break_range", R"(,"lo":"0x80010000","hi":"0x80010000")", error("invalid range")},
        {"dirty_break_range", R"(,"lo":"80010000","hi":"0x80020000")",
         k_ok + "\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}\n"},
    });
    // Registers 4, 29 and 31 come back as a0, sp and ra in the hit's record, so distinct values
    // show that none is swapped.
    ctx_.gpr[4] = 0xA0;
    ctx_.gpr[29] = 0x801FFF00;
    ctx_.gpr[31] = 0x80012345;
    // The miss at hi has to be tried before the hit. A hit disarms the range, after which this
    // address would give 0 whatever the bound was.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000, &ctx_), 0) << "hi is exclusive";
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &ctx_), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &ctx_), 0) << "one-shot";
    // The hit turns active off but leaves lo and hi readable, and paused stays false although the
    // hook returned 1.
    check({
        {"dirty_break_state", "",
         k_ok + "\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"hits\":1,\"target\":\"0x80010004\","
                "\"ra\":\"0x80012345\",\"a0\":\"0x000000A0\",\"a1\":\"0x00000000\",\"a2\":\"0x00000000\",\"a3\":\"0x00000000\","
                "\"sp\":\"0x801FFF00\",\"frame\":0,\"paused\":false}\n"},
        // Arming again clears the hit's record but keeps the count.
        {"dirty_break_range", R"(,"lo":"0x1","hi":"0x2")", k_ok + "\"active\":true,"},
        {"dirty_break_state", "", "\"hits\":1,\"target\":\"0x00000000\","},
        {"dirty_break_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"dirty_break_state", "", k_ok + "\"active\":false,"},
    });
}

TEST_F(DirtyCommands, FreezeWatchesAndGate) {
    // The rows build on each other, as a setting left out of a request keeps its value or falls
    // back to a default. insn_freeze drops the top bits, so 0x80040000 becomes 0x00040000, while
    // the freeze target keeps them. A smear watch with lo 0x80010000 and hi 0 is an empty range
    // and stays unarmed.
    check({
        {"insn_freeze", R"(,"addr":"0x80040000","nth":3)", k_ok + "\"freeze_addr\":\"0x00040000\",\"nth\":3}\n"},
        {"insn_freeze_status", "", k_ok + "\"freeze_addr\":\"0x00040000\",\"nth\":3,\"count\":0,\"frozen\":0,\"insn_log_seq\":0}\n"},
        {"insn_freeze", "", k_ok + "\"freeze_addr\":\"0x00040000\",\"nth\":1}\n"},  // the address stays
        {"insn_freeze_target", R"(,"target":"0x80051234")", k_ok + "\"freeze_on_target\":\"0x80051234\"}\n"},
        {"insn_freeze_target", "", k_ok + "\"freeze_on_target\":\"0x80051234\"}\n"},
        {"insn_freeze_snapshot", "", k_ok + "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"tcb\":\"0x00000000\","
                                            "\"target\":\"0x80051234\",\"regs\":{\"zero\":\"0x00000000\",\"at\":"},
        {"dirty_insn_gate", R"(,"hi":"0x1000")", k_ok + "\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x00001000\"}\n"},
        {"s3_smear_watch", R"(,"lo":"0x80010000")", k_ok + "\"armed\":false,\"lo\":\"0x80010000\",\"hi\":\"0x00000000\","},
        {"s3_smear_watch", R"(,"lo":"0x10","hi":"0x20","excl":"0x18")", k_ok + "\"armed\":true,\"lo\":\"0x00000010\",\"hi\":\"0x00000020\",\"excl\":\"0x00000018\","},
        {"s3_smear_watch", "", k_ok + "\"armed\":true,"},  // without lo nothing changes
        {"ra_load_watch", R"(,"value":"0x80099999")", k_ok + "\"watch\":\"0x80099999\",\"valid\":0,"},
    });
    const std::string snapshot = ask("insn_freeze_snapshot");
    EXPECT_NE(snapshot.find("\"fp\":\"0x00000000\",\"ra\":\"0x00000000\"}}\n"), std::string::npos) << snapshot;
    // The pattern matches a quoted hex value, so id, ok and valid are not counted: 4 + 32 = 36.
    EXPECT_EQ(count_of(snapshot, "\":\"0x"), 36u) << "pc, insn, tcb, target and 32 registers";
}

TEST_F(DirtyCommands, StatsTableSkipAndLogs) {
    // Five entries from 0x80010000 to 0x80010400 with 10 to 14 hits, so a listed hit count tells
    // which entry it came from.
    for (uint32_t i = 0; i < 5; ++i)
        g_dirty_ram_pc_table[i] = DirtyRamPcEntry{0x80010000u + 0x100u * i, 10u + i, 100, 1, 0xABCD, 1, 0x80000000};
    g_dirty_ram_pc_table[9] = DirtyRamPcEntry{0x00020000, 0, 5, 1, 0, 0, 0};  // never hit: not listed
    // The address range excludes hi: of the five, 0x80010100, 0x80010200 and 0x80010300 match, and
    // the first of them has 11 hits.
    const std::string all = ask("dirty_ram_stats", R"(,"lo":"0x80010100","hi":"0x80010400")");
    EXPECT_NE(all.find("\"per_pc\":[{\"pc\":\"0x80010100\",\"hits\":11,"), std::string::npos) << all.substr(0, 400);
    EXPECT_NE(all.find("\"per_pc_matching\":3,\"per_pc_skipped\":0,\"per_pc_emitted\":3,\"dirty_bitmap_words\":["),
              std::string::npos);
    EXPECT_EQ(count_of(all, "\"occ_crc\""), 3u);
    // A skip beyond the end is reported as the number really passed over, 5 and not 9, while the
    // matching count stays as it was before skipping.
    const std::string skipped = ask("dirty_ram_stats", R"(,"skip":9)");
    EXPECT_NE(skipped.find("\"per_pc\":[],\"per_pc_matching\":5,\"per_pc_skipped\":5,\"per_pc_emitted\":0,"),
              std::string::npos)
        << skipped.substr(0, 400);
    EXPECT_TRUE(is_json(all) && is_json(skipped));

    // Row order matters for the file commands: the first dump creates dirty_insn_log.json and the
    // second is refused because it exists. A path that climbs out of the folder gets the same
    // error.
    check({
        {"dirty_insn_log", R"(,"changed_only":1)",
         k_ok + "\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":1,"
                "\"entries\":[],\"emitted\":0}\n"},
        {"dirty_flow_log", R"(,"target_lo":"0x10")", k_ok + "\"total\":0,\"available\":0,\"target_lo\":\"0x00000010\","},
        {"dirty_insn_dump_file", "", k_ok + "\"file\":\"" + dumps_ + "/dirty_insn_log.json\",\"entries\":0}\n"},
        {"dirty_insn_dump_file", "", error("open failed")},  // never over a file
        {"dirty_block_dump_file", R"(,"path":"../b.json")", error("open failed")},
        {"dirty_ram_unsupported", "", k_ok + "\"aborts\":"},
        {"kernel_bless", "", k_ok + "\"entries\":"},
    });
    // An empty log still leaves a valid JSON array in the file.
    std::stringstream file;
    file << std::ifstream(dumps_ + "/dirty_insn_log.json").rdbuf();
    EXPECT_EQ(file.str(), "[]\n");
}
