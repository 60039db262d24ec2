// Back-off and cost models of frame generation: breaker back-off, ceiling recovery, cost probes and cold
// samples, and the pacing grid.
#include <gtest/gtest.h>

#include "render_passes/frame_gen_models.h"

namespace {

// A trip closes the breaker until now plus the back-off. The back-off starts at 0.5, doubles when
// the next trip comes within 2 of the previous trouble, and starts again at 0.5 after a longer
// quiet time.
TEST(FgBreaker, BackOffDoublesWithinTheWindowAndRestartsAfter) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    EXPECT_TRUE(fg_breaker_open(&b, 0));
    struct Step {
        double trip_at, reopen;
    };
    // Traced: 10.0 + 0.5 = 10.5. The trip at 10.6 follows at once, so 0.5 doubles to 1 and gives
    // 11.6. At 11.0 the breaker is still closed, so the reopen time stays. 14.0 is 2.4 after 11.6,
    // outside the window, so the back-off is 0.5 again.
    const Step k_steps[] = {{10.0, 10.5}, {10.6, 11.6}, {11.0, 11.6} /* closed: only counted */, {14.0, 14.5}};
    for (const Step &s : k_steps) {
        fg_breaker_trip(&b, "guest late", s.trip_at);
        EXPECT_DOUBLE_EQ(b.reopen, s.reopen) << s.trip_at;
        EXPECT_FALSE(fg_breaker_open(&b, s.reopen - 0.01));
        // The reopen time itself counts as open; only times before it are refused.
        EXPECT_TRUE(fg_breaker_open(&b, s.reopen));
    }
    EXPECT_EQ(b.trips, 4);
    EXPECT_STREQ(b.last_reason, "guest late");

    // Back-to-back trips stop doubling at the maximum.
    fg_breaker_init(&b, 0.5, 8, 2);
    double now = 0;
    for (int i = 0; i < 8; ++i) {
        fg_breaker_trip(&b, "backed up", now);
        // Tripping at the very moment of reopening keeps every trip inside the window: 0.5, 1, 2,
        // 4, 8, then 8 for the remaining trips.
        now = b.reopen;
    }
    EXPECT_DOUBLE_EQ(b.backoff, 8);
}

// A trip while n frames were generated lowers the ceiling to n - 1, but not below 1; then one
// frame comes back every 2 seconds, up to 7.
TEST(FgCeiling, DropsBelowTheFailingCountAndClimbsBackOnePerStep) {
    struct Case {
        int32_t n, after_trip, at_2s, at_10s;
    };
    // For n = 3 the ceiling is 2 at 100, 3 at 102 and 2 + 5 = 7 at 110. For n = 1 it stays 1 and
    // reaches 6. Counts outside 1 to 7, here 0 and 9, leave the ceiling alone.
    const Case k_cases[] = {{3, 2, 3, 7}, {1, 1, 2, 6}, {2, 1, 2, 6}, {0, 7, 7, 7}, {9, 7, 7, 7}};
    for (const Case &c : k_cases) {
        FgCeiling ceiling;
        fg_ceiling_init(&ceiling, 7, 2);
        fg_ceiling_trip(&ceiling, c.n, 100);
        EXPECT_EQ(fg_ceiling_get(&ceiling, 100), c.after_trip) << c.n;
        EXPECT_EQ(fg_ceiling_get(&ceiling, 102), c.at_2s) << c.n;
        EXPECT_EQ(fg_ceiling_get(&ceiling, 110), c.at_10s) << c.n;
    }
}

TEST(FgCostModel, ProbesAfterAnIntervalOverBudget) {
    const double budget = 0.003, sample = 0.005;
    FgCostModel c;
    fg_cost_init(&c, 2, 16);
    EXPECT_EQ(fg_cost_estimate(&c, 0, budget), 0);  // nothing measured
    fg_cost_add(&c, sample, budget);
    double now = 1;
    // Adding a sample takes no time argument, so the over-budget clock starts with the first
    // estimate asked for, at 1. The last time checked here is 2.75.
    for (; now < 2.99; now += 0.25) EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, now, budget), sample) << now;
    EXPECT_EQ(fg_cost_estimate(&c, 3.0, budget), 0);  // two seconds over: a probe
    EXPECT_EQ(c.probes, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 3.1, budget), sample);  // inside the probe
    fg_cost_add(&c, sample, budget);
    // The probe measured 0.005 again, still over the 0.003 budget, so the wait before the next
    // probe doubles from 2 to 4.
    EXPECT_DOUBLE_EQ(c.probe_interval, 4);
    EXPECT_DOUBLE_EQ(c.estimate, sample);

    // Samples outside probes never change the interval.
    fg_cost_add(&c, 0.001, budget);
    EXPECT_DOUBLE_EQ(c.probe_interval, 4);
    // A probe within budget returns the interval to its base.
    c.estimate = sample;
    // The 0.001 sample has pulled the estimate down, so the over-budget state is rebuilt by hand;
    // -1 means that no over-budget time is running.
    c.over_since = -1;
    // This call starts the clock at 10, and with an interval of 4 the probe is due at 14.
    EXPECT_GT(fg_cost_estimate(&c, 10, budget), 0);
    EXPECT_EQ(fg_cost_estimate(&c, 14, budget), 0);
    fg_cost_add(&c, 0.002, budget);
    EXPECT_DOUBLE_EQ(c.probe_interval, 2);
    // A probe's sample replaces the estimate outright. Blended in, it would have given 0.8 * 0.005
    // + 0.2 * 0.002 = 0.0044.
    EXPECT_DOUBLE_EQ(c.estimate, 0.002);
    EXPECT_EQ(c.over_since, -1);
}

TEST(FgCostModel, ColdSamplesAndBadSamplesDoNotMoveTheEstimate) {
    FgCostModel c;
    fg_cost_init(&c, 2, 16);
    fg_cost_add(&c, 0.004, 0);
    fg_cost_cold(&c, 2);
    fg_cost_cold(&c, 1);  // keeps the larger request
    // Both slow samples use up the two cold skips. Had the later request for 1 replaced the 2, the
    // second 0.050 would have moved the estimate.
    fg_cost_add(&c, 0.050, 0);
    fg_cost_add(&c, 0.050, 0);
    // Zero and negative costs are dropped without counting as samples or as cold ones.
    fg_cost_add(&c, 0, 0);
    fg_cost_add(&c, -1, 0);
    EXPECT_EQ(c.cold_skipped, 2);
    EXPECT_EQ(c.samples, 1);
    EXPECT_DOUBLE_EQ(c.estimate, 0.004);
    fg_cost_add(&c, 0.009, 0);
    // The first sample is taken as it is, later ones with a weight of one fifth: 0.0032 + 0.0018 =
    // 0.005.
    EXPECT_DOUBLE_EQ(c.estimate, 0.8 * 0.004 + 0.2 * 0.009);
}

TEST(FgPace, LateBoundariesResetTheGrid) {
    const double period = 1 / 59.94, tolerance = 2 / 59.94;
    FgPace p{};
    // A zeroed pace has no grid yet, so the first boundary only sets one and is not reported late.
    EXPECT_FALSE(fg_pace_note(&p, 1.0, period, tolerance));
    const double expected = 1.0 + period;
    // 40 ms is beyond the tolerance of two periods, about 33.4 ms, so the call reports a reset and
    // the grid restarts from the actual time.
    EXPECT_TRUE(fg_pace_note(&p, expected + 0.040, period, tolerance));
    EXPECT_DOUBLE_EQ(p.next, expected + 0.040 + period);

    FgPace q{};
    fg_pace_note(&q, 1.0, period, tolerance);
    // 20 ms late is within the tolerance. The grid advances from the expected time, so small
    // delays do not add up.
    EXPECT_FALSE(fg_pace_note(&q, expected + 0.020, period, tolerance));
    EXPECT_DOUBLE_EQ(q.next, expected + period);  // advanced from the expected time
    EXPECT_FALSE(fg_pace_note(&q, 0.5, period, tolerance));  // far early: grid from now
    EXPECT_DOUBLE_EQ(q.next, 0.5 + period);
    EXPECT_FALSE(fg_pace_note(&q, 9, 0, tolerance));  // no period: nothing
    EXPECT_DOUBLE_EQ(q.next, 0.5 + period);
}

// The plan is the smallest of three limits: the ceiling, the display slots in the interval less
// one for the real frame, and the frames that fit in 85% of the interval after the real frame's
// cost.
TEST(FgPlan, InBetweenFramesFitTheIntervalAndTheDisplay) {
    const double g = 1 / 59.94;
    struct Case {
        const char *name;
        int32_t max_n;
        double interval, refresh, real_cost, frame_cost;
        int32_t want;
    };
    // 144 / 59.94 is 2.4, so two slots and one extra frame. For the budget case, 0.85 * 16.68 ms =
    // 14.18 ms, less 4 ms leaves 10.18 ms, which holds two frames of 5 ms. Without a measured cost
    // one frame is tried if at least half the share, 7.09 ms, is free: 10.18 ms passes, 5.18 ms
    // does not.
    const Case k_cases[] = {
        {"60 on 144: two slots", 7, g, 144, 0.004, 0.003, 1},
        {"60 on 240: four slots", 7, g, 240, 0.004, 0.003, 3},
        {"30 on 120: four slots", 7, 2 * g, 120, 0.004, 0.003, 3},
        {"the ceiling", 2, g, 240, 0.004, 0.003, 2},
        {"budget for two", 7, g, 240, 0.004, 0.005, 2},
        {"frames too costly", 7, g, 240, 0.004, 0.02, 0},
        {"60 on 60: one slot", 7, g, 60, 0, 0.001, 0},
        {"real frame eats the interval", 7, g, 144, 0.02, 0.001, 0},
        {"unmeasured, half the share free", 7, g, 144, 0.004, 0, 1},
        {"unmeasured, less than half free", 7, g, 144, 0.009, 0, 0},
        {"no ceiling", 0, g, 144, 0, 0.001, 0},
        {"no interval", 7, 0, 144, 0, 0.001, 0},
        {"no refresh", 7, g, 0, 0, 0.001, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(fg_plan(c.max_n, c.interval, c.refresh, c.real_cost, c.frame_cost, 0.85), c.want) << c.name;
}

}  // namespace
