// Launch timing: the 256-record ring, its snapshot order and overwrite count, detail texts, and per-thread
// nesting of scopes.
#include "host/launch_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>


using KorvalithV4::HostLaunchTimingScope;

TEST(LaunchTiming, RingKeepsTheNewest256AndCountsTheOverwritten)
{
    HostLaunchTimingRing &ring = KorvalithV4::host_launch_timing_ring();
    // The ring is shared by the whole process and may already hold records, so every expected
    // number is counted from here.
    const uint64_t before = ring.written;
    // The scope closes at the end of each pass and writes one record, 300 in all, which is more
    // than the ring holds.
    for (int i = 0; i < 300; ++i)
        HostLaunchTimingScope scope(HOST_LAUNCH_RESOLVE);
    const uint64_t total = before + 300;
    EXPECT_EQ(total, ring.written);
    // Record n (1-based) lives in slot (n - 1) mod 256.
    EXPECT_EQ(total, ring.records[(total - 1) % 256].seq);
    HostLaunchTimingRecord out[300];
    uint64_t written = 0, overwritten = 0;
    const uint32_t n = host_launch_timing_snapshot(out, 300, &written, &overwritten);
    EXPECT_EQ(256u, n);
    EXPECT_EQ(total, written);
    // With an empty ring at the start, total is 300: 44 records are lost and the oldest one left
    // is number 45, that is 300 - 255.
    EXPECT_EQ(total - 256, overwritten);
    EXPECT_EQ(total - 255, out[0].seq) << "oldest first";
    EXPECT_EQ(total, out[255].seq);
    // Both count pointers may be null when the caller does not need them.
    EXPECT_EQ(2u, host_launch_timing_snapshot(out, 2, nullptr, nullptr));
    EXPECT_EQ(total, out[1].seq) << "a short snapshot still ends with the newest";
}

TEST(LaunchTiming, DetailTextsAndNames)
{
    // One text just fits and the other is one too long: a detail keeps 63 characters, and cutting
    // either text sets truncated.
    const std::string d63(63, 'a'), d64(64, 'b');
    { HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT, d63.c_str(), nullptr); }
    // With room for one record, a snapshot returns the newest, here the scope that has just
    // closed.
    HostLaunchTimingRecord r[1];
    host_launch_timing_snapshot(r, 1, nullptr, nullptr);
    EXPECT_EQ(d63, r[0].detail1);
    EXPECT_EQ(0u, r[0].truncated);
    { HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT, nullptr, d64.c_str()); }
    host_launch_timing_snapshot(r, 1, nullptr, nullptr);
    EXPECT_EQ(std::string(63, 'b'), r[0].detail2);
    EXPECT_EQ(1u, r[0].truncated);

    EXPECT_STREQ("provider_commit", host_launch_timing_stage_name(0));
    EXPECT_STREQ("overlay_join", host_launch_timing_stage_name(HOST_LAUNCH_OVERLAY_JOIN));
    EXPECT_STREQ("provider_netplay_commit", host_launch_timing_stage_name(15));
    // Valid stages are 0 to 15; numbers on either side get a name too, not a null pointer.
    EXPECT_STREQ("unknown", host_launch_timing_stage_name(16));
    EXPECT_STREQ("unknown", host_launch_timing_stage_name(-1));
}

TEST(LaunchTiming, ScopesNestPerThread)
{
    uint64_t outer_id = 0;
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_OVERLAY_WORKER);
        // The id has to be taken while outer is open, since its record is written only when it
        // closes.
        outer_id = KorvalithV4::host_launch_timing_parent().scope_id;
        { HostLaunchTimingScope inner(HOST_LAUNCH_RESOLVE); }
        HostLaunchTimingRecord r[1];
        host_launch_timing_snapshot(r, 1, nullptr, nullptr);
        // inner closed first, so the newest record is its own and not that of outer.
        EXPECT_EQ(outer_id, r[0].parent_id);
        // 99 is no expected result, so the 0 checked below must come from the thread.
        uint64_t worker_parent = 99;
        std::thread([&] {
            { HostLaunchTimingScope worker(HOST_LAUNCH_OVERLAY_VERIFY); }
            HostLaunchTimingRecord w[1];
            host_launch_timing_snapshot(w, 1, nullptr, nullptr);
            // Safe to read after join(). The main thread waits there with outer still open, so the
            // worker finds its own record newest.
            worker_parent = w[0].parent_id;
        }).join();
        EXPECT_EQ(0u, worker_parent) << "another thread's scope is never the parent";
    }
    // With no scope open on this thread, there is no parent and its ring is null.
    EXPECT_EQ(nullptr, KorvalithV4::host_launch_timing_parent().ring);
    HostLaunchTimingRecord r[1];
    host_launch_timing_snapshot(r, 1, nullptr, nullptr);
    // outer has closed by now, so its record is the newest, and parent 0 marks it as a top-level
    // scope.
    EXPECT_EQ(outer_id, r[0].scope_id);
    EXPECT_EQ(0u, r[0].parent_id);
}
