// The frame pacer's deadline arithmetic on a fake clock, the sleep rule, whether vsync owns the cadence,
// and the driver-trust switch.
#include "host/frame_pacer.h"

#include "host/host_globals.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// At this rate one millisecond is 1000 ticks, so the 10 ms period used below is 10000 ticks.
constexpr uint64_t k_freq = 1000000;  // one tick per microsecond
uint64_t s_now;
uint64_t s_slept_ms;
// Hands out the current tick and then adds one. On a frozen clock a loop that spins until its
// deadline would never end.
uint64_t fake_counter() { return s_now++; }  // a spin moves time on
uint64_t fake_frequency() { return k_freq; }
// Takes no real time: it advances the fake clock by the requested milliseconds and adds them to a
// total that the tests compare.
void fake_sleep(uint32_t ms)
{
    s_slept_ms += ms;
    s_now += uint64_t(ms) * 1000;
}
const FramePacerClock k_fake{fake_counter, fake_frequency, fake_sleep};

// Tests share the pacer's clock, the host globals and the fake counters, so each one starts from a
// reset state and takes the fake clock out again when it ends.
class FramePacer : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_pacer_set_clock(&k_fake);
        frame_pacer_reset();
        host_globals_reset();
        s_now = 1000000;
        s_slept_ms = 0;
    }
    void TearDown() override { frame_pacer_set_clock(nullptr); }
};

}  // namespace

TEST_F(FramePacer, DeadlineArithmetic)
{
    const double period_ms = 10.0;
    const uint64_t p = 10000;
    struct Case {
        const char *name;
        uint64_t deadline;  // relative to now; 0 = unset
        int64_t late;       // how late now is, in ticks (negative: early)
        uint64_t next;      // expected deadline relative to the start
        bool waits;
    };
    // The boundary is 12 periods. At 119000 ticks late the deadline still moves one period from
    // its old value and stays in the past; at 120000 the backlog is dropped and the next deadline
    // is one period from now.
    const Case k_cases[] = {
        {"unset starts a fresh deadline", 0, 0, p, false},
        {"11.9 periods late advances by one period", 1, int64_t(p * 119 / 10), 1 + p, false},
        {"12 periods late restarts from now", 1, int64_t(12 * p), 12 * p + 1 + p, false},
        {"early waits for the deadline", 1, -int64_t(p / 2), 1 + p, true},
    };
    for (const Case &c : k_cases) {
        const uint64_t base = s_now;
        uint64_t deadline = c.deadline ? base + c.deadline : 0;
        // A negative lateness wraps when cast to unsigned, and the addition wraps back: -5000 puts
        // the clock 5000 ticks before the deadline.
        if (c.deadline)
            s_now = deadline + uint64_t(c.late);
        s_slept_ms = 0;
        const uint64_t before = s_now;
        frame_pacer_wait(deadline, period_ms);
        if (c.deadline == 0)
            EXPECT_EQ(before + p, deadline) << c.name;
        else if (c.late >= int64_t(12 * p))
            EXPECT_EQ(before + p, deadline) << c.name;
        else
            EXPECT_EQ(base + c.next, deadline) << c.name;
        // The early case has 5 ms left. Sleeping 4 ms leaves about one, too little for another
        // sleep, so the rest is spun on the counter.
        if (c.waits) {
            EXPECT_GE(s_now, base + c.deadline) << c.name << ": returned before the deadline";
            EXPECT_EQ(4u, s_slept_ms) << c.name << ": sleeps to within 2 ms of the deadline, then spins";
        }
    }
}

TEST_F(FramePacer, SleepRule)
{
    struct Case {
        uint64_t now, deadline, frequency, period;
        uint32_t sleep;
    };
    // The result is the whole milliseconds left, less one: 16000 ticks give 15, 2000 give 1 and
    // 1999 give 0. A wait longer than the period is held to the period, so 40000 also gives 15,
    // and a zero frequency gives no sleep.
    const Case k_cases[] = {
        {0, 16000, k_freq, 16683, 15}, {0, 2000, k_freq, 16683, 1},  {0, 1999, k_freq, 16683, 0},
        {5, 5, k_freq, 16683, 0},      {0, 40000, k_freq, 16683, 15}, {0, 9000, 0, 16683, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.sleep, frame_pacing_sleep_ms(c.now, c.deadline, c.frequency, c.period))
            << c.now << " " << c.deadline;
}

TEST_F(FramePacer, VsyncOwnsTheCadenceOnlyNearTheGuestRate)
{
    setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
    host_driver_vsync_trust_reset();
    struct Case {
        double refresh;
        bool owns;
    };
    // A refresh rate of 0 never owns the cadence, and 61.2 Hz is already too far off.
    const Case k_cases[] = {{60.0, true}, {59.0, true}, {50.0, false}, {0.0, false}, {61.2, false}};
    for (const Case &c : k_cases) {
        g_host_refresh_hz = c.refresh;
        EXPECT_EQ(c.owns, present_vsync_owns_cadence()) << c.refresh;
    }
    g_host_refresh_hz = 60.0;
    g_video_vsync = 0;
    EXPECT_FALSE(present_vsync_owns_cadence()) << "vsync not requested";
    g_video_vsync = 1;
    g_present_vsync_disabled = 1;
    EXPECT_FALSE(present_vsync_owns_cadence()) << "slow presents took it away";
    EXPECT_EQ(0, present_effective_swap_interval());
    g_present_vsync_disabled = 0;
    EXPECT_EQ(1, present_effective_swap_interval());
    g_frame_interpolation = true;
    EXPECT_EQ(0, present_effective_swap_interval());
    g_frame_interpolation = false;

    // Vsync is on, the rate is 60 and interpolation is off again here, so the refusal below can
    // come only from the distrusted driver.
    setenv("PSX_TRUST_DRIVER_VSYNC", "0", 1);
    setenv("WSL_DISTRO_NAME", "Debian", 1);
    host_driver_vsync_trust_reset();
    EXPECT_TRUE(host_driver_vsync_unreliable());
    EXPECT_FALSE(present_vsync_owns_cadence()) << "never under WSL";
    // An explicit 1 wins even while the WSL variable is still set.
    setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
    host_driver_vsync_trust_reset();
    EXPECT_FALSE(host_driver_vsync_unreliable());
    unsetenv("WSL_DISTRO_NAME");
    unsetenv("PSX_TRUST_DRIVER_VSYNC");
    host_driver_vsync_trust_reset();
}

TEST_F(FramePacer, HostClock)
{
    const uint64_t a = psx_host_mono_ms();
    psx_host_sleep_ms(5);
    psx_host_sleep_micros(1000);
    // 5 ms and 1000 microseconds make 6 ms. This is a lower bound, as a sleep may overrun.
    EXPECT_GE(psx_host_mono_ms() - a, 6u);
    psx_host_sleep_ms(0);
}
