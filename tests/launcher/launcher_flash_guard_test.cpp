// The flash guard: the limit, a single cut eased over two frames, a flash and its hold, the sampling grid,
// size changes and the counters.
#include "launcher/launcher_flash_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {
// Feeds small synthetic frames to the flash guard and checks the pixels it rewrites in place, its
// return value, its counters and some of its fields. Grey frames keep the expected numbers simple,
// as each sampled mean equals the grey level. The guard carries state from frame to frame, so the
// order of the calls is part of each test, and each test starts with a guard of its own. The smart
// pointer destroys the guard even when an assertion ends the test early.
struct GuardDeleter {
    void operator()(MirselFlashGuard *g) const { mirsel_flash_guard_destroy(g); }
};
using Guard = std::unique_ptr<MirselFlashGuard, GuardDeleter>;
Guard make_guard() { return Guard(mirsel_flash_guard_create()); }

constexpr int k_w = 16, k_h = 8;
// Grey level `v` in channels 0-2, alpha varying per pixel so that keeping it is visible.
std::vector<uint32_t> grey(uint32_t v) {
    std::vector<uint32_t> f(size_t(k_w) * k_h);
    // Alpha is the pixel index times 7, cut to a byte: pixel 40 gives 280, stored as 24.
    for (size_t i = 0; i < f.size(); i++) f[i] = (uint32_t(i * 7 & 0xFF) << 24) | v << 16 | v << 8 | v;
    return f;
}
// The guard writes its result into the frame, so a test must refill the frame before the next
// call.
int apply(MirselFlashGuard *g, std::vector<uint32_t> &f) { return mirsel_flash_guard_apply(g, f.data(), k_w, k_h, k_w * 4); }

// A failed ASSERT here leaves only this helper; the calling test carries on.
void expect_grey(const std::vector<uint32_t> &f, uint32_t v, const char *what) {
    for (size_t i = 0; i < f.size(); i++) {
        ASSERT_EQ(f[i] & 0xFFFFFFu, v << 16 | v << 8 | v) << what << " pixel " << i;
        ASSERT_EQ(f[i] >> 24, uint32_t(i * 7 & 0xFF)) << what << " alpha of pixel " << i;
    }
}

TEST(FlashGuard, LimitIsClampedAndZeroSwitchesItOff) {
    auto g = make_guard();
    EXPECT_EQ(mirsel_flash_guard_get_limit(g.get()), 12);
    struct Case { int32_t set, stored; };
    // A new guard starts at 12. Values are clamped to 0 to 255 and not refused, so 300 is stored
    // as 255 and -4 as 0, which means off.
    for (const Case c : {Case{300, 255}, Case{-4, 0}, Case{0, 0}, Case{7, 7}}) {
        mirsel_flash_guard_set_limit(g.get(), c.set);
        EXPECT_EQ(mirsel_flash_guard_get_limit(g.get()), c.stored);
    }
    EXPECT_EQ(mirsel_flash_guard_get_limit(nullptr), 0);
    mirsel_flash_guard_set_limit(g.get(), 0);
    auto black = grey(0), white = grey(255);
    EXPECT_EQ(apply(g.get(), black), 0);
    EXPECT_EQ(apply(g.get(), white), 0);
    expect_grey(white, 255, "off");
    MirselFlashGuardStats stats;
    mirsel_flash_guard_get_stats(g.get(), &stats);
    // While the guard is off, frames are not even counted.
    EXPECT_EQ(stats.frames, 0u);
}

TEST(FlashGuard, SingleCutIsEasedOverTwoFramesThenPasses) {
    auto g = make_guard();
    auto f = grey(0);
    EXPECT_EQ(apply(g.get(), f), 0);
    expect_grey(f, 0, "first");
    // After a black frame the white ones are shown at 11, then 22, and the third passes in full.
    // The guard thus slows a lasting change for two frames and does not darken it for good.
    const struct { int result; uint32_t shown; } steps[] = {{1, 11}, {1, 22}, {0, 255}, {0, 255}};
    for (const auto &step : steps) {
        f = grey(255);
        EXPECT_EQ(apply(g.get(), f), step.result);
        expect_grey(f, step.shown, "cut");
        EXPECT_EQ(g->shown_mean[0], int32_t(step.shown));
    }
    MirselFlashGuardStats stats;
    mirsel_flash_guard_get_stats(g.get(), &stats);
    // One black and four white frames make five, of which two were limited. A change in one
    // direction only is not a flash.
    EXPECT_EQ(stats.frames, 5u);
    EXPECT_EQ(stats.limited_frames, 2u);
    EXPECT_EQ(stats.flashes, 0u);
    EXPECT_EQ(stats.max_delta, 255u);
    EXPECT_EQ(stats.holding, 0u);
}

// White after black is held to 11 each time, and the step back to black is small enough to pass.
// The 60 swings count as one flash because each return to black finds the hold still running and
// sets it to 44 again.
TEST(FlashGuard, AlternatingFramesCountOneFlashAndHold) {
    auto g = make_guard();
    auto f = grey(0);
    EXPECT_EQ(apply(g.get(), f), 0);
    for (int i = 0; i < 60; i++) {
        f = grey(255);
        EXPECT_EQ(apply(g.get(), f), 1) << "white " << i;
        expect_grey(f, 11, "white");
        EXPECT_EQ(g->direction, 1);
        f = grey(0);
        EXPECT_EQ(apply(g.get(), f), 0) << "black " << i;
        expect_grey(f, 0, "black");
        EXPECT_EQ(g->hold, 44);
    }
    MirselFlashGuardStats stats;
    mirsel_flash_guard_get_stats(g.get(), &stats);
    EXPECT_EQ(stats.flashes, 1u);
    EXPECT_EQ(stats.holding, 1u);
    // Only the white frames were altered, so 60 of the 121 frames count as limited.
    EXPECT_EQ(stats.limited_frames, 60u);

    // Without new flashes the hold counts down to 0; the next swing is a flash of its own.
    for (int i = 0; i < 44; i++) {
        f = grey(0);
        apply(g.get(), f);
    }
    EXPECT_EQ(g->hold, 0);
    f = grey(255);
    EXPECT_EQ(apply(g.get(), f), 1);
    EXPECT_EQ(g->hold, 44);
    mirsel_flash_guard_get_stats(g.get(), &stats);
    EXPECT_EQ(stats.flashes, 2u);
}

TEST(FlashGuard, OnlyTheSampledGridCounts) {
    auto g = make_guard();
    auto f = grey(0);
    apply(g.get(), f);
    // Odd rows and columns not divisible by four are never sampled: changing them all is no change.
    for (int y = 0; y < k_h; y++)
        for (int x = 0; x < k_w; x++)
            if (y % 2 == 1 || x % 4 != 0) f[size_t(y) * k_w + x] = 0xFFFFFFFFu;
    // Every changed pixel lies off the grid, so the guard sees two identical frames and leaves the
    // white pixels as they are.
    EXPECT_EQ(apply(g.get(), f), 0);
    EXPECT_EQ(f[1], 0xFFFFFFFFu);
    EXPECT_EQ(g->max_delta, 0u);
    // Width 5 samples columns 0 and 4; a bright column 4 moves the mean by half.
    const int w = 5, h = 1;
    std::vector<uint32_t> narrow(w, 0);
    auto g2 = make_guard();
    mirsel_flash_guard_apply(g2.get(), narrow.data(), w, h, w * 4);
    // The two samples are 0 and 200, so the mean is 100.
    narrow[4] = 0x00C8C8C8u;
    mirsel_flash_guard_apply(g2.get(), narrow.data(), w, h, w * 4);
    EXPECT_EQ(g2->input_mean[0], 100);
}

TEST(FlashGuard, SizeChangeEmptiesButKeepsTheCounters) {
    auto g = make_guard();
    auto f = grey(0);
    apply(g.get(), f);
    f = grey(255);
    apply(g.get(), f);
    std::vector<uint32_t> other(4 * 4, 0x00FFFFFFu);
    // A guard still easing the larger picture would darken this white frame. It passes untouched
    // because the new size drops the earlier frames, while the counters run on to 3.
    EXPECT_EQ(mirsel_flash_guard_apply(g.get(), other.data(), 4, 4, 16), 0);
    EXPECT_EQ(other[0], 0x00FFFFFFu);
    MirselFlashGuardStats stats;
    mirsel_flash_guard_get_stats(g.get(), &stats);
    EXPECT_EQ(stats.frames, 3u);
    EXPECT_EQ(stats.limited_frames, 1u);
    EXPECT_EQ(stats.max_delta, 255u);

    MirselFlashGuardStats zero;
    // Filling the struct with non-zero bytes first proves that the call for a null guard writes
    // the zeros.
    std::memset(&zero, 0xAB, sizeof zero);
    mirsel_flash_guard_get_stats(nullptr, &zero);
    EXPECT_EQ(zero.frames + zero.limited_frames + zero.flashes + zero.max_delta + zero.holding, 0u);
    mirsel_flash_guard_get_stats(g.get(), nullptr);
    mirsel_flash_guard_destroy(nullptr);
}
}  // namespace
