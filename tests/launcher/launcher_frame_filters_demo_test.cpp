// Both filters over a sequence of the demo's frames (the countdown and the race start), with white frames cut
// in: the blend gives each frame's byte mean with the one before; the guard lets the game's own frames through
// untouched and eases the white ones.
#include "launcher/launcher_flash_guard.h"
#include "launcher/launcher_frame_blend.h"

#include "tests/host/png_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The folder comes from the build's source directory, so the test finds its frames whatever folder
// it is run from.
const std::string k_frames = std::string(KORVALITH_SOURCE_DIR) + "/tests/launcher/overlay_golden/";

std::vector<uint32_t> demo_frame(const char *name) {
    const PngImage png = load_png(k_frames + name, 0xFF000000u);
    return png.px;
}

// The sum is made in int, so two bytes of 255 do not wrap, and the half rounds down: 254 and 255
// give 254. The blend must round the same way, because its bytes are compared for equality.
int byte_mean_channel(uint32_t a, uint32_t b, int shift) { return ((int(a >> shift & 0xFF) + int(b >> shift & 0xFF)) / 2); }

// Averages the three low bytes of each pixel and leaves the top one out, on a scale of 0 to 255.
// The frame must not be empty, since its size is the divisor.
int mean_level(const std::vector<uint32_t> &f) {
    long long sum = 0;
    for (uint32_t p : f) sum += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    return int(sum / (3 * (long long)f.size()));
}

TEST(FrameFiltersOnTheDemo, BlendAveragesEachFrameWithTheOneBefore) {
    const std::vector<uint32_t> frames[] = {demo_frame("demo_countdown_2.png"), demo_frame("demo_countdown_1.png"),
                                            demo_frame("demo_race.png")};
    // The filters are given a bare pointer with a fixed 320 by 240 size, so a frame of another
    // size must stop the test before they run over it.
    for (const auto &f : frames) ASSERT_EQ(f.size(), 320u * 240u);
    MirselFrameBlend *blend = mirsel_frame_blend_create();
    for (size_t i = 0; i < 3; i++) {
        std::vector<uint32_t> out = frames[i];
        EXPECT_EQ(mirsel_frame_blend_apply(blend, out.data(), 320, 240, 320 * 4), i > 0 ? 1 : 0);
        size_t wrong = 0, changed = 0;
        for (size_t p = 0; p < out.size(); p++) {
            // The first frame has nothing before it and is paired with itself. The mean of a byte
            // with itself is that byte, so the same check demands an unchanged first frame.
            const uint32_t before = i > 0 ? frames[i - 1][p] : frames[0][p];
            for (int shift = 0; shift < 32; shift += 8)
                wrong += int(out[p] >> shift & 0xFF) != byte_mean_channel(frames[i][p], before, shift);
            changed += out[p] != frames[i][p];
        }
        EXPECT_EQ(wrong, 0u) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(changed, 0u) << "the countdown and the race start differ";
        }
    }
    mirsel_frame_blend_destroy(blend);
}

TEST(FrameFiltersOnTheDemo, GuardPassesTheGameAndEasesWhiteFrames) {
    const std::vector<uint32_t> a = demo_frame("demo_countdown_2.png"), b = demo_frame("demo_countdown_1.png"),
                                c = demo_frame("demo_race.png"), white(320 * 240, 0xFFFFFFFFu);
    MirselFlashGuard *guard = mirsel_flash_guard_create();
    struct Step {
        const std::vector<uint32_t> &frame;
        int eased;
    };
    // An eased value of -1 accepts either answer: the game's frame straight after a white one may
    // be eased or let through. The level checks below still apply to it.
    const Step steps[] = {{a, 0}, {b, 0}, {white, 1}, {c, -1}, {white, 1}, {c, -1}, {white, 1}};
    int shown = mean_level(a);
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        std::vector<uint32_t> out = steps[i].frame;
        const int result = mirsel_flash_guard_apply(guard, out.data(), 320, 240, 320 * 4);
        if (steps[i].eased >= 0) {
            EXPECT_EQ(result, steps[i].eased) << "step " << i;
        }
        if (result == 0) {
            EXPECT_EQ(out, steps[i].frame) << "a frame let through is untouched, step " << i;
        } else {
            // The step is measured from what was last shown, not from the last input. After a
            // shown level of 60, a white frame may come out at 74 at most, though its own level is
            // 255.
            EXPECT_LE(std::abs(mean_level(out) - shown), 14) << "an eased frame moves by about the limit, step " << i;
        }
        shown = mean_level(out);
    }
    MirselFlashGuardStats stats;
    mirsel_flash_guard_get_stats(guard, &stats);
    EXPECT_EQ(stats.frames, 7u);
    EXPECT_EQ(stats.flashes, 1u) << "white, game, white is one flash";
    EXPECT_EQ(stats.holding, 1u);
    mirsel_flash_guard_destroy(guard);
}
}  // namespace
