// Interpolation schedule and flip tracker: the present grid, its weights, refusals, continuity and
// cadence learning, with a fake tick counter.
#include <gtest/gtest.h>

#include <cmath>

#include "render_passes/frame_interpolation.h"

namespace {

// A million ticks per second makes a tick one microsecond, so the tick offsets below read as
// microseconds.
constexpr uint64_t k_tps = 1000000;
constexpr uint64_t k_t = 5000000;

struct Present {
    uint64_t time;
    float weight;
};

// Hands out the phase's presents the way a presenter does: each call no later than the time it returns.
std::vector<Present> drain(FrameInterpolationSchedule *s, uint64_t now) {
    std::vector<Present> out;
    Present p{};
    // The call fills time and weight and returns 0 once the phase has no present left, which ends
    // the loop.
    while (frame_interpolation_schedule_next(s, now, &p.time, &p.weight)) {
        out.push_back(p);
        // Moving the clock to the time just returned mimics a presenter that waits for each
        // present before it asks for the next.
        now = p.time;
    }
    return out;
}

// Presents lie on a grid of 1000000 / 144 = 6944.4 ticks, while a guest frame lasts 16683.35. Each
// weight is the present's share of the guest frame: 6944.4 / 16683.35 = 0.41625, and twice that
// for the second.
TEST(FrameInterpolationSchedule, GridWeightsAndPhaseEnd) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, k_t, k_tps, 59.94, 144, 0, 1), 1);
    std::vector<Present> first = drain(&s, k_t);
    // The third grid point, 20833, lies past the phase end at 16683 and is left to the next phase.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].time, k_t + 6944);
    EXPECT_FLOAT_EQ(first[0].weight, 0.41625f);
    EXPECT_EQ(first[1].time, k_t + 13889);
    EXPECT_FLOAT_EQ(first[1].weight, 0.8325f);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), k_t + 16683);

    // The following phase keeps the grid.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, k_t + 16683, k_tps, 59.94, 144), 1);
    std::vector<Present> second = drain(&s, k_t + 16683);
    ASSERT_FALSE(second.empty());
    // 20833 is three present periods from the first start. A grid restarted at this phase would
    // have given 16683 + 6944 = 23627 and an uneven gap on screen.
    EXPECT_EQ(second[0].time, k_t + 20833);
}

TEST(FrameInterpolationSchedule, WeightsAreClampedAndOrdered) {
    struct Case {
        double from, to, want_from, want_to;
    };
    // The start weight is clamped to 0 to 1 first, then the end weight to the range from the start
    // weight to 1. So 0.5 to 0.25 becomes 0.5 to 0.5, and blending never runs backwards.
    const Case k_cases[] = {{-1, 2, 0, 1}, {0.5, 0.25, 0.5, 0.5}, {0.25, 0.75, 0.25, 0.75}, {2, -1, 1, 1},
                            {0.3, -5, 0.3, 0.3}};
    for (const Case &c : k_cases) {
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, k_t, k_tps, 60, 120, c.from, c.to), 1);
        EXPECT_DOUBLE_EQ(s.blend_from, c.want_from) << c.from << " " << c.to;
        EXPECT_DOUBLE_EQ(s.blend_to, c.want_to) << c.from << " " << c.to;
    }
}

TEST(FrameInterpolationSchedule, RefusalsResetAndBeginNothing) {
    struct Case {
        uint64_t tps;
        double guest, present;
    };
    // Refused are a guest rate above the present rate, rates of 0.5 and 1001, a zero tick rate and
    // rates that are not finite. In the last row 500 / 600 is 0.83 of a tick, too short to tell
    // two presents apart.
    const Case k_cases[] = {{k_tps, 144, 60},      {k_tps, 0.5, 60},          {k_tps, 1001, 1001},
                            {0, 59.94, 144},       {k_tps, NAN, 144},         {k_tps, 60, INFINITY},
                            {k_tps, 60, 1001},     {500, 60, 600} /* present period below one tick */};
    for (const Case &c : k_cases) {
        FrameInterpolationSchedule s{};
        // A valid phase is begun first, so the zero end time below shows that the refusal cleared
        // it.
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, k_t, k_tps, 60, 120), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, k_t, c.tps, c.guest, c.present), 0)
            << c.tps << " " << c.guest << " " << c.present;
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
        // With no phase begun the call returns 0 even with null outputs.
        EXPECT_EQ(frame_interpolation_schedule_next(&s, k_t, nullptr, nullptr), 0);
    }
    FrameInterpolationSchedule reset{};
    EXPECT_EQ(frame_interpolation_schedule_end(&reset), 0u);
    EXPECT_EQ(frame_interpolation_schedule_end(nullptr), 0u);
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, k_t, k_tps, 60, 120), 0);
}

TEST(FrameInterpolationSchedule, LongStallResynchronisesAndCatchUpKeepsOnePresent) {
    const double g = k_tps / 60.0;
    FrameInterpolationSchedule s{};
    // At 60 Hz a guest period g is 16666.7 ticks, so this phase ends at k_t + g; the present
    // period is 4166.7.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, k_t, k_tps, 60, 240), 1);
    // Four guest periods after the phase end still continue, and the missed presents collapse into one.
    const uint64_t late = k_t + static_cast<uint64_t>(g + 4 * g);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, k_tps, 60, 240), 1);
    // The new phase starts where the previous one ended, not at the late call, so the timeline
    // stays continuous.
    EXPECT_DOUBLE_EQ(s.phase_start, k_t + g);
    EXPECT_LE(s.next_present, static_cast<double>(late));
    // Together the two checks pin the next present to the last grid point at or before now: the
    // older missed ones are skipped and just one is still to be shown.
    EXPECT_GT(s.next_present + s.present_period, static_cast<double>(late));
    // More than four: a fresh phase at now.
    const uint64_t stalled = late + static_cast<uint64_t>(6 * g);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, stalled, k_tps, 60, 240), 1);
    // The last phase ended at k_t + 2g and now is about k_t + 11g, nine periods behind, so the old
    // timeline is dropped and the first present comes one present period from now.
    EXPECT_DOUBLE_EQ(s.phase_start, static_cast<double>(stalled));
    EXPECT_DOUBLE_EQ(s.next_present, stalled + k_tps / 240.0);
}

TEST(FrameInterpolationSchedule, DueSkipsToTheLatestPresentWithinTheLimit) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, 1000, 10, 100), 1);  // grid 1010, 1020, ...
    uint64_t t = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1005, &t, 2000), 0);
    // At 1035 the points 1010, 1020 and 1030 have all passed; only the newest is worth showing, so
    // the call moves on to 1030.
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1035, &t, 2000), 1);
    EXPECT_EQ(t, 1030u);
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 1035, &t, 2000), 1);  // not taken until consumed
    frame_interpolation_schedule_consume(&s);
    // Consuming 1030 moves the grid to 1040, which is not due at 1035.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1035, &t, 2000), 0);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1100, &t, 1015), 0);  // past the limit

    // Near the top of the counter one period no longer moves the grid: the walk ends instead of spinning.
    FrameInterpolationSchedule top{};
    top.next_present = 1.8e19;
    top.present_period = 1;
    // Doubles near 1.8e19 are 2048 apart, so adding a period of 1 gives the same number back. The
    // walk has to notice that the grid no longer moves.
    EXPECT_EQ(frame_interpolation_schedule_due(&top, UINT64_MAX, &t, 1e30), 1);
}

// The presenter's loop on a fake clock: one phase per guest frame, presents as the grid hands them out.
double presents_per_second(double guest_hz, double present_hz) {
    // One schedule serves all the phases, so the grid carries over from each guest frame to the
    // next; a fresh one per frame would lose the fractions of a present.
    FrameInterpolationSchedule s{};
    const double guest_period = k_tps / guest_hz;
    const int frames = 600;
    int presents = 0;
    for (int f = 0; f < frames; ++f) {
        // Each time is rounded from the frame number, not summed from rounded periods, so the
        // rounding error stays within half a tick over the 600 frames.
        const uint64_t now = k_t + static_cast<uint64_t>(std::llround(f * guest_period));
        // A refused phase gives a rate of 0, which fails the comparison in the caller.
        if (!frame_interpolation_schedule_begin(&s, now, k_tps, guest_hz, present_hz)) return 0;
        presents += static_cast<int>(drain(&s, now).size());
    }
    return presents / (frames * guest_period / k_tps);
}

TEST(FrameInterpolationSchedule, PresentRateFollowsTheTarget) {
    // At 59.94 to 144 the phases hold two or three presents, 2.4 on average. 600 frames last about
    // 10 seconds, so 0.5 per second allows some five presents of error at the ends.
    EXPECT_NEAR(presents_per_second(59.94, 144), 144, 0.5);
    EXPECT_NEAR(presents_per_second(59.94, 240), 240, 0.5);
    EXPECT_NEAR(presents_per_second(59.94, 120), 120, 0.5);
    EXPECT_NEAR(presents_per_second(30, 60), 60, 0.5);
}

TEST(FrameFlipTracker, CadenceAndPhases) {
    struct Case {
        int every;  // a new frame on every n-th vblank
        uint32_t cadence;
    };
    // The cadence is the number of vblanks between the last two flips, capped at 4, which is why a
    // flip on every fifth vblank also reads 4.
    const Case k_cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}};
    for (const Case &c : k_cases) {
        FrameFlipTracker t;
        frame_flip_tracker_reset(&t);
        for (int v = 0; v < 40; ++v) frame_flip_tracker_vblank(&t, v % c.every == 0, nullptr, nullptr);
        EXPECT_EQ(t.cadence, c.cadence) << c.every;
    }

    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    const int flags[] = {1, 0, 1, 0, 1, 0};
    const uint32_t want_r[] = {0, 1, 0, 1, 0, 1};
    // The phase is the vblanks since the flip divided by the cadence, and next is the phase one
    // vblank later, limited to 1. At index 3 the cadence is 2: 1 / 2 = 0.5 and next is 1. At index
    // 1 the cadence is still 1, so both are 1.
    const double want_phase[] = {0, 1, 0, 0.5, 0, 0.5};  // cadence 1 until the second flip
    const double want_next[] = {1, 1, 0.5, 1, 0.5, 1};
    for (int i = 0; i < 6; ++i) {
        double phase = -1, next = -1;
        EXPECT_EQ(frame_flip_tracker_vblank(&t, flags[i], &phase, &next), want_r[i]) << i;
        EXPECT_DOUBLE_EQ(phase, want_phase[i]) << i;
        EXPECT_DOUBLE_EQ(next, want_next[i]) << i;
    }
    EXPECT_EQ(t.flips, 3u);
}

TEST(FrameFlipTracker, SaturatesAndAcceptsNull) {
    // The fields are the vblanks since the flip, the cadence and the flip count; both counters
    // start at their limits.
    FrameFlipTracker t{65535, 0, UINT32_MAX};
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, nullptr, nullptr), 65535u);
    EXPECT_EQ(t.since_flip, 65535u);
    EXPECT_EQ(t.cadence, 1u);  // a zero cadence is mended
    // The flip still clears the distance and caps the long gap to a cadence of 4, but the flip
    // count stays at its maximum instead of wrapping to 0.
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(t.flips, UINT32_MAX);
    EXPECT_EQ(t.cadence, 4u);

    double phase = -1, next = -1;
    // Without a tracker the outputs are still written, with phase 0 and next 1, so a caller can
    // use them unconditionally.
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &phase, &next), 0u);
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(next, 1);
}

TEST(FrameFlip, NewFrameRule) {
    struct Case {
        int forced, no_image, region, x, y, px, py, want;
    };
    // Any one reason makes a frame new: a forced frame, no image yet, a changed region, or a
    // display origin that differs from the previous one in x or y. The first row has none of them
    // and is a repeat.
    const Case k_cases[] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 0, 1},
                            {0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 240, 0, 0, 1}, {0, 0, 0, 320, 0, 0, 0, 1}};
    for (const Case &c : k_cases)
        EXPECT_EQ(frame_flip_is_new_frame(c.forced, c.no_image, c.region, c.x, c.y, c.px, c.py), c.want);
}

}  // namespace
