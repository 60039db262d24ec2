// Serial port and memory-card commands through the server: the port's rings and windows, the card images,
// the card read summary and data writes, and the kernel's event control blocks, over the fake port.
#include <gtest/gtest.h>

#include <string>

#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug/debug_server.h"
#include "debug/sio_ctrl_trace.h"
#include "input/sio.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// The tests fill the fake port, the card recorders and guest RAM directly, then read them back
// through the commands. Most replies are long, so the checks look for fragments and count how
// often a key occurs.
class SioCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // Both recorders are reached through free functions and keep their contents between tests,
        // so they are emptied here; the counts below start from 0.
        card_read_summary_reset();
        card_data_writes_reset();
    }
};

}  // namespace

// Every command of the family answers one valid JSON line; the cases pin its edge cases.
TEST_F(SioCommands, EveryCommandAnswersAndKeepsItsBounds) {
    // A card of 0x20000 bytes. The two letters at the front come back as "4D43", and the filler
    // byte makes a read near the end easy to recognise.
    g_fake.memcard_image[0].assign(0x20000, 0x5A);
    g_fake.memcard_image[0][0] = 'M';
    g_fake.memcard_image[0][1] = 'C';
    // The quotes in the path check that mc_status escapes them.
    g_fake.memcard_path[0] = "/cards/\"a\".mcd";
    g_fake.memcard_dirty[0] = true;
    // A transaction still in progress on slot 1, two bytes long. One byte is set in each direction
    // and at different positions, so mixing up tx and rx or the order would show.
    g_fake.sio_txn_open = true;
    g_fake.sio_txn_live.slot = 1;
    g_fake.sio_txn_live.command = 0x52;
    g_fake.sio_txn_live.byte_count = 2;
    g_fake.sio_txn_live.tx[0] = 0x81;
    g_fake.sio_txn_live.rx[1] = 0x5A;
    test_poke(0x120, 0x80001000);
    // A size of 0 at 0x124 leaves the table without entries, though its base from 0x120 is still
    // reported.
    test_poke(0x124, 0);

    // Reads of the card are cut at its end: from 0x1FFF0 a request for 256 bytes returns 0x20000 -
    // 0x1FFF0 = 16, while an offset of 0x20001 is an error. The open transaction is listed
    // although no closed one exists, and a filter on slot 0 removes it. A count of 999999 is cut
    // to 65536 and a negative count is accepted.
    check({
        {"sio_state", "", "{\"id\":1,\"ok\":true,\"sio_stat\":\"0x0005\",\"sio_ctrl\":\"0x0000\",\"sio_rx\":\"0xFF\","},
        {"sio_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[]}\n"},
        {"sio_trace_window", R"(,"seq":5)", "\"total\":0,\"oldest\":0,\"seq\":5,\"entries\":[],\"emitted\":0}"},
        {"sio_trace_window", "", "{\"id\":1,\"ok\":false,\"error\":\"missing seq\"}\n"},
        {"sio_irq_dump", "", "\"total\":0,\"shown\":0,\"src_filter\":-1,\"entries\":[],\"emitted\":0}"},
        {"sio_irq_window", "", "\"error\":\"missing byte_seq\"}"},
        {"sio_ctrl_reg_trace", R"(,"count":-5)", "\"total\":0,\"available\":0,\"entries\":[]}"},
        {"sio_ctrl_reg_window", R"(,"byte_seq":3)", "\"byte_seq\":3,\"entries\":[],\"emitted\":0}"},
        {"sio_ctrl_reg_window", "", "\"error\":\"missing byte_seq\"}"},
        {"sio_ctrl_reg_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"sio_pc_trace", R"(,"addr_lo":"0x100")", "\"total\":0,\"available\":0,\"entries\":[]}"},
        {"sio_pc_window", R"(,"byte_seq":0)", "\"byte_seq\":0,\"entries\":[],\"emitted\":0}"},
        {"sio_burst_stats", "", "\"last_iters\":0,\"last_break_reason\":\"n/a\"}"},
        {"sio_arm_audit", "", "\"pad\":{\"tx_total\":7,\"armed\":8,\"no_ack\":9,\"no_ackirqen\":10,\"ctrl_last\":\"0x000B\","},
        {"mc_status", "", "\"slot0\":{\"present\":true,\"dirty\":true,\"path\":\"/cards/\\\"a\\\".mcd\",\"magic\":\"MC\","
                          "\"magic_hex\":\"4D43\"},\"slot1\":{\"present\":false,"},
        {"card_buffer_dump", R"(,"slot":2)", "\"error\":\"bad slot\"}"},
        {"card_buffer_dump", R"(,"len":0)", "\"error\":\"bad len\"}"},
        {"card_buffer_dump", R"(,"offset":"0x20001")", "\"error\":\"bad offset\"}"},
        {"card_buffer_dump", R"(,"slot":1)", "\"error\":\"slot empty or read failed\"}"},
        {"card_buffer_dump", R"(,"offset":"0x1FFF0","len":256)", "\"slot\":0,\"offset\":131056,\"len\":16,\"hex\":\"5a5a"},
        {"card_buffer_dump", R"(,"len":2)", "\"len\":2,\"hex\":\"4d43\"}"},
        {"card_txn_dump", "", "\"total_closed\":0,\"open\":true,\"slot_filter\":-1,\"count\":0,\"entries\":[{\"txn_seq\":0,"
                              "\"slot\":1,\"cmd\":\"0x52\","},
        {"card_txn_dump", "", "\"live\":true,\"tx\":[\"0x81\",\"0x00\"],\"rx\":[\"0x00\",\"0x5A\"]}],\"emitted\":1}"},
        {"card_txn_dump", R"(,"slot":0)", "\"entries\":[],\"emitted\":0}"},
        {"card_handoff", "", "{\"id\":1,\"ok\":true,\"armed\":0,\"total\":0,\"count\":0,\"entries\":[]}\n"},
        {"card_trace_dump", R"(,"addr_hi":"0x10","count":999999)", "\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}"},
        {"card_read_summary", "", "\"count\":0,\"cap\":32,\"entries\":[]}"},
        {"card_read_summary_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"card_data_writes", "", "\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}"},
        {"card_data_writes_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"card_mgr_trace", "", "\"total\":0,\"oldest\":0,\"entries\":[]}"},
        {"card_mgr_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"evcb_snapshot", "", "\"evcb_base\":\"0x80001000\",\"evcb_total_bytes\":0,\"entry_count\":0,"},
        {"evcb_snapshot", "", "\"entries\":[]}}"},
        {"evcb_walk_dump", R"(,"count":5)", "\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]}"},
        {"evcb_walk_stats", "", "\"ring_cap\":4096,\"max_entries\":32}"},
    });
}

TEST_F(SioCommands, TraceAndInterruptWindowsMatchTheirSequenceNumbers) {
    // tx repeats the sequence number, so the data shows which byte an entry belongs to.
    for (uint32_t seq = 0; seq < 40; ++seq) {
        SioTraceEntry entry{};
        entry.seq = seq;
        entry.tx = (uint8_t)seq;
        fake_sio_trace_add(entry);
        SioIrqEntry irq{};
        irq.seq = seq / 2;
        irq.byte_seq = seq;
        irq.source = seq % 2 ? 1 : 2;
        // Interrupts are added at even bytes, which gives 20 of them: interrupt n sits at byte 2n.
        // They therefore all have source 2, and the later query for source 1 has to come back
        // empty.
        if (seq % 2 == 0) fake_sio_irq_add(irq);
    }
    // The newest two of 40 entries are 38 and 39, listed oldest first; 38 is 0x26.
    std::string trace = ask("sio_trace", R"(,"count":2)");
    EXPECT_NE(trace.find("\"total\":40,\"count\":2,\"entries\":[{\"seq\":38,\"tx\":\"0x26\","), std::string::npos) << trace;
    EXPECT_EQ(count_of(trace, "\"seq\":"), 2u);
    // 3 - 10 would be below 0, so the window starts at 0. The negative "after" counts as 0, so it
    // ends at byte 3.
    std::string window = ask("sio_trace_window", R"(,"seq":3,"before":10,"after":-1)");
    EXPECT_NE(window.find("\"entries\":[{\"seq\":0,"), std::string::npos) << "the low end stops at 0";
    EXPECT_EQ(count_of(window, "\"seq\":"), 1u + 4u) << window;  // the header's seq and bytes 0..3
    // The window would run from 37 to 54, but byte 39 is the last, leaving 37, 38 and 39.
    window = ask("sio_trace_window", R"(,"seq":38,"before":1,"after":16)");
    EXPECT_NE(window.find("\"entries\":[{\"seq\":37,"), std::string::npos);
    EXPECT_NE(window.find("\"emitted\":3}"), std::string::npos) << "capped at the newest byte";

    // Bytes 8..12 hold the interrupts at 8, 10 and 12. The first of them is interrupt 8 / 2 = 4.
    std::string irqs = ask("sio_irq_window", R"(,"byte_seq":10,"before":2,"after":2,"src":2)");
    EXPECT_NE(irqs.find("\"total\":20,\"available\":20,\"byte_seq\":10,\"src_filter\":2,\"entries\":[{\"seq\":4,"
                        "\"src\":\"pad\",\"slot\":0,\"delay\":0,\"byte_seq\":8,"),
              std::string::npos)
        << irqs;
    EXPECT_NE(irqs.find("\"emitted\":3}"), std::string::npos);
    EXPECT_NE(ask("sio_irq_window", R"(,"byte_seq":10,"src":1)").find("\"emitted\":0}"), std::string::npos);
    EXPECT_NE(ask("sio_irq_dump", R"(,"count":1)").find("\"shown\":1,\"src_filter\":-1,\"entries\":[{\"seq\":19,"),
              std::string::npos);

    SioCardHandoffEntry handoff{};
    // With a count of 2 the oldest entry, kind 1, is left out. Kind 4 is listed as "tx", and 9
    // stands for a kind without a name, listed as "?".
    for (uint8_t kind : {1, 4, 9}) {
        handoff.kind = kind;
        fake_sio_handoff_add(handoff);
    }
    std::string handoffs = ask("card_handoff", R"(,"count":2)");
    EXPECT_NE(handoffs.find("\"total\":3,\"count\":2,\"entries\":[{\"kind\":\"tx\","), std::string::npos) << handoffs;
    EXPECT_NE(handoffs.find("{\"kind\":\"?\","), std::string::npos);
    EXPECT_TRUE(is_json(handoffs));
}

TEST_F(SioCommands, CardTransactionsReadSummaryAndDataWrites) {
    // Two transactions on slot 0 with one on slot 1 between them. Filtering on slot 0 leaves
    // "count" at 3, and "emitted" gives the 2 that passed.
    for (uint8_t slot : {0, 1, 0}) {
        SioCardTxn txn{};
        txn.slot = slot;
        txn.end_reason = slot ? 3 : 1;
        fake_sio_txn_close(txn);
    }
    std::string txns = ask("card_txn_dump", R"(,"slot":0)");
    EXPECT_NE(txns.find("\"total_closed\":3,\"open\":false,\"slot_filter\":0,\"count\":3,"), std::string::npos) << txns;
    EXPECT_NE(txns.find("\"entries\":[{\"txn_seq\":0,"), std::string::npos);
    EXPECT_NE(txns.find("\"end_reason\":\"success\""), std::string::npos);
    EXPECT_NE(txns.find("\"emitted\":2}"), std::string::npos);
    // A count of 1 picks the newest transaction, number 2, not the first.
    EXPECT_NE(ask("card_txn_dump", R"(,"count":1)").find("\"count\":1,\"entries\":[{\"txn_seq\":2,"), std::string::npos);

    // After 40 reads the summary holds the first 32.
    uint8_t frame[128] = {0xAB, 0xCD};
    // The loop index goes in as the sector, so entry 31 must show sector 31. The list stops when
    // full and does not overwrite: sequence 31 is present and 32 is not.
    for (int i = 0; i < 40; ++i) card_read_summary_record(0, 0x52, i, 0x11, 128, frame);
    std::string summary = ask("card_read_summary");
    EXPECT_NE(summary.find("\"count\":32,\"cap\":32,\"entries\":[{\"seq\":0,"), std::string::npos);
    EXPECT_NE(summary.find("{\"seq\":31,"), std::string::npos);
    EXPECT_EQ(summary.find("{\"seq\":32,"), std::string::npos);
    EXPECT_NE(summary.find("\"sector\":31,\"checksum\":\"0x11\",\"data_idx\":128,"), std::string::npos);
    EXPECT_NE(summary.find("\"data_peek\":\"ABCD0000000000000000000000000000\"}"), std::string::npos);
    EXPECT_TRUE(is_json(summary));
    ask("card_read_summary_reset");
    EXPECT_NE(ask("card_read_summary").find("\"count\":0,"), std::string::npos);

    // An armed check skips a store of another byte and records only the first matching one.
    card_data_writes_arm(0x5A, 11, 3, 1);
    EXPECT_EQ(card_data_writes_check(0x80010000, 0x12, 1), 0);
    EXPECT_EQ(card_data_writes_check(0x80010004, 0x105A, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x80010008, 0x5A, 1), 0);
    std::string writes = ask("card_data_writes");
    EXPECT_NE(writes.find("\"total_seq\":1,\"avail\":1,\"count\":1,\"entries\":[{\"seq\":0,"), std::string::npos) << writes;
    EXPECT_NE(writes.find("\"addr\":\"0x80010004\",\"value\":\"0x0000105A\",\"width\":2,\"mc_state\":11,\"mc_idx\":3,"
                          "\"slot\":1,"),
              std::string::npos)
        << writes;
}

TEST_F(SioCommands, EvcbSnapshotReadsTheKernelTable) {
    // A table of 3 blocks (84 bytes), the second one's handler set; then one larger than 32 blocks.
    test_poke(0x120, 0x80002000);
    test_poke(0x124, 84);
    // A block is 28 bytes, so 84 bytes make 3 blocks. This address is block 1 plus 16, the handler
    // field. The pokes use RAM offsets, while the table pointer holds the 0x80000000 address.
    test_poke(0x2000 + 28 + 16, 0x80031234);
    // Register 4 is a0 in the MIPS convention, and the snapshot reports it under that name.
    ctx_.gpr[4] = 0xF0000009;
    std::string snapshot = ask("evcb_snapshot");
    EXPECT_NE(snapshot.find("\"evcb_total_bytes\":84,\"entry_count\":3,\"a0\":\"0xF0000009\","), std::string::npos)
        << snapshot;
    EXPECT_NE(snapshot.find("{\"i\":1,\"class\":\"0x00000000\",\"status\":\"0x00000000\",\"spec\":\"0x00000000\","
                            "\"mode\":\"0x00000000\",\"fhandler\":\"0x80031234\"}"),
              std::string::npos);
    EXPECT_EQ(count_of(snapshot, "\"i\":"), 3u);
    EXPECT_TRUE(is_json(snapshot));
    // 924 / 28 = 33 blocks, one above the limit of 32.
    test_poke(0x124, 924);
    EXPECT_EQ(count_of(ask("evcb_snapshot"), "\"i\":"), 32u);
    // A table at the end of RAM stops where RAM does.
    test_poke(0x120, 0x801FFFC8);  // two blocks fit
    EXPECT_EQ(count_of(ask("evcb_snapshot"), "\"i\":"), 2u);
}

// The serial port's register-write hook keeps the control-register writes made while the server runs, with
// the byte sequence they came at; the window lists by that sequence.
TEST_F(SioCommands, ControlRegisterWritesAreTraced) {
    // SetUp does not empty this trace, and the exact totals below need it to start at 0.
    sio_ctrl_trace_clear();
    // Each register gets a value made from its own number, so a field read from the wrong register
    // would show. Register 0 is left out because it is fixed at zero on MIPS.
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x300 + r;
    ctx_.pc = 0x80020000;
    g_debug_last_store_pc = 0x80020010;
    for (uint32_t i = 0; i < 70000; ++i) {
        // The port's sequence is set before the write because the hook records it with the entry.
        // Odd values of i write the control register through its 0xBF80 mirror, so 35000 of the
        // 70000 writes are kept and entry n has byte sequence 2n + 1.
        g_fake.sio_seq = i;
        debug_server_log_sio_write(i % 2 ? 0xBF80104Au : 0x1F801040u, i % 2 ? 0x1003 + i : 0x42);  // control, data
    }
    // The last control write has i = 69999: 0x1003 + 69999 = 0x12172, stored as the 16-bit value
    // 0x2172. In the reply "pc" is the last store's address and "cpu_pc" the one in the context.
    // The window at byte 1 with "before" 5 stops at 0 and holds the single write at byte 1.
    check({
        {"sio_ctrl_reg_trace", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":35000,\"available\":35000,\"entries\":[{\"seq\":34999,\"pc\":\"0x80020010\","
         "\"func\":\"0x"},
        {"sio_ctrl_reg_trace", R"(,"count":1)",
         "\"value\":\"0x00002172\",\"byte_seq\":69999,\"cpu_pc\":\"0x80020000\",\"ra\":\"0x0000031F\",\"sp\":\"0x0000031D\","
         "\"v0\":\"0x00000302\",\"v1\":\"0x00000303\",\"a0\":\"0x00000304\","},
        {"sio_ctrl_reg_trace", R"(,"count":1)", "\"width\":2,\"in_exc\":0,\"ctr\":0}]}\n"},
        {"sio_ctrl_reg_trace", R"(,"count":2)", "[{\"seq\":34998,\"pc\":"},
        {"sio_ctrl_reg_trace", R"(,"count":0)", "\"entries\":[]}\n"},
        // Control writes came at the odd byte sequences: 5..11 holds 5, 7, 9 and 11.
        {"sio_ctrl_reg_window", R"(,"byte_seq":8,"before":3,"after":3)", "[{\"seq\":2,"},
        {"sio_ctrl_reg_window", R"(,"byte_seq":8,"before":3,"after":3)", "\"emitted\":4}\n"},
        {"sio_ctrl_reg_window", R"(,"byte_seq":1,"before":5,"after":-1)", "\"emitted\":1}\n"},
        {"sio_ctrl_reg_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"sio_ctrl_reg_trace", "", "\"total\":0,\"available\":0,\"entries\":[]}\n"},
    });
    debug_server_shutdown();
    // A control write made while the server is down leaves no entry: after the restart the total
    // is still 0.
    debug_server_log_sio_write(k_sio_ctrl, 0x10);
    restart();
    check({{"sio_ctrl_reg_trace", "", "\"total\":0,"}});
}
