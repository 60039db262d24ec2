// The test harness's child runs: environment changes, the working folder, the kill on time-out, and runs
// started at once from several threads, whose pipes no other child may hold open.
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

TEST(ProcessRun, EnvironmentChangesAndTheWorkingFolderReachTheChild)
{
    TempDir dir;
    setenv("PROCESS_RUN_KEEP", "kept", 1);
    setenv("PROCESS_RUN_GONE", "here", 1);
    setenv("PROCESS_RUN_SET", "old", 1);
    const ProcessResult r = run_process(
        {"/bin/sh", "-c", "echo \"$PROCESS_RUN_KEEP ${PROCESS_RUN_GONE-unset} $PROCESS_RUN_SET $PROCESS_RUN_NEW\"; pwd; "
                          "echo oops >&2; exit 3"},
        {{"PROCESS_RUN_GONE", "\x01unset"}, {"PROCESS_RUN_SET", "new"}, {"PROCESS_RUN_NEW", "added"}}, dir.path);
    EXPECT_EQ(3, r.status);
    EXPECT_EQ("kept unset new added\n" + dir.path + "\n", r.out);
    EXPECT_EQ("oops\n", r.err);
    EXPECT_STREQ("here", getenv("PROCESS_RUN_GONE")) << "the parent's environment changed";

    const ProcessResult missing = run_process({dir.file("no-such-program")}, {}, "");
    EXPECT_EQ(127, missing.status);
}

TEST(ProcessRun, ConcurrentRunsEndOnTheirOwnAndALateOneIsKilled)
{
    // Short runs are under way when a long one starts; each ends when its own child does (it would wait
    // for the long child if that one had inherited its pipe). The long child outlives its time and is
    // killed, and said to be.
    std::vector<std::future<ProcessResult>> quick;
    for (int i = 0; i < 4; ++i)
        quick.push_back(std::async(std::launch::async, [i] {
            return run_process({"/bin/sh", "-c", "sleep 0.5; echo run $0", std::to_string(i)}, {}, "");
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto slow = std::async(std::launch::async, [] { return run_process({"/bin/sleep", "30"}, {}, "", 3); });
    for (int i = 0; i < 4; ++i) {
        const ProcessResult r = quick[size_t(i)].get();
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("run " + std::to_string(i) + "\n", r.out);
    }
    EXPECT_EQ(std::future_status::timeout, slow.wait_for(std::chrono::seconds(0)))
        << "the short runs waited for the long one";
    const ProcessResult r = slow.get();
    EXPECT_EQ(128 + 9, r.status);
    EXPECT_NE(std::string::npos, r.err.find("killed: still running after 3 s")) << r.err;
}
