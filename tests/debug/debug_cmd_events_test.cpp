// Event ring, parity trace and device trace commands through the server, over the real recorders.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_cycles.h"
#include "debug/debug_dump.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/guest_tty.h"
#include "debug/parity_trace.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// The recorders are shared by the whole test program, so SetUp empties and disarms them; a trace
// left armed would otherwise go on recording into the next test.
class EventCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        event_ring_clear();
        device_trace_reset();
        device_trace_arm(0);
        // The parity test ends armed and frozen, so a fresh start needs the reset as well as the
        // disarm.
        parity_trace_reset();
        parity_trace_arm(0);
        dumps_ = folder_ + "/dumps";
        debug_dump_set_folder(dumps_.c_str());
    }
    void TearDown() override {
        debug_dump_set_folder(nullptr);
        DebugCommandTest::TearDown();
    }
    std::string dumps_;
};

}  // namespace

TEST_F(EventCommands, EventRingTailDumpAndClear) {
    // 70000 records overrun a ring of 65536. The offset of 8 makes the last kind (69999 + 8) % 12
    // = 11, the one without a name, and its detail is 0x1116F & 0xFF = 0x6F, or 111.
    for (int i = 0; i < 70000; ++i) event_ring_record_aux((i + 8) % 12, i & 0xFF, (uint32_t)i);
    // A count of 0 is raised to 1, so the reply holds the newest record alone.
    const std::string one = ask("event_ring_tail", R"(,"n":0)");
    EXPECT_EQ(count_of(one, "{\"seq\""), 1u) << one;
    EXPECT_NE(one.find("{\"id\":1,\"ok\":true,\"ring\":{\"total\":70000,\"events\":[{\"seq\":69999,"), std::string::npos) << one;
    // Kind 11 has no name of its own.
    EXPECT_NE(one.find("\"kind\":\"NONE\",\"mode\":\"STATIC\","), std::string::npos) << one;
    EXPECT_NE(one.find("\"detail\":111,\"aux\":\"0x0001116F\"}]}}\n"), std::string::npos) << one;
    // 5000 is cut to 4000, so the listing begins at 70000 - 4000 = 66000.
    const std::string most = ask("event_ring_tail", R"(,"n":5000)");
    EXPECT_EQ(count_of(most, "{\"seq\""), 4000u);
    EXPECT_NE(most.find("[{\"seq\":66000,\"cycle\":"), std::string::npos);

    const std::string refused = "{\"id\":1,\"ok\":false,\"error\":\"event_ring file open failed\"}\n";
    // The first row creates the file the second one is refused for. Paths that climb up or start
    // at the root get the same error.
    check({
        {"event_ring_dump", "", "{\"id\":1,\"ok\":true,\"file\":\"" + dumps_ + "/event_ring.json\",\"entries\":65536}\n"},
        {"event_ring_dump", "", refused},  // never over an existing file
        {"event_ring_dump", R"(,"path":"../x.json")", refused},
        {"event_ring_dump", R"(,"path":"/tmp/x.json")", refused},
    });
    // From the dumps folder "../x.json" would land here, so this shows that the refusal also wrote
    // nothing.
    EXPECT_FALSE(std::ifstream(folder_ + "/x.json").good());
    std::stringstream file;
    file << std::ifstream(dumps_ + "/event_ring.json").rdbuf();
    const std::string text = file.str();
    // The file holds what the ring still has, starting at 70000 - 65536 = 4464. Comparing rfind at
    // position 0 with 0 means "starts with".
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    // One separator stands between neighbours, so 65536 records have 65535 of them.
    EXPECT_EQ(count_of(text, "},\n{"), 65535u);
    EXPECT_TRUE(is_json(text));

    // Clearing takes the total back to 0 too, not just the listed events.
    EXPECT_EQ(ask("event_ring_clear"), "{\"id\":1,\"ok\":true,\"cleared\":true}\n");
    EXPECT_EQ(ask("event_ring_tail"), "{\"id\":1,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
}

TEST_F(EventCommands, TraceSwitchesAndTheDeviceTraceFilters) {
    const std::string ok = "{\"id\":1,\"ok\":true,";
    // check returns the replies joined as a JSON array, which is parsed further down. The arming
    // row has to stay after the parity ones, as the notes below are kept because of it.
    std::string replies = check({
        {"parity_ctl", "", ok + "\"armed\":0,\"frozen\":0,\"total\":0}\n"},
        {"parity_ctl", R"(,"arm":1)", ok + "\"armed\":1,\"frozen\":0,\"total\":0}\n"},
        {"parity_ctl", R"(,"arm":5)", ok + "\"armed\":1,\"frozen\":0,\"total\":0}\n"},  // only 0 and 1 change it
        {"parity_ctl", R"(,"reset":1,"arm":0)", ok + "\"armed\":0,\"frozen\":0,\"total\":0}\n"},
        {"devtrace_ctl", R"(,"arm":1)", ok + "\"armed\":1,\"total\":0}\n"},
        {"devtrace_dump", "", ok + "\"total\":0,\"armed\":1,\"count\":0,\"events\":[],\"emitted\":0}\n"},
    });
    replies.pop_back();  // the array goes on below

    // Two notes before the clock moves and two after it, so a cycle bound can split them evenly.
    device_trace_note(2, 7);
    device_trace_note(0, 0);
    psx_advance_cycles(100);
    // Taken after the advance and before the next notes, so this is exactly the cycle the last two
    // are stamped with.
    const uint64_t later = psx_get_cycle_count();
    device_trace_note(2, 8);
    device_trace_note(11, 1);
    const std::string cdrom = ask("devtrace_dump", R"(,"src":2)");
    // The source filter lowers emitted to 2, while total and count go on reporting all four
    // records looked at.
    EXPECT_EQ(count_of(cdrom, "\"srcn\":\"cdrom\",\"src\":2"), 2u) << cdrom;
    EXPECT_NE(cdrom.find("\"total\":4,\"armed\":1,\"count\":4,\"events\":[{\"seq\":0,"), std::string::npos) << cdrom;
    EXPECT_NE(cdrom.find("\"emitted\":2}\n"), std::string::npos) << cdrom;
    // The cycle window is [cyc_lo, cyc_hi); the newest `count` records are the ones looked at.
    const std::string late = ask("devtrace_dump", R"(,"cyc_lo":")" + std::to_string(later) + "\"");
    // The lower bound is inclusive: the two notes stamped exactly at it are listed.
    EXPECT_EQ(count_of(late, "{\"seq\""), 2u) << late;
    // Source 11 has no name, so the reply shows "?" beside its number.
    EXPECT_NE(late.find("\"srcn\":\"?\",\"src\":11,\"detail\":1}"), std::string::npos) << late;
    // The same value as upper bound leaves out the notes stamped with it and lists the two earlier
    // ones.
    EXPECT_EQ(count_of(ask("devtrace_dump", R"(,"cyc_hi":")" + std::to_string(later) + "\""), "{\"seq\""), 2u);
    EXPECT_EQ(count_of(ask("devtrace_dump", R"(,"count":1)"), "{\"seq\""), 1u);
    // replies lost its closing bracket above, so appending two more replies and a bracket makes
    // one array again.
    EXPECT_TRUE(is_json(replies + "," + cdrom + "," + late + "]"));
    EXPECT_EQ(ask("devtrace_ctl", R"(,"reset":1,"arm":0)"), "{\"id\":1,\"ok\":true,\"armed\":0,\"total\":0}\n");
}

namespace {

// Guest words the parity trace reads: no current thread slot, a watched word that changes with `g_word`.
uint32_t g_word;
// Any address but the watched one reads as 0, which is why the dump shows a cur_tcb of 0.
uint32_t read_guest(CPUState *, uint32_t address) { return address == 0x80001000 ? g_word : 0; }

}  // namespace

TEST_F(EventCommands, ParityDumpFoldsUnchangedDispatches) {
    const uint32_t watch[1] = {0x80001000};
    // 0x80030000 is the trigger: a dispatch to it is still recorded and then freezes the trace.
    // One watched address is given, so it fills the first place of the "w" list.
    parity_trace_config(0, 0x80030000, 136, 0, watch, 1);
    parity_trace_arm(1);
    // The three records differ in their addresses but not in the watched word, so they count as
    // one unchanged run.
    for (uint32_t i = 0; i < 3; ++i) parity_trace_record(0, 0x80020000 + 4 * i, 0, 0, 0x80020000 + 4 * i, read_guest, nullptr);
    // Changing the watched word ends that run, so the next dispatch cannot be folded into it.
    g_word = 7;
    parity_trace_record(0, 0x80020100, 0, 0, 0x80020100, read_guest, nullptr);
    parity_trace_record(0, 0x80030000, 0, 0, 0x80030000, read_guest, nullptr);  // the trigger
    parity_trace_record(0, 0x80040000, 0, 0, 0x80040000, read_guest, nullptr);  // frozen: not kept

    // Of six dispatches five are kept: the run of three, the changed one and the trigger. armed
    // stays 1 although the trace is frozen.
    const std::string all = ask("parity_dump");
    EXPECT_NE(all.find("{\"id\":1,\"ok\":true,\"total\":5,\"armed\":1,\"frozen\":1,\"count\":5,\"entries\":[{\"seq\":0,"),
              std::string::npos)
        << all.substr(0, 200);
    EXPECT_EQ(count_of(all, "\"reps\":1,"), 5u);
    EXPECT_NE(all.find("],\"emitted\":5}\n"), std::string::npos);
    const std::string folded = ask("parity_dump", R"(,"transitions":1)");
    // Folding leaves the run, the changed word and the trigger. The run appears as record 2 with
    // reps 3, and the unfolded list gives reps 1 to each record.
    EXPECT_EQ(count_of(folded, "{\"seq\""), 3u) << folded.substr(0, 600);
    EXPECT_NE(folded.find("{\"seq\":2,\"frame\":0,\"cycle\":"), std::string::npos) << "the run's last record";
    EXPECT_NE(folded.find("\"reps\":3,\"kind\":\"dispatch\""), std::string::npos);
    EXPECT_NE(folded.find("\"kind\":\"trigger\",\"cur_tcb\":\"0x00000000\",\"pc\":\"0x80030000\""), std::string::npos);
    EXPECT_NE(folded.find("\"w\":[\"0x00000007\",\"0x00000000\""), std::string::npos);
    const std::string tail = ask("parity_dump", R"(,"count":0)");
    EXPECT_EQ(count_of(tail, "{\"seq\""), 1u);
    EXPECT_TRUE(is_json("[" + all + "," + folded + "," + tail + "]"));
    // g_word is a file-level variable and would keep the 7 for a later use of read_guest.
    g_word = 0;
}

TEST_F(EventCommands, GuestTtyPrintsLinesWithoutControlBytes) {
    // Drops any unfinished line, whose text would otherwise be printed ahead of "ok".
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // Tab and newline pass, escape turns into "?", and carriage return and bell together leave a
    // single "?". The escape sequence thus reaches the terminal as plain text.
    for (const char c : std::string("ok\x1b[2J\tx\r\x07\n")) psx_guest_tty_putchar(c);
    // Without a newline the text is held back until 256 characters make a full line, so 300 - 256
    // = 44 stay waiting.
    for (int i = 0; i < 300; ++i) psx_guest_tty_putchar('a' + i % 26);
    const std::string printed = testing::internal::GetCapturedStderr();
    std::string expected = "tty: ok?[2J\tx?\ntty: ";
    for (int i = 0; i < 256; ++i) expected += (char)('a' + i % 26);
    EXPECT_EQ(printed, expected + "\n") << "one full line; the other 44 characters wait";

    // A negative tail becomes 0, and the total of 311 is the 11 bytes of the first text plus 300
    // letters. The second row resets and sends four bytes first, so its tail of 3 leaves out the
    // escape.
    check({
        {"guest_tty_dump", R"(,"tail":-1)", "{\"id\":1,\"ok\":true,\"total\":311,\"tail\":0,\"hex\":\"\"}\n"},
        // The ring keeps the bytes as they came.
        {"guest_tty_dump", R"(,"tail":3)", "{\"id\":1,\"ok\":true,\"total\":4,\"tail\":3,\"hex\":\"6c6d6e\"}\n",
         [] { psx_guest_tty_reset(); for (const char c : std::string("\x1b" "lmn")) psx_guest_tty_putchar(c); }},
        {"guest_tty_dump", "", "{\"id\":1,\"ok\":true,\"total\":4,\"tail\":4,\"hex\":\"1b6c6d6e\"}\n"},
    });
    // "lmn" was sent without a newline and is still waiting, so it is dropped here.
    psx_guest_tty_reset();
}
