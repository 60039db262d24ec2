// Pass planning: candidate presents in the window, limits by count, budget and cost, the slot bound,
// the budget share and the cost record's warm-up and re-measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_passes/render_pass_plan.h"

namespace {

// Feeds the planner small inputs whose answers can be worked out by hand. A plan takes the
// presents strictly inside a window of clock ticks, thins them to what the count and the budget
// allow, and returns their places as fractions of the window scaled to 65536. The budget, slot and
// share functions are checked on their own. The cost record is fed in sequence, since its answers
// depend on the samples before. The helper here returns the filled part of a 64-entry buffer, so a
// test may ask for at most 64 phases.
std::vector<uint32_t> plan(const RenderPassPlanInput &in, int32_t *candidates = nullptr) {
    uint32_t phases[64] = {};
    const uint32_t n = render_pass_plan_phases(&in, phases, candidates);
    return {phases, phases + n};
}

TEST(RenderPassPlan, Phases) {
    const double w = 3000;
    struct Case {
        const char *name;
        RenderPassPlanInput in;
        std::vector<uint32_t> want;
        int32_t candidates;
    };
    // Inputs in order: a present's tick, the present period, window start, window length, pass
    // cost, budget, most phases. With w = 3000 the presents at 2000 and 3000 give 65536 / 3 and
    // its double, rounded. A negative budget sets no limit, 0 allows nothing, and a positive one
    // with cost 0 allows one pass. Cost 40 fits once in 79 and twice in 80. One pass out of two
    // takes index floor(0.5 * 2 / 1) = 1, the later. At 1e20 adding 1 leaves a double unchanged.
    const Case k_cases[] = {
        {"thirds, start skipped", {1000, w / 3, 1000, w, 0, -1, 16}, {21845, 43691}, 2},
        {"first present before the window", {1000 - 5 * w, w / 3, 1000, w, 0, -1, 16}, {21845, 43691}, 2},
        {"unmeasured cost, positive budget", {1000, w / 3, 1000, w, 0, 50, 16}, {43691}, 2},
        {"no budget left", {1000, w / 3, 1000, w, 0, 0, 16}, {}, 2},
        {"budget for one pass of its cost", {1000, w / 3, 1000, w, 40, 79, 16}, {43691}, 2},
        {"budget for both", {1000, w / 3, 1000, w, 40, 80, 16}, {21845, 43691}, 2},
        {"max phases", {1000, w / 3, 1000, w, 0, -1, 1}, {43691}, 2},
        {"present beyond the window", {1000 + w, w / 3, 1000, w, 0, -1, 16}, {}, 0},
        {"too close to the real frame", {1000 + w / 100, w, 1000, w, 0, -1, 16}, {}, 0},
        {"no present period", {1000, 0, 1000, w, 0, -1, 16}, {}, 0},
        {"no window", {1000, 100, 1000, 0, 0, -1, 16}, {}, 0},
        {"not finite", {NAN, 100, 1000, w, 0, -1, 16}, {}, 0},
        {"no phases asked", {1000, w / 3, 1000, w, 0, -1, 0}, {}, 0},
        {"period lost in a huge tick count", {1e20, 1, 1e20, 1e6, 0, -1, 16}, {}, 0},
    };
    for (const Case &c : k_cases) {
        // Starts at a count no plan can have, so a refused input must still write its 0.
        int32_t candidates = -1;
        EXPECT_EQ(plan(c.in, &candidates), c.want) << c.name;
        EXPECT_EQ(candidates, c.candidates) << c.name;
    }
}

TEST(RenderPassPlan, TwentyCandidatesSpreadToSixteen) {
    const double w = 2100;
    // The period is 100, so presents lie at 1100 to 3000; those on the window's two ends are left
    // out, which leaves 20.
    const RenderPassPlanInput in{1000, w / 21, 1000, w, 0, -1, 64};
    int32_t candidates = 0;
    const std::vector<uint32_t> phases = plan(in, &candidates);
    EXPECT_EQ(candidates, 20);
    ASSERT_EQ(phases.size(), 16u);
    std::vector<uint32_t> want;
    for (int k = 0; k < 16; ++k) {
        // Takes the middle of 16 equal shares of the 20 candidates: k = 1 gives floor(1.875) = 1
        // and k = 2 gives floor(3.125) = 3, so index 2 is passed over.
        const int index = static_cast<int>(std::floor((k + 0.5) * 20 / 16));
        want.push_back(static_cast<uint32_t>(std::floor((index + 1) / 21.0 * 65536 + 0.5)));
    }
    EXPECT_EQ(phases, want);
    for (size_t i = 1; i < phases.size(); ++i) EXPECT_LT(phases[i - 1], phases[i]);
}

TEST(RenderPassPlan, BudgetSlotsAndShare) {
    struct Budget {
        double available, pass, window, share, want;
    };
    // The pass time is added back before the share applies: (100 + 20) * 0.8 = 96. A negative
    // available time counts as 0 first, so -50 with 50 at one half gives 25, not 0. The window
    // caps the result and a share above 1 counts as 1.
    const Budget k_budgets[] = {{100, 20, 1000, 0.8, 96}, {2000, 0, 1000, 1, 1000}, {100, 0, 1000, 2, 100},
                                {-5, -5, 1000, 0.8, 0},  {100, 0, 0, 0.8, 0},     {100, 0, 1000, 0, 0},
                                {-50, 50, 1000, 0.5, 25}};
    for (const Budget &b : k_budgets)
        EXPECT_DOUBLE_EQ(render_pass_budget(b.available, b.pass, b.window, b.share), b.want)
            << b.available << " " << b.pass << " " << b.window << " " << b.share;

    struct Slots {
        uint32_t w, h, want;
    };
    const Slots k_slots[] = {{0, 0, 16}, {320, 240, 16}, {4096, 4096, 0}, {2048, 2048, 4}, {4096, 2048, 1}};
    for (const Slots &s : k_slots) EXPECT_EQ(render_pass_plan_slot_limit(s.w, s.h), s.want) << s.w << "x" << s.h;

    struct Share {
        const char *text;
        int want;
    };
    // Values outside 5 to 100 fall back to 80 instead of being clamped, and trailing text spoils
    // the whole number.
    const Share k_shares[] = {{nullptr, 80}, {"", 80}, {"4", 80}, {"101", 80}, {"5", 5},
                              {"100", 100},  {"50", 50}, {"50%", 80}, {"x", 80}};
    for (const Share &s : k_shares) EXPECT_EQ(render_pass_budget_share(s.text), s.want) << (s.text ? s.text : "null");
}

TEST(RenderPassCost, WarmUpMedianSkipsAndSmoothing) {
    RenderPassCost c{};
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&c, 1, 900);  // surface allocations: skipped
    EXPECT_EQ(c.skips, 8u);
    render_pass_cost_add(&c, 1, 100);  // a ninth in a row is taken
    EXPECT_EQ(c.skips, 0u);
    // Samples that are not finite or are negative must not count towards the three the median
    // needs, or the estimate would no longer be 0 below.
    render_pass_cost_add(&c, 0, NAN);
    render_pass_cost_add(&c, 0, -1);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0);
    render_pass_cost_add(&c, 0, 300);
    render_pass_cost_add(&c, 0, 200);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&c), 200);  // median of 100, 300, 200
    render_pass_cost_add(&c, 0, 600);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&c), 0.25 * 600 + 0.75 * 200);
}

TEST(RenderPassCost, RewarmIntervalGrowsWhileTheCostStaysStable) {
    RenderPassCost c{};
    auto warm = [&](double ticks) {
        for (int i = 0; i < 3; ++i) render_pass_cost_add(&c, 0, ticks);
    };
    auto plans_until_rewarm = [&]() {
        // The bound lies above the longest interval, 960, so a result of 0 means the
        // re-measurement never came due.
        for (int n = 1; n < 2000; ++n)
            if (render_pass_cost_note_plan(&c)) return n;
        return 0;
    };
    EXPECT_EQ(render_pass_cost_note_plan(&c), 0);  // not warm: nothing counted
    warm(100);
    EXPECT_EQ(plans_until_rewarm(), 30);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0);
    // Each stable re-measurement doubles the interval until it stops at 960. Coming due also
    // clears the estimate, so three new samples are needed before plans count again.
    const uint32_t want[] = {60, 120, 240, 480, 960, 960};
    for (uint32_t interval : want) {
        warm(100);
        EXPECT_EQ(c.rewarm_interval, interval);
        EXPECT_EQ(plans_until_rewarm(), static_cast<int>(interval));
    }
    warm(70);  // fell by a quarter or more
    EXPECT_EQ(c.rewarm_interval, 0u);
}

TEST(RenderPassCost, Ema) {
    EXPECT_DOUBLE_EQ(render_pass_ema(0, 8), 8);
    // A quarter of the new value and three quarters of the old: 2 + 6 = 7. An old value of 0 means
    // none yet and is replaced outright.
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 4), 7);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, -1), 8);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, INFINITY), 8);
}

}  // namespace
