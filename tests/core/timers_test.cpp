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

// The counters may hold cycles back while no target or wrap can be reached: every run of advances must
// give the same counts, flags, remainders and interrupts as the same run with the counts looked at after
// each advance, whatever the clock sources, and with the line length changing in the middle.
TEST_F(TimersTest, AdvancesTakenTogetherMatchAdvancesLookedAtOneByOne) {
    struct Case {
        uint32_t mode[3];
        uint16_t target[3];
        std::vector<uint32_t> advances;
        uint32_t line_change_at;  // index of the advance before which the line length changes (or none)
    };
    const Case k_cases[] = {
        {{0x0058, 0x0000, 0x0000}, {100, 0, 0}, {30, 30, 39, 1, 0, 99, 100, 250}, 99},
        {{0x0010, 0x0150, 0x0270}, {7, 3, 0x40}, {1000, 1146, 2145, 1, 5000, 40000, 3}, 99},
        {{0x0130, 0x0158, 0x0200}, {0, 2, 9}, {4, 1, 9, 2145, 2146, 700, 65536 * 5, 12}, 3},
        {{0x00D8, 0x01D8, 0x03D8}, {10, 1, 2}, {9, 1, 10, 20, 2146 * 3, 17, 8, 8}, 4},
        {{0x0020, 0x0120, 0x0020}, {0, 0, 0}, {0xFFFF, 1, 0x10000, 3 * 2146 + 5, 70000, 2}, 2},
        {{0x0158, 0x0158, 0x0258}, {4, 1, 3}, {3, 15, 1, 1, 2, 18, 1, 3, 20, 2146 + 7, 2140, 6, 1}, 99},
        {{0x0000, 0x0000, 0x0258}, {0, 0, 3}, {5, 18, 1, 3, 20, 1}, 99},
        {{0x0000, 0x0100, 0x0000}, {0, 50, 0}, {100, 100, 3000, 100, 5000}, 2},  // lines change far from any target
    };
    const uint32_t line = g_psx_hblank_cycles;
    for (const Case &c : k_cases) {
        // Taken together, and looked at after every advance.
        constexpr int k_ways = 2;
        uint16_t count[k_ways][3], target[k_ways][3];
        uint32_t mode[k_ways][3], toggle[k_ways][3], frac[k_ways][3], stat[k_ways];
        uint64_t fired[k_ways][3];
        std::vector<uint64_t> raised[k_ways];  // after each advance: its I_STAT bits and the interrupts so far
        for (int way = 0; way < k_ways; ++way) {
            const bool looked = way == 1;
            timers_init();
            g_psx_hblank_cycles = line;
            i_stat = 0;
            for (int i = 0; i < 3; ++i) {
                program(i, c.mode[i], c.target[i]);
                fired[way][i] = g_timer_irq_fired[i];
            }
            for (size_t n = 0; n < c.advances.size(); ++n) {
                if (n == c.line_change_at) g_psx_hblank_cycles = line + 267;
                i_stat = 0;
                timers_advance(c.advances[n]);
                raised[way].push_back(i_stat);
                for (int i = 0; i < 3; ++i) raised[way].push_back(g_timer_irq_fired[i] - fired[way][i]);
                if (looked)
                    for (int i = 0; i < 3; ++i) counter(i);
            }
            timers_get_snapshot(count[way], mode[way], target[way], toggle[way], frac[way]);
            stat[way] = i_stat;
            for (int i = 0; i < 3; ++i) fired[way][i] = g_timer_irq_fired[i] - fired[way][i];
        }
        for (int way = 1; way < k_ways; ++way) {
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(testing::Message() << "way " << way << " timer " << i << " mode " << std::hex << c.mode[i]);
                EXPECT_EQ(count[0][i], count[way][i]);
                EXPECT_EQ(mode[0][i], mode[way][i]);
                EXPECT_EQ(toggle[0][i], toggle[way][i]);
                EXPECT_EQ(frac[0][i], frac[way][i]);
                EXPECT_EQ(fired[0][i], fired[way][i]);
            }
            EXPECT_EQ(stat[0], stat[way]) << "way " << way;
            EXPECT_EQ(raised[0], raised[way]) << "interrupts in the advance that reaches them, way " << way;
        }
    }
    g_psx_hblank_cycles = line;
}

// The distance the service steps by, against stepping the counters one cycle at a time: for every clock
// source, target, interrupt and reset setting, the first interrupt condition comes exactly when
// timers_cycles_to_irq says, and the counters stepped there in one advance then one (as the service ends a
// step on its event) stand as the single steps leave them. A counter whose I_MASK bit is clear is not
// asked for.
TEST_F(TimersTest, DistanceMatchesSteppingOneCycleAtATime) {
    struct Case {
        int timer;
        uint32_t mode, target, counter, line_cycles;  // line_cycles 0: the standard's
        uint32_t lead;                                // cycles run before the distance is asked
    };
    const Case k_cases[] = {
        {0, 0x0010, 40, 0, 0, 0},        // interrupt at the target, one-shot
        {0, 0x0058, 40, 0, 0, 17},       // reset at the target, repeated
        {0, 0x0020, 0, 0xFFF0, 0, 0},    // interrupt at the wrap
        {0, 0x0030, 0, 0xFFF8, 0, 3},    // target 0: the target and the wrap at once
        {0, 0x0050, 0xFFF0, 0xFFFF, 0, 0},  // past the target: a full turn
        {0, 0x0150, 9, 0, 0, 3},         // the dot clock (divided by 5), a remainder carried
        {0, 0x00D0, 5, 0, 0, 0},         // toggle mode: the condition, not the raised line, is the event
        {1, 0x0150, 3, 0, 0, 1000},      // hblank: one tick per line
        {1, 0x0158, 2, 0, 50, 7},        // a short line, reset and repeated
        {1, 0x0010, 30, 10, 0, 0},       // the system clock
        {2, 0x0250, 6, 0, 0, 5},         // divided by 8
        {2, 0x0350, 4, 2, 0, 0},         // mode 3 divides by 8 too
        {2, 0x0158, 25, 0, 0, 0},        // bit 8 alone: the system clock
        {2, 0x0008, 25, 0, 0, 0},        // no interrupt armed: no event
    };
    const uint32_t line = g_psx_hblank_cycles;
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.timer << " mode " << std::hex << c.mode);
        for (const uint32_t mask : {0x70u, 0x70u & ~irq_bit(c.timer)}) {
            timers_init();
            g_psx_hblank_cycles = c.line_cycles ? c.line_cycles : line;
            program(c.timer, c.mode, c.target);
            if (c.counter) timers_write(base(c.timer), c.counter);
            timers_advance(c.lead);
            const uint32_t d = timers_cycles_to_irq(mask);
            if (!(mask & irq_bit(c.timer))) {
                EXPECT_EQ(d, 0xFFFFFFFFu) << "masked";
                continue;
            }
            uint16_t count[2][3], target[2][3];
            uint32_t mode[2][3], toggle[2][3], frac[2][3];
            timers_get_snapshot(count[0], mode[0], target[0], toggle[0], frac[0]);
            // One cycle at a time, up to the first condition (or a bound past any setting's reach).
            const uint64_t before = g_timer_irq_fired[c.timer];
            uint32_t stepped = 0;
            while (g_timer_irq_fired[c.timer] == before && stepped < 1000000) {
                timers_advance(1);
                ++stepped;
            }
            if (d == 0xFFFFFFFFu) {
                EXPECT_EQ(g_timer_irq_fired[c.timer], before) << "no event, yet a condition came";
                continue;
            }
            EXPECT_EQ(stepped, d == 0 ? 1u : d);
            timers_get_snapshot(count[1], mode[1], target[1], toggle[1], frac[1]);
            // The same span in the service's two steps, from the state the distance was asked in.
            timers_set_snapshot(count[0], mode[0], target[0], toggle[0], frac[0]);
            if (stepped > 1) timers_advance(stepped - 1);
            timers_advance(1);
            uint16_t count2[3], target2[3];
            uint32_t mode2[3], toggle2[3], frac2[3];
            timers_get_snapshot(count2, mode2, target2, toggle2, frac2);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(count2[i], count[1][i]) << i;
                EXPECT_EQ(mode2[i], mode[1][i]) << i;
                EXPECT_EQ(toggle2[i], toggle[1][i]) << i;
                EXPECT_EQ(frac2[i], frac[1][i]) << i;
            }
        }
    }
    g_psx_hblank_cycles = line;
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
