// Pass image generations without GL: image capacity, slot choice, insertion by phase, flip matching and
// the choice of images for a present.
#include <gtest/gtest.h>

#include <vector>

#include "render_passes/render_pass_frame.h"

namespace {

TEST(RenderPassGeneration, CapacityAndSlots) {
    struct Capacity {
        uint32_t w, h, images;
    };
    // The larger the image, the fewer are kept: five of 2048 x 2048 and two of 4096 x 2048 come to
    // about 21 and 17 million pixels. Small images stop at 17, and an empty size gives 17 as well
    // instead of dividing by zero.
    const Capacity k_capacities[] = {{0, 0, 17}, {1024, 512, 17}, {2048, 2048, 5}, {4096, 4096, 1}, {4096, 2048, 2}};
    for (const Capacity &c : k_capacities)
        EXPECT_EQ(render_pass_generation_capacity(c.w, c.h), c.images) << c.w << "x" << c.h;

    // Lower numbers are older, so slot 1 is the oldest, then slot 0, then slot 2.
    const uint64_t orders[3] = {7, 5, 9};
    struct Write {
        int current;
        uint32_t busy;
        int want;
    };
    // The current slot is never written. Among the others the first free one wins, and if all are
    // busy the oldest is reused. With slot 0 current and slot 1 busy that is slot 2; with current
    // -1 every slot is a candidate and slot 1 is taken.
    const Write k_writes[] = {{0, 0b000, 1}, {0, 0b010, 2}, {1, 0b101, 0} /* all others busy: the older of 0 and 2 */,
                              {2, 0b111, 1}, {0, 0b111, 1}, {-1, 0b111, 1}};
    for (const Write &w : k_writes)
        EXPECT_EQ(render_pass_generation_write(w.current, w.busy, orders, 3), w.want) << w.current << " " << w.busy;
    EXPECT_EQ(render_pass_generation_write(0, 0, orders, 0), -1);
    // The only slot is the current one, so there is nothing to write to.
    EXPECT_EQ(render_pass_generation_write(0, 0, orders, 1), -1);

    // Slots 0 and 1 tie, and the lower index wins. Slot 2 is older but counts only when its bit is
    // in the mask; an empty mask gives -1.
    const uint64_t tied[3] = {4, 4, 2};
    EXPECT_EQ(render_pass_generation_oldest(0b011, tied, 3), 0);
    EXPECT_EQ(render_pass_generation_oldest(0b111, tied, 3), 2);
    EXPECT_EQ(render_pass_generation_oldest(0, tied, 3), -1);
}

TEST(RenderPassGeneration, InsertKeepsPhaseOrderAndArrival) {
    // Both arrays have room for the largest capacity, 17. They start with one image, texture 100
    // at phase 0.
    uint32_t phases[17] = {0}, textures[17] = {100};
    uint32_t count = 1;
    const uint32_t arrivals[][2] = {{32768, 101}, {16384, 102}, {49152, 103}, {32768, 104}, {1, 105}};
    // The two arrays are shifted together, so a texture stays beside its phase. Texture 104 has
    // the same phase as 101 and goes after it, which keeps the order of arrival.
    for (const auto &a : arrivals) count = render_pass_generation_insert(phases, textures, count, a[0], a[1]);
    ASSERT_EQ(count, 6u);
    const std::vector<uint32_t> want_phases = {0, 1, 16384, 32768, 32768, 49152};
    const std::vector<uint32_t> want_textures = {100, 105, 102, 101, 104, 103};
    EXPECT_EQ(std::vector<uint32_t>(phases, phases + 6), want_phases);
    EXPECT_EQ(std::vector<uint32_t>(textures, textures + 6), want_textures);
}

TEST(RenderPassGeneration, FlipMatching) {
    struct Case {
        int flip_shown;
        int32_t ox, oy, path, w, h;
        int want;
    };
    // The generation was captured at (0, 0) on path 0 at 640 x 480.
    const Case k_cases[] = {{0, 0, 0, 0, 640, 480, 1},   {0, 0, 240, 0, 640, 480, 0}, {1, 0, 240, 0, 640, 480, 1},
                            {1, 0, 0, 0, 640, 480, 0},   {0, 0, 0, 1, 640, 480, 0},   {0, 0, 0, 0, 320, 480, 0},
                            {1, 0, 240, 0, 640, 240, 0}};
    for (const Case &c : k_cases)
        EXPECT_EQ(render_pass_gen_flip_matches(c.flip_shown, 0, 0, 0, 640, 480, c.ox, c.oy, c.path, c.w, c.h), c.want)
            << c.flip_shown << " " << c.oy << " " << c.path << " " << c.w << "x" << c.h;
}

TEST(RenderPassGeneration, ImageSelection) {
    // Phases count 65536 to a frame, so these images stand at 0, 0.25 and 0.5 on the scale of x.
    const uint32_t phases[3] = {0, 16384, 32768};
    struct Case {
        double x;
        int hold;
        int result;
        uint32_t first, second;
        float weight;
    };
    // The weight is the distance between the two images: (0.375 - 0.25) / (0.5 - 0.25) = 0.5. Very
    // close to an image, before the first or after the last, one image is used twice with weight
    // 0.
    const Case k_cases[] = {
        {0.375, 0, 1, 1, 2, 0.5f},
        {0.375, 1, 1, 1, 1, 0},         // held: the earlier image unblended
        {0.25 + 1.0 / 1024, 0, 1, 1, 1, 0},  // within 1/256 of image 1
        {0.5 - 1.0 / 1024, 0, 1, 2, 2, 0},   // within 1/256 of image 2
        {0.125, 0, 1, 0, 1, 0.5f},
        {0, 0, 1, 0, 0, 0},
        {-1, 0, 1, 0, 0, 0},
        {0.9, 0, 1, 2, 2, 0},  // past the last image
        {4, 0, 1, 2, 2, 0},
        {4.01, 0, 0, 9, 9, 9},  // expired
    };
    for (const Case &c : k_cases) {
        // The 9s show whether the outputs were written; an expired selection must leave them as
        // they were.
        uint32_t first = 9, second = 9;
        float weight = 9;
        EXPECT_EQ(render_pass_gen_select_mode(phases, 3, c.hold, &first, &second, &weight, c.x), c.result) << c.x;
        EXPECT_EQ(first, c.first) << c.x;
        EXPECT_EQ(second, c.second) << c.x;
        EXPECT_FLOAT_EQ(weight, c.weight) << c.x;
    }
    uint32_t first = 9, second = 9;
    float weight = 9;
    EXPECT_EQ(render_pass_gen_select(phases, 0, &first, &second, &weight, 0.5), 0);
    EXPECT_EQ(render_pass_gen_select(phases, 3, &first, &second, &weight, 4.5), 0);
    EXPECT_EQ(render_pass_select(phases, 3, &first, &second, &weight, 4.5), 1);  // no span limit
    EXPECT_EQ(first, 2u);
    const uint32_t repeated[3] = {0, 16384, 16384};
    ASSERT_EQ(render_pass_select(repeated, 3, &first, &second, &weight, 0.3), 1);
    // 0.3 lies past the last phase, 0.25, which two images share; the later arrival is chosen.
    EXPECT_EQ(first, 2u);
}

// A stereo pair is shown from its own cycle up to 24 vblanks later, never before it.
TEST(RenderPassGeneration, StereoPairFreshness) {
    const uint32_t v = 564480;
    struct Case {
        uint64_t pair, now;
        int fresh;
    };
    // The limit of 24 vblanks is inclusive, and one cycle more is stale. In the last row pair and
    // now are both the largest value: adding the window to the pair's cycle would wrap, so the age
    // has to come from a subtraction.
    const Case k_cases[] = {{1000, 1000, 1}, {1000, 999, 0}, {1000, 1000 + 24ull * v, 1}, {1000, 1001 + 24ull * v, 0},
                            {0, ~0ull, 0}, {~0ull, ~0ull, 1}};
    for (const Case &c : k_cases)
        EXPECT_EQ(render_pass_stereo_pair_fresh(c.pair, c.now, v), c.fresh) << c.pair << " " << c.now;
}

}  // namespace
