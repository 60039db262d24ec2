// OpenGL presentation and internal-scale steps: presents skip unchanged frames until forced, hold-last
// shows the last frame, a screenshot request writes a PNG of the window, and a dynamic-resolution step
// down and back keeps each native pixel's sub-pixels as the step rules say.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/screenshot.h"
#include "host/sdl3/sdl3_display.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace {

using primitive_table::xy;

sdl3::SDL_Window *start(int scale, bool dynres) {
    fake::reset();
    glfake::reset();
    sdl3::SDL_Window *w = glfake::open_window(640, 480);
    if (!w) return nullptr;
    gr_set_backend(1);
    gr_set_scale(scale);
    gl_renderer_set_dynamic_resolution(dynres ? 1 : 0);
    if (!gl_renderer_init_context(w)) return nullptr;
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
    for (uint32_t word : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u}) gpu_write_gp0(word);  // draw anywhere
    return w;
}

void stop(sdl3::SDL_Window *w) {
    gl_renderer_shutdown();
    glfake::close_window(w);
}

void present(void) { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); }

TEST(GlPresent, SkipsUnchangedFramesUntilForcedAndHoldsTheLast) {
    sdl3::SDL_Window *w = start(1, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing presented yet";
    uint64_t skips = 0, swaps = 0, marks = 0;
    int32_t  forced = 0;
    present();
    present();
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    EXPECT_EQ(swaps, 1u);
    EXPECT_EQ(skips, 1u) << "the second present of an unchanged rectangle is skipped";
    EXPECT_EQ(forced, 0) << "an unforced present does not count below zero";

    // Drawing outside the rectangle keeps the skip; one pixel inside breaks it.
    for (uint32_t word : {0x60FFFFFFu, xy(400, 300), 0x00040004u}) gpu_write_gp0(word);
    present();
    for (uint32_t word : {0x68FFFFFFu, xy(100, 100)}) gpu_write_gp0(word);
    present();
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &forced);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 1u);
    EXPECT_EQ(forced, 0);

    gl_renderer_invalidate_present();
    for (int i = 0; i < 10; ++i) present();
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &forced);
    EXPECT_EQ(swaps, 8u) << "eight forced presents after an invalidation";
    EXPECT_EQ(skips, 2u);
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(-10, -10, 20, 20), 0);

    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "invalidation drops the held frame";
    present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    stop(w);
}

TEST(GlPresent, ScreenshotWritesThePresentedWindowAsPng) {
    sdl3::SDL_Window *w = start(1, false);
    ASSERT_NE(w, nullptr);
    // Blue on the left half of the picture, white dot rows elsewhere.
    for (uint32_t word : {0x02FF0000u, xy(0, 0), uint32_t(240) << 16 | 160u}) gpu_write_gp0(word);
    const std::string path = (std::filesystem::temp_directory_path() / ("korvalith_gl_shot_" + std::to_string(getpid()) + ".png")).string();
    present();
    // The frame is unchanged, so the next present would be skipped: a pending screenshot is served all the same.
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    // A shot asked for on an unchanged frame is taken all the same: that present is not skipped.
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    present();
    ASSERT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    if (access("/usr/bin/pngcheck", X_OK) == 0) {
        EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + path + " > /dev/null").c_str()), 0);
    }
    // An independent reader: every chunk's CRC, and the image data inflating to one filter byte and 640 RGB
    // pixels per row.
    if (access("/usr/bin/python3", X_OK) == 0) {
        const std::string check =
            "import struct, sys, zlib\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
            "i, data = 8, b''\n"
            "while i < len(d):\n"
            "    n, kind = struct.unpack('>I4s', d[i:i + 8])\n"
            "    assert zlib.crc32(d[i + 4:i + 8 + n]) == struct.unpack('>I', d[i + 8 + n:i + 12 + n])[0]\n"
            "    if kind == b'IHDR': w, h = struct.unpack('>II', d[i + 8:i + 16])\n"
            "    if kind == b'IDAT': data += d[i + 8:i + 8 + n]\n"
            "    i += 12 + n\n"
            "assert len(zlib.decompress(data)) == h * (1 + 3 * w), (w, h)\n";
        const std::string script = path + ".py";
        FILE *f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(check.c_str(), f);
        std::fclose(f);
        EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
        std::filesystem::remove(script);
    }
    int iw = 0, ih = 0, n = 0;
    unsigned char *p = stbi_load(path.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(iw, 640);
    EXPECT_EQ(ih, 480);
    const unsigned char *left = p + (size_t(240) * 640 + 100) * 3, *right = p + (size_t(240) * 640 + 500) * 3;
    EXPECT_EQ(left[2], 248) << "blue, stored as its five bits shifted left by three";
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(right[2], 0);
    stbi_image_free(p);
    std::filesystem::remove(path);
    stop(w);
}

// Post gamma and scanlines on a uniform grey picture in a 640 x 480 window: gamma 2 turns 8-bit value v into
// 255 * sqrt(v / 255); scanlines darken each line's two window rows (its samples at a quarter and three
// quarters of the line) by strength * (1 - sin(pi / 4)).
TEST(GlPresent, GammaAndScanlines) {
    sdl3::SDL_Window *w = start(1, false);
    ASSERT_NE(w, nullptr);
    for (uint32_t word : {0x02404040u, xy(0, 0), uint32_t(240) << 16 | 320u}) gpu_write_gp0(word);  // 8 * 8 = 64
    const std::string path = (std::filesystem::temp_directory_path() / ("korvalith_gl_gamma_" + std::to_string(getpid()) + ".png")).string();
    std::vector<unsigned char> window;
    auto window_pixel = [&](int x, int y) { return int(window[(size_t(y) * 640 + size_t(x)) * 3]); };
    struct Case {
        float gamma;
        int   scanlines;
        float strength;
        int   want;
    };
    const Case k_cases[] = {{1.0f, 0, 0.0f, 64}, {2.0f, 0, 0.0f, 128}, {1.0f, 1, 1.0f, 45}, {1.0f, 1, 0.5f, 55}};
    for (const Case &c : k_cases) {
        gl_renderer_set_post_gamma(c.gamma);
        gl_renderer_set_scanlines(c.scanlines, c.strength);
        gl_renderer_invalidate_present();
        ASSERT_EQ(present_shot_request(path.c_str()), 1);
        present();
        int iw = 0, ih = 0, n = 0;
        unsigned char *p = stbi_load(path.c_str(), &iw, &ih, &n, 3);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(iw, 640);
        window.assign(p, p + size_t(iw) * size_t(ih) * 3);
        stbi_image_free(p);
        for (int y : {200, 201})
            EXPECT_NEAR(window_pixel(320, y), c.want, 1) << "gamma " << c.gamma << " scanlines " << c.scanlines << " row " << y;
    }
    gl_renderer_set_post_gamma(1.0f);
    gl_renderer_set_scanlines(0, 0.5f);
    std::filesystem::remove(path);
    stop(w);
}

// A window resized to 16:9 pillarboxes the 4:3 picture; a bezel fills the margins, the picture stays on top.
TEST(GlPresent, ResizedWindowsFitThePictureAndABezelFillsTheMargins) {
    sdl3::SDL_Window *w = start(2, false);
    ASSERT_NE(w, nullptr);
    for (uint32_t word : {0x02FF0000u, xy(0, 0), uint32_t(240) << 16 | 320u}) gpu_write_gp0(word);  // blue
    ASSERT_TRUE(sdl3::SDL_SetWindowSize(w, 800, 450));
    const std::string path = (std::filesystem::temp_directory_path() / ("korvalith_gl_fit_" + std::to_string(getpid()) + ".png")).string();
    auto shot = [&](int x, int y) {
        EXPECT_EQ(present_shot_request(path.c_str()), 1);
        gl_renderer_invalidate_present();
        present();
        int iw = 0, ih = 0, n = 0;
        unsigned char *p = stbi_load(path.c_str(), &iw, &ih, &n, 3);
        EXPECT_NE(p, nullptr);
        if (!p) return std::vector<int>{};
        EXPECT_EQ(iw, 800);
        EXPECT_EQ(ih, 450);
        const unsigned char *q = p + (size_t(y) * size_t(iw) + size_t(x)) * 3;
        std::vector<int> rgb{q[0], q[1], q[2]};
        stbi_image_free(p);
        return rgb;
    };
    // 450 rows at 4:3 are 600 columns, centred: 100 columns of margin on either side.
    EXPECT_EQ(shot(50, 225), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(shot(400, 225), (std::vector<int>{0, 0, 248}));
    EXPECT_EQ(shot(101, 225), (std::vector<int>{0, 0, 248}));
    std::vector<uint8_t> bezel(4 * 4 * 4);
    for (size_t i = 0; i < bezel.size(); i += 4) bezel[i] = 200, bezel[i + 1] = 100, bezel[i + 2] = 0, bezel[i + 3] = 255;
    ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    EXPECT_EQ(shot(50, 225), (std::vector<int>{200, 100, 0}));
    EXPECT_EQ(shot(400, 225), (std::vector<int>{0, 0, 248}));
    gl_renderer_set_bezel(nullptr, 0, 0);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    std::filesystem::remove(path);
    stop(w);
}

// 4x -> 2x -> 4x: each displayed native pixel keeps its 4x sub-pixels (0,0), (2,0), (0,2) and (2,2), each
// repeated over a 2 x 2 block.
TEST(GlPresent, DynamicResolutionStepKeepsTheDisplayedSubPixels) {
    sdl3::SDL_Window *w = start(4, true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    // Precise vertices put edges through the middle of native pixels.
    gr_set_precise_triangle(1, 10 << 16 | 0x4000, 10 << 16, 300 << 16, 40 << 16 | 0xC000, 30 << 16, 200 << 16 | 0x8000);
    gr_draw_flat_triangle(10, 10, 300, 40, 30, 200, 0x7FFF);
    std::vector<uint32_t> before(320 * 4 * 240 * 4), after(before.size());
    int32_t               bw = 0, bh = 0;
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, before.data(), int32_t(before.size()), &bw, &bh), 0);
    ASSERT_EQ(bw, 1280);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, after.data(), int32_t(after.size()), nullptr, nullptr), 0);
    int wrong = 0, edge = 0;
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t want = before[size_t(y & ~1) * 1280 + size_t(x & ~1)];
            wrong += after[size_t(y) * 1280 + size_t(x)] != want;
            edge += before[size_t(y) * 1280 + size_t(x)] != want;
        }
    EXPECT_GT(edge, 0) << "the scene has sub-pixel detail";
    EXPECT_EQ(wrong, 0);
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    EXPECT_EQ(stats.steps, 2u);
    EXPECT_EQ(stats.last_from, 2);
    EXPECT_EQ(stats.last_to, 4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1) << "clamped to the ceiling, already there";
    stop(w);
}

// A context that cannot be created leaves the renderer without GL: every draw reaches the software copy.
TEST(GlPresent, WithoutAContextDrawsGoToTheSoftwareCopy) {
    fake::reset();
    glfake::reset();
    EXPECT_EQ(gl_renderer_init_context(nullptr), 0);
    gr_set_backend(1);
    gpu_init();
    for (uint32_t word : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0x20FF0000u, xy(50, 50), xy(90, 50), xy(50, 90)})
        gpu_write_gp0(word);
    EXPECT_EQ(gpu_get_vram()[60 * 1024 + 60], 0x7C00);
    EXPECT_EQ(gr_vram_read(60, 60), 0x7C00);
}

}  // namespace
