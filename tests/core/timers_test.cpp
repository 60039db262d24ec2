// Root counters: targets and wraps, one-shot and repeat, pulse and toggle, divided clocks, distances.
#include <vector>

#include "core/interrupts.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class TimersTest : public CoreTest {
protected:
    uint32_t base(int i) { return 0x1F801100u + 0x10u * (uint32_t)i; }
    void program(int i, uint32_t mode, uint32_t target) {
        timers_write(base(i) + 8, target);
        timers_write(base(i) + 4, mode);
    }
    uint32_t counter(int i) { return timers_read(base(i)); }
    uint32_t irq_bit(int i) { return 1u << (4 + i); }
    // Counts IRQs of counter i over n single-cycle steps of `step` cycles.
    int irqs_over(int i, int steps, uint32_t step) {
        int raised = 0;
        for (int s = 0; s < steps; ++s) {
            i_stat = 0;
            timers_advance(step);
            if (i_stat & irq_bit(i)) ++raised;
        }
        return raised;
    }
};

TEST_F(TimersTest, ResetAtTargetRepeating) {
    uint64_t fired = g_timer_irq_fired[0];
    program(0, 0x0058, 100);
    timers_advance(100);
    EXPECT_EQ(counter(0), 0u);
    EXPECT_EQ(i_stat & 0x10, 0x10u);
    EXPECT_EQ(g_timer_irq_fired[0], fired + 1);
    timers_advance(100);
    EXPECT_EQ(g_timer_irq_fired[0], fired + 2);
    uint32_t mode = timers_read(base(0) + 4);
    EXPECT_EQ(mode & 0x800, 0x800u) << "reached target";
    EXPECT_EQ(timers_read(base(0) + 4) & 0x1800, 0u) << "cleared by the read";
}

TEST_F(TimersTest, OneShotFiresOnce) {
    uint64_t fired = g_timer_irq_fired[1];
    program(1, 0x0010, 50);
    EXPECT_EQ(irqs_over(1, 200, 1), 1) << "runs on past the target without resetting: one arrival per turn";
    EXPECT_EQ(timers_read(base(1) + 4) & 0x30, 0u);
    timers_advance(0x10000);
    EXPECT_EQ(g_timer_irq_fired[1], fired + 1);
}

TEST_F(TimersTest, ToggleModeInterruptsOnEverySecondArrival) {
    program(2, 0x00D8, 10);  // toggle, repeat, IRQ at target, reset at target
    std::vector<int> arrivals;
    for (int n = 1; n <= 6; ++n) {
        i_stat = 0;
        timers_advance(10);
        if (i_stat & 0x40) arrivals.push_back(n);
    }
    EXPECT_EQ(arrivals, (std::vector<int>{1, 3, 5}));
}

TEST_F(TimersTest, WrapEventAndTargetZero) {
    uint64_t fired = g_timer_irq_fired[0];
    program(0, 0x0020 | 0x40, 0);  // IRQ on wrap, repeat
    timers_write(base(0), 0xFFF0);
    timers_advance(0x10);
    EXPECT_EQ(counter(0), 0u);
    EXPECT_EQ(g_timer_irq_fired[0], fired + 1);
    uint32_t mode = timers_read(base(0) + 4);
    EXPECT_EQ(mode & 0x1800, 0x1800u) << "target 0: reaching 0x10000 is both events";
}

TEST_F(TimersTest, DividedClocks) {
    struct Case {
        int timer;
        uint32_t mode;
        std::vector<uint32_t> advances;
        uint32_t counter;
    };
    const Case k_cases[] = {
        {1, 0x100, {1000, 1146}, 1},     // hblank: one tick per 2,146 cycles, remainder kept
        {1, 0x100, {2145}, 0},
        {2, 0x200, {8, 8, 7}, 2},        // CPU clock / 8
        {2, 0x300, {64}, 8},
        {2, 0x100, {64}, 64},            // values 0 and 1 of bits 8..9: the CPU clock
        {0, 0x100, {4, 1, 9}, 2},        // dot clock: CPU / 5
    };
    for (const Case &c : k_cases) {
        timers_init();
        program(c.timer, c.mode, 0);
        for (uint32_t a : c.advances) timers_advance(a);
        EXPECT_EQ(counter(c.timer), c.counter) << c.timer << " mode " << std::hex << c.mode;
    }
}

TEST_F(TimersTest, CyclesToIrq) {
    program(0, 0x0010, 100);
    program(1, 0x0110 | 0x8, 3);  // hblank clock, target 3
    EXPECT_EQ(timers_cycles_to_irq(0x10), 100u);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 3u * 2146);
    EXPECT_EQ(timers_cycles_to_irq(0x30), 100u);
    EXPECT_EQ(timers_cycles_to_irq(0x0F), 0xFFFFFFFFu) << "no counter's I_MASK bit";
    timers_advance(40);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 3u * 2146 - 40) << "the prescaler remainder counts";
    program(2, 0x0030, 0x8000);  // target and wrap: the nearer one
    timers_write(base(2), 0x9000);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0x7000u);
}

TEST_F(TimersTest, ModeWriteRestartsAndSnapshotRoundTrips) {
    program(1, 0x0100, 0);
    timers_advance(3000);
    timers_write(base(1) + 4, 0x0100);
    EXPECT_EQ(counter(1), 0u);
    timers_advance(2145);
    EXPECT_EQ(counter(1), 0u) << "the remainder was cleared by the mode write";
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    timers_init();
    timers_set_snapshot(count, mode, target, toggle, frac);
    timers_advance(1);
    EXPECT_EQ(counter(1), 1u);
    EXPECT_EQ(timers_read(0x1F801130), 0u);
    EXPECT_EQ(timers_read(base(0) + 0xC), 0u);
}

TEST(VideoTiming, SwitchingTheStandard) {
    psx_video_timing_set_pal(0);
    uint32_t generation = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), generation + 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    psx_video_timing_set_pal(0);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
}

}  // namespace
