// The OpenGL renderer's pure rules: the internal-scale and window choice, the budget and limit switches,
// the display fitting, the overlay placement and the dynamic-resolution controller.
#include <gtest/gtest.h>

#include "render_gl/dynamic_resolution.h"
#include "render_gl/gl_internal.h"

namespace {

using namespace glr;

constexpr uint64_t k_mib = uint64_t(1) << 20;

TEST(GlScaleChoice, FullSurfaceOrWindowByLimitAndBudget) {
    struct Case {
        int      requested, max_dim;
        uint64_t budget_mib;
        int      window_switch;  // -1 automatic, 0 forbidden, 1 forced
        int      hr, out, window, reason;
    };
    const Case k_cases[] = {
        {1, 16384, 2048, -1, 1, 1, 0, 0},    // 1x never takes the window
        {4, 16384, 512, -1, 4, 4, 0, 0},     // 64 MiB fits
        {16, 16384, 512, -1, 1, 16, 1, 0},   // full surface stops at 11x (484 MiB); the window fits 16x
        {16, 16384, 512, 0, 11, 11, 0, 2},   // window forbidden: clamped by the budget
        {40, 32768, 0, 0, 32, 32, 0, 4},     // ceiling only
        {40, 32768, 2048, -1, 1, 32, 1, 1},  // full surface stops at 22x, the window takes 32x
        {16, 8192, 2048, -1, 1, 16, 1, 0},   // texture limit: 8x full, 16x window
        {16, 8192, 2048, 0, 8, 8, 0, 1},
        {2, 16384, 2048, 1, 1, 2, 1, 0},     // forced window even though the surface fits
    };
    for (const Case &c : k_cases) {
        const GlScaleChoice s = gl_choose_scale(c.requested, c.max_dim, c.budget_mib * k_mib, c.window_switch);
        EXPECT_EQ(s.hr_scale, c.hr) << c.requested << " " << c.max_dim << " " << c.budget_mib;
        EXPECT_EQ(s.out_scale, c.out) << c.requested;
        EXPECT_EQ(s.window, c.window) << c.requested;
        EXPECT_EQ(s.clamp_reason, c.reason) << c.requested << " " << c.window_switch;
    }
    EXPECT_EQ(gl_choose_scale(16, 16384, 512 * k_mib, 0).full_scale, 11);
}

TEST(GlScaleChoice, BudgetAndLimitSwitches) {
    EXPECT_EQ(gl_parse_budget(nullptr), 2048 * k_mib);
    EXPECT_EQ(gl_parse_budget(""), 2048 * k_mib);
    EXPECT_EQ(gl_parse_budget("12abc"), 2048 * k_mib);
    EXPECT_EQ(gl_parse_budget("0"), 0u);
    EXPECT_EQ(gl_parse_budget("512"), 512 * k_mib);
    EXPECT_EQ(gl_parse_max_dim("4096", 16384), 4096);
    EXPECT_EQ(gl_parse_max_dim("32768", 16384), 16384);  // only lowers a known limit
    EXPECT_EQ(gl_parse_max_dim("4096", 0), 4096);
    EXPECT_EQ(gl_parse_max_dim("-3", 16384), 16384);
}

TEST(GlFit, AspectAndForced43) {
    struct Case {
        int  ww, wh, num, den;
        bool forced;
        int  x, y, w, h;
    };
    const Case k_cases[] = {
        {640, 480, 4, 3, false, 0, 0, 640, 480},       {1280, 720, 4, 3, false, 160, 0, 960, 720},
        {1000, 1000, 16, 9, false, 0, 219, 1000, 562}, {1920, 1080, 4, 3, true, 240, 0, 1440, 1080},
        {800, 1000, 4, 3, true, 0, 200, 800, 600},
    };
    for (const Case &c : k_cases) {
        const GlViewport v = c.forced ? fit_4_3(c.ww, c.wh) : fit_aspect(c.ww, c.wh, c.num, c.den);
        EXPECT_EQ(v.x, c.x) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.y, c.y) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.w, c.w) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.h, c.h) << c.ww << "x" << c.wh;
    }
}

TEST(GlOverlays, PlacementFollowsTheWindowHeight) {
    const GlOverlayPlace osd = overlay_place_osd(1920, 1080, 200, 20);
    EXPECT_EQ(osd.x, 16);
    EXPECT_EQ(osd.y, 16);
    EXPECT_EQ(osd.w, 400);
    EXPECT_EQ(osd.h, 40);
    EXPECT_EQ(overlay_place_osd(600, 400, 10, 10).x, 8);
    EXPECT_EQ(overlay_place_osd(7680, 4320, 10, 10).w, 80);
    const GlOverlayPlace wide = overlay_place_volume(100, 480, 96, 240);  // wider than the window less the margin
    EXPECT_EQ(wide.x, 8);
    const GlOverlayPlace rewind = overlay_place_rewind(1920, 1080, 640, 176, 0.5f);
    EXPECT_EQ(rewind.h, 396);
    EXPECT_EQ(rewind.y, 1080 - 198);
}

// ---- the controller, fed sample streams ----

struct Stream {
    DynresState s;
    double      now = 10.0;
    explicit Stream(int level, int max = 8) { dynres_init(&s, nullptr, 1, max, level); }
    // n samples of the guest period with the given load, every late-th one (0: none) late.
    int feed(int n, double load, int late_every = 0, double period = 1.0 / 60.0) {
        int level = s.level;
        for (int i = 0; i < n; ++i) {
            const bool   late = late_every && i % late_every == 0;
            const double interval = late ? period * 1.5 : period;
            const DynresSample sample{period, interval, load * period, 0};
            now += interval;
            level = dynres_sample(&s, &sample, now);
        }
        return level;
    }
};

TEST(GlDynres, StepsDownToThePredictedLevel) {
    Stream st(8);
    // 0.95 of the period with three late samples in the half-second window: down to 6.
    EXPECT_EQ(st.feed(30, 0.95, 10), 6);
    EXPECT_STREQ(st.s.reason, "busy with late frames");
    EXPECT_EQ(st.s.downs, 1u);
}

TEST(GlDynres, TwoBusyWindowsWithoutLateFrames) {
    Stream st(8);
    st.feed(30, 0.93);
    EXPECT_EQ(st.s.level, 8);
    st.feed(30, 0.93);
    EXPECT_LT(st.s.level, 8);
    EXPECT_STREQ(st.s.reason, "busy for two windows");
}

TEST(GlDynres, HoldsGapsAndForces) {
    Stream st(8);
    DynresSample gap{1.0 / 60.0, 5.0 / 60.0, 0.001, 0};
    st.now += 1;
    EXPECT_EQ(dynres_sample(&st.s, &gap, st.now), 8);
    EXPECT_STREQ(st.s.reason, "gap");
    EXPECT_GT(st.s.hold_until, st.now);
    EXPECT_EQ(dynres_force(&st.s, 40), 8);
    EXPECT_EQ(st.feed(60, 0.99, 2), 8);  // forced: samples are ignored
    EXPECT_EQ(dynres_force(&st.s, 0), 8);
    EXPECT_EQ(st.s.forced, 0);
    DynresState clamp;
    dynres_init(&clamp, nullptr, 5, 3, 9);
    EXPECT_EQ(clamp.min_level, 3);
    EXPECT_EQ(clamp.max_level, 3);
    EXPECT_EQ(clamp.level, 3);
}

TEST(GlDynres, StepsUpAfterHeadroomAndUndoesAStepThatDidNotHelp) {
    Stream up(4);
    EXPECT_EQ(up.feed(60 * 6, 0.2), 5);  // 3 s of headroom, then the first sample with idle time for a step
    EXPECT_STREQ(up.s.reason, "headroom");

    Stream weak(8);
    EXPECT_EQ(weak.feed(30, 0.95, 10), 6);
    // The load barely moves: the step did not help; it is undone a second after its evaluation.
    weak.feed(30 * 4, 0.93);
    EXPECT_EQ(weak.s.level, 8);
    EXPECT_EQ(weak.s.undos, 1u);
    EXPECT_GT(weak.s.down_blocked_until, weak.now);
}


// ---- the render-thread controller, fed sample streams ----

struct RtStream {
    DynrtState s;
    double     now = 10.0;
    explicit RtStream(int level, bool descent = false, double window_s = 0.25) {
        DynrtParams p;
        dynrt_default_params(&p);
        if (!descent) p.descent_window_s = 0;
        p.window_s = window_s;
        dynrt_init(&s, &p, 1, 8, level);
    }
    // n samples: render cost per frame as a share of the period, frames per sample, backpressure share of the
    // interval, the interval as a multiple of the period.
    int feed(int n, double load, int frames = 1, double bp = 0, double interval_factor = 1.0,
             double period = 1.0 / 60.0) {
        int level = s.level;
        for (int i = 0; i < n; ++i) {
            const double interval = period * interval_factor;
            const DynrtSample sample{period, interval, frames, frames * load * period, bp * interval, 0};
            now += interval;
            level = dynrt_sample(&s, &sample, now);
        }
        return level;
    }
};

TEST(GlDynrt, WindowsDecideByBudgetBackpressureAndGuest) {
    struct Case {
        const char *what;
        double load, bp, interval_factor;
        int first, second;  // the level after the first and after the second window
        const char *reason;
    };
    const Case k_cases[] = {
        {"over budget twice", 0.9, 0, 1, 8, 7, "render cost over budget"},
        {"over the interval", 1.05, 0, 1, 7, 7, "render cost over the interval"},  // the second: judging the step
        {"queue full", 0.5, 0.06, 1, 7, 7, "queue full (render thread behind)"},
        {"guest-bound", 0.6, 0, 1.048, 8, 8, "guest-bound (no step)"},
        {"calm", 0.5, 0, 1, 8, 8, "start"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        RtStream st(8);
        EXPECT_EQ(st.feed(15, c.load, 1, c.bp, c.interval_factor), c.first);
        EXPECT_EQ(st.feed(15, c.load, 1, c.bp, c.interval_factor), c.second);
        EXPECT_STREQ(st.s.reason, c.reason);
    }
    RtStream guest(4);  // below the ceiling, so headroom can count
    guest.feed(15, 0.3, 1, 0, 1.048);
    EXPECT_EQ(guest.s.guest_bound, 1);
    EXPECT_GT(guest.s.headroom_s, 0) << "headroom still accumulates";
}

TEST(GlDynrt, ThinWindowDecidesNothing) {
    RtStream st(8, false, 0.1);  // six samples a window
    for (int i = 0; i < 6; ++i) st.feed(1, 2.0, i < 2 ? 1 : 0);
    EXPECT_EQ(st.s.thin_windows, 1u);
    EXPECT_EQ(st.s.level, 8);
    EXPECT_EQ(st.s.windows, 1u);
}

TEST(GlDynrt, FastDescentJumpsByArea) {
    RtStream st(8, true);
    EXPECT_EQ(dynrt_descent_target(&st.s, 8, 1.6), 5);  // 25 * 1.6 / 64 = 0.625; 6 would give 0.9
    EXPECT_EQ(st.feed(15, 1.6), 5);
    EXPECT_STREQ(st.s.reason, "fast descent (predicted from area)");
    EXPECT_EQ(st.s.fast_downs, 1u);
    RtStream off(8);
    EXPECT_EQ(off.feed(15, 1.6), 7) << "not armed: one level";
}

TEST(GlDynrt, SecondStrikeUndoesAndBlocksDownSteps) {
    RtStream st(8);
    EXPECT_EQ(st.feed(15, 1.05), 7);  // the cost does not follow the resolution at all
    st.feed(15, 1.05);                // the first window after the step settles
    EXPECT_EQ(st.feed(15, 1.05), 6) << "one strike, then the next down step";
    EXPECT_EQ(st.s.strike, 1);
    st.feed(15, 1.05);
    EXPECT_EQ(st.feed(15, 1.05), 8) << "back to the higher start of the two steps";
    EXPECT_STREQ(st.s.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(st.s.undos, 1u);
    EXPECT_NEAR(st.s.down_blocked_until - st.now, 20.0, 1e-9);
    EXPECT_EQ(st.feed(15 * 8, 1.05), 8) << "blocked for 20 s";
}

TEST(GlDynrt, UpStepNeedsHeadroomAndAGap) {
    RtStream st(4);
    st.feed(15 * 11, 0.3);  // 2.75 s of headroom: not yet
    EXPECT_EQ(st.s.level, 4);
    EXPECT_EQ(st.feed(15, 0.3), 5);
    EXPECT_STREQ(st.s.reason, "headroom");
    RtStream bp(4);
    EXPECT_EQ(bp.feed(15 * 20, 0.3, 1, 0.02), 4) << "backpressure above 0.01 gives no headroom";
}

}  // namespace
