// Run report and fatal stop: escaping, the report's contents and peeks, the exit paths.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/memory.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_heartbeat.h"
#include "host/host_frame.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"
#include "tests/debug/json_check.h"

namespace {

// Overflows the stack; the volatile array keeps every frame alive.
int recurse_forever(int depth) {
    // Each call takes at least these 4096 bytes, so an 8 MiB stack is gone within about 2048
    // calls. Being volatile, the array must really be written and read back.
    volatile char frame[4096];
    frame[0] = (char)depth;
    if (depth < 0) return 0;  // never: the stack ends first
    // The addition happens after the inner call returns, so this is no tail call that could become
    // a loop and never use up the stack.
    return recurse_forever(depth + 1) + frame[0];
}

class CrashTraceTest : public CoreTest {
protected:
    // The dump takes no path and writes to the current directory, so the directory is switched
    // around the call and put back before the checks. It belongs to the whole process, hence the
    // absolute paths used afterwards.
    std::string report_in(TempDir &dir, const char *reason) {
        std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        psx_crash_trace_dump(reason);
        std::filesystem::current_path(previous);
        EXPECT_TRUE(json_file_is_valid((dir.path / "psx_last_run_report.json").string()));
        return dir.read("psx_last_run_report.json");
    }
};

TEST(CrashTraceEscape, QuotesBackslashesAndControlCharacters) {
    struct Case {
        const char *text;
        // With 0 a control character is dropped, with 1 it becomes a space.
        int replace;
        // Limit on the escaped length, not counting the terminator. With 4, the text abc" gives
        // abc alone: the escaped quote takes two characters and would make five.
        size_t max;
        const char *expected;
    };
    const Case k_cases[] = {
        {"a\"b\\c\nd", 0, 383, "a\\\"b\\\\cd"},
        {"a\"b\\c\nd", 1, 639, "a\\\"b\\\\c d"},
        {"abcdef", 0, 4, "abcd"},
        {"abc\"", 0, 4, "abc"},  // an escape that would pass the limit is left out whole
        {"", 0, 383, ""},
        {nullptr, 0, 383, ""},
    };
    for (const Case &c : k_cases) {
        // Larger than the greatest limit in the table, 639, so a cut always comes from `max` and
        // not from the buffer size.
        char out[700];
        crash_trace_escape(c.text, out, sizeof out, c.max, c.replace);
        EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST_F(CrashTraceTest, ReportNamesTheReasonAndTheRegisteredContext) {
    TempDir dir;
    ctx.pc = 0x80012345;
    ctx.gpr[31] = 0x80020003;  // low bits set: peeked from 32 bytes below the cleared address
    ctx.gpr[16] = 8;           // below 16: peeked from the value itself
    // The return address with its low bits cleared is 0x80020000. The jal sits 8 bytes before it,
    // ahead of its delay slot. Its field shifted left by two is 0x10000, and with the top bits of
    // the segment the target is 0x80010000, as expected below.
    test_poke(0x20000 - 8, 0x0C000000 | 0x4000);  // jal whose 26-bit field is 0x4000
    std::string report = report_in(dir, "bad \"thing\"\n");
    // The quotes are escaped and the trailing newline is dropped, so the closing quote of the JSON
    // string follows directly.
    EXPECT_NE(report.find("\"reason\": \"bad \\\"thing\\\"\""), std::string::npos) << report.substr(0, 200);
    // Origins are named only inside child processes in these tests, so this process still has
    // none.
    EXPECT_NE(report.find("\"exit_origin\": \"unknown\""), std::string::npos);
    EXPECT_NE(report.find("\"pc\": \"0x80012345\""), std::string::npos);
    EXPECT_NE(report.find("\"ra\":{\"addr\":\"0x8001FFE0\",\"len\":64"), std::string::npos);
    EXPECT_NE(report.find("\"s0\":{\"addr\":\"0x00000008\",\"len\":48"), std::string::npos);
    EXPECT_NE(report.find("\"jal_target\":{\"addr\":\"0x80010000\",\"len\":64"), std::string::npos);
    EXPECT_NE(report.find("\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024"), std::string::npos);
    EXPECT_NE(report.find("\"dispatch_tail\": {\"total\":0,\"count\":0,\"addrs\":[]}"), std::string::npos);
    EXPECT_EQ(report.back(), '\n');
}

TEST_F(CrashTraceTest, EmptyReasonsAndNoContext) {
    TempDir dir;
    // Without a CPU there is no return address to find a jal from, so the target below has address
    // 0 and length 0 but its entry is still present.
    debug_server_set_cpu(nullptr);
    EXPECT_NE(report_in(dir, nullptr).find("\"reason\": \"(unknown)\""), std::string::npos);
    std::string report = report_in(dir, "");
    EXPECT_NE(report.find("\"reason\": \"(unknown)\""), std::string::npos);
    EXPECT_NE(report.find("\"cpu\": null"), std::string::npos);
    EXPECT_NE(report.find("\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"), std::string::npos);
    // Recorded only after the reports above. The total is then 1, while the sequence number of
    // that first entry is 0.
    psx_unknown_dispatch_record(0x80050000, 0x50000, 1, 2, 3);
    report = report_in(dir, "x");
    EXPECT_NE(report.find("\"unknown_dispatch_tail\": {\"total\":1,\"count\":1,\"entries\":[{\"seq\":0,\"addr\":\"0x80050000\""),
              std::string::npos);
}

// The peek returns how many bytes it copied, and only that count is checked. A read is cut at the
// end of its region instead of running on: 0x801FFFF0 has 16 bytes left before 0x80200000,
// although that address can itself be read as a mirror.
TEST_F(CrashTraceTest, GuestPeek) {
    uint8_t out[64];
    struct Case {
        uint32_t address, length, copied;
    };
    const Case k_cases[] = {
        {0x1F8003F0, 64, 16},  // 16 bytes before the end of the scratchpad
        {0x801FFFF0, 64, 16},  // cut at the end of RAM
        {0x80200000, 4, 4},    // a RAM mirror
        {0x1F801070, 4, 0},    // devices are never peeked
        {0xBFC00000, 4, 0},
    };
    for (const Case &c : k_cases) EXPECT_EQ(crash_peek_guest(c.address, out, c.length), c.copied) << std::hex << c.address;
}

TEST_F(CrashTraceTest, FatalHaltWritesTheReportAndTheDumpOnce) {
    TempDir dir;
    // The child changes its own directory and the parent's stays as it was. Exit code 2 marks a
    // failed chdir, so it can't pass for the expected 1.
    EXPECT_EXITS_WITH(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            psx_crash_trace_install_handlers();
            psx_fatal_halt("x");
        },
        1, "");
    std::string report = dir.read("psx_last_run_report.json");
    EXPECT_TRUE(json_file_is_valid((dir.path / "psx_last_run_report.json").string()));
    EXPECT_NE(report.find("\"reason\": \"x\""), std::string::npos) << "the exit handler left the report alone";
    int dumps = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        // A match at position 0 means the name starts with the prefix; the rest of the name is
        // left open.
        if (name.rfind("psx_freeze_dump_psx-runtime_", 0) == 0) {
            ++dumps;
            EXPECT_TRUE(json_file_is_valid(entry.path().string())) << name;
        }
    }
    EXPECT_EQ(dumps, 1);
    // A fresh directory, so the report read below can only come from the second halt.
    TempDir second;
    EXPECT_EXITS_WITH(
        {
            if (chdir(second.path.c_str()) != 0) exit(2);
            psx_fatal_halt(nullptr);
        },
        1, "");
    // A null reason reads "(fatal)" here, whereas the plain dump writes "(unknown)".
    EXPECT_NE(second.read("psx_last_run_report.json").find("\"reason\": \"(fatal)\""), std::string::npos);
}

// Ctrl+C, SIGTERM and SIGUSR1 only ask for the normal end: the process goes on, its report names the signal
// (unless an origin was named first), and a second signal ends it at once, as the signal does.
TEST_F(CrashTraceTest, SoftSignalAsksForTheNormalEndAndASecondOneEndsAtOnce) {
    struct Case {
        int sig;
        // Null is passed on to the setter as well and must not count as a named origin, so the
        // signal's own name is still reported.
        const char *named_first;
        const char *origin;
    };
    const Case k_cases[] = {
        {SIGINT, nullptr, "signal_sigint"},
        {SIGTERM, nullptr, "signal_sigterm"},
        {SIGUSR1, nullptr, "signal_soft"},
        {SIGTERM, "sdl_window_close", "sdl_window_close"},
    };
    for (const Case &c : k_cases) {
        TempDir dir;
        // raise() returns here because the first signal only records the request. The child then
        // exits by itself, with 3 if the recorded signal is a different one, and the report
        // written on the way out has the reason "atexit".
        EXPECT_EXITS_WITH(
            {
                if (chdir(dir.path.c_str()) != 0) exit(2);
                psx_crash_trace_install_handlers();
                psx_crash_trace_set_exit_origin(c.named_first);
                raise(c.sig);
                exit(psx_crash_trace_end_signal() == c.sig ? 0 : 3);
            },
            0, "signal received");
        std::string report = dir.read("psx_last_run_report.json");
        EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << c.sig;
        EXPECT_NE(report.find(std::string("\"exit_origin\": \"") + c.origin + "\""), std::string::npos) << c.sig;
        // The second raise must kill the child. Reaching exit(0) would fail the test, since
        // KilledBySignal accepts only a real death by that signal.
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                raise(c.sig);
                raise(c.sig);
                exit(0);
            },
            ::testing::KilledBySignal(c.sig), "");
    }
}

TEST_F(CrashTraceTest, CrashSignalAfterAFatalDumpWritesNoSecondDump) {
    TempDir dir;
    // The fast style forks at the statement, so the child works in this very `dir`. The threadsafe
    // style would start the test again from the top in a new process.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            psx_crash_trace_install_handlers();
            freeze_heartbeat_fatal_dump("first");
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The one dump allowed is that of the explicit call; the SIGSEGV after it may add only the
    // short crash record.
    int dumps = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir.path))
        if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) ++dumps;
    EXPECT_EQ(dumps, 1);
    EXPECT_NE(dir.read("psx_last_crash.txt").find("korvalith crash: signal 11\n"), std::string::npos);
}

// A crash signal leaves only the short record, kept current at each frame, and the process still dies by the
// signal; a stack overflow reaches the handler too, on its own stack.
TEST_F(CrashTraceTest, CrashSignalsLeaveTheShortRecordAndDieByTheSignal) {
    struct Case {
        int sig;
        // When set, the child dies of the real fault inside recurse_forever and never gets to
        // raise().
        bool overflow;
        // Checked twice: as a pattern in the child's stderr and as the first line of the record
        // file.
        const char *head;
    };
    const Case k_cases[] = {
        {SIGSEGV, false, "korvalith crash: signal 11\n"},
        {SIGSEGV, true, "korvalith crash: signal 11\n"},
        {SIGBUS, false, "korvalith crash: signal 7\n"},
        {SIGABRT, false, "korvalith crash: signal 6\n"},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Case &c : k_cases) {
        TempDir dir;
        // The pc and the frame number are set after the handlers are installed, so the record can
        // hold 77 and 0x80012340 only if psx_crash_trace_note_frame picks them up.
        EXPECT_EXIT(
            {
                if (chdir(dir.path.c_str()) != 0) exit(2);
                psx_crash_trace_install_handlers();
                ctx.pc = 0x80012340;
                s_frame_count = 77;
                psx_crash_trace_note_frame();
                if (c.overflow) recurse_forever(1);
                raise(c.sig);
            },
            ::testing::KilledBySignal(c.sig), c.head);
        std::string record = dir.read("psx_last_crash.txt");
        EXPECT_EQ(record.rfind(c.head, 0), 0u) << record;
        EXPECT_NE(record.find("frame 77\n"), std::string::npos) << record;
        EXPECT_NE(record.find("pc 0x80012340\n"), std::string::npos) << record;
        EXPECT_FALSE(std::filesystem::exists(dir.path / "psx_last_run_report.json")) << "no report in signal context";
    }
}

// A normal end writes the report whole (by rename, no temporary left) and removes the crash record.
TEST_F(CrashTraceTest, NormalExitWritesTheReportAndRemovesTheCrashRecord) {
    TempDir dir;
    // The child first checks that installing the handlers has already created the crash record,
    // with exit code 4 if not. Its absence afterwards therefore shows that the normal exit removed
    // it.
    EXPECT_EXITS_WITH(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            psx_crash_trace_install_handlers();
            if (access("psx_last_crash.txt", F_OK) != 0) exit(4);
            psx_crash_trace_set_exit_origin("say \"bye\"\n");
            exit(0);
        },
        0, "");
    EXPECT_TRUE(json_file_is_valid((dir.path / "psx_last_run_report.json").string()));
    EXPECT_NE(dir.read("psx_last_run_report.json").find("\"exit_origin\": \"say \\\"bye\\\"\""), std::string::npos);
    // Any other name fails, be it the crash record or a leftover temporary. An empty directory
    // would pass this loop, but the checks above already need the report to exist.
    for (auto &entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string(), "psx_last_run_report.json");
}

}  // namespace
