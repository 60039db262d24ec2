// The frame blend filter: the byte mean, what is recorded, size changes and the holding form.
#include "launcher/launcher_frame_blend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// Runs tiny frames through the blend filter and compares the pixels it rewrites in place. The
// filter's state is the last recorded frame: the normal call blends with it and then records the
// incoming frame, while the holding call blends and leaves the record alone. Both return 1 when
// they blended and 0 when there was nothing of the same size to blend with. Each test owns its
// filter through a smart pointer.
struct BlendDeleter {
    void operator()(MirselFrameBlend *f) const { mirsel_frame_blend_destroy(f); }
};
using Blend = std::unique_ptr<MirselFrameBlend, BlendDeleter>;
Blend make_blend() { return Blend(mirsel_frame_blend_create()); }

std::vector<uint32_t> frame(int w, int h, uint32_t value) { return std::vector<uint32_t>(size_t(w) * h, value); }

// Each byte is averaged and rounded down with no carry into its neighbour. In the last row 80 and
// 00 give 40, FF and 01 give 80, 00 and FF give 7F, and 01 and 03 give 02, all in hex.
TEST(FrameBlend, PixelMeanTruncatesEachByteOnItsOwn) {
    struct Case { uint32_t a, b, mean; };
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},
        {0x01010101u, 0x02020202u, 0x01010101u},
        {0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu},
        {0x80FF0001u, 0x0001FF03u, 0x40807F02u},
    };
    for (const Case &c : cases) {
        // A fresh filter for each pair makes the first call record only, so no earlier pair leaks
        // into the mean.
        auto blend = make_blend();
        uint32_t first = c.a, second = c.b;
        EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), &first, 1, 1, 4), 0);
        EXPECT_EQ(first, c.a);
        EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), &second, 1, 1, 4), 1);
        EXPECT_EQ(second, c.mean) << std::hex << c.a << " " << c.b;
    }
}

TEST(FrameBlend, EachFrameBlendsWithTheUnblendedFrameBefore) {
    auto blend = make_blend();
    auto f = frame(5, 3, 0x00000000u);
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), f.data(), 5, 3, 20), 0);
    f = frame(5, 3, 0x00808080u);
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), f.data(), 5, 3, 20), 1);
    EXPECT_EQ(f[7], 0x00404040u);
    // The record is the incoming 0x80 frame, not the blended 0x40 output.
    f = frame(5, 3, 0x00808080u);
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), f.data(), 5, 3, 20), 1);
    // Had the blended output been recorded, this would be the mean of 0x40 and 0x80, which is
    // 0x60.
    EXPECT_EQ(f[14], 0x00808080u);

    mirsel_frame_blend_reset(blend.get());
    f = frame(5, 3, 0x00202020u);
    // After a reset the next frame counts as a first one: it is recorded and returned unchanged.
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), f.data(), 5, 3, 20), 0);
    EXPECT_EQ(f[0], 0x00202020u);
}

TEST(FrameBlend, SizeChangeEmptiesAndShrinkingKeepsTheBuffer) {
    auto blend = make_blend();
    auto big = frame(8, 8, 0x10101010u);
    mirsel_frame_blend_apply(blend.get(), big.data(), 8, 8, 32);
    // The capacity counts pixels, not bytes: 8 by 8 is 64.
    ASSERT_EQ(blend->capacity, 64u);
    const uint32_t *buffer = blend->previous;
    auto small = frame(4, 2, 0x30303030u);
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), small.data(), 4, 2, 16), 0);
    EXPECT_EQ(small[0], 0x30303030u);
    EXPECT_EQ(blend->capacity, 64u);
    // The smaller frame fits into the existing buffer, so the pointer must stay the same.
    EXPECT_EQ(blend->previous, buffer);
    small = frame(4, 2, 0x10101010u);
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), small.data(), 4, 2, 16), 1);
    // The mean of 0x30 and 0x10 is 0x20, so the small frame was recorded even though its own call
    // blended nothing.
    EXPECT_EQ(small[5], 0x20202020u);
}

TEST(FrameBlend, HoldingBlendsAgainstAnUnchangedRecord) {
    auto blend = make_blend();
    auto f = frame(3, 2, 0x00FF00FFu);
    EXPECT_EQ(mirsel_frame_blend_apply_holding(blend.get(), f.data(), 3, 2, 12), 0);  // nothing recorded yet
    EXPECT_EQ(f[0], 0x00FF00FFu);
    mirsel_frame_blend_apply(blend.get(), f.data(), 3, 2, 12);
    // The black frame is blended three times with the same result, 0x7F from 0xFF and 0. If the
    // holding call recorded its input, the second round would already give 0.
    for (int round = 0; round < 3; round++) {
        auto again = frame(3, 2, 0x00000000u);
        EXPECT_EQ(mirsel_frame_blend_apply_holding(blend.get(), again.data(), 3, 2, 12), 1);
        EXPECT_EQ(again[4], 0x007F007Fu) << round;
    }
    // A new size empties the filter without blending or recording.
    auto other = frame(2, 2, 0x00000000u);
    EXPECT_EQ(mirsel_frame_blend_apply_holding(blend.get(), other.data(), 2, 2, 8), 0);
    EXPECT_EQ(other[0], 0u);
    EXPECT_EQ(blend->has_previous, 0u);
    // This returns 0 because the holding call before it emptied the filter and did not record the
    // frame of the new size.
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), other.data(), 2, 2, 8), 0);
}

TEST(FrameBlend, BytesBetweenRowsAreLeftAlone) {
    // The pitch is in pixels here, while the filter takes its stride in bytes, hence the factor of
    // 4 in the calls.
    const int w = 3, h = 4, pitch = 5;  // two padding words a row
    std::vector<uint32_t> f(size_t(pitch) * h, 0xDEADBEEFu);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f[size_t(y) * pitch + x] = 0x00000000u;
    auto blend = make_blend();
    mirsel_frame_blend_apply(blend.get(), f.data(), w, h, pitch * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f[size_t(y) * pitch + x] = 0x02020202u;
    EXPECT_EQ(mirsel_frame_blend_apply(blend.get(), f.data(), w, h, pitch * 4), 1);
    EXPECT_EQ(mirsel_frame_blend_apply_holding(blend.get(), f.data(), w, h, pitch * 4), 1);
    for (int y = 0; y < h; y++) {
        EXPECT_EQ(f[size_t(y) * pitch + 2], 0x01010101u);  // mean with 0, then with the recorded 0x02 frame
        // Padding that went through the blend would still read the same if it were averaged with
        // itself, but not if pixels of a neighbouring row were written over it.
        EXPECT_EQ(f[size_t(y) * pitch + 3], 0xDEADBEEFu);
        EXPECT_EQ(f[size_t(y) * pitch + 4], 0xDEADBEEFu);
    }
}

TEST(FrameBlend, BadArgumentsChangeNothing) {
    auto blend = make_blend();
    auto f = frame(4, 4, 0x11223344u);
    struct Case { MirselFrameBlend *filter; uint32_t *pixels; int32_t w, h; size_t stride; };
    // The last row has a stride of 15 bytes, one less than four pixels of four bytes need.
    const Case cases[] = {
        {nullptr, f.data(), 4, 4, 16}, {blend.get(), nullptr, 4, 4, 16}, {blend.get(), f.data(), 0, 4, 16},
        {blend.get(), f.data(), 4, -1, 16}, {blend.get(), f.data(), 4, 4, 15},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mirsel_frame_blend_apply(c.filter, c.pixels, c.w, c.h, c.stride), 0);
        EXPECT_EQ(mirsel_frame_blend_apply_holding(c.filter, c.pixels, c.w, c.h, c.stride), 0);
    }
    // A refused call must not even allocate the record, so the pointer is still null after all the
    // rows.
    EXPECT_EQ(blend->previous, nullptr);
    EXPECT_EQ(f[0], 0x11223344u);
    mirsel_frame_blend_destroy(nullptr);
    mirsel_frame_blend_reset(nullptr);
}
}  // namespace
