// The compile job with stand-in shell commands: result lines, exit codes, output limits, the backoff on a
// fake clock, the degraded report, the child's environment and the shutdown kill pass; and the backend choice.
#include "interp/autocompile.h"
#include "interp/code_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

namespace {

uint64_t s_fake_ms = 1000;
uint64_t fake_clock(void) { return s_fake_ms; }

std::string status(void)
{
    char text[8192];
    autocompile_status_json(text, sizeof text);
    return text;
}

// A field of the status record: the number, or the text of a string field.
std::string field(const std::string &name)
{
    const std::regex pattern("\"" + name + "\":(\"((\\\\.|[^\"\\\\])*)\"|-?[0-9]+)");
    std::smatch m;
    const std::string text = status();
    if (!std::regex_search(text, m, pattern))
        return "?";
    return m[2].matched ? m[2].str() : m[1].str();
}

// Waits until the running job has ended (the watcher saw the child exit), then collects it.
void finish_run(void)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (field("state") == "running" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(field("state"), "done");
    autocompile_poll_main();
    EXPECT_EQ(autocompile_busy(), 0);
}

class Autocompile : public ::testing::Test {
protected:
    void SetUp() override { autocompile_set_clock(fake_clock); }
    void TearDown() override
    {
        autocompile_shutdown();
        autocompile_set_clock(nullptr);
    }
    // Runs one job of `cmd`; the fake clock first passes any backoff.
    void run(const std::string &cmd, const char *cwd = nullptr)
    {
        s_fake_ms += 1000000;
        autocompile_configure(cmd.c_str(), cwd);
        ASSERT_EQ(autocompile_request(), 1) << cmd;
        EXPECT_EQ(autocompile_busy(), 1);
        EXPECT_EQ(autocompile_request(), 0);  // one job at a time
        finish_run();
    }
};

TEST_F(Autocompile, RunsAreJudgedByResultLineExitStatusAndParseFailures)
{
    const std::string long_line(5000, 'x');
    struct Case {
        std::string cmd;
        bool ok;
        const char *seen, *shard_ok, *shard_fail, *last_exit;
    };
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
        {"", false, "0", "0", "0", "0"},  // replaced below: a working folder that does not exist
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.cmd.substr(0, 80));
        const std::string before = field("consecutive_fails");
        if (c.cmd.empty())
            run("echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'", "/nonexistent/folder");
        else
            run(c.cmd);
        EXPECT_EQ(field("shard_result_seen"), c.seen);
        EXPECT_EQ(field("shard_ok"), c.shard_ok);
        EXPECT_EQ(field("shard_fail"), c.shard_fail);
        EXPECT_EQ(field("last_exit"), c.cmd.empty() ? "126" : c.last_exit);
        EXPECT_EQ(field("consecutive_fails"), c.ok ? "0" : std::to_string(std::stoi(before) + 1));
    }
    EXPECT_EQ(field("runs"), std::to_string(std::size(k_cases)));
    EXPECT_EQ(field("rescans"), std::to_string(std::size(k_cases)));
    EXPECT_EQ(field("shard_fail_total"), "2");
}

TEST_F(Autocompile, OutputKeepsItsLast8192BytesAndTheStatusShowsTheLast900)
{
    run("head -c 9000 /dev/zero | tr '\\0' a; printf 'b\"\\n'");
    const std::string tail = field("output_tail");
    EXPECT_EQ(tail, std::string(897, 'a') + "b\\\"\\n");
}

TEST_F(Autocompile, FailuresBackOffDoublingUpTo300sAndReportOnceAtThree)
{
    // The count, the warning and the degraded reason start fresh: each test runs in its own process.
    autocompile_configure("echo failing; exit 1", nullptr);
    testing::internal::CaptureStdout();
    uint64_t expected_wait = 1000;
    for (int failure = 1; failure <= 33; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_EQ(autocompile_request(), 1);
        finish_run();
        EXPECT_EQ(field("consecutive_fails"), std::to_string(std::min(failure, 31)));
        EXPECT_EQ(field("retry_ms"), std::to_string(expected_wait));
        s_fake_ms += expected_wait - 1;
        EXPECT_EQ(autocompile_request(), 0);  // one millisecond early
        s_fake_ms += 1;
        expected_wait = std::min<uint64_t>(expected_wait * 2, 300000);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("korvalith: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 1).\n"), 0u);
    EXPECT_NE(out.find("  Last compiler output:\nfailing\n"), std::string::npos);
    EXPECT_EQ(out.find("WARNING", 20), std::string::npos);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile failed 3 consecutive runs (last exit 1);", 0), 0u);
    EXPECT_EQ(field("degraded"), "1");
    EXPECT_EQ(field("fails"), "33");

    // A success clears the count and the wait.
    run("echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'");
    EXPECT_EQ(field("consecutive_fails"), "0");
    EXPECT_EQ(field("retry_ms"), "0");
}

TEST_F(Autocompile, ChildGetsTheJobsEnvironmentWithoutItBeingSetHere)
{
    ::setenv("PSX_OVERLAY_FLAVOR", "9", 1);
    autocompile_set_cache_paths("/c a/cache", "/c a/caps.json");
    run("echo \"[$PSX_OVERLAY_CACHE_DIR|$PSX_OVERLAY_CAPTURES|$PSX_OVERLAY_LIVE_AUTOCOMPILE|$PSX_OVERLAY_FLAVOR|"
        "$PSX_OVERLAY_ARCH_ABI|$(pwd)]\"",
        "/tmp");
    EXPECT_EQ(field("output_tail"), "[/c a/cache|/c a/caps.json|1|2|linux-x64|/tmp]\\n");
    EXPECT_STREQ(std::getenv("PSX_OVERLAY_FLAVOR"), "9");
    EXPECT_EQ(std::getenv("PSX_OVERLAY_ARCH_ABI"), nullptr);
}

TEST_F(Autocompile, ShutdownKillsAChildThatIgnoresSigterm)
{
    autocompile_configure("trap '' TERM; echo started; sleep 60; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'",
                          nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (field("output_tail") != "started\\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    autocompile_shutdown();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 2.5);
    EXPECT_EQ(field("state"), "idle");
    EXPECT_EQ(field("last_exit"), "137");
}

TEST(AutocompileConfig, CommandsAndTheirInterpreterAreChecked)
{
    const std::string too_long(9000, 'c');
    testing::internal::CaptureStderr();
    autocompile_configure(too_long.c_str(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvalith: overlay autocompile command is 9000 chars, over the 8191-char limit; autocompile DISABLED. "
              "Shorten the command (an @file for long --force-interior lists) instead of relying on truncation.\n");
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    struct Case {
        const char *cmd;
        const char *printed;
    };
    const Case k_cases[] = {
        {"echo plain", ""},
        {"/bin/sh -c true", "korvalith: overlay autocompile interpreter: /bin/sh\n"},
        {"'/bin/'\\''s'h -c", "korvalith: overlay autocompile interpreter '/bin/'sh' is missing or not "
                               "executable — every compile run will fail.\n"},
        {"\"/bin\"/s\\h -c", "korvalith: overlay autocompile interpreter: /bin/sh\n"},
        {"'/no such/python3' x", "korvalith: overlay autocompile interpreter '/no such/python3' is missing or not "
                                 "executable — every compile run will fail.\n"},
    };
    for (const Case &c : k_cases) {
        testing::internal::CaptureStdout();
        autocompile_configure(c.cmd, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(autocompile_configured(), 1);
    }
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_STREQ(autocompile_degraded_reason(),  // the first reason is kept
                 "overlay autocompile interpreter \"/bin/'sh\" is missing or not executable; every compile run "
                 "will fail and overlay execution will stay in the interpreter.");
}

TEST(OverlayBackend, ResolutionFollowsConfigurationEnvironmentAndToolchain)
{
    struct Case {
        const char *want, *env;
        int gcc_toolchain, expected;
        const char *text;
    };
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
        EXPECT_EQ(overlay_backend_active(), c.expected);
        EXPECT_STREQ(overlay_backend_resolution(), c.text);
    }
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(7), "auto");

    code_provider_init("tcc", 1);
    const code_provider_ops *provider = code_provider_active();
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(provider->name, "gcc");
    EXPECT_EQ(provider->request, &autocompile_request);
    EXPECT_EQ(provider->poll_main, &autocompile_poll_main);
}

}  // namespace
