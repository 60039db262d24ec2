// Presentation helpers: internal resolution from a scale, the window size for an aspect and a display,
// the scale from lines, 60 FPS smoothing and the present ring's bounds.
#include "host/present.h"

#include "host/host_globals.h"
#include "host/host_startup.h"

#include <gtest/gtest.h>

#include <vector>

// The first three tests run tables of inputs through the sizing helpers and pin their rounding,
// limits and fallbacks. The last two exercise state that persists between calls, the smoothing
// history and the present ring, so they reset it first and then depend on the exact order of
// calls.
TEST(Present, InternalResolutionFromSupersampling)
{
    struct Case {
        int32_t scale, reference, lines;
    };
    // Not a plain product: 5 × 240 = 1200 and 3 × 480 = 1440 both give 1080, while 6 × 240 gives
    // 1440. A reference of 0 counts as 240, 2 × 5000 is cut to 8640, and scale 1 gives 1, not 240.
    const Case k_cases[] = {{3, 240, 720},  {4, 240, 960},  {5, 240, 1080}, {6, 240, 1440},
                            {3, 480, 1080}, {2, 0, 480},    {2, 5000, 8640}, {1, 240, 1}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.lines, psx_ir_from_supersampling(c.scale, c.reference)) << c.scale << "x at " << c.reference;
}

TEST(Present, WindowSizeForTheDisplay)
{
    struct Case {
        int num, den, configured, bounds_w, bounds_h, w, h;
    };
    // In the last row 960 lines, two thirds of 1440, give 960 × 16 / 9 = 1706 after truncation;
    // the height is then taken from that width, 1706 × 9 / 16 = 959, hence not 960.
    const Case k_cases[] = {
        {4, 3, 0, 1920, 1080, 960, 720},     // 1080-line display, automatic width
        {4, 3, 0, 1200, 700, 640, 480},      // a 700-line display
        {4, 3, 5000, 1920, 1080, 1440, 1080}, // too wide: the display's width, then fitted to its height
        {4, 3, 0, 0, 0, 640, 480},           // no bounds known
        {16, 9, 0, 2560, 1440, 1706, 959},
    };
    for (const Case &c : k_cases) {
        int w = 0, h = 0;
        host_window_size_for(c.num, c.den, c.configured, c.bounds_w, c.bounds_h, &w, &h);
        EXPECT_EQ(c.w, w) << c.num << ":" << c.den << " " << c.bounds_w << "x" << c.bounds_h;
        EXPECT_EQ(c.h, h) << c.num << ":" << c.den << " " << c.bounds_w << "x" << c.bounds_h;
    }
}

TEST(Present, ScaleFromLines)
{
    struct Case {
        int32_t lines, reference;
        bool opengl;
        int32_t display, scale;
    };
    // 2160 / 240 = 9, held to 4 without OpenGL; 8640 / 240 = 36 is held to 32. Lines of -1 take
    // the display's 2160, and a reference of 0 counts as 240.
    const Case k_cases[] = {{2160, 240, true, 0, 9},  {2160, 240, false, 0, 4}, {1, 240, true, 0, 1},
                            {200, 240, true, 0, 1},   {-1, 240, true, 2160, 9}, {8640, 240, true, 0, 32},
                            {720, 0, true, 0, 3}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.scale, host_scale_from_lines(c.lines, c.reference, c.opengl, c.display)) << c.lines;
}

TEST(Present, SixtyFpsSmoothingBlendsOneFrameAtEachChange)
{
    host_globals_reset();
    g_smooth_60fps = true;
    smooth_60_reset();
    const int w = 16, h = 8;
    std::vector<uint32_t> a(size_t(w * h), 0xFF404040u), b(size_t(w * h), 0xFF606060u), cut(size_t(w * h), 0xFFFFFFFFu);
    // Smoothing changes the buffer in place, so `f` is refilled before each call.
    std::vector<uint32_t> f = a;
    smooth_60_present(f.data(), w, h, true);
    EXPECT_EQ(a, f) << "the first image is shown as it is";
    f = a;
    smooth_60_present(f.data(), w, h, true);
    EXPECT_EQ(a, f) << "a repeat is shown as it is";
    // Halfway between 0x40 and 0x60 is 0x50, with alpha still 0xFF.
    f = b;
    smooth_60_present(f.data(), w, h, true);
    EXPECT_EQ(0xFF505050u, f[0]) << "the change after a repeat is shown half-way";
    f = b;
    smooth_60_present(f.data(), w, h, true);
    EXPECT_EQ(b, f);
    f = cut;
    smooth_60_present(f.data(), w, h, true);
    EXPECT_EQ(cut, f) << "a scene cut after a repeat is not blended";
    f = a;
    smooth_60_present(f.data(), w, h, false);
    EXPECT_EQ(a, f) << "not allowed: unchanged";
}

TEST(Present, PresentRingBounds)
{
    present_reset();
    for (int i = 0; i < 5000; ++i)
        present_ring_commit(PRESENT_CANONICAL, 320, 240, 320);
    // Records are addressed by running number. With 5000 written and 4096 kept, 904 is the oldest
    // readable and 4999 the newest.
    PresentRingRecord r;
    EXPECT_EQ(5000u, present_ring_total());
    EXPECT_EQ(1, present_ring_get(4999, &r));
    EXPECT_EQ(320, r.width);
    EXPECT_EQ(1, present_ring_get(5000 - 4096, &r));
    EXPECT_EQ(0, present_ring_get(5000 - 4097, &r)) << "older than the ring";
    EXPECT_EQ(0, present_ring_get(5000, &r)) << "not written yet";
}
