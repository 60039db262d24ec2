// The present thread's slot queue with fake callbacks: refusals, slot rotation with the done fences handed
// back, a slow present making every later submit wait, and a stop that presents what is queued first.
#include "render_gl/present_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs the present thread against fake callbacks that count, sleep or sum instead of touching a
// real context. The tests drive start, submit, drain and stop, and the callbacks leave their
// traces in these shared atomics. Fences are plain numbers, so a sum shows which done fences were
// disposed. SetUp resets the values and TearDown stops the thread, because both outlive a single
// test.
std::atomic<int> s_ctx_calls[2];
std::atomic<int> s_ctx_ok{1};
std::atomic<int> s_present_ms{0};
std::atomic<uint64_t> s_disposed{0};

int fake_ctx(void *, int make_current) {
    ++s_ctx_calls[make_current ? 1 : 0];
    return make_current ? s_ctx_ok.load() : 1;
}
// The done fence of a present: its submit fence plus 1000.
uint64_t fake_present(void *, int, uint64_t fence) {
    if (const int ms = s_present_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return fence + 1000;
}
void fake_dispose(void *, uint64_t fence) { s_disposed += fence; }

class PresentThread : public ::testing::Test {
protected:
    void SetUp() override {
        s_ctx_calls[0] = s_ctx_calls[1] = 0;
        s_ctx_ok = 1;
        s_present_ms = 0;
        s_disposed = 0;
    }
    void TearDown() override { pt_stop(); }
    static PresentThreadConfig config(int slots) { return {slots, fake_ctx, fake_present, fake_dispose, nullptr}; }
};

TEST_F(PresentThread, RefusesBadConfigsAndAFailedContext) {
    EXPECT_EQ(pt_current(), -1);
    // Both start at 7 so that the zeros below prove a refused submit still writes its outputs.
    uint64_t done = 7, waited = 7;
    EXPECT_EQ(pt_submit(1, &done, &waited), -1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(waited, 0u);
    const PresentThreadConfig k_bad[] = {
        {1, fake_ctx, fake_present, nullptr, nullptr},
        {5, fake_ctx, fake_present, nullptr, nullptr},
        {3, nullptr, fake_present, nullptr, nullptr},
        {3, fake_ctx, nullptr, nullptr, nullptr},
    };
    EXPECT_EQ(pt_start(nullptr), 0);
    for (const PresentThreadConfig &c : k_bad) EXPECT_EQ(pt_start(&c), 0) << c.slots;
    s_ctx_ok = 0;
    const PresentThreadConfig c = config(3);
    EXPECT_EQ(pt_start(&c), 0) << "the context did not become current";
    // A failed start must not count as running, or the retry with the same config below would be
    // refused.
    EXPECT_EQ(pt_running(), 0);
    s_ctx_ok = 1;
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_start(&c), 0) << "already running";
}

TEST_F(PresentThread, SlotsRotateAndHandBackDoneFences) {
    const PresentThreadConfig c = config(3);
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_current(), 0);
    uint64_t done = 0;
    EXPECT_EQ(pt_submit(10, &done, nullptr), 1);
    EXPECT_EQ(done, 0u) << "slot 1 was never presented";
    EXPECT_EQ(pt_submit(11, &done, nullptr), 2);
    pt_drain();
    // The third submit wraps from slot 2 back to slot 0, whose present turned fence 10 into 1010.
    EXPECT_EQ(pt_submit(12, &done, nullptr), 0);
    EXPECT_EQ(done, 1010u) << "slot 0's present of fence 10";
    pt_drain();
    EXPECT_EQ(pt_submit(13, nullptr, nullptr), 1);
    EXPECT_EQ(s_disposed.load(), 1011u) << "without out_done the done fence is disposed";
    pt_stop();
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 4u);
    EXPECT_EQ(st.presents, 4u) << "the queued slot is presented before the thread ends";
    EXPECT_EQ(s_ctx_calls[1].load(), 1);
    EXPECT_EQ(s_ctx_calls[0].load(), 1);
    // Fence 1011 was disposed at the fourth submit; fences 12 and 13 sat in slots 2 and 0 at the
    // stop, which adds 1012 and 1013.
    EXPECT_EQ(s_disposed.load(), 1011u + 1012u + 1013u) << "done fences left at the stop are disposed";
}

TEST_F(PresentThread, ASlowPresentMakesEveryLaterSubmitWait) {
    s_present_ms = 20;
    const PresentThreadConfig c = config(2);
    ASSERT_EQ(pt_start(&c), 1);
    uint64_t waited_total = 0;
    for (int i = 0; i < 5; ++i) {
        uint64_t waited = 0;
        pt_submit(uint64_t(i), nullptr, &waited);
        // The first submit moves on to a free second slot; after that the other of the two slots
        // is still inside its 20 ms present.
        if (i > 0) {
            EXPECT_GT(waited, 0u) << i;
        }
        waited_total += waited;
    }
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.waits, 4u);
    EXPECT_EQ(st.wait_ns, waited_total);
    // 20 ms is 20000000 ns, and sleep_for never sleeps less, so a lower bound is all that can be
    // asserted.
    EXPECT_GE(st.present_max_ns, 20000000u);
    EXPECT_EQ(st.slots, 2);
}

}  // namespace
