// Software rasteriser: pixel pipeline, triangles, rectangles, lines, transfers and wide surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "widescreen/widescreen.h"

namespace {

// Drives the renderer through its drawing calls into one 1024 x 512 array of 16-bit pixels, then
// compares what landed there, in the scaled buffer g_hr or in the wide surfaces with values worked
// out by hand or by a per-pixel reference. The array is texture memory, CLUT memory and draw
// target at once, so tests place texels directly in it and mostly draw elsewhere. Modes such as
// blending, mask bits and the draw area are renderer-wide state that stays set between calls, so
// the fixture puts the renderer back to a known state around each test. Inside a test the order of
// mode calls and draws matters.
uint16_t s_vram[512 * 1024];

// Packs three 5-bit channels with red in the low bits and bit 15 clear: rgb(1, 2, 3) is 1 + 64 +
// 3072 = 0x0C41. Nothing is masked, so an argument above 31 would spill into the next channel.
uint16_t rgb(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

class SwRenderer : public ::testing::Test {
protected:
    // Mask bits, blending, modulation and the draw area are not set by name here. Tests that leave
    // them changed rely on the reset and init calls to restore them.
    void SetUp() override {
        fake::reset();
        std::memset(s_vram, 0, sizeof s_vram);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_set_faithful_authority(0);
        sw_renderer_init(s_vram);
        gpu_ws_set_nw_phase_backdrop(0);
    }
    // Going back to scale 1 drops the hires buffer and the zero width drops wide surfaces, so
    // neither outlives the test that asked for it.
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
    }
    // Returns a reference so tests can also write texels and destinations through it. There is no
    // bounds check: x = 1024 would name the first pixel of the next row.
    static uint16_t &px(int x, int y) { return s_vram[y * 1024 + x]; }
    // Row y of the 1x VRAM between x0 and x1 inclusive, as a bit string of "written" pixels.
    static std::string row_mask(int y, int x0, int x1) {
        std::string s;
        // "Written" means nonzero, so a plain black pixel shows as '.', while 0x8000 shows as '#'.
        // Draws checked this way must use a nonzero colour.
        for (int x = x0; x <= x1; ++x) s += px(x, y) ? '#' : '.';
        return s;
    }
};

// The requested scale is clamped to 1..4: 0 and -3 become 1, and 7 becomes 4, giving 4096 x 2048.
// The separate buffer exists only above scale 1.
TEST_F(SwRenderer, ScaleAllocatesTheHiresBuffer) {
    struct Case {
        int scale, effective, w, h;
        bool buffer;
    };
    const Case k_cases[] = {{0, 1, 1024, 512, false}, {1, 1, 1024, 512, false}, {2, 2, 2048, 1024, true},
                            {7, 4, 4096, 2048, true}, {-3, 1, 1024, 512, false}};
    for (const Case &c : k_cases) {
        sw_renderer_set_scale(c.scale);
        EXPECT_EQ(sw_renderer_scale(), c.effective) << c.scale;
        EXPECT_EQ(swr::g_hr_w, c.w);
        EXPECT_EQ(swr::g_hr_h, c.h);
        EXPECT_EQ(swr::g_hr != nullptr, c.buffer);
        if (c.buffer) {
            // Samples the buffer instead of reading it whole. 4099 is 4096 + 3, so at widths 2048
            // and 4096 each step also moves three columns and the samples don't stay in one
            // column.
            for (size_t i = 0; i < size_t(c.w) * size_t(c.h); i += 4099) ASSERT_EQ(swr::g_hr[i], 0);
        }
    }
}

TEST_F(SwRenderer, SemiTransparentBlendModes) {
    struct Case {
        int      mode;
        uint16_t dest, src, expected;
    };
    // Modes 0 to 3 are average, add, subtract from the destination, and add a quarter of the
    // source, per channel and clamped to 0..31. In the mode 3 row, red is 30 + 31 / 4 = 37,
    // clamped to 31, green is 0 + 2, and blue is 4 + 0.
    const Case k_cases[] = {
        {0, rgb(10, 20, 31), rgb(20, 0, 31), rgb(15, 10, 31)},
        {1, rgb(20, 30, 1), rgb(20, 5, 1), rgb(31, 31, 2)},
        {2, rgb(3, 20, 10), rgb(10, 5, 10), rgb(0, 15, 0)},
        {3, rgb(30, 0, 4), rgb(31, 8, 3), rgb(31, 2, 4)},
    };
    for (const Case &c : k_cases) {
        // The destination is put back each round because the previous blend result sits in the
        // same pixel. The source colours have bit 15 clear, yet a flat rectangle still blends;
        // only textured draws look at that bit.
        px(5, 5) = c.dest;
        sw_set_semi_transparency(1, uint32_t(c.mode));
        sw_draw_flat_rect(5, 5, 1, 1, c.src);
        EXPECT_EQ(px(5, 5), c.expected) << "mode " << c.mode;
    }
}

TEST_F(SwRenderer, TexelZeroIsTransparentAndMaskBitMarksBlending) {
    // A 15-bit texture page at x 0..63, y 0: texel 0 = 0x0000, texel 1 = 0x8000, texel 2 = grey with bit 15.
    px(0, 0) = 0x0000;
    px(1, 0) = 0x8000;
    px(2, 0) = 0x8000 | rgb(8, 8, 8);
    // The depth field starts at bit 7, and 2 selects 15-bit direct texels. The zero low bits place
    // the page at VRAM (0, 0), where the texels above were written.
    const uint16_t page_15bit = 2 << 7;
    const uint16_t dest = rgb(20, 20, 20);
    for (int i = 0; i < 3; ++i) px(100 + i, 100) = dest;
    sw_set_mask_bits(1, 0);
    sw_draw_textured_rect(100, 100, 3, 1, 0, 0, 0, 0, page_15bit);
    EXPECT_EQ(px(100, 100), dest);            // transparent even with mask-set on
    EXPECT_EQ(px(101, 100), 0x8000);          // black, plus the forced mask bit
    EXPECT_EQ(px(102, 100), 0x8000 | rgb(8, 8, 8));
    // With semi-transparency (mode 0) only texels with bit 15 blend.
    for (int i = 0; i < 3; ++i) px(100 + i, 101) = dest;
    px(3, 0) = rgb(8, 8, 8);
    // With mask-set off again, the drawn pixels are expected without bit 15, even where the texel
    // carried it.
    sw_set_mask_bits(0, 0);
    sw_set_semi_transparency(1, 0);
    // Starts at u = 1, so the three pixels take texels 1, 2 and 3. Averages with the destination
    // of 20 are (20 + 0) / 2 = 10 and (20 + 8) / 2 = 14, and the third texel replaces it with 8.
    sw_draw_textured_rect(100, 101, 3, 1, 1, 0, 0, 0, page_15bit);
    EXPECT_EQ(px(100, 101), rgb(10, 10, 10));  // 0x8000 blends as black
    EXPECT_EQ(px(101, 101), rgb(14, 14, 14));
    EXPECT_EQ(px(102, 101), rgb(8, 8, 8));     // no bit 15: drawn opaque
}

TEST_F(SwRenderer, ModulationScalesTexelChannels) {
    struct Case {
        uint32_t r, g, b;
        uint16_t texel, expected;
    };
    // Each 8-bit factor is first cut to 5 bits, then the channel becomes (texel * factor) >> 4,
    // capped at 31. In the last row 64 gives 8 and 20 * 8 >> 4 = 10, while 255 gives 31 and 2 * 31
    // >> 4 = 3.
    const Case k_cases[] = {
        {128, 128, 128, rgb(31, 17, 3), rgb(31, 17, 3)},  // factor 16: unchanged
        {255, 255, 255, rgb(31, 1, 15), rgb(31, 1, 29)},  // factor 31: (c * 31) >> 4, clamped
        {64, 0, 255, rgb(20, 31, 2), rgb(10, 0, 3)},
    };
    for (const Case &c : k_cases) {
        px(0, 0) = c.texel;
        sw_set_color_modulation(c.r, c.g, c.b, 0);
        sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, 2 << 7);
        EXPECT_EQ(px(10, 10), c.expected);
    }
    sw_set_color_modulation(0, 0, 0, 1);  // raw: no modulation, bit 15 cleared
    px(0, 0) = 0x8000 | rgb(5, 6, 7);
    sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, 2 << 7);
    EXPECT_EQ(px(10, 10), rgb(5, 6, 7));
}

TEST_F(SwRenderer, MaskCheckProtectsEveryPrimitive) {
    // Must not be zero: a zero texel is left undrawn, which would keep the target pixel unchanged
    // whatever the mask check did. The copy case reads this same pixel as its source.
    px(0, 0) = rgb(31, 31, 31);  // 15-bit texel
    sw_set_mask_bits(0, 1);
    // Marks the target pixel afresh before each call, so one primitive's result can't affect the
    // check of the next. The label identifies the failing primitive.
    auto protected_pixel = [&](const char *what, auto draw) {
        px(50, 50) = 0x8000;
        draw();
        EXPECT_EQ(px(50, 50), 0x8000) << what;
    };
    protected_pixel("flat triangle", [] { sw_draw_flat_triangle(40, 40, 60, 40, 40, 60, 0x1F); });
    protected_pixel("gouraud triangle", [] { sw_draw_gouraud_triangle(40, 40, 1, 60, 40, 2, 40, 60, 3); });
    protected_pixel("textured triangle",
                    [] { sw_draw_textured_triangle(40, 40, 0, 0, 60, 40, 0, 0, 40, 60, 0, 0, 0, 0, 2 << 7); });
    protected_pixel("flat rect", [] { sw_draw_flat_rect(45, 45, 10, 10, 0x1F); });
    protected_pixel("textured rect", [] { sw_draw_textured_rect(50, 50, 1, 1, 0, 0, 0, 0, 2 << 7); });
    protected_pixel("line", [] { sw_draw_line(40, 50, 60, 50, 0x1F); });
    protected_pixel("copy", [] { sw_copy_rect(0, 0, 50, 50, 1, 1); });
}

// Authority hides the filter setting without losing it: the value 1 set while authority is on
// reads back as 0, then shows up once authority is off. Precise vertices offered in the meantime
// are not accepted.
TEST_F(SwRenderer, FaithfulAuthorityOverridesFilteringAndPrecision) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(swr::g_precise_valid, 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_texture_filter(0);
}

TEST_F(SwRenderer, PerspectiveWeightsNeedThreePositiveValues) {
    // Compares against a starting count, so the test doesn't depend on what earlier triangles
    // added to the counter.
    const int before = sw_perspective_triangle_count();
    // The weights are stored even when one isn't positive. Only the valid flag and the counter
    // tell that the set was refused, so code reading g_perspective_q must look at the flag first.
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(swr::g_perspective_q[1], 0.0f);
    EXPECT_EQ(swr::g_perspective_q[2], 2.0f);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(swr::g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwRenderer, BilinearTapsAtScaleOne) {
    // Red 31 at (10, 10) with opaque black (0x8000) neighbours: sample at +0.484375 weighs it 252 x 252.
    for (int y = 9; y <= 11; ++y)
        for (int x = 9; x <= 11; ++x) px(x, y) = 0x8000;
    px(10, 10) = rgb(31, 0, 0);
    // A 3 x 3 sprite from texel 9: its clamp range 9..11 leaves the middle pixel's taps alone.
    sw_set_texture_filter(1);
    sw_draw_textured_rect(200, 200, 3, 3, 9, 9, 0, 0, 2 << 7);
    sw_set_texture_filter(0);
    // Pixel (201, 201) samples texel (10, 10), and its red is 31 * 252 * 252 / 65536 = 30.04,
    // stored as 30. The other taps add only black.
    EXPECT_EQ(px(201, 201), rgb(30, 0, 0));
}

TEST_F(SwRenderer, DrawAreaClampsEachEdge) {
    // Arguments are left, top, right, bottom. Each is clamped alone to 0..1023 or 0..511 and the
    // pairs are not reordered, so the resulting top of 511 lies below the bottom of 0.
    sw_set_draw_area(-5, 600, 2000, -1);
    int32_t a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 511);
    EXPECT_EQ(c, 1023);
    EXPECT_EQ(d, 0);
}

TEST_F(SwRenderer, TriangleFillRuleExcludesRightEdgeAndBottomRow) {
    // On row y the slanted edge is at x = 4 - y and that pixel is excluded, so the rows hold 4, 3,
    // 2 and 1 pixels. Leaving out the right edge and bottom row keeps triangles that share an edge
    // from drawing its pixels twice, which would show when blending.
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(row_mask(0, 0, 5), "####..");
    EXPECT_EQ(row_mask(1, 0, 5), "###...");
    EXPECT_EQ(row_mask(2, 0, 5), "##....");
    EXPECT_EQ(row_mask(3, 0, 5), "#.....");
    EXPECT_EQ(row_mask(4, 0, 5), "......");
}

TEST_F(SwRenderer, DegenerateTrianglesDrawNothing) {
    // Zero height: the three points share row 5. The textured triangle further down has height but
    // its points lie on one diagonal, so its area is zero.
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, 0x7FFF);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    px(0, 0) = 0x7FFF;
    sw_draw_textured_triangle(0, 0, 0, 0, 10, 10, 0, 0, 20, 20, 0, 0, 0, 0, 2 << 7);
    // The precise and perspective data belong to one triangle. They must be dropped even when that
    // triangle draws nothing, or they would be applied to the next one.
    EXPECT_EQ(swr::g_precise_valid, 0);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    px(0, 0) = 0;
    for (int i = 0; i < 512 * 1024; ++i) ASSERT_EQ(s_vram[i], 0) << i;
}

TEST_F(SwRenderer, TrianglesClipPerPixel) {
    sw_set_draw_area(10, 10, 20, 20);
    // The slanted edge runs along x + y = 50, so the whole draw area, whose far corner sums to 40,
    // lies inside the triangle. What is seen is therefore the clip alone: both limits are
    // inclusive, giving 11 pixels, columns 10 to 20.
    sw_draw_flat_triangle(-50, -50, 100, -50, -50, 100, 0x7FFF);
    EXPECT_EQ(row_mask(9, 8, 22), "...............");
    EXPECT_EQ(row_mask(10, 8, 22), "..###########..");
    EXPECT_EQ(row_mask(20, 8, 22), "..###########..");
    EXPECT_EQ(row_mask(21, 8, 22), "...............");
    sw_set_draw_area(0, 0, 1023, 511);
    std::memset(s_vram, 0, sizeof s_vram);
    // Row 0 spans x -8 to 3. The negative part must be dropped; taken modulo 1024 it would land in
    // columns 1016 to 1023.
    sw_draw_flat_triangle(-8, 0, 4, 0, -8, 4, 0x7FFF);
    EXPECT_EQ(px(1023, 0), 0);  // never wraps to the other side
    EXPECT_NE(px(0, 0), 0);
}

TEST_F(SwRenderer, GouraudSpanInterpolatesWithTruncation) {
    // Row 0 spans x 0..3 (right end 4 exclusive): left red 31, right red 0 at x 4.
    sw_draw_gouraud_triangle(0, 0, rgb(31, 0, 0), 4, 0, rgb(0, 0, 0), 0, 8, rgb(31, 0, 0));
    EXPECT_EQ(px(0, 0) & 31, 31);
    // The change is truncated toward zero before it is added: -31 * 1 / 4 = -7.75 becomes -7,
    // giving 24. Truncating the sum 23.25 instead would give 23.
    EXPECT_EQ(px(1, 0) & 31, 24);
    EXPECT_EQ(px(2, 0) & 31, 16);
    EXPECT_EQ(px(3, 0) & 31, 8);
}

// Spans are coloured several pixels at a time: every width, and each blend / mask-check choice, must give
// what the per-pixel rule gives (weight (x - left) / width, channels truncated then clamped).
TEST_F(SwRenderer, GouraudAndShadedTexturedSpansFollowThePerPixelRuleAtEveryWidth) {
    struct Case {
        bool blend, check;
    };
    const Case k_cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // The channels fall, rise from zero and rise part of the way, so both signs of slope are
    // covered.
    const int c0[3] = {31, 0, 7}, c1[3] = {0, 31, 29};
    auto clamp = [](int i) { return i < 0 ? 0 : (i > 31 ? 31 : i); };
    for (int u = 0; u < 16; ++u) px(u, 0) = rgb(u + 8, 31 - u, (u * 5) & 31);  // 15-bit texels, none zero
    for (const Case &c : k_cases) {
        sw_set_semi_transparency(c.blend ? 1 : 0, 1);
        sw_set_mask_bits(0, c.check ? 1 : 0);
        for (int w = 1; w <= 11; ++w) {
            const int y = 10 + w * 2;
            for (int x = 0; x < 16; ++x) {
                // Every third pixel carries bit 15, so with the mask check on, kept and drawn
                // pixels alternate inside a single group of pixels coloured together.
                px(100 + x, y) = (x % 3 == 1) ? uint16_t(0x8000 | rgb(3, 4, 5)) : rgb(2, 9, 1);
                px(200 + x, y) = px(100 + x, y);
            }
            // The third vertex is one row down and the bottom row is excluded, so the triangle is
            // exactly one span of w pixels on row y.
            sw_draw_gouraud_triangle(100, y, rgb(c0[0], c0[1], c0[2]), 100 + w, y, rgb(c1[0], c1[1], c1[2]), 100,
                                     y + 1, 0);
            // Texels 0x8000-free: the shaded textured span never blends here, only the mask check applies.
            sw_draw_shaded_textured_triangle(200, y, 0, 0, uint32_t(c0[0] << 3 | c0[1] << 11 | c0[2] << 19),
                                             200 + w, y, w, 0, uint32_t(c1[0] << 3 | c1[1] << 11 | c1[2] << 19),
                                             200, y + 1, 0, 0, 0, 0, 0, 2 << 7, 0);
            for (int i = 0; i < 16; ++i) {
                const uint16_t dest = (i % 3 == 1) ? uint16_t(0x8000 | rgb(3, 4, 5)) : rgb(2, 9, 1);
                uint16_t gouraud = dest, textured = dest;
                if (i < w && !(c.check && (dest & 0x8000))) {
                    const float t = float(i) / float(w);
                    int g[3], m[3];  // gouraud: base + trunc(d * t); shaded texture: trunc(base + d * t)
                    for (int k = 0; k < 3; ++k) {
                        // The two rules differ on falling channels. From 31 to 0 at t = 0.25 the
                        // first gives 31 - 7 = 24 and the second int(23.25) = 23, so the two paths
                        // can't share one formula.
                        g[k] = clamp(c0[k] + int(float(c1[k] - c0[k]) * t));
                        m[k] = clamp(int(float(c0[k]) + float(c1[k] - c0[k]) * t));
                    }
                    const uint16_t colour = rgb(g[0], g[1], g[2]);
                    gouraud = c.blend ? swr::blend555(dest, colour, 1) : colour;
                    // The column comes from the float product, not from i itself: rounding in the
                    // division could leave the product just under i, and truncation would then
                    // pick the texel before it.
                    const int u = int(float(w) * t) & 0xFF;
                    textured = swr::modulate555(px(u, 0), m[0], m[1], m[2]);
                }
                EXPECT_EQ(px(100 + i, y), gouraud) << "gouraud width " << w << " x " << i << " blend " << c.blend
                                                   << " check " << c.check;
                EXPECT_EQ(px(200 + i, y), textured) << "textured width " << w << " x " << i << " blend " << c.blend
                                                    << " check " << c.check;
            }
        }
    }
}

TEST_F(SwRenderer, TexturedSpanNeverReachesTheRightTexel) {
    // 15-bit texels 0..16 along row 0: texel value = column + 1.
    for (int u = 0; u <= 16; ++u) px(u, 0) = uint16_t(u + 1);
    sw_set_color_modulation(0, 0, 0, 1);
    // u runs from 0 to 16 over 16 pixels, one texel per pixel, and the end at x = 116 is
    // exclusive. Texel 16 is there to be noticed: a span that reached it would write 17.
    sw_draw_textured_triangle(100, 100, 0, 0, 116, 100, 16, 0, 100, 132, 0, 0, 0, 0, 2 << 7);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(px(100 + x, 100), uint16_t(x + 1)) << x;
    EXPECT_EQ(px(116, 100), 0);
}

// With equal weights the perspective division changes nothing, so the result must match the affine
// path bit for bit.
TEST_F(SwRenderer, UnitPerspectiveWeightsMatchTheAffinePath) {
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) px(u, v) = rgb(u & 31, v & 31, 1);
    sw_set_color_modulation(0, 0, 0, 1);
    sw_draw_textured_triangle(300, 300, 0, 0, 331, 305, 31, 0, 302, 331, 0, 31, 0, 0, 2 << 7);
    std::vector<uint16_t> affine(s_vram + 300 * 1024, s_vram + 340 * 1024);
    // Clears the rows just saved, 2048 bytes being one row of 1024 pixels. Otherwise the first
    // triangle would still be there and the comparison would pass even if the second drew nothing.
    for (int y = 300; y < 340; ++y) std::memset(&px(0, y), 0, 2048);
    // Set right before the draw because the weights serve a single triangle.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(300, 300, 0, 0, 331, 305, 31, 0, 302, 331, 0, 31, 0, 0, 2 << 7);
    EXPECT_EQ(std::vector<uint16_t>(s_vram + 300 * 1024, s_vram + 340 * 1024), affine);
}

TEST_F(SwRenderer, FilterClampRangeFollowsThePrimitive) {
    sw_set_texture_filter(1);
    // u runs along x only: the far texel (16) is dropped from the range.
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 2 << 7);
    // The limits are stored as u min, v min, u max, v max, all inclusive. They keep filter taps
    // from reading texels that belong to a neighbouring image.
    EXPECT_EQ(swr::g_uv_lim[0], 0);
    EXPECT_EQ(swr::g_uv_lim[2], 15);
    EXPECT_EQ(swr::g_uv_lim[1], 0);
    EXPECT_EQ(swr::g_uv_lim[3], 15);
    sw_draw_textured_rect(0, 0, 16, 16, 32, 40, 0, 0, 2 << 7);
    EXPECT_EQ(swr::g_uv_lim[0], 32);
    EXPECT_EQ(swr::g_uv_lim[2], 47);
    // u runs from 47 down to an exclusive end of 31, so the texels used are 47 to 32, the same set
    // as in the unmirrored rectangle.
    sw_draw_textured_rect_scaled(0, 0, 16, 16, 47, 40, 31, 56, 0, 0, 2 << 7);  // mirrored: same range
    EXPECT_EQ(swr::g_uv_lim[0], 32);
    EXPECT_EQ(swr::g_uv_lim[2], 47);
    sw_set_texture_filter(0);
}

TEST_F(SwRenderer, FillWrapsAndIgnoresModes) {
    // A marked pixel, the mask check, blending and a one-pixel draw area are all set up to show
    // that a fill obeys none of them: the colour must arrive unchanged everywhere.
    px(1016, 510) = 0x8000;
    sw_set_mask_bits(0, 1);
    sw_set_semi_transparency(1, 1);
    sw_set_draw_area(0, 0, 0, 0);
    // Columns 1016 + 16 pass the right edge and continue at 0 to 7; rows 510 + 4 continue at 0 and
    // 1.
    sw_fill_rect(1016, 510, 16, 4, rgb(1, 2, 3));
    const int rows[] = {510, 511, 0, 1};
    for (int y : rows) {
        for (int x = 1016; x < 1024; ++x) ASSERT_EQ(px(x, y), rgb(1, 2, 3)) << x << "," << y;
        for (int x = 0; x < 8; ++x) ASSERT_EQ(px(x, y), rgb(1, 2, 3)) << x << "," << y;
        EXPECT_EQ(px(8, y), 0);
    }
    EXPECT_EQ(px(1016, 2), 0);
}

TEST_F(SwRenderer, RectanglesClipAndScale) {
    // Only x 0 to 3 of the span -4 to 3 remain. Unlike a fill, a drawn rectangle is clipped at the
    // edge and does not wrap.
    sw_draw_flat_rect(-4, 0, 8, 1, 0x7FFF);
    EXPECT_EQ(row_mask(0, 0, 5), "####..");
    EXPECT_EQ(px(1023, 0), 0);
    sw_draw_flat_rect(10, 10, 0, 5, 0x7FFF);
    EXPECT_EQ(px(10, 10), 0);

    for (int v = 400; v < 416; ++v)
        for (int u = 0; u < 32; ++u) px(u, v) = uint16_t(u + 1);
    const uint16_t page = (2 << 7) | 0x10;  // 15-bit page at y 256; texel row v = 144
    sw_set_color_modulation(0, 0, 0, 1);
    // 32 pixels cover 16 texels, so each texel appears twice: x = 5 reads texel 2, whose value is
    // 3.
    sw_draw_textured_rect_scaled(0, 50, 32, 1, 0, 144, 16, 145, 0, 0, page);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(px(x, 50), uint16_t(x / 2 + 1)) << x;
    // Mirrored with an exclusive end of -1, which is needed for texel 0 to be included: x = 0
    // reads texel 15 and x = 15 reads texel 0.
    sw_draw_textured_rect_scaled(0, 51, 16, 1, 15, 144, -1, 145, 0, 0, page);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(px(x, 51), uint16_t(15 - x + 1)) << x;

    sw_renderer_set_scale(2);
    // At scale 2 each pixel becomes a 2 x 2 block, so (100, 60) sized 16 x 16 fills columns 200 to
    // 231 and rows 120 to 151.
    sw_draw_textured_rect(100, 60, 16, 16, 0, 144, 0, 0, page);
    for (int y = 120; y < 152; ++y)
        for (int x = 200; x < 232; ++x)
            ASSERT_EQ(swr::g_hr[size_t(y) * 2048 + size_t(x)], uint16_t((x - 200) / 2 + 1)) << x << "," << y;
    EXPECT_EQ(swr::g_hr[size_t(152) * 2048 + 200], 0);
}

// Unscaled sprites of every depth take each pixel's texel as one texel fetch at a time would, with runs of
// texels that end at the page's right edge, at the right end of VRAM and past texel column 255, and CLUTs
// that fit on their line or wrap past column 1023.
TEST_F(SwRenderer, SpritesTakeThePerPixelTexelsAtPageAndVramEdges) {
    // A fixed seed makes a failure repeatable.
    uint32_t seed = 12345;
    for (uint16_t &p : s_vram) {
        seed = seed * 1103515245u + 12345u;
        // Zero when the top five bits are zero, about one word in 32. Purely random words would be
        // transparent too rarely to test skipped pixels.
        p = (seed >> 27) == 0 ? 0 : uint16_t(seed >> 8);  // some texels and CLUT entries transparent
    }
    const std::vector<uint16_t> before(s_vram, s_vram + 512 * 1024);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_color_modulation(0, 0, 0, 1);
    struct Case {
        int page_x;  // 0..15
        int u, width;
        int clut_x;
    };
    // Page 15 starts at column 960, so 70 texels of 15 bits run six past VRAM's right edge, and u
    // 248 with width 16 goes on from 255 to 0. A CLUT at 1008 fits its line with 16 entries but
    // wraps with 256.
    const Case k_cases[] = {{0, 0, 64, 0},    {15, 0, 70, 1008}, {15, 190, 66, 16},  {15, 248, 16, 1016},
                            {14, 245, 20, 0}, {15, 249, 23, 1000}, {3, 1, 37, 512}, {15, 120, 70, 1008},
                            // eight texels' load ending on a VRAM row's last byte (15-, 8- and 4-bit pages)
                            {15, 56, 16, 0},  {15, 120, 16, 1008}, {15, 240, 16, 16},
                            // and whose load would end one byte past it
                            {15, 57, 16, 0},  {15, 121, 16, 1008}, {15, 242, 16, 16}};
    int y = 300;
    for (int depth = 0; depth < 3; ++depth) {
        for (const Case &c : k_cases) {
            for (int x0 : {0, 3}) {
                const uint16_t tpage = uint16_t(c.page_x | depth << 7);
                // Texel rows stay within 0 to 255 and the CLUT is on row 290, while the draws use
                // rows 300 to 467. Nothing drawn changes a source, so the reference can fetch from
                // VRAM after the draw.
                const int      v = (y * 7) & 0xFF, clut_y = 290;
                sw_draw_textured_rect(x0 + 8, y, c.width, 2, c.u, v, uint16_t(c.clut_x), uint16_t(clut_y), tpage);
                const swr::TexSampler smp = swr::make_sampler(tpage, uint16_t(c.clut_x), uint16_t(clut_y));
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < c.width; ++i) {
                        const uint16_t texel = swr::texel_fetch(smp, (c.u + i) & 0xFF, (v + j) & 0xFF);
                        const size_t   at = size_t(y + j) * 1024 + size_t(x0 + 8 + i);
                        // A zero texel must leave the old pixel, hence the snapshot; any other is
                        // stored raw with bit 15 cleared.
                        ASSERT_EQ(s_vram[at], texel ? uint16_t(texel & 0x7FFF) : before[at])
                            << "depth " << depth << " page " << c.page_x << " u " << c.u << " pixel " << i;
                    }
                y += 2;
            }
        }
    }
}

TEST_F(SwRenderer, LinesIncludeBothEnds) {
    sw_draw_line(0, 0, 3, 1, 0x7FFF);
    EXPECT_EQ(row_mask(0, 0, 4), "##...");
    EXPECT_EQ(row_mask(1, 0, 4), "..##.");
    sw_draw_line(9, 9, 9, 9, 0x7FFF);
    EXPECT_EQ(row_mask(9, 8, 10), ".#.");
    sw_draw_shaded_line(0, 20, rgb(0, 0, 0), 4, 20, rgb(31, 0, 0));
    // 31 * i / 4 truncated: 7.75 gives 7, 15.5 gives 15, 23.25 gives 23, and the far end is
    // reached exactly.
    const int expected[] = {0, 7, 15, 23, 31};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 20) & 31, expected[i]) << i;
    sw_renderer_set_scale(2);
    // A line whose ends coincide still draws its one pixel, here a 2 x 2 block at (20, 20). The
    // loop also reads the ring around it to catch a block that is too large.
    sw_draw_line(10, 10, 10, 10, 0x1F);
    for (int y = 19; y <= 22; ++y)
        for (int x = 19; x <= 22; ++x)
            EXPECT_EQ(swr::g_hr[size_t(y) * 2048 + size_t(x)], (x >= 20 && x <= 21 && y >= 20 && y <= 21) ? 0x1F : 0);
}

TEST_F(SwRenderer, TransfersWrapAndKeepTheHiresCopy) {
    const uint16_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Columns 1020 to 1027 wrap, so the last four values land at 0 to 3 of the same row. Reading
    // back through the same wrap must return the source order.
    sw_vram_transfer_in(1020, 0, 8, 1, src);
    EXPECT_EQ(px(1020, 0), 1);
    EXPECT_EQ(px(1023, 0), 4);
    EXPECT_EQ(px(0, 0), 5);
    EXPECT_EQ(px(3, 0), 8);
    uint16_t out[8];
    sw_vram_transfer_out(1020, 0, 8, 1, out);
    EXPECT_EQ(std::memcmp(out, src, sizeof src), 0);

    std::vector<uint16_t> image(1024 * 512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(i * 2654435761u >> 17);
    sw_renderer_set_scale(2);
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    // Reads the lower right pixel of each 2 x 2 block, which a copy that filled only the first
    // pixel would miss.
    for (int y = 0; y < 512; y += 37)
        for (int x = 0; x < 1024; x += 53)
            ASSERT_EQ(swr::g_hr[size_t(2 * y + 1) * 2048 + size_t(2 * x + 1)], image[size_t(y) * 1024 + size_t(x)]);
}

TEST_F(SwRenderer, CopiesBufferEachRow) {
    const uint16_t abcd[4] = {0xA, 0xB, 0xC, 0xD};
    sw_vram_transfer_in(0, 0, 4, 1, abcd);
    // Source and destination overlap by three pixels. The row is read whole before it is written;
    // copying pixel by pixel would spread 0xA along it.
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    const uint16_t expect_row[5] = {0xA, 0xA, 0xB, 0xC, 0xD};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), expect_row[x]) << x;
    // Buffering covers one row at a time, so rows do feed each other: row 1 receives 0xA, row 2
    // reads it from row 1, and row 3 from row 2.
    sw_copy_rect(0, 0, 0, 1, 1, 3);
    for (int y = 1; y <= 3; ++y) EXPECT_EQ(px(0, y), 0xA) << y;
    sw_set_mask_bits(1, 0);
    sw_copy_rect(0, 0, 10, 10, 2, 1);
    EXPECT_EQ(px(10, 10), 0x800A);
    EXPECT_EQ(px(11, 10), 0x800A);
}

TEST_F(SwRenderer, DisplayRowsExpandChannels) {
    struct Case {
        uint16_t pixel;
        uint32_t host;
    };
    // Five bits widen to eight with 31 becoming 255, red goes to bits 16 to 23 and blue to the
    // lowest byte. Alpha is 0xFF regardless, and bit 15 doesn't reach the output.
    const Case k_cases[] = {{0x7FFF, 0xFFFFFFFF}, {0x001F, 0xFFFF0000}, {0x8000, 0xFF000000}, {0x7C00, 0xFF0000FF}};
    for (const Case &c : k_cases) {
        px(1023, 511) = c.pixel;
        uint32_t out = 0;
        EXPECT_EQ(sw_render_display(&out, 4, 1023, 511, 1, 1), 1);
        EXPECT_EQ(out, c.host);
        uint32_t hires = 0;
        EXPECT_EQ(sw_render_display_hires(&hires, 4, 1023, 511, 1, 1), 1);  // scale 1: same as plain
        EXPECT_EQ(hires, c.host);
    }
    uint32_t none = 0;
    EXPECT_EQ(sw_render_display(&none, 4, 0, 0, 0, 1), 0);
}

TEST_F(SwRenderer, WideSurfacesMapAndClip) {
    // A width of 400 with margins of 40 leaves the native 320 columns in the middle.
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    ASSERT_NE(swr::g_wide_cur, nullptr);
    EXPECT_EQ(swr::g_wide_base[0], 0);
    const uint16_t *surf = swr::g_wide_cur;
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(surf[40], 0x7FFF);  // VRAM x 0 -> wide column 40
    EXPECT_EQ(surf[39], 0);
    // x 320 is just past the native width, yet it has a place on the surface: 320 + 40 = column
    // 360, the first of the right margin.
    sw_draw_flat_triangle(320, 10, 330, 10, 320, 20, 0x1F);
    EXPECT_EQ(surf[10 * 400 + 360], 0x1F);

    sw_wide_configure(400, 48);  // offset change keeps the surface
    EXPECT_EQ(swr::g_wide_surf[0], surf);
    sw_wide_configure(420, 40);  // width change frees it
    EXPECT_EQ(swr::g_wide_surf[0], nullptr);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    sw_wide_set_target(0);
    ASSERT_NE(swr::g_wide_cur, nullptr);
    // Another width change frees the surface again, so the target must be set anew. The earlier
    // surf pointer is no longer usable, and the checks below go through g_wide_cur.
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);

    // A flat rectangle covering the native width fills the margins too.
    sw_draw_flat_rect(-10, 100, 340, 2, 0x0011);
    for (int x = 0; x < 400; ++x) ASSERT_EQ(swr::g_wide_cur[101 * 400 + x], 0x0011) << x;

    // Five bases: the fifth gets no surface.
    for (int b = 1; b <= 3; ++b) {
        sw_wide_set_target(b * 100);
        EXPECT_NE(swr::g_wide_cur, nullptr);
    }
    sw_wide_set_target(400);
    EXPECT_EQ(swr::g_wide_cur, nullptr);

    sw_wide_set_view(0, 12, 3, 4);
    EXPECT_EQ(swr::view_shift, 0);
    EXPECT_EQ(swr::view_pad_left, 0);
    EXPECT_EQ(swr::view_pad_right, 0);
}

TEST_F(SwRenderer, WideBackdropStretchAndOutputRows) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    gpu_ws_set_nw_phase_backdrop(1);  // every primitive of the frame's opening phase is backdrop
    // k = 400 / 320 = 1.25 about C = 160: x 0 -> -40 and x 320 -> 360, then L = 40.
    sw_draw_flat_rect(0, 5, 320, 1, 0x1234 & 0x7FFF);
    const uint16_t *surf = swr::g_wide_cur;
    EXPECT_EQ(surf[5 * 400 + 0], 0x1234 & 0x7FFF);
    EXPECT_EQ(surf[5 * 400 + 399], 0x1234 & 0x7FFF);
    gpu_ws_set_nw_phase_backdrop(0);

    std::vector<uint16_t> rows(3 * 400, 0);
    swr::g_wide_cur[0] = 0x7FFF;       // row 0
    swr::g_wide_cur[511 * 400] = 0x1F; // last row
    std::vector<uint32_t> out(4 * 400);
    // Rows outside the surface repeat the nearest one: -2, -1 and 0 all show row 0, so the first
    // two output rows start white.
    EXPECT_EQ(sw_render_wide_display(out.data(), 400 * 4, 0, -2, 3), 3 * 400);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[400], 0xFFFFFFFFu);
    // Rows 510, 511 and 512 are asked for, and the third repeats row 511 with its red pixel.
    EXPECT_EQ(sw_render_wide_display(out.data(), 400 * 4, 0, 510, 3), 3 * 400);
    EXPECT_EQ(out[2 * 400], 0xFFFF0000u);
    EXPECT_EQ(sw_render_wide_display(out.data(), 400 * 4, 999, 0, 1), 0);
    std::vector<uint32_t> dump(400 * 512);
    int32_t w = 0, h = 0;
    // A buffer one pixel short is refused with 0 instead of receiving part of the image.
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int32_t(dump.size()) - 1, &w, &h, 0), 0);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int32_t(dump.size()), &w, &h, 0), 400 * 512);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 512);
}

TEST_F(SwRenderer, WideMarginClearNeedsRealMargins) {
    sw_wide_configure(400, 40);
    // Creates the surface for base 0 itself, with no target set before. Columns 0 to 39 and 360 to
    // 399 of rows 0 and 1 take the colour, and the native part between them keeps its contents.
    sw_wide_clear_margins(0, 0, 2, 0x7FFF, 3);
    const uint16_t *surf = swr::g_wide_surf[0];
    ASSERT_NE(surf, nullptr);
    EXPECT_EQ(surf[0], 0x7FFF);
    EXPECT_EQ(surf[39], 0x7FFF);
    EXPECT_EQ(surf[40], 0);
    EXPECT_EQ(surf[359], 0);
    EXPECT_EQ(surf[360], 0x7FFF);
    EXPECT_EQ(surf[2 * 400], 0);
    sw_wide_configure(400, 200);  // 2 m = W: no margins
    // Uses row 10 because the surface is kept when only the margin changes, and rows 0 and 1 still
    // hold the earlier colour.
    sw_wide_clear_margins(0, 10, 1, 0x7FFF, 3);
    EXPECT_EQ(swr::g_wide_surf[0][10 * 400], 0);
}

}  // namespace
