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

    // Drawing outside the rectangle keeps the skip; one pixel inside breaks it.
    for (uint32_t word : {0x60FFFFFFu, xy(400, 300), 0x00040004u}) gpu_write_gp0(word);
    present();
    for (uint32_t word : {0x68FFFFFFu, xy(100, 100)}) gpu_write_gp0(word);
    present();
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 1u);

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
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    if (access("/usr/bin/pngcheck", X_OK) == 0) {
        EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + path + " > /dev/null").c_str()), 0);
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
