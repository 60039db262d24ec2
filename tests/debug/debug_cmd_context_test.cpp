// Register, thread and context trace commands through the server: the core's thread-context and
// interrupt-context rings, the thread-event and restore traces the core's hooks record into, and the empty
// traces nothing records into.
#include <gtest/gtest.h>

#include <string>

#include "core/host_frame_count.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_fiber.h"
#include "debug/context_trace.h"
#include "debug_client.h"

namespace {

// Each test fills a ring, either by writing the core's ring data directly or by calling the
// recording hooks with a prepared context, and then checks the listings the server returns. Values
// are derived from the loop index or the register number, so a listed field shows which record and
// which source it came from. The rings are global and outlive a test, so the fixture clears the
// recorded traces before each one and rewinds the interrupt ring's counter afterwards.
class ContextCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // Sequence numbers restart at 0 with these clears, and the expectations below count from
        // there.
        context_trace_thread_clear();
        context_trace_restore_clear();
        context_trace_probe_clear();
    }
    void TearDown() override {
        // The interrupt ring test sets this counter to 5000 by hand. Left at that, later tests
        // would find a full ring of its records.
        g_irqctx_seq = 0;
        DebugCommandTest::TearDown();
    }
};

}  // namespace

TEST_F(ContextCommands, ThreadContextRingNamesItsOperations) {
    // The ring keeps 256 entries, so of 300 the oldest left is 300 - 256 = 44, which is where a
    // count of 1000 starts. The frame is seq / 2: entry 299 has frame 149, and its flag 299 % 3 =
    // 2 makes it a restore, while 297 % 3 = 0 makes a save. A count of 0 lists nothing.
    for (uint32_t seq = 0; seq < 300; ++seq)
        g_fake.thread_ctx.push_back(PsxThreadCtxEntry{seq, seq / 2, (uint8_t)(seq % 3), 0x80001000, 0x80010000, 0x801FFF00,
                                                      0x80012340, 0x401, 0x80020000});
    check({
        // The operation flag is seq % 3 here: 0 reads "save", any other value "restore".
        {"thread_ctx_ring", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":300,\"available\":256,\"entries\":[{\"seq\":299,\"frame\":149,\"op\":\"restore\","
         "\"tcb\":\"0x80001000\",\"resume_pc\":\"0x80010000\",\"sp\":\"0x801FFF00\",\"ra\":\"0x80012340\",\"sr\":\"0x00000401\","
         "\"epc\":\"0x80020000\"}]}\n"},
        {"thread_ctx_ring", R"(,"count":3)", "[{\"seq\":297,\"frame\":148,\"op\":\"save\","},
        {"thread_ctx_ring", R"(,"count":1000)", "\"entries\":[{\"seq\":44,"},
        {"thread_ctx_ring", R"(,"count":0)", "\"entries\":[]}\n"},
    });
}

TEST_F(ContextCommands, InterruptContextRingWindows) {
    for (uint64_t seq = 0; seq < 5000; ++seq) {
        // Entries go to the slot their sequence number selects, as the listing expects, so later
        // ones replace those a full ring earlier.
        IrqCtxEntry &e = g_irqctx_ring[seq % k_irqctx_ring_size];
        // Clears the slot first, so the fields not set here list as zero whatever an earlier entry
        // left in them.
        e = IrqCtxEntry{};
        e.seq = seq;
        e.frame = (uint32_t)(seq / 100);
        // Stored in an unsigned field but listed as -1, so the reply has to print it as a signed
        // number.
        e.dma_depth = (uint32_t)-1;
        e.candidate = 0x80050000;
    }
    // The counter is the number of entries written, one past the last sequence number. The listing
    // finds the newest entry from it, so it must match the loop above. The last frame is 4999 /
    // 100 = 49, which is why a frame_lo of 50 matches nothing.
    g_irqctx_seq = 5000;
    check({
        {"irqctx_ring", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":5000,\"entries\":[{\"seq\":4999,\"cycle\":0,\"frame\":49,\"vblank\":0,"
         "\"d44\":\"0x00000000\",\"cdrom_active\":0,\"dma_depth\":-1,\"sr\":\"0x00000000\",\"istat\":\"0x00000000\","
         "\"imask\":\"0x00000000\",\"take_pc\":\"0x80050000\","},
        {"irqctx_ring", R"(,"count":1)", "\"pump_site\":0,\"exit_cycle\":0}],\"emitted\":1}\n"},
        // Of the last 4096 (from 904), frames up to 10 are those of 904..1099.
        {"irqctx_ring", R"(,"count":9999,"frame_hi":10)", "\"entries\":[{\"seq\":904,"},
        {"irqctx_ring", R"(,"count":9999,"frame_hi":10)", "],\"emitted\":196}\n"},
        {"irqctx_ring", R"(,"count":0,"frame_lo":50)", "\"entries\":[],\"emitted\":0}\n"},
    });
}

TEST_F(ContextCommands, UnkeptTracesAnswerEmpty) {
    const std::string ok = "{\"id\":1,\"ok\":true}\n";
    // Empty traces still answer in full, with zero totals and an empty list rather than an error.
    // Only restore_trace_window can fail here: it needs a byte_seq, and a negative one is answered
    // as if it were absent.
    check({
        {"sreg_trace_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {"sreg_trace_dump", R"(,"tcb":"0x80001000","newest":1)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}\n"},
        {"sreg_trace_find", R"(,"window":0)", "{\"id\":1,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"sreg_trace_clear", "", ok},
        {"thread_trace", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n"},
        {"thread_trace_clear", "", ok},
        {"restore_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"restore_trace_window", "", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"restore_trace_window", R"(,"byte_seq":-2)", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"restore_trace_window", R"(,"byte_seq":5,"before":8)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[],\"emitted\":0}\n"},
        {"restore_trace_clear", "", ok},
        {"probe_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"probe_clear", "", ok},
    });
}

namespace {

// Two TCBs in RAM: status word at 0, registers from 8, the resume pc at 136, SR at 148.
constexpr uint32_t k_tcb_a = 0x80001000, k_tcb_b = 0x80001100;

// Each register's saved value is base plus its number, so a0, register 4, of a TCB with base 0x200
// reads 0x204. Register 0 is skipped, and its word at offset 8 keeps what it had. The last word
// written ends at offset 152, so two TCBs 0x100 apart do not overlap.
void poke_tcb(uint32_t tcb, uint32_t status, uint32_t base) {
    test_poke(tcb, status);
    for (uint32_t reg = 1; reg < 32; ++reg) test_poke(tcb + 8 + 4 * reg, base + reg);
    test_poke(tcb + 136, base + 0x88);
    test_poke(tcb + 148, 0x404);
}

}  // namespace

// A thread event records the context's registers, both TCBs' status words and the target TCB's saved
// registers; the listing filters by kind, TCB and frame, walks from the newest or from seq_lo, and keeps
// the last 65,536 records.
TEST_F(ContextCommands, ThreadEventsRecordTheSwitchAndFilter) {
    // The two TCBs and the live context use different bases, 0x100, 0x200 and 0x700, so a register
    // taken from the wrong source shows up as a wrong value in the listing.
    poke_tcb(k_tcb_a, 0x1000, 0x100);
    poke_tcb(k_tcb_b, 0x4000, 0x200);
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x700 + r;
    // The live status register differs from the 0x404 saved in the TCBs, which keeps sr and
    // saved_sr apart in the record.
    ctx_.cop0[PSX_COP0_SR] = 0x401;
    ctx_.cop0[PSX_COP0_EPC] = 0x80030000;
    // These globals are copied into the record when the event is logged, so they must be set
    // before the call.
    i_stat.value = 0x5;
    i_mask.value = 0xD;
    g_debug_current_func_addr = 0x80040000;
    g_debug_last_store_pc = 0x80040010;
    s_frame_count = 77;
    debug_server_log_thread_event(32, &ctx_, k_tcb_a, k_tcb_b, 0x80012340);
    // Changed after the first event to show that its record keeps frame 77.
    s_frame_count = 78;
    // There is no target here, so the saved registers come from the current TCB. That is TCB B
    // again, and saved_a0 reads 0x204 as in the first record.
    debug_server_log_thread_event(11, &ctx_, k_tcb_b, 0, 0);
    // The newest event is of kind 11, so the filter has to pass over it to reach record 0 even
    // though the count is 1.
    const std::string one = ask("thread_trace", R"(,"count":1,"kind":32)");
    const std::string expected =
        "{\"id\":1,\"ok\":true,\"total\":2,\"available\":2,\"entries\":[{\"seq\":0,\"kind\":32,"
        "\"name\":\"deferred_switch_escape\",\"current_tcb\":\"0x80001000\",\"target_tcb\":\"0x80001100\","
        "\"current_state\":\"0x00001000\",\"target_state\":\"0x00004000\",\"current_ptr\":\"0x";
    // The comparison stops where the value of current_ptr begins, as the test does not pin that
    // value; the check below takes up the record again at target_pc.
    EXPECT_EQ(one.substr(0, expected.size()), expected) << one;
    expect_reply(one,
                 "\"target_pc\":\"0x80012340\",\"func\":\"0x80040000\",\"store_pc\":\"0x80040010\",\"ra\":\"0x0000071F\","
                 "\"sp\":\"0x0000071D\",\"a0\":\"0x00000704\",\"a1\":\"0x00000705\",\"a2\":\"0x00000706\",\"a3\":\"0x00000707\","
                 "\"s0\":\"0x00000710\",\"s1\":\"0x00000711\",\"s2\":\"0x00000712\",\"s3\":\"0x00000713\",\"sr\":\"0x00000401\","
                 "\"epc\":\"0x80030000\",\"saved_a0\":\"0x00000204\",\"saved_a1\":\"0x00000205\",\"saved_a2\":\"0x00000206\","
                 "\"saved_a3\":\"0x00000207\",\"saved_s0\":\"0x00000210\",\"saved_s1\":\"0x00000211\",\"saved_s2\":\"0x00000212\","
                 "\"saved_s3\":\"0x00000213\",\"saved_sp\":\"0x0000021D\",\"saved_ra\":\"0x0000021F\",\"saved_pc\":\"0x00000288\","
                 "\"saved_sr\":\"0x00000404\",\"task_ptr\":\"0x00000000\",\"task_state\":\"0x00000000\","
                 "\"task_mode\":\"0x00000000\",\"task_submode\":\"0x00000000\",\"istat\":\"0x00000005\","
                 "\"imask\":\"0x0000000D\",\"frame\":77,\"in_exc\":0}],\"emitted\":1,\"oldest_seq\":0}\n",
                 "the whole record");
    // Without a target the saved registers are the current TCB's.
    expect_reply(ask("thread_trace", R"(,"count":1)"),
                 "\"seq\":1,\"kind\":11,\"name\":\"fiber_done\",", "newest by default");
    expect_reply(ask("thread_trace", R"(,"count":1)"), "\"saved_a0\":\"0x00000204\",", "current TCB's registers");

    context_trace_thread_clear();
    // One more than the ring holds, so record 0 is gone and the oldest is 1.
    for (uint32_t i = 0; i < 65537; ++i) {
        s_frame_count = i / 100;
        // Odd records are of kind 20 and even ones of kind 10; every third, from 0, has TCB B as
        // the current one. So the first kept record with TCB B is 3, and the newest, 65536, is of
        // kind 10 with TCB A.
        debug_server_log_thread_event(i % 2 ? 20 : 10, &ctx_, i % 3 ? k_tcb_a : k_tcb_b, 0, 0);
    }
    // A plain query lists the newest records, but one with a filter starts at the oldest unless
    // newest is given: frame 300 covers records 30000 to 30099, and the two forms return the first
    // and the last of them. With seq_lo 65535 only two records are left, so a count of 3 emits 2.
    check({
        {"thread_trace", R"(,"count":1)", "\"available\":65536,\"entries\":[{\"seq\":65536,\"kind\":10,"},
        {"thread_trace", R"(,"count":1)", "\"emitted\":1,\"oldest_seq\":1}\n"},
        // Filtered from the oldest kept record (1, kind 20; 2 is kind 10 with the B TCB).
        {"thread_trace", R"(,"count":2,"kind":"20")", "[{\"seq\":1,\"kind\":20,"},
        {"thread_trace", R"(,"count":2,"kind":"20")", "},{\"seq\":3,\"kind\":20,"},
        {"thread_trace", R"(,"count":1,"tcb":"0x80001100")", "[{\"seq\":3,"},
        {"thread_trace", R"(,"count":1,"current_tcb":"0x80001000","newest":1)", "[{\"seq\":65536,"},
        {"thread_trace", R"(,"count":1,"frame_lo":300,"frame_hi":300)", "[{\"seq\":30000,"},
        {"thread_trace", R"(,"count":1,"frame_lo":300,"frame_hi":300,"newest":1)", "[{\"seq\":30099,"},
        {"thread_trace", R"(,"count":3,"seq_lo":65535)", "[{\"seq\":65535,"},
        {"thread_trace", R"(,"count":3,"seq_lo":65535)", "\"emitted\":2,"},
        {"thread_trace", R"(,"count":0)", "\"entries\":[],\"emitted\":0,\"oldest_seq\":1}\n"},
        {"thread_trace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"thread_trace", "", "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,"},
    });
}

// A restore escape records the escape's code and target with the context's registers and the serial
// byte sequence; the window lists by that sequence.
TEST_F(ContextCommands, RestoreEventsRecordTheEscapeAndWindow) {
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x500 + r;
    ctx_.pc = 0x80050000;
    ctx_.cop0[PSX_COP0_SR] = 0x404;
    ctx_.cop0[PSX_COP0_EPC] = 0x80060000;
    s_frame_count = 9;
    for (uint32_t i = 0; i < 20; ++i) {
        // Set before the call, because the record takes the serial sequence at that moment. It
        // equals the record's own number here, so a window by byte_seq can be read off the listed
        // seq.
        g_fake.sio_seq = i;
        // The kind runs through 1 to 4 and the jump value through 1 and 2. Record 19 therefore has
        // kind 19 % 4 + 1 = 4, jump value 2 and target 0x80070013.
        debug_server_log_restore_event(i % 4 + 1, 0x80070000 + i, i % 2 + 1);
    }
    // With byte_seq 5 the window covers 0 to 5, six records. With byte_seq 10 and no bounds given
    // it starts 8 earlier, at 2, and runs to the last record, 19, which makes 18. A byte_seq of 40
    // with before 0 lies past every record and lists none.
    check({
        {"restore_trace", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":20,\"available\":20,\"entries\":[{\"seq\":19,\"kind\":4,"
         "\"name\":\"rfe_resume\",\"jmp\":2,\"target\":\"0x80070013\",\"cpu_pc\":\"0x80050000\",\"func\":\"0x"},
        {"restore_trace", R"(,"count":1)",
         "\"byte_seq\":19,\"ra\":\"0x0000051F\",\"sp\":\"0x0000051D\",\"v0\":\"0x00000502\",\"v1\":\"0x00000503\","
         "\"a0\":\"0x00000504\",\"a1\":\"0x00000505\",\"a2\":\"0x00000506\",\"a3\":\"0x00000507\",\"s0\":\"0x00000510\","
         "\"s1\":\"0x00000511\",\"sr\":\"0x00000404\",\"epc\":\"0x80060000\","},
        {"restore_trace", R"(,"count":1)", "\"frame\":9,\"in_exc\":0}]}\n"},
        {"restore_trace", R"(,"count":3)", "[{\"seq\":17,\"kind\":2,\"name\":\"rfe_escape\","},
        {"restore_trace", R"(,"count":0)", "\"entries\":[]}\n"},
        // byte_seq 5 with before 8 starts at 0; after -3 ends the window at byte_seq itself.
        {"restore_trace_window", R"(,"byte_seq":5,"before":8,"after":-3)", "[{\"seq\":0,\"kind\":1,\"name\":\"restore_escape\","},
        {"restore_trace_window", R"(,"byte_seq":5,"before":8,"after":-3)", "\"emitted\":6}\n"},
        {"restore_trace_window", R"(,"byte_seq":10)", "[{\"seq\":2,"},
        {"restore_trace_window", R"(,"byte_seq":10)", "\"emitted\":18}\n"},
        {"restore_trace_window", R"(,"byte_seq":40,"before":0)", "\"entries\":[],\"emitted\":0}\n"},
        {"restore_trace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"restore_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
    });
}

// With the server stopped nothing is recorded (the rings stay untouched).
TEST_F(ContextCommands, NothingIsRecordedWhileTheServerIsOff) {
    // Recorded while the server runs, so the total of 1 at the end shows both that this event was
    // kept across the restart and that the one after the shutdown was not.
    debug_server_log_thread_event(1, &ctx_, k_tcb_a, 0, 0);
    debug_server_shutdown();
    debug_server_log_thread_event(1, &ctx_, k_tcb_a, 0, 0);
    debug_server_log_restore_event(1, 0, 2);
    restart();
    check({
        {"thread_trace", "", "\"total\":1,"},
        {"restore_trace", "", "\"total\":0,"},
    });
}

// A probe site records its address and the context there; the listing puts each record on its own line.
TEST_F(ContextCommands, ProbeSitesAreListedLineByLine) {
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x800 + r;
    s_frame_count = 3;
    g_fake.sio_seq = 12;
    // The addresses are 4 apart, so the last two records have 0xBFC148E0 and 0xBFC148E4, which is
    // what a count of 2 must list.
    for (uint32_t i = 0; i < 3; ++i) debug_server_log_probe(0xBFC148DC + 4 * i, &ctx_);
    // A reply with records has line breaks inside it, so a reader cannot take the first one as its
    // end. Each record ends with a break and the comma starts the next line; an empty list has no
    // break between its brackets.
    check({
        {"probe_trace", R"(,"count":2)",
         "{\"id\":1,\"ok\":true,\"total\":3,\"available\":3,\"entries\":[\n{\"seq\":1,\"pc\":\"0xBFC148E0\",\"func\":\"0x"},
        {"probe_trace", R"(,"count":2)",
         "\"byte_seq\":12,\"ra\":\"0x0000081F\",\"sp\":\"0x0000081D\",\"v0\":\"0x00000802\",\"v1\":\"0x00000803\","
         "\"a0\":\"0x00000804\",\"a1\":\"0x00000805\",\"a2\":\"0x00000806\",\"a3\":\"0x00000807\","},
        {"probe_trace", R"(,"count":2)", "\"frame\":3,\"in_exc\":0}\n,{\"seq\":2,\"pc\":\"0xBFC148E4\","},
        {"probe_trace", R"(,"count":2)", "\"in_exc\":0}\n]}\n"},
        {"probe_trace", R"(,"count":0)", "{\"id\":1,\"ok\":true,\"total\":3,\"available\":3,\"entries\":[]}\n"},
        {"probe_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"probe_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
    });
}
