// Display geometry, vblank and presentation hooks, displayed-pixel conversion and the colour tables.
#include <cstdlib>

#include "gpu/color_lut.h"
#include "mods/mod_runtime.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using Display = GpuTest;

// Drives the display side of the GPU through its GP1 port and vblank tick, then checks the
// geometry, callbacks and pixel colours that come out. Table-driven cases pack their fields into
// register words and compare the derived picture, as with the rows of this struct. Later tests
// write VRAM directly and read it back through the displayed-pixel functions, with the screen kind
// chosen by a call or by the environment. The colour tables are also tested alone, without a
// powered-on GPU. Callback counters, the screen kind and the environment variable outlive a test,
// so the tests that use them set or restore them.
struct GeometryCase {
    const char *name;
    uint32_t    pal, hres1, hres2, x1, x2, y1, y2, vres, depth;
    uint32_t    width, height, frame_height, frame_top, source_skip;
    int32_t     offset;
};

// Widths follow from the x range divided by the clocks per pixel, rounded to a multiple of 4. In
// 320 mode, (3072 - 512) / 8 = 320; in 368 mode, 2560 / 7 = 365, which becomes 364; in 640 mode, a
// range of 8 gives 2, which becomes 4. A range of 4095 gives 1023 and is held to 640. An empty or
// reversed range falls back to the mode's nominal width.
const GeometryCase k_geometry[] = {
    {"ntsc reset 320", 0, 1, 0, 512, 3072, 16, 256, 0, 0, 320, 240, 240, 0, 0, 0},
    {"ntsc 256", 0, 0, 0, 512, 3072, 16, 256, 0, 0, 256, 240, 240, 0, 0, 0},
    {"368 mode", 0, 1, 1, 512, 3072, 16, 256, 0, 0, 364, 240, 240, 0, 0, 0},
    {"pal reset", 1, 1, 0, 512, 3072, 16, 256, 0, 0, 320, 236, 236, 0, 0, -25},
    {"pal reset 24-bit", 1, 1, 0, 512, 3072, 16, 256, 0, 1, 320, 236, 288, 0, 4, -25},
    {"empty x range", 0, 3, 0, 700, 700, 16, 256, 0, 0, 640, 240, 240, 0, 0, 0},
    {"empty x range 368", 0, 3, 1, 700, 600, 16, 256, 0, 0, 368, 240, 240, 0, 0, 0},
    {"narrow x range", 0, 3, 0, 512, 520, 16, 256, 0, 0, 4, 240, 240, 0, 0, 0},
    {"wide x range", 0, 3, 0, 0, 4095, 16, 256, 0, 0, 640, 240, 240, 0, 0, 0},
    {"interlaced", 0, 1, 0, 512, 3072, 16, 256, 1, 0, 320, 480, 480, 0, 0, 0},
    {"interlaced overscan", 0, 1, 0, 512, 3072, 0, 400, 1, 0, 320, 480, 480, 0, 0, 0},
    {"interlaced pal cap", 1, 1, 0, 512, 3072, 20, 308, 1, 0, 320, 512, 512, 0, 0, 2},
    {"interlaced 24-bit", 0, 1, 0, 512, 3072, 40, 256, 1, 1, 320, 432, 480, 48, 0, 24},
    {"below the picture", 0, 1, 0, 512, 3072, 300, 310, 0, 0, 320, 0, 0, 0, 0, 0},
    {"above the picture", 0, 1, 0, 512, 3072, 10, 100, 0, 1, 320, 84, 240, 0, 6, -78},
    {"empty y range", 0, 1, 0, 512, 3072, 50, 50, 0, 0, 320, 240, 240, 0, 0, 0},
};

TEST_F(Display, GeometryFromDisplayRegisters) {
    for (const GeometryCase &c : k_geometry) {
        // Bit 5, the interlace flag, stays clear in every row, so the doubled heights come from
        // the vertical resolution bit alone.
        gp1(0x08000000u | c.hres1 | (c.vres << 2) | (c.pal << 3) | (c.depth << 4) | (c.hres2 << 6));
        gp1(0x06000000u | c.x1 | (c.x2 << 12));
        gp1(0x07000000u | c.y1 | (c.y2 << 10));
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        EXPECT_EQ(d.width, c.width) << c.name;
        // Lines are clipped to 16..256 for NTSC and 20..308 for PAL. The PAL reset range 16..256
        // therefore leaves 236 lines. High vertical resolution doubles the count and holds it to
        // 512: 288 x 2 = 576 becomes 512.
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.frame_height, c.frame_height) << c.name;
        EXPECT_EQ(d.frame_top, c.frame_top) << c.name;
        EXPECT_EQ(d.source_skip, c.source_skip) << c.name;
        // The offset is the middle of the clipped range less the standard centre, 136 for NTSC and
        // 163 for PAL. PAL reset gives (20 + 256) / 2 - 163 = -25; interlaced rows double the
        // result, so (40 + 256) / 2 - 136 = 12 becomes 24.
        EXPECT_EQ(d.screen_offset_y, c.offset) << c.name;
        EXPECT_EQ(d.depth24, c.depth) << c.name;
    }
}

TEST_F(Display, VblankRunsTheCallbackAndRaisesTheInterrupt) {
    static int calls = 0;
    // The counter is static because a lambda without captures can reach it, and it is zeroed here
    // so that a repeated run of the test starts afresh.
    calls = 0;
    const uint64_t mod_vblanks = g_mod_vblanks;
    gpu_vblank_tick();
    EXPECT_EQ(g_mod_vblanks, mod_vblanks + 1);  // the mod runtime counts every vblank
    EXPECT_EQ(fake::irqs.size(), 1u);  // no callback yet: the interrupt still comes
    gpu_set_vblank_callback([] { ++calls; });
    for (int i = 0; i < 3; ++i) gpu_vblank_tick();
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(fake::irqs.size(), 4u);
    EXPECT_EQ(fake::irqs.back().irq, 0u);
    EXPECT_EQ(fake::irqs.back().source, 0u);
    EXPECT_EQ(lcf, 0u);  // four toggles
    ASSERT_FALSE(fake::timeline.empty());
    EXPECT_EQ(fake::timeline.back().kind, 1);
}

TEST_F(Display, NetplayDefersThePresentToACheckPoint) {
    static int calls = 0;
    calls = 0;
    gpu_set_vblank_callback([] { ++calls; });
    fake::netplay_active = true;
    // Two ticks come before any flush, to show below that pending presents are merged and not
    // queued.
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(gpu_vblank_present_pending());
    // A flush inside an exception must leave the present pending, so that a later flush can still
    // deliver it.
    fake::in_exception = true;
    gpu_vblank_flush_present();
    EXPECT_EQ(calls, 0);
    fake::in_exception = false;
    fake::irq_resume_pc = 0x8006CD54u;  // a guest position where presents wait
    gpu_vblank_flush_present();
    EXPECT_EQ(calls, 0);
    fake::irq_resume_pc = 0;
    gpu_vblank_flush_present();
    EXPECT_EQ(calls, 1);  // one pending present, however many ticks
    EXPECT_FALSE(gpu_vblank_present_pending());
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    // Clearing drops whatever the arm call left, with no flush needed.
    gpu_vblank_clear_deferred_present();
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(Display, VblankRollsTheDrawOffsetStatistics) {
    // Each offset is 11 bits wide, x in bits 0-10 and y in bits 11-21. All ones is 0x7FF, which
    // sign-extends to -1.
    gp0({0xE53FFFFFu});  // x = -1, y = -1
    EXPECT_EQ(draw_offset_x, -1);
    EXPECT_EQ(draw_offset_y, -1);
    EXPECT_EQ(g_doff_min_this, -1);
    EXPECT_EQ(g_doff_max_this, -1);
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_min_last, -1);
    EXPECT_EQ(g_doff_cnt_last, 1);
    EXPECT_EQ(g_doff_cnt_this, 0);
    // The minimum restarts at the largest int, so the first offset of the new frame replaces it.
    EXPECT_EQ(g_doff_min_this, 0x7FFFFFFF);
}

TEST_F(Display, TwentyFourBitPixelsAndUploadLimit) {
    // A 24-bit pixel is three consecutive bytes, red first, so it straddles VRAM's 16-bit units.
    // The test therefore writes through a byte pointer.
    uint8_t *line = reinterpret_cast<uint8_t *>(gpu_get_vram());
    line[0] = 0x10;
    line[1] = 0x20;
    line[2] = 0x30;
    GpuDisplayInfo info{};
    info.depth24 = 1;
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF102030u);
    // Column 1023 starts at byte 2046 of a 2048-byte row, which leaves two bytes where a pixel
    // needs three. The result is opaque black, with no wrap to the row's start. The row is filled
    // with other values first, to prove that black is really written.
    info.display_x = 1023;
    uint32_t row[4] = {1, 2, 3, 4};
    gpu_depth24_present_row(&info, 0, row, 4);
    for (uint32_t p : row) EXPECT_EQ(p, 0xFF000000u);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF000000u);

    gp1(0x08000011u);  // 24-bit
    // The upload edge is in halfwords and the limit in 24-bit pixels: 480 x 2 / 3 = 320, and 100 x
    // 2 / 3 = 66 with the fraction dropped. A display that starts at 200, past the edge at 100,
    // gets 0.
    s_d24_upload_x1 = 480;
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320u);
    s_d24_upload_x1 = 100;
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 66u);
    EXPECT_EQ(gpu_depth24_rgb_limit(200, 320), 0u);
    // Back in 15-bit mode the upload edge no longer matters and the full width is returned.
    gp1(0x08000001u);
    EXPECT_EQ(gpu_depth24_rgb_limit(200, 320), 320u);
    s_d24_present_hold = 2;
    EXPECT_TRUE(gpu_depth24_present_hold_tick());
    gpu_depth24_on_savestate_loaded();
    EXPECT_FALSE(gpu_depth24_present_hold_tick());
}

// A thumbnail samples the picture the way the displayed-pixel reads do, for either depth, wrapping
// around VRAM's edges and taking 320 x 240 for an unknown size.
TEST_F(Display, ScaledPictureSamplesTheDisplayedPixels) {
    // The multipliers give neighbouring columns and rows different values, so a sample taken one
    // pixel off shows up.
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) px(x, y) = uint16_t((x * 7 + y * 131) & 0x7FFF);
    struct Case {
        const char *name;
        uint32_t    display_x, display_y, width, height, depth24;
    };
    const Case k_cases[] = {
        {"320 x 240", 0, 0, 320, 240, 0},
        {"wraps right and down", 1000, 400, 640, 480, 0},
        {"unknown size", 16, 8, 0, 0, 0},
        {"24-bit", 100, 20, 320, 240, 1},
    };
    constexpr uint32_t w = 24, h = 18;
    for (const Case &c : k_cases) {
        GpuDisplayInfo info{};
        info.display_x = c.display_x;
        info.display_y = c.display_y;
        info.width = c.width;
        info.height = c.height;
        info.depth24 = c.depth24;
        uint32_t out[w * h];
        gpu_display_sample_argb(&info, out, w, h);
        // Sampling takes the nearest source pixel, rounded down. For the 640-wide case, output
        // column 1 reads 1 x 640 / 24 = 26, and with display_x 1000 that is column 1026, which
        // wraps to 2.
        const uint32_t dw = c.width ? c.width : 320, dh = c.height ? c.height : 240;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(out[y * w + x], gpu_display_pixel_argb(&info, x * dw / w, y * dh / h))
                    << c.name << " at " << x << "," << y;
    }
}

TEST_F(Display, FifteenBitPixelsAndScreenKinds) {
    px(0, 0) = 0x7FFF;
    px(1, 0) = 0x0000;
    GpuDisplayInfo info{};
    gpu_set_screen_kind(7);  // out of range: raw
    // Raw output shifts each 5-bit channel left by 3, so 31 becomes 248 (0xF8). The plain colour
    // table tested below gives 255 for the same pixel.
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFFF8F8F8u);
    // A value inherited from the caller's environment would override the kind set next.
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(1);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 1, 0, &r, &g, &b);
    EXPECT_EQ(r, 13);  // crt lifted black
    setenv("PSX_SCREEN", "composite", 1);
    // The kind is already 1, so the detour through 2 makes the following call a change, and the
    // new environment value is read.
    gpu_set_screen_kind(2);
    gpu_set_screen_kind(1);  // a kind change rebuilds, and the environment wins
    gpu_display_pixel_rgb(&info, 1, 0, &r, &g, &b);
    EXPECT_EQ(r, 29);
    // Names are matched by case: "CRT" is unknown although "crt" is valid.
    setenv("PSX_SCREEN", "CRT", 1);
    gpu_set_screen_kind(3);
    gpu_display_pixel_rgb(&info, 1, 0, &r, &g, &b);
    EXPECT_EQ(r, 7);  // unrecognised name: the configured trinitron stays
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
}

TEST(ColorLut, PlainAndScreenKindTables) {
    ColorLut *plain = color_lut_create(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(color_lut_is_passthrough(plain));
    struct Entry {
        uint32_t c;
        uint8_t  r, g, b;
    };
    // A level of 16 maps to 16 x 255 / 31 = 131.6, rounded to 132. The last two entries differ
    // only in bit 15, which must not affect the colour.
    const Entry k_plain[] = {{0x7FFF, 255, 255, 255}, {0x0000, 0, 0, 0}, {0x0010, 132, 0, 0}, {0x8010, 132, 0, 0}};
    for (const Entry &e : k_plain) {
        uint8_t r, g, b;
        color_lut_map555(plain, e.c, &r, &g, &b);
        EXPECT_EQ(r, e.r);
        EXPECT_EQ(g, e.g);
        EXPECT_EQ(b, e.b);
    }
    color_lut_destroy(plain);

    struct KindCase {
        int32_t kind;
        uint8_t black, white;
    };
    // Each kind raises black above 0 and lowers white below 255, so neither end of the scale can
    // be mistaken for the plain table.
    const KindCase k_kinds[] = {{1, 13, 246}, {2, 29, 244}, {3, 7, 249}};
    for (const KindCase &k : k_kinds) {
        const ColorLutParams p = {k.kind, -1.0, 0};
        ColorLut            *t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(color_lut_is_passthrough(t));
        uint8_t r, g, b;
        color_lut_map555(t, 0, &r, &g, &b);
        EXPECT_EQ(r, k.black) << k.kind;
        EXPECT_EQ(b, k.black) << k.kind;
        color_lut_map555(t, 0x7FFF, &r, &g, &b);
        EXPECT_EQ(r, k.white) << k.kind;
        EXPECT_EQ(g, k.white) << k.kind;
        uint8_t r2, g2, b2;
        color_lut_map555(t, 0xFFFF, &r2, &g2, &b2);
        EXPECT_EQ(r2, r);
        color_lut_destroy(t);
    }
    // A null table must be accepted by both calls: it does not count as passthrough, and
    // destroying it is harmless.
    EXPECT_FALSE(color_lut_is_passthrough(nullptr));
    color_lut_destroy(nullptr);
}

TEST(ColorLut, ScreenKindNames) {
    struct Case {
        const char *name;
        bool        ok;
        int32_t     kind;
    };
    const Case k_cases[] = {{"raw", true, 0}, {"crt", true, 1}, {"composite", true, 2}, {"trinitron", true, 3},
                            {"CRT", false, 9}, {"", false, 9}, {nullptr, false, 9}};
    for (const Case &c : k_cases) {
        // The output starts at 9, a value no name maps to, so the failing rows prove that it is
        // left untouched.
        int32_t kind = 9;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok);
        EXPECT_EQ(kind, c.kind);
    }
}

}  // namespace
