// The autocapture scheduler on a fake frame and millisecond clock, against the real capture writer and a
// stand-in code provider: sampling thresholds, the hand-over of a committed capture, futility backoff, the
// retry delays of failed commits and refused requests, and the shutdown hand-over of an unwritten snapshot.
#include "core/exec_modes.h"
#include "core/memory.h"
#include "interp/code_provider.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_autocapture.h"
#include "interp/overlay_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint64_t s_frame, s_ms;
uint64_t fake_frame(void) { return s_frame; }
uint64_t fake_ms(void) { return s_ms; }

struct FakeProvider {
    int requests, answer, busy;
} s_provider;
int provider_request(void) { return ++s_provider.requests, s_provider.answer; }
int provider_busy(void) { return s_provider.busy; }
const code_provider_ops k_provider{"fake", nullptr, provider_request, provider_busy, nullptr};

void mark_executed(uint32_t phys)
{
    g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127] |= uint8_t(1u << ((phys >> 2) & 7));
    dirty_ram_note_executed_page(phys);
}

bool any_evidence(void)
{
    for (uint32_t page = 0; page < k_dirty_ram_pages; ++page)
        for (uint32_t i = 0; i < k_dirty_ram_page_slice_bytes; ++i)
            if (g_dirty_ram_exec_pc_bitmap[page][i])
                return true;
    return false;
}

struct Gates {
    uint32_t active, write_state, held, retries, pending, attempts;
};

Gates gates(void)
{
    Gates g{};
    overlay_autocapture_get_gates(&g.active, &g.write_state, &g.held, &g.retries, &g.pending, &g.attempts);
    return g;
}

uint32_t backoff(void)
{
    uint32_t value = 0;
    overlay_autocapture_get_futility(&value, nullptr);
    return value;
}

class Autocapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/overlay_autocapture_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        latest_ = root_ / "overlay_captures.json";
        ASSERT_EQ(overlay_capture_set_path(latest_.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
        const uint8_t byte = 0;
        overlay_capture_on_dma(0x1F0000, 1, &byte);
        s_frame = 1000;
        s_ms = 100000;
        s_provider = {0, 1, 0};
        overlay_autocapture_set_clocks(fake_frame, fake_ms);
        overlay_autocapture_set_provider(&k_provider);
        overlay_autocapture_set_enabled(1);
    }
    void TearDown() override
    {
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_autocapture_set_enabled(0);
        overlay_autocapture_set_provider(nullptr);
        overlay_autocapture_set_clocks(nullptr, nullptr);
        memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        fs::remove_all(root_);
    }
    // One vblank `frames` later; then waits for a write it started to finish, so the next tick collects it.
    void tick(uint64_t frames = 1, uint64_t ms = 16)
    {
        s_frame += frames;
        s_ms += ms;
        overlay_autocapture_tick();
        for (int i = 0; i < 2000 && gates().write_state == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(gates().write_state, 1u) << "the writer did not finish";
    }
    // Enough new work for a sample to take a snapshot, and evidence for it to hold.
    void work(uint64_t dispatches = 128)
    {
        g_dirty_window_dispatches += dispatches;
        mark_executed(0x30000);
    }
    // Ticks until a sample may be taken again, then takes it with enough work.
    void sample_with_work()
    {
        work();
        tick(120, 16);
    }
    fs::path root_, latest_;
};

TEST_F(Autocapture, SamplingNeedsEnoughWorkAndMovesOnWithout)
{
    struct Case {
        const char *name;
        uint64_t dispatches, insns;
        bool snapshot;
    };
    const Case k_cases[] = {
        {"too little", 127, 99999, false},
        {"dispatches", 128, 0, true},
        {"instructions", 0, 100000, true},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        overlay_autocapture_set_clocks(fake_frame, fake_ms);
        s_provider.requests = 0;
        fs::remove(latest_);
        g_dirty_window_dispatches += c.dispatches;
        g_dirty_ram_insns_run += c.insns;
        mark_executed(0x30000);
        tick(120, 16);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        uint64_t delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &delta);
        EXPECT_EQ(delta, c.dispatches);
        EXPECT_EQ(overlay_autocapture_last_insns_delta(), c.insns);
        EXPECT_EQ(fs::exists(latest_), c.snapshot);
        EXPECT_EQ(any_evidence(), !c.snapshot) << "a snapshot begins a new epoch";
        tick(1, 16);
        EXPECT_STREQ(overlay_autocapture_gate_name(), c.snapshot ? "write-join" : "interval");
        EXPECT_EQ(s_provider.requests, c.snapshot ? 1 : 0);
        EXPECT_EQ(overlay_autocapture_ms_since_sample(), 16u);
    }
    // 2000 ms end the interval as well as 120 frames.
    tick(100, 100);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    tick(1, 1884);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
}

TEST_F(Autocapture, WaitsForABusyProviderAndTheSwitch)
{
    s_provider.busy = 1;
    sample_with_work();
    EXPECT_FALSE(fs::exists(latest_));
    s_provider.busy = 0;
    overlay_autocapture_set_enabled(0);
    work();
    tick(120, 16);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    overlay_autocapture_set_enabled(1);
    tick(1, 16);
    EXPECT_TRUE(fs::exists(latest_));
}

// The same capture with no module registered since is not handed over again: the backoff doubles up to 64,
// and the next snapshot waits backoff x 300 frames or backoff x 5 s, whichever passes first.
TEST_F(Autocapture, FutileCapturesBackOffAndAnAcceptedRequestResets)
{
    sample_with_work();
    uint64_t next_ok = s_frame + 300;
    tick();
    ASSERT_EQ(s_provider.requests, 1);
    ASSERT_EQ(backoff(), 1u);
    const uint32_t k_backoffs[] = {2, 4, 8, 16, 32, 64, 64};
    for (uint32_t expected : k_backoffs) {
        SCOPED_TRACE(expected);
        work();
        tick(next_ok - 1 - s_frame, 0);  // a sample one frame early: still cooling down
        EXPECT_EQ(gates().held, 0u);
        work();
        tick(1, 2000);  // the next sample, at the cooldown's frame
        EXPECT_EQ(gates().held, 1u);
        tick();
        EXPECT_EQ(backoff(), expected);
        EXPECT_EQ(s_provider.requests, 1);
        next_ok = s_frame + uint64_t(expected) * 300;
    }
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 7u);
    // At 64 the 320000 ms pass long before the 19200 frames.
    work();
    tick(120, 320000 - 1);
    EXPECT_EQ(gates().held, 0u);
    // New code makes a new capture: handed over, the backoff back to 1.
    work();
    mark_executed(0x40000);
    tick(120, 1);
    EXPECT_EQ(gates().held, 1u);
    tick();
    EXPECT_EQ(s_provider.requests, 2);
    EXPECT_EQ(backoff(), 1u);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 2u);
}

// A history folder that cannot be written fails the commit: the snapshot is kept and rewritten after 6,
// 12 ... 60 frames, never on every tick; once the folder is writable the capture is handed over.
TEST_F(Autocapture, FailedCommitsRetryAfterGrowingDelays)
{
    std::ofstream(latest_.string() + ".d") << "in the way";
    sample_with_work();
    std::vector<uint64_t> failures;
    uint64_t first = s_frame;
    for (int i = 0; i < 600 && failures.size() < 12; ++i) {
        const uint32_t before = gates().retries;
        tick();
        if (gates().retries != before)
            failures.push_back(s_frame - first);
    }
    ASSERT_EQ(failures.size(), 12u);
    // A failure is collected one tick after its write started; the next write waits min(6n, 60) frames.
    std::vector<uint64_t> expected = {1};
    for (uint64_t n = 1; expected.size() < 12; ++n)
        expected.push_back(expected.back() + std::min<uint64_t>(6 * n, 60) + 1);
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(s_provider.requests, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
    fs::remove(latest_.string() + ".d");
    for (int i = 0; i < 62 && gates().held; ++i)
        tick();
    EXPECT_EQ(gates().held, 0u);
    EXPECT_EQ(s_provider.requests, 1);
}

TEST_F(Autocapture, RefusedRequestsRetryAfterGrowingDelays)
{
    s_provider.answer = 0;
    sample_with_work();
    tick();
    ASSERT_EQ(s_provider.requests, 1);
    const uint64_t k_waits[] = {6, 12, 18};
    for (uint64_t wait : k_waits) {
        SCOPED_TRACE(wait);
        const int before = s_provider.requests;
        tick(wait - 1, 0);
        EXPECT_EQ(s_provider.requests, before);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
        tick(1, 0);
        EXPECT_EQ(s_provider.requests, before + 1);
    }
    EXPECT_EQ(gates().attempts, 4u);
    s_provider.answer = 1;
    tick(24, 0);
    EXPECT_EQ(gates().pending, 0u);
    EXPECT_EQ(gates().attempts, 0u);
}

// At shutdown a snapshot whose commit failed is not lost: the capture's shutdown queues it to the preserve
// writer, which commits it once the folder is writable.
TEST_F(Autocapture, ShutdownHandsAnUncommittedSnapshotToThePreserveWriter)
{
    std::ofstream(latest_.string() + ".d") << "in the way";
    sample_with_work();
    tick();
    ASSERT_EQ(gates().held, 1u);
    fs::remove(latest_.string() + ".d");
    fs::remove(latest_);
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    EXPECT_EQ(gates().held, 0u);
    EXPECT_TRUE(fs::exists(latest_));
    EXPECT_EQ(std::distance(fs::directory_iterator(latest_.string() + ".d"), fs::directory_iterator{}), 1);
}

}  // namespace
