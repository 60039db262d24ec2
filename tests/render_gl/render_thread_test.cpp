// Render ring and thread with fake callbacks: record sizes and refusals, the pad record at the wrap, frame
// markers and the frames-ahead limit, the context hand-over, the tick, stop with and without the context
// held, and a stress run checking order and payloads.
#include "render_gl/render_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t k_mib = 1u << 20;

// Where the fake GL context is current: 0 nowhere, 1 the test's thread, 2 the render thread.
std::atomic<int> s_owner{0};
std::atomic<int> s_ctx_faults{0};

// Stands in for the GL context switch. exchange stores the new owner and returns the old one in
// one step, so a take is right only if it finds 0 and a release only if it finds the caller. If
// the render thread takes the context while the test's thread still has it, exchange returns 1 and
// a fault is counted.
void fake_ctx(void *, int make_current)
{
    const int me = rt_on_render_thread() ? 2 : 1;
    if (make_current) {
        if (s_owner.exchange(me) != 0)
            s_ctx_faults.fetch_add(1);
    } else if (s_owner.exchange(0) != me) {
        s_ctx_faults.fetch_add(1);
    }
}

// Header and payload are copies, because the ring reuses their bytes once the record is consumed.
// The address is kept for comparing places in the ring and must not be read through later.
struct Seen {
    RenderRingRecord header;
    const void *address;
    std::vector<uint8_t> payload;
};
std::mutex s_seen_lock;
std::vector<Seen> s_seen;
std::atomic<int> s_exec_delay_us{0};

void recording_exec(void *, const RenderRingRecord *h, const void *payload)
{
    // The sleep comes before the lock, so a slow consumer does not block seen() on the test's
    // thread.
    if (int us = s_exec_delay_us.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    const auto *p = static_cast<const uint8_t *>(payload);
    std::lock_guard<std::mutex> lock(s_seen_lock);
    s_seen.push_back({*h, h, std::vector<uint8_t>(p, p + h->payload_size)});
}

// Returns a copy made under the lock, since the render thread may append while the test looks at
// the list. Call rt_drain or rt_stop first when the list must be complete.
std::vector<Seen> seen()
{
    std::lock_guard<std::mutex> lock(s_seen_lock);
    return s_seen;
}

// Waits for a condition the render thread brings about; fails after a generous limit instead of hanging.
template <typename Pred> bool eventually(Pred pred)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

RenderThreadConfig config(uint64_t ring_size = k_mib, int32_t max_ahead = 2, RenderTickFn tick = nullptr)
{
    return {ring_size, max_ahead, recording_exec, fake_ctx, nullptr, tick};
}

bool put(uint16_t opcode, uint32_t payload_size, uint8_t fill = 0xA5, uint16_t flags = 0)
{
    void *p = rt_cmd_begin(opcode, flags, payload_size);
    if (!p)
        return false;
    std::memset(p, fill, payload_size);
    rt_cmd_commit();
    return true;
}

class RenderThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_owner = 1;  // the test's thread starts with the context
        s_ctx_faults = 0;
        s_exec_delay_us = 0;
        std::lock_guard<std::mutex> lock(s_seen_lock);
        s_seen.clear();
    }
    void TearDown() override
    {
        // Stopping comes first: it also ends the thread when a failed ASSERT left the test early,
        // and only after it is the context back on this thread for the check below.
        rt_stop();
        EXPECT_EQ(s_owner.load(), 1) << "the context ends on the emulation thread";
        EXPECT_EQ(s_ctx_faults.load(), 0) << "the context was current on two threads, or released twice";
    }
};

TEST_F(RenderThread, StartRefusesBadConfigurationsAndLeavesTheContext)
{
    struct Case {
        const char *what;
        RenderThreadConfig config;
    };
    const Case k_cases[] = {
        {"no exec", {k_mib, 1, nullptr, fake_ctx, nullptr, nullptr}},
        {"no ctx", {k_mib, 1, recording_exec, nullptr, nullptr, nullptr}},
        {"ring below 1 MiB", config(k_mib / 2)},
        {"ring not a power of two", config(k_mib * 3)},
        {"ring of 0", config(0)},
    };
    for (const Case &c : k_cases) {
        EXPECT_EQ(rt_start(&c.config), 0) << c.what;
        EXPECT_EQ(rt_running(), 0) << c.what;
        EXPECT_EQ(s_owner.load(), 1) << c.what;
    }
    EXPECT_EQ(rt_start(nullptr), 0);

    const RenderThreadConfig good = config();
    ASSERT_EQ(rt_start(&good), 1);
    EXPECT_EQ(rt_start(&good), 0) << "already running";
    // The render thread takes the context in its own time after the start, so this polls instead
    // of checking once.
    EXPECT_TRUE(eventually([] { return s_owner.load() == 2; }));
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.running, 1);
    EXPECT_EQ(st.max_ahead, 2);
}

TEST_F(RenderThread, RecordSizesAndRefusals)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "opcode 0 is the ring's own";

    struct Case {
        uint32_t payload;
        uint32_t record;  // 0: refused
    };
    // A record is a 16 byte header plus the payload, rounded up to a multiple of 16: payload 17
    // gives 33, rounded to 48. The largest record is half the ring, so k_mib / 2 - 16 just fits
    // and one byte more is refused.
    const Case k_cases[] = {
        {0, 16}, {1, 32}, {16, 32}, {17, 48}, {k_mib / 2 - 16, k_mib / 2}, {k_mib / 2 - 15, 0}, {k_mib, 0},
    };
    uint64_t refused = 0;
    for (const Case &k : k_cases) {
        const bool accepted = put(7, k.payload);
        EXPECT_EQ(accepted, k.record != 0) << k.payload;
        refused += !accepted;
    }
    rt_drain();
    const std::vector<Seen> s = seen();
    size_t i = 0;
    // Walks the table again with i counting accepted cases alone: a refused record reaches no exec
    // and uses up no sequence number, so the five accepted ones carry 0 to 4.
    for (const Case &k : k_cases) {
        if (k.record == 0)
            continue;
        ASSERT_LT(i, s.size());
        EXPECT_EQ(s[i].header.size, k.record) << k.payload;
        EXPECT_EQ(s[i].header.payload_size, k.payload);
        EXPECT_EQ(s[i].header.seq, uint32_t(i));
        ++i;
    }
    EXPECT_EQ(i, s.size());
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, refused);
    EXPECT_EQ(st.records, s.size());
}

TEST_F(RenderThread, OneRecordReservedAtATime)
{
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "not running";
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    uint8_t *p = static_cast<uint8_t *>(rt_cmd_begin(3, 0x15, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rt_cmd_begin(4, 0, 4), nullptr);
    std::memcpy(p, "abcd", 4);
    rt_cmd_commit();
    rt_cmd_commit();  // nothing reserved: no effect
    rt_drain();
    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].header.opcode, 3);
    EXPECT_EQ(s[0].header.flags, 0x15);
    EXPECT_EQ(std::memcmp(s[0].payload.data(), "abcd", 4), 0);
}

TEST_F(RenderThread, RecordCrossingTheEndIsPrecededByAPad)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    // Seven records of 144 KiB leave 16 KiB before the end; the next one of 32 KiB goes to offset 0.
    const uint32_t big = 144 * 1024 - 16;
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(put(5, big, uint8_t(i)));
    rt_frame_end();
    // Offset 0 belongs to the first record until that is consumed, so this call may have to wait
    // for the render thread. The record gets number 8: the seven before it took 0 to 6 and the
    // frame marker 7.
    ASSERT_TRUE(put(6, 32 * 1024 - 16, 0x77));
    rt_drain();
    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[7].address, s[0].address) << "the record after the pad starts the buffer again";
    EXPECT_EQ(s[7].header.seq, 8u) << "the frame marker took one number, the pad none";
    EXPECT_EQ(s[7].payload[100], 0x77);
    for (const Seen &r : s)
        EXPECT_NE(r.header.opcode, 0) << "pads and markers never reach exec";
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_consumed, 1u) << "the pad is not a frame";
    EXPECT_EQ(st.bytes, 7u * 144 * 1024 + 32 * 1024);
}

TEST_F(RenderThread, FramesAheadLimit)
{
    for (int32_t max_ahead : {0, 1, 3}) {
        SCOPED_TRACE(max_ahead);
        const RenderThreadConfig c = config(k_mib, max_ahead);
        ASSERT_EQ(rt_start(&c), 1);
        // A max_ahead of 0 still lets one frame be outstanding, the same as 1.
        const uint64_t limit = max_ahead > 0 ? uint64_t(max_ahead) : 1;
        s_exec_delay_us = 300;  // a slow consumer
        for (int f = 0; f < 12; ++f) {
            ASSERT_TRUE(put(9, 8));
            rt_frame_end();
            RenderThreadStats st;
            rt_get_stats(&st);
            EXPECT_LE(st.frames_produced - st.frames_consumed, limit);
            // The bound here is one lower than for the raw counters: with max_ahead 3, produced
            // minus consumed may reach 3 while this reaches at most 2.
            EXPECT_LE(rt_frames_ahead(), int64_t(limit) - 1);
        }
        RenderThreadStats st;
        rt_get_stats(&st);
        EXPECT_GT(st.ahead_waits, 0u);
        EXPECT_GE(rt_backpressure_events(), st.ahead_waits);
        s_exec_delay_us = 0;
        rt_stop();
        // The counters stay readable after the stop, and each start begins them at zero: every
        // round expects 12, not 12, 24 and 36.
        rt_get_stats(&st);
        EXPECT_EQ(st.frames_consumed, 12u) << "stop executes what is left";
    }
}

TEST_F(RenderThread, FullRingMakesTheProducerWait)
{
    // No frame ends here and the frame limit is 1000, so a wait can come from ring space alone.
    // Each record takes 64 KiB + 16 bytes, so at most 15 fit in 1 MiB at a time and the producer
    // of 40 runs into the slow consumer.
    const RenderThreadConfig c = config(k_mib, 1000);
    ASSERT_EQ(rt_start(&c), 1);
    s_exec_delay_us = 50;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(put(2, 64 * 1024, uint8_t(i)));
    rt_drain();
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_GT(st.full_waits, 0u);
    EXPECT_LE(st.high_water, k_mib);
    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 40u);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i].payload[i * 997 % (64 * 1024)], uint8_t(i));
}

TEST_F(RenderThread, AcquireAndReleaseHandTheContextOver)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    ASSERT_TRUE(put(1, 8));
    rt_frame_end();
    rt_release();  // not held: nothing
    rt_acquire("depth24");
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(s_owner.load(), 1);
    EXPECT_EQ(seen().size(), 1u) << "acquire drains first";
    rt_acquire("again");  // does not nest
    const int64_t ahead = rt_frames_ahead();
    for (int i = 0; i < 3; ++i)
        rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), ahead) << "a held frame is produced and consumed at once";
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_produced, 4u);
    EXPECT_EQ(st.frames_consumed, 4u);
    EXPECT_EQ(st.acquires, 1u);

    rt_release();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_TRUE(eventually([] { return s_owner.load() == 2; }));
    ASSERT_TRUE(put(1, 8));
    rt_drain();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].header.seq, 2u) << "the held frame ends wrote no markers";
    rt_get_stats(&st);
    EXPECT_EQ(st.releases, 1u);

    RenderAcquireEvent ev[4];
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].reason, "depth24");
    EXPECT_EQ(ev[0].frames_produced, 1u);
}

TEST_F(RenderThread, AcquireEventsNewestFirst)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    static const char *const k_reasons[] = {"dyn_step", "ineligible", nullptr};
    // Each round ends one frame after its acquire, so event i carries frames_produced i. With 100
    // rounds the newest event is 99 and the oldest of the 64 kept is 99 - 63 = 36.
    for (int i = 0; i < 100; ++i) {
        rt_acquire(k_reasons[i % 3]);
        rt_frame_end();
        rt_release();
    }
    RenderAcquireEvent ev[80];
    EXPECT_EQ(rt_acquire_events(ev, 0), 0);
    ASSERT_EQ(rt_acquire_events(ev, 16), 16);
    for (int i = 0; i < 16; ++i) {
        const int n = 99 - i;
        EXPECT_EQ(ev[i].frames_produced, uint64_t(n)) << i;
        EXPECT_STREQ(ev[i].reason, k_reasons[n % 3] ? k_reasons[n % 3] : "?") << i;
    }
    EXPECT_EQ(rt_acquire_events(ev, 80), 64) << "the ring keeps 64";
    EXPECT_EQ(ev[63].frames_produced, 36u);
}

std::atomic<int> s_ticks{0};
std::atomic<uint64_t> s_tick_now{0};

uint64_t counting_tick(void *, uint64_t now)
{
    // Stored before the count goes up, so a test that sees three ticks also sees the time of the
    // third.
    s_tick_now = now;
    // Three ticks a millisecond apart, then none.
    return s_ticks.fetch_add(1) < 2 ? now + 1000000 : 0;
}

void tick_now_exec(void *, const RenderRingRecord *h, const void *)
{
    if (h->opcode == 37)
        rt_tick_at(rt_now_ns());
}

TEST_F(RenderThread, TickRunsOnlyWhenTheRenderThreadSchedulesIt)
{
    s_ticks = 0;
    RenderThreadConfig c = config(k_mib, 2, counting_tick);
    c.exec = tick_now_exec;
    ASSERT_EQ(rt_start(&c), 1);
    // Time 1 is long past, so if this call counted, a tick would be due at once; the drained
    // record below gives the render thread a chance to run it.
    rt_tick_at(1);  // off the render thread: no effect
    ASSERT_TRUE(put(36, 4));
    rt_drain();
    EXPECT_EQ(s_ticks.load(), 0);
    // A tick scheduled by a record, then rescheduled twice by the tick itself while the ring stays empty.
    const uint64_t t0 = rt_now_ns();
    ASSERT_TRUE(put(37, 4));
    rt_frame_end();
    EXPECT_TRUE(eventually([] { return s_ticks.load() == 3; }));
    // The first tick comes no earlier than t0 and each later one at least 1 ms after the one
    // before, which puts the third at t0 + 2 ms or later.
    EXPECT_GE(s_tick_now.load(), t0 + 2000000);
}

TEST_F(RenderThread, StopWhileNotHeldRunsTheRestThenTakesTheContext)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    s_exec_delay_us = 100;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(put(4, 16));
    rt_stop();
    EXPECT_EQ(seen().size(), 50u);
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(s_owner.load(), 1);
    rt_stop();  // stopped: no effect
}

TEST_F(RenderThread, StopWhileHeldKeepsTheContextOnTheCaller)
{
    const RenderThreadConfig c = config();
    ASSERT_EQ(rt_start(&c), 1);
    ASSERT_TRUE(put(4, 16));
    rt_acquire("present_oversize");
    // The acquire has already drained the ring and moved the context here, so the stop must not
    // take it a second time; fake_ctx would count that as a fault.
    rt_stop();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(s_owner.load(), 1);
    EXPECT_EQ(seen().size(), 1u);
    ASSERT_EQ(rt_start(&c), 1) << "starts again after a stop";
}

// Stress: records of random sizes with random frame ends and acquires; the consumer checks that every
// record arrives once, in order, with its sequence number and its payload intact.
struct StressCheck {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> faults{0};
    std::atomic<int> held{0};
};
StressCheck s_stress;

// Each word depends on both the record number and its place in the payload, so leftover bytes from
// an earlier lap or a shifted payload do not match. The products may wrap, which is well defined
// for unsigned numbers.
uint64_t pattern(uint64_t n, uint64_t i) { return (n * 0x9E3779B97F4A7C15ull) ^ (i * 0xBF58476D1CE4E5B9ull); }

void stress_exec(void *, const RenderRingRecord *h, const void *payload)
{
    uint64_t cells[2];
    std::memcpy(cells, payload, sizeof cells);
    const uint64_t n = cells[0], frames = cells[1];
    // The sequence number counts frame markers too, so record n has n + frames: record 5000 after
    // 4 frame ends has 5004, cut to 32 bits. The opcode runs from 1 to 38 and never meets the
    // reserved 0.
    bool ok = n == s_stress.next.load(std::memory_order_relaxed) && h->seq == uint32_t(n + frames) &&
              h->opcode == uint16_t(1 + n % 38) && s_stress.held.load(std::memory_order_relaxed) == 0;
    const auto *words = static_cast<const uint64_t *>(payload);
    for (uint32_t i = 2; i < h->payload_size / 8; ++i)
        ok = ok && words[i] == pattern(n, i);
    if (!ok)
        s_stress.faults.fetch_add(1);
    // Continues from the number seen instead of adding one to the expected one, so a single lost
    // record counts as one fault and not as one for each record after it.
    s_stress.next.store(n + 1, std::memory_order_relaxed);
}

TEST_F(RenderThread, StressOrderAndPayloadsWithRandomAcquires)
{
    s_stress.next = 0;
    s_stress.faults = 0;
    s_stress.held = 0;
    RenderThreadConfig c = config(k_mib, 2);
    c.exec = stress_exec;
    ASSERT_EQ(rt_start(&c), 1);
    std::mt19937_64 rng(48);
    constexpr uint64_t k_records = 10000000;
    uint64_t frames = 0;
    for (uint64_t n = 0; n < k_records; ++n) {
        // One random number makes all the choices: the low 8 bits pick a large record 1 time in
        // 256, the bits from 8 up set the size, and the high 32 bits decide on a frame end or an
        // acquire. At least 2 cells are needed, for n and frames.
        const uint64_t r = rng();
        // Mostly small records, now and then one of up to 16 KiB.
        const uint32_t cells = (r & 0xFF) == 0 ? 2 + uint32_t(r >> 8) % 2048 : 2 + uint32_t(r >> 8) % 14;
        auto *p = static_cast<uint64_t *>(rt_cmd_begin(uint16_t(1 + n % 38), 0, cells * 8));
        ASSERT_NE(p, nullptr);
        p[0] = n;
        p[1] = frames;
        for (uint32_t i = 2; i < cells; ++i)
            p[i] = pattern(n, i);
        rt_cmd_commit();
        if ((r >> 32) % 1000 == 0) {
            rt_frame_end();
            ++frames;
        }
        // Cannot coincide with a frame end: a remainder of 1 by 100000 is also 1 by 1000.
        if ((r >> 32) % 100000 == 1) {
            rt_acquire("stress");
            // Raised after rt_acquire returns and cleared before rt_release, so a record executed
            // while the context is held is a fault for stress_exec.
            s_stress.held = 1;
            if (s_owner.load() != 1)
                s_stress.faults.fetch_add(1);
            s_stress.held = 0;
            rt_release();
        }
    }
    rt_stop();
    EXPECT_EQ(s_stress.next.load(), k_records);
    EXPECT_EQ(s_stress.faults.load(), 0u);
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, k_records);
    EXPECT_EQ(st.frames_consumed, frames);
}

}  // namespace
