// The compile job with stand-in shell scripts (the shell is the program here; the job itself never runs
// one): result lines, exit codes, output limits, the backoff on a fake clock, the degraded report, the
// child's environment and the shutdown kill pass; how a command line splits into words and which programs
// it may name; and the backend choice.
#include "interp/autocompile.h"
#include "interp/code_provider.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Milliseconds as the compile job sees them while the fixture is active. It moves only when a test
// adds to it, so a backoff can be checked to the millisecond, while waits for real child processes
// use the steady clock.
uint64_t s_fake_ms = 1000;
uint64_t fake_clock(void) { return s_fake_ms; }

std::string status(void)
{
    char text[8192];
    autocompile_status_json(text, sizeof text);
    return text;
}

// A field of the status record: the number, or the text of a string field (escapes kept as written).
std::string field(const std::string &name)
{
    // The quotes and the colon are part of the key, so "fails" does not match inside
    // "consecutive_fails", nor "shard_fail" inside "shard_fail_total".
    const std::string text = status(), key = "\"" + name + "\":";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "?";
    at += key.size();
    // A number ends at the first character that is neither a digit nor a minus. If there is none,
    // the huge count that results is clamped by substr to the rest of the text.
    if (text[at] != '"')
        return text.substr(at, text.find_first_not_of("-0123456789", at) - at);
    size_t end = at + 1;
    // A backslash skips the character after it too, so an escaped quote in the output tail does
    // not end the field early.
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    return text.substr(at + 1, end - at - 1);
}

// The stand-in script run by /bin/sh as the program.
std::vector<std::string> sh(const std::string &script) { return {"/bin/sh", "-c", script}; }

// Waits until the running job has ended (the watcher saw the child exit), then collects it.
void finish_run(void)
{
    // The limit is on real time, so a child that hangs fails the check below instead of blocking
    // the test for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (field("state") == "running" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(field("state"), "done");
    // The job stays busy after the child has ended, until this call collects the result. Only then
    // can another request be accepted.
    autocompile_poll_main();
    EXPECT_EQ(autocompile_busy(), 0);
}

// Gives each test the fake clock and a job that is shut down afterwards. Tests that jump over the
// backoff use run() or run_words(); the backoff test itself sends its requests directly.
class Autocompile : public ::testing::Test {
protected:
    void SetUp() override { autocompile_set_clock(fake_clock); }
    void TearDown() override
    {
        // Shutdown comes first, so a child left behind by a failed assertion is ended while the
        // fake clock is still installed. It may also follow a shutdown made by the test itself.
        autocompile_shutdown();
        autocompile_set_clock(nullptr);
    }
    // Runs one job of the shell script `cmd`; the fake clock first passes any backoff.
    void run(const std::string &cmd, const char *cwd = nullptr) { run_words(sh(cmd), cwd); }
    void run_words(const std::vector<std::string> &words, const char *cwd = nullptr)
    {
        // More than the longest backoff of 300000 ms, so failures of earlier runs cannot hold this
        // one back.
        s_fake_ms += 1000000;
        autocompile_configure_argv(words, cwd);
        ASSERT_EQ(autocompile_request(), 1) << words.back();
        EXPECT_EQ(autocompile_busy(), 1);
        EXPECT_EQ(autocompile_request(), 0);  // one job at a time
        finish_run();
    }
};

// All rows run in one process and their counters add up, so the checks after the loop depend on
// the whole table.
TEST_F(Autocompile, RunsAreJudgedByResultLineExitStatusAndParseFailures)
{
    // One line of 5000 characters fails the run, even though a good result line follows it and the
    // exit status is 0.
    const std::string long_line(5000, 'x');
    // The expected numbers are strings because field() returns the text of the status record.
    struct Case {
        std::string cmd;
        bool ok;
        const char *seen, *shard_ok, *shard_fail, *last_exit;
    };
    // A run passes only with a result line, failed=0 and exit status 0. A line that starts with
    // the marker but goes on with something other than name=number gives no result at all, hence
    // seen 0 in the third and fourth rows. A child killed by a signal reports 128 plus its number:
    // 128 + 9 = 137. A working folder that cannot be entered gives 126, a program that cannot be
    // started 127.
    const Case k_cases[] = {
        {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1'", true, "1", "3", "0", "0"},
        {"echo 'PSX_SHARD_RESULT  ok=4\tfailed=0 skipped=2 extra_1=5 n=7 '", true, "1", "4", "0", "0"},
        {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 then text'", false, "0", "0", "0", "0"},
        {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 n=x'", false, "0", "0", "0", "0"},
        // No line starts with it: the output is searched for the last result text instead.
        {"echo 'noise PSX_SHARD_RESULT ok=1 failed=0 skipped=0'", true, "1", "1", "0", "0"},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0'", false, "1", "1", "2", "0"},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'; exit 3", false, "1", "1", "0", "3"},
        {"echo " + long_line + "; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'", false, "1", "1", "0", "0"},
        // An unfinished last line fails the run; the tail still yields its result.
        {"printf 'PSX_SHARD_RESULT ok=5 failed=0 skipped=0'", false, "1", "5", "0", "0"},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'; kill -9 $$", false, "1", "1", "0", "137"},
        {"", false, "0", "0", "0", "126"},  // replaced below: a working folder that does not exist
        {"-", false, "0", "0", "0", "127"},  // replaced below: a program that does not exist
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.cmd.substr(0, 80));
        // Read before the run, because the count carries over from row to row: rows three and four
        // raise it to 1 and 2, row five clears it, and the seven failures after that count up from
        // 1 again.
        const std::string before = field("consecutive_fails");
        if (c.cmd.empty())
            run("echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'", "/nonexistent/folder");
        else if (c.cmd == "-")
            run_words({"/nonexistent/program", "x"});
        else
            run(c.cmd);
        EXPECT_EQ(field("shard_result_seen"), c.seen);
        EXPECT_EQ(field("shard_ok"), c.shard_ok);
        EXPECT_EQ(field("shard_fail"), c.shard_fail);
        EXPECT_EQ(field("last_exit"), c.last_exit);
        EXPECT_EQ(field("consecutive_fails"), c.ok ? "0" : std::to_string(std::stoi(before) + 1));
    }
    // Not started: the reason is the run's output.
    EXPECT_EQ(field("output_tail"), "korvalith: cannot run /nonexistent/program: No such file or directory\\n");
    // Configuring a new command for each row does not reset these totals: all 12 rows count as
    // runs and as rescans, failed ones included.
    EXPECT_EQ(field("runs"), std::to_string(std::size(k_cases)));
    EXPECT_EQ(field("rescans"), std::to_string(std::size(k_cases)));
    // Only the sixth row reports failed shards, and it reports two.
    EXPECT_EQ(field("shard_fail_total"), "2");
}

TEST_F(Autocompile, OutputKeepsItsLast8192BytesAndTheStatusShowsTheLast900)
{
    // Writes 9000 + 3 bytes, more than is kept, and ends with a quote and a newline, which both
    // need escaping in the status record.
    run("head -c 9000 /dev/zero | tr '\\0' a; printf 'b\"\\n'");
    const std::string tail = field("output_tail");
    // The 900 bytes are counted before escaping: 897 times a, then b, the quote and the newline.
    // Escaped, the last two take two characters each, so the field is 902 characters long.
    EXPECT_EQ(tail, std::string(897, 'a') + "b\\\"\\n");
}

TEST_F(Autocompile, FailuresBackOffDoublingUpTo300sAndReportOnceAtThree)
{
    // The count, the warning and the degraded reason start fresh: each test runs in its own process.
    autocompile_configure_argv(sh("echo failing; exit 1"), nullptr);
    testing::internal::CaptureStdout();
    // The wait after failure n is 1000 ms doubled n - 1 times: 256000 after the ninth, then 300000
    // from the tenth on, where doubling would give 512000.
    uint64_t expected_wait = 1000;
    // Goes two failures past 31, where the consecutive count stops rising. run() is not used here,
    // since its clock jump would hide the backoff.
    for (int failure = 1; failure <= 33; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_EQ(autocompile_request(), 1);
        finish_run();
        EXPECT_EQ(field("consecutive_fails"), std::to_string(std::min(failure, 31)));
        EXPECT_EQ(field("retry_ms"), std::to_string(expected_wait));
        s_fake_ms += expected_wait - 1;
        EXPECT_EQ(autocompile_request(), 0);  // one millisecond early
        // The wait is now exactly over, so the request at the top of the next round must be
        // accepted.
        s_fake_ms += 1;
        expected_wait = std::min<uint64_t>(expected_wait * 2, 300000);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Position 0 means that nothing was printed before the warning, so the first two failures were
    // silent.
    EXPECT_EQ(out.find("korvalith: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 1).\n"), 0u);
    EXPECT_NE(out.find("  Last compiler output:\nfailing\n"), std::string::npos);
    // The first WARNING starts at position 11. Searching from 20 skips it and shows that the 30
    // failures after the third print no second one.
    EXPECT_EQ(out.find("WARNING", 20), std::string::npos);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile failed 3 consecutive runs (last exit 1);", 0), 0u);
    EXPECT_EQ(field("degraded"), "1");
    // Unlike the consecutive count, which stops at 31, the total goes on counting.
    EXPECT_EQ(field("fails"), "33");

    // A success clears the count and the wait.
    run("echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'");
    EXPECT_EQ(field("consecutive_fails"), "0");
    EXPECT_EQ(field("retry_ms"), "0");
}

// The value 9 set in this process must show up as 2 in the child and still be 9 here after the
// run, which proves that the job builds a separate environment for the child.
TEST_F(Autocompile, ChildGetsTheJobsEnvironmentWithoutItBeingSetHere)
{
    ::setenv("PSX_OVERLAY_FLAVOR", "9", 1);
    // The blanks in both paths show that they reach the child in one piece.
    autocompile_set_cache_paths("/c a/cache", "/c a/caps.json");
    // Also the child's own process group and its niceness of ours + 10 (fields 1, 5 and 19 of its stat).
    run("echo \"[$PSX_OVERLAY_CACHE_DIR|$PSX_OVERLAY_CAPTURES|$PSX_OVERLAY_LIVE_AUTOCOMPILE|$PSX_OVERLAY_FLAVOR|"
        "$PSX_OVERLAY_ARCH_ABI|$(pwd)|$(cut -d' ' -f1,5,19 /proc/$$/stat)]\"",
        "/tmp");
    const std::string tail = field("output_tail");
    const std::string head = "[/c a/cache|/c a/caps.json|1|2|linux-x64|/tmp|";
    ASSERT_EQ(tail.rfind(head, 0), 0u) << tail;
    // Three characters, because the final newline appears in the field as a backslash and an n.
    ASSERT_EQ(tail.substr(tail.size() - 3), "]\\n") << tail;
    long pid = 0, group = 0, nice = 0;
    ASSERT_EQ(std::sscanf(tail.c_str() + head.size(), "%ld %ld %ld]", &pid, &group, &nice), 3) << tail;
    // Equal ids mean that the child leads its own process group.
    EXPECT_EQ(pid, group);
    // Linux stops niceness at 19: a test run started at 12 gives a child at 19, not 22.
    EXPECT_EQ(nice, std::min(getpriority(PRIO_PROCESS, 0) + 10, 19));
    EXPECT_STREQ(std::getenv("PSX_OVERLAY_FLAVOR"), "9");
    EXPECT_EQ(std::getenv("PSX_OVERLAY_ARCH_ABI"), nullptr);
}

TEST_F(Autocompile, ShutdownKillsAChildThatIgnoresSigterm)
{
    // An ignored signal stays ignored in programs the shell starts, so sleep does not react to
    // SIGTERM either.
    autocompile_configure_argv(sh("trap '' TERM; echo started; sleep 60; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'"),
                               nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The script prints this after setting its trap. Shutting down earlier could let SIGTERM end
    // the shell before it ignores the signal, and the kill pass would not be tested.
    while (field("output_tail") != "started\\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    autocompile_shutdown();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the child is given time to end by itself before it is killed.
    EXPECT_GE(seconds, 2.5);
    EXPECT_EQ(field("state"), "idle");
    // 128 + 9: SIGKILL ended the child. SIGTERM would have given 143. Shutdown collects the result
    // itself, without autocompile_poll_main().
    EXPECT_EQ(field("last_exit"), "137");
}

TEST(AutocompileConfig, CommandLinesSplitAtBlanksWithQuotesAndNothingElseSpecial)
{
    struct Case {
        const char *cmd;
        std::vector<std::string> words;  // empty with `error`: refused
        const char *error;
    };
    // Quoted and plain parts that touch form one word, so --x='a b'"c" becomes --x=a bc, and '' on
    // its own is an empty word. A backslash is an ordinary character, as are the signs a shell
    // would act on.
    const Case k_cases[] = {
        {"", {}, nullptr},
        {" \t ", {}, nullptr},
        {"  a\tb   c ", {"a", "b", "c"}, nullptr},
        {"'a b' \"c\td\"", {"a b", "c\td"}, nullptr},
        {"--x='a b'\"c\" ''", {"--x=a bc", ""}, nullptr},
        {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}, nullptr},
        {"$x ; a|b `c` *.c \\n $(id) a&&b", {"$x", ";", "a|b", "`c`", "*.c", "\\n", "$(id)", "a&&b"}, nullptr},
        {"a 'b c", {}, "unclosed ' quote"},
        {"\"b c' d", {}, "unclosed \" quote"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.cmd);
        // Filled beforehand to show that the old content is dropped, also when the line is blank
        // or refused.
        std::vector<std::string> words = {"left over"};
        char error[64] = "";
        // A blank line is no error: it returns 1 with no words.
        EXPECT_EQ(autocompile_split_command(c.cmd, &words, error, sizeof error), c.error ? 0 : 1);
        EXPECT_EQ(words, c.words);
        EXPECT_STREQ(error, c.error ? c.error : "");
    }
}

TEST(AutocompileConfig, CommandsTheirProgramAndItsFolderAreChecked)
{
    const std::string too_long(9000, 'c');
    testing::internal::CaptureStderr();
    autocompile_configure(too_long.c_str(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvalith: overlay autocompile command is 9000 chars, over the 8191-char limit; autocompile DISABLED. "
              "Shorten the command (an @file for long --force-interior lists) instead of relying on truncation.\n");
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_request(), 0);
    // An over-long command switches the job off without recording a degraded reason, so the reason
    // checked at the end comes from a later command.
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    char pattern[] = "/tmp/autocompile_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The blank in the folder name shows that the program's path is not split again after the
    // folder is put in front.
    const std::filesystem::path toolchain = std::filesystem::path(pattern) / "tool chain";
    std::filesystem::create_directories(toolchain / "bin");
    std::ofstream(toolchain / "bin" / "build") << "#!/bin/sh\n";
    ::chmod((toolchain / "bin" / "build").c_str(), 0755);
    const std::string t = toolchain.string();

    // A row can print a problem and still be configured: a missing program is only reported, while
    // a command whose program may not be used is refused.
    struct Case {
        const char *cmd;
        bool toolchain;
        const char *printed;  // "@T" stands for the toolchain folder
        bool configured;
    };
    const Case k_cases[] = {
        {"/bin/sh -c true", false, "korvalith: overlay autocompile interpreter: /bin/sh\n", true},
        {"\"/bin\"/s'h' -c", false, "korvalith: overlay autocompile interpreter: /bin/sh\n", true},
        {"'/no such/python3' x", false,
         "korvalith: overlay autocompile interpreter '/no such/python3' is missing or not executable — every compile "
         "run will fail.\n",
         true},
        {"bin/build --x", true, "korvalith: overlay autocompile interpreter: @T/bin/build\n", true},
        {"./bin//build", true, "korvalith: overlay autocompile interpreter: @T/bin/build\n", true},
        {"bin/none", true,
         "korvalith: overlay autocompile interpreter '@T/bin/none' is missing or not executable — every compile run "
         "will fail.\n",
         true},
        {"echo plain", false,
         "korvalith: overlay autocompile command refused: its program \"echo\" is neither an absolute path nor in "
         "the toolchain folder\n",
         false},
        {"sh -c x", true,  // taken from the toolchain folder, never from PATH
         "korvalith: overlay autocompile interpreter '@T/sh' is missing or not executable — every compile run will "
         "fail.\n",
         true},
        {"'/bin/'\\''s'h -c", false, "", false},  // replaced below: the unclosed quote
    };
    // Replaces the first "@T" only, which is enough because no expected text holds more than one.
    auto with_folder = [&](std::string text) {
        if (const size_t at = text.find("@T"); at != std::string::npos)
            text.replace(at, 2, t);
        return text;
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.cmd);
        // Set before configuring, because the program's path is worked out and printed there. Null
        // removes the folder left by the row before.
        autocompile_set_toolchain_dir(c.toolchain ? t.c_str() : nullptr);
        testing::internal::CaptureStdout();
        autocompile_configure(c.cmd, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        if (*c.printed)
            EXPECT_EQ(out, with_folder(c.printed));
        else
            EXPECT_EQ(out, std::string("korvalith: overlay autocompile command refused: unclosed ' quote in \"") +
                               c.cmd + "\"\n");
        EXPECT_EQ(autocompile_configured(), c.configured ? 1 : 0);
    }
    // ".." never leaves the toolchain folder, even where the file exists.
    autocompile_set_toolchain_dir((toolchain / "bin").c_str());
    testing::internal::CaptureStdout();
    autocompile_configure("../bin/build", nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("refused: its program \"../bin/build\""), std::string::npos);
    EXPECT_EQ(autocompile_configured(), 0);
    autocompile_set_toolchain_dir(nullptr);
    std::filesystem::remove_all(pattern);

    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // The rows for bin/none and sh also report a missing program later, but do not replace this
    // text.
    EXPECT_STREQ(autocompile_degraded_reason(),  // the first reason is kept
                 "overlay autocompile interpreter \"/no such/python3\" is missing or not executable; every compile run "
                 "will fail and overlay execution will stay in the interpreter.");
}

TEST_F(Autocompile, EveryWordReachesTheProgramUnchangedAndNoShellRuns)
{
    char pattern[] = "/tmp/autocompile_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // This file would appear if the words were joined again without their quotes and handed to a
    // shell, which would then run the touch.
    const std::string marker = std::string(pattern) + "/ran";
    s_fake_ms += 1000000;
    autocompile_configure(("/usr/bin/printf '<%s>' '; touch " + marker + "' $x \"a|b\" `id` '' " + marker + "*")
                              .c_str(),
                          nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    finish_run();
    // printf repeats its format for each argument, so every word stands in its own pair of
    // brackets and the empty one shows as <>.
    EXPECT_EQ(field("output_tail"), "<; touch " + marker + "><$x><a|b><`id`><><" + marker + "*>");
    EXPECT_EQ(field("last_exit"), "0");
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::filesystem::remove_all(pattern);
}

TEST(OverlayBackend, ResolutionFollowsConfigurationEnvironmentAndToolchain)
{
    // want is the configured choice and env the environment's, where null means unset. In
    // expected, 1 is gcc and 3 is tcc.
    struct Case {
        const char *want, *env;
        int gcc_toolchain, expected;
        const char *text;
    };
    // A known name in the environment wins over the configured one; an empty or unknown one is
    // ignored. An unknown configured name counts as auto, which takes gcc only with a gcc
    // toolchain, whereas gcc asked for by name stays even without one. The text shows the
    // configured choice, not the environment's: tcc with auto and a toolchain reads want=tcc
    // effective=gcc.
    const Case k_cases[] = {
        {nullptr, nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"", nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"gcc", nullptr, 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"auto-no-gcc", nullptr, 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {"bogus", nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"tcc", "auto", 1, 1, "backend resolved: want=tcc effective=gcc (gcc_toolchain=1)"},
        {"tcc", "auto", 0, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=0)"},
        {"tcc", "unknown", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"gcc", "auto-no-gcc", 1, 3, "backend resolved: want=gcc effective=tcc (gcc_toolchain=1)"},
        {"gcc", "", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.text);
        if (c.env)
            ::setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            ::unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.want, c.gcc_toolchain), c.expected);
        // Both calls report what the resolve call just before them stored, so that call has to
        // come first.
        EXPECT_EQ(overlay_backend_active(), c.expected);
        EXPECT_STREQ(overlay_backend_resolution(), c.text);
    }
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number without a backend reads as auto.
    EXPECT_STREQ(overlay_backend_name(7), "auto");

    // Even with tcc asked for, the active provider is the one named gcc, and its entries are the
    // compile job's own functions, so a request through the table starts the same job as a direct
    // call.
    code_provider_init("tcc", 1);
    const code_provider_ops *provider = code_provider_active();
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(provider->name, "gcc");
    EXPECT_EQ(provider->request, &autocompile_request);
    EXPECT_EQ(provider->poll_main, &autocompile_poll_main);
}

}  // namespace
