// OpenGL native-wide surfaces: where batches land on a surface (offset, view shift, margins), which batches
// the fast path leaves to the centre copy, backdrop stretch, clears, the four slots, the stencil rectangle's
// margins-only rebuild, read-back and presentation.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/screenshot.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/gl_suite.h"
#include "widescreen/widescreen.h"

namespace {

using primitive_table::xy;

constexpr int k_w = 480, k_off = 80;  // a 320-column picture with 80 columns each side

class GlWide : public GlSuite {
protected:
    void SetUp() override {
        GlSuite::SetUp();
        gl_renderer_set_wide_fast(1);
        g_ws_bd_stretch_on = 1;
        g_ws_bd_stretch_pct = 0;
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gr_wide_configure(0, 0);
        for (uint32_t w : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);  // 320 x 240 at 0, 0
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
        gr_wide_configure(k_w, k_off);
        gr_wide_set_target(0);
    }
    void TearDown() override {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_configure(0, 0);
        gpu_ws_set_nw_phase_backdrop(0);
    }
    // A flat triangle in VRAM coordinates, colour as a GP0 BGR word.
    static void triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t bgr) {
        for (uint32_t w : {0x20000000u | bgr, xy(x0, y0), xy(x1, y1), xy(x2, y2)}) gpu_write_gp0(w);
    }
    // A flat quad over columns x0..x1 and rows y0..y1 (upper bounds exclusive).
    static void quad(int x0, int y0, int x1, int y1, uint32_t bgr) {
        for (uint32_t w : {0x28000000u | bgr, xy(x0, y0), xy(x1, y0), xy(x0, y1), xy(x1, y1)}) gpu_write_gp0(w);
    }
    // One pixel of a slot's surface as drawn so far (no centre copy), as a 15-bit colour with its mask bit.
    static uint16_t surface_pixel(int slot, int x, int y) {
        glr::flush_batches();
        glr::hiw_flush();
        uint8_t p[4] = {};
        glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_wide[slot].fbo);
        glr::glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        auto five = [](uint8_t v) { return uint16_t(v >> 3); };  // 5-bit channels are stored shifted left by 3
        return uint16_t(five(p[0]) | five(p[1]) << 5 | five(p[2]) << 10 | (p[3] >= 128 ? 0x8000 : 0));
    }
};

TEST_F(GlWide, SurfacesMapVramColumnsAndFollowTheConfiguration) {
    const GLuint first = glr::g_wide_cur;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(glr::s_wide[0].base, 0);
    // VRAM x 0 lands at column 80 (the offset), and x -20 in the left margin, off VRAM, at 60.
    triangle(0, 10, 4, 10, 0, 14, 0x0000FF);
    quad(-20, 20, 2, 24, 0x00FF00);
    EXPECT_EQ(surface_pixel(0, 80, 11), 0x001F);
    EXPECT_EQ(surface_pixel(0, 79, 11), 0);
    EXPECT_EQ(surface_pixel(0, 60, 21), 0x03E0);
    EXPECT_EQ(surface_pixel(0, 59, 21), 0);
    // A view shifts the image right: x 0 at column 96.
    gr_wide_set_view(1, 16, 0, 0);
    triangle(0, 30, 4, 30, 0, 34, 0xFF0000);
    EXPECT_EQ(surface_pixel(0, 96, 31), 0x7C00);
    EXPECT_EQ(surface_pixel(0, 95, 31), 0);
    gr_wide_set_view(0, 0, 0, 0);
    // A flat rectangle across the whole picture (a backdrop or a clear drawn as one) spans the whole surface.
    for (uint32_t w : {0x600000FFu, xy(-10, 100), uint32_t(2) << 16 | 340u}) gpu_write_gp0(w);
    for (int x : {0, 240, k_w - 1}) EXPECT_EQ(surface_pixel(0, x, 101), 0x001F) << x;
    for (uint32_t w : {0x600000FFu, xy(-10, 110), uint32_t(2) << 16 | 300u}) gpu_write_gp0(w);
    EXPECT_EQ(surface_pixel(0, 0, 111), 0) << "a narrower one is only mirrored";
    EXPECT_EQ(surface_pixel(0, 70, 111), 0x001F);

    gr_wide_configure(k_w, 60);  // a new offset alone keeps the surfaces
    EXPECT_EQ(glr::s_wide[0].fbo, first);
    EXPECT_EQ(glr::g_wide_cur, first);
    gr_wide_configure(400, 40);  // a new width frees them
    EXPECT_EQ(glr::s_wide[0].fbo, 0u);
    EXPECT_EQ(glr::g_wide_cur, 0u);

    // Four bases have surfaces; a fifth has none and its batches reach VRAM only.
    for (int base : {0, 320, 640, 0, 320, 640, 960}) {
        gr_wide_set_target(base);
        EXPECT_NE(glr::g_wide_cur, 0u) << base;
    }
    gr_wide_set_target(512);
    EXPECT_EQ(glr::g_wide_cur, 0u);
    triangle(512, 0, 520, 0, 512, 8, 0x0000FF);
    uint16_t p = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(513, 1, 1, 1, &p), 1);
    EXPECT_EQ(p, 0x001F);
}

// The fast path: a batch inside the 4:3 picture stays off the surface (the centre copy brings it in) unless
// backdrop stretching may apply to it; one reaching a margin is always drawn.
TEST_F(GlWide, FastPathLeavesThePictureToTheCentreCopy) {
    struct Case {
        int  stretch_on, fast, x0, x1;
        bool drawn;
    };
    const Case k_cases[] = {
        {1, 1, 10, 300, true},    // stretching allowed: untextured batches are mirrored
        {0, 1, 10, 300, false},   // left to the centre copy
        {0, 1, -10, 300, true},   // reaches the left margin
        {0, 1, 10, 330, true},    // reaches the right margin
        {0, 0, 10, 300, true},    // fast path off: everything is mirrored
    };
    for (const Case &c : k_cases) {
        gr_wide_configure(0, 0);
        gr_wide_configure(k_w, k_off);
        gr_wide_set_target(0);
        g_ws_bd_stretch_on = c.stretch_on;
        gl_renderer_set_wide_fast(c.fast);
        triangle(c.x0, 40, c.x1, 40, c.x0, 60, 0x0000FF);
        EXPECT_EQ(surface_pixel(0, k_off + 20, 41) != 0, c.drawn) << c.stretch_on << c.fast << " " << c.x0 << ".." << c.x1;
    }
    // The centre copy brings the picture in before the surface is read.
    gr_wide_configure(0, 0);
    gr_wide_configure(k_w, k_off);
    gr_wide_set_target(0);
    g_ws_bd_stretch_on = 0;
    gl_renderer_set_wide_fast(1);
    quad(10, 300, 300, 302, 0x0000FF);
    EXPECT_EQ(surface_pixel(0, k_off + 20, 301), 0);
    std::vector<uint32_t> row(k_w);
    ASSERT_EQ(gr_render_wide_display(row.data(), k_w * 4, 0, 301, 1), k_w);
    EXPECT_EQ(row[k_off + 20], 0xFFF80000u);
    EXPECT_EQ(row[k_off + 299], 0xFFF80000u);
    EXPECT_EQ(row[k_off + 300], 0xFF000000u);
    EXPECT_EQ(row[k_off - 1], 0xFF000000u);
}

// Backdrops stretch about the picture's centre: by W / I = 1.5 (or the set percentage), textured edges only
// outside the central band.
TEST_F(GlWide, BackdropStretch) {
    struct Case {
        int   gate, pct, edge_pct;
        float scale;
    };
    const Case k_cases[] = {{0, 0, 0, 1.0f}, {1, 0, 0, 1.5f}, {1, 120, 0, 1.2f}, {2, 0, 125, -1.25f}, {2, 0, 0, -1.5f}};
    const int  saved_edge = ws_nw_textured_edge_scale;
    for (const Case &c : k_cases) {
        g_ws_bd_stretch_pct = c.pct;
        ws_nw_textured_edge_scale = c.edge_pct;
        float scale = 0, centre = -1;
        glr::wide_bd_scale(c.gate, &scale, &centre);
        EXPECT_FLOAT_EQ(scale, c.scale) << c.gate << " " << c.pct << " " << c.edge_pct;
        EXPECT_FLOAT_EQ(centre, c.gate ? 160.0f : 0.0f);
    }
    ws_nw_textured_edge_scale = saved_edge;
    g_ws_bd_stretch_pct = 0;

    // A backdrop quad over columns 10..310 stretched by 1.5 about 160 covers VRAM x -65..385: surface 15..465.
    // Its one batch goes through the deferred queue and counts as one stretch applied.
    gpu_ws_set_nw_phase_backdrop(1);
    glr::s_bdg_applied = 0;
    for (uint32_t w : {0x2800FF00u, xy(10, 5), xy(310, 5), xy(10, 15), xy(310, 15)}) gpu_write_gp0(w);
    for (int x : {16, 40, 240, 440, 464}) EXPECT_EQ(surface_pixel(0, x, 10), 0x03E0) << x;
    for (int x : {13, 467}) EXPECT_EQ(surface_pixel(0, x, 10), 0) << x;
    EXPECT_EQ(glr::s_bdg_applied, 1u);
    // A present publishes the frame's figures and starts the next frame's.
    glr::gl_perf_present_enter();
    EXPECT_EQ(g_bdg_applied, 1u);
    EXPECT_EQ(glr::s_bdg_applied, 0u);
    EXPECT_EQ(g_bdg_cur, 1);
    EXPECT_EQ(g_bdg_w, k_w);
    EXPECT_EQ(g_bdg_off, k_off);
}

TEST_F(GlWide, ClearsFillRowsAndMargins) {
    gr_wide_clear(0, 100, 2, 0x801F);
    for (int x : {0, 240, k_w - 1}) EXPECT_EQ(surface_pixel(0, x, 100), 0x801F) << x;
    EXPECT_EQ(surface_pixel(0, 240, 102), 0);
    gr_wide_clear_margins(0, 200, 1, 0x7C00, 3);
    for (int x : {0, k_off - 1, k_w - k_off, k_w - 1}) EXPECT_EQ(surface_pixel(0, x, 200), 0x7C00) << x;
    for (int x : {k_off, k_w - k_off - 1}) EXPECT_EQ(surface_pixel(0, x, 200), 0) << x;
    gr_wide_clear_margins(0, 201, 1, 0x7C00, 2);
    EXPECT_EQ(surface_pixel(0, 0, 201), 0);
    EXPECT_EQ(surface_pixel(0, k_w - 1, 201), 0x7C00);
    // Margins cleared with the colour of a VRAM fill read back as the centre does: no seam.
    for (uint32_t w : {0x02808080u, xy(0, 50), uint32_t(2) << 16 | 320u}) gpu_write_gp0(w);
    gr_wide_clear_margins(0, 50, 2, 0x4210, 3);
    std::vector<uint32_t> row(k_w);
    ASSERT_EQ(gr_render_wide_display(row.data(), k_w * 4, 0, 50, 1), k_w);
    EXPECT_EQ(row[240], 0xFF808080u);
    EXPECT_EQ(row[0], row[240]);
    EXPECT_EQ(row[k_w - 1], row[240]);
    // A clear names its base: a surface appears for it.
    gr_wide_clear(320, 0, 1, 0x001F);
    EXPECT_EQ(glr::s_wide[1].base, 320);
}

// The stencil rectangle in the margins-only rebuild: margin parts rebuilt, the centre part left tracked.
TEST_F(GlWide, MarginsOnlyRebuildKeepsTheCentrePart) {
    struct Case {
        int      x0, x1, left_x0, left_x1;  // the tracked columns before and after (left empty: 0, 0)
        uint64_t rebuilds, px, deferred;     // what the counters gain (rows 10..20)
    };
    const Case k_cases[] = {{40, 200, 80, 200, 1, 400, 1},  {0, 60, 0, 0, 1, 600, 0},
                            {420, 480, 0, 0, 1, 600, 0},    {40, 440, 80, 400, 2, 800, 1},
                            {100, 300, 100, 300, 0, 0, 1}};
    for (const Case &c : k_cases) {
        glr::GlWideSlot &s = glr::s_wide[0];
        s.wst_x0 = s.wst_x1 = 0;
        glr::wst_add(0, c.x0, 10, c.x1, 20);
        const uint64_t rebuilds = glr::s_wst_rebuilds, px = glr::s_wst_px, deferred = glr::s_wst_deferred;
        glr::wst_rebuild(0, 1);
        EXPECT_EQ(glr::s_wst_rebuilds - rebuilds, c.rebuilds) << c.x0 << ".." << c.x1;
        EXPECT_EQ(glr::s_wst_px - px, c.px) << c.x0 << ".." << c.x1;
        EXPECT_EQ(glr::s_wst_deferred - deferred, c.deferred) << c.x0 << ".." << c.x1;
        const bool empty = !(s.wst_x0 < s.wst_x1);
        EXPECT_EQ(empty, c.left_x0 == c.left_x1) << c.x0 << ".." << c.x1;
        if (!empty) {
            EXPECT_EQ(s.wst_x0, c.left_x0) << c.x0 << ".." << c.x1;
            EXPECT_EQ(s.wst_x1, c.left_x1) << c.x0 << ".." << c.x1;
            EXPECT_EQ(s.wst_y0, 10);
            EXPECT_EQ(s.wst_y1, 20);
        }
    }
}

// A margin pixel a mirrored batch drew with the mask bit set is kept by a mask-checked batch; an unmasked
// one is drawn over.
TEST_F(GlWide, MaskCheckingHoldsInTheMargins) {
    gpu_write_gp0(0xE6000001u);  // set the mask bit
    quad(-40, 100, 2, 104, 0x0000FF);
    gpu_write_gp0(0xE6000002u);  // check it
    quad(-60, 100, 2, 104, 0x00FF00);
    EXPECT_EQ(surface_pixel(0, 45, 101), 0x801F) << "masked: kept";
    EXPECT_EQ(surface_pixel(0, 25, 101), 0x03E0) << "unmasked: drawn";
    gpu_write_gp0(0xE6000000u);
}

TEST_F(GlWide, ReadBackRowsAndDumps) {
    quad(-80, 0, 400, 511, 0x0000FF);  // the whole surface but its last row, margins included
    quad(-80, 511, 400, 512, 0x0000FF);
    std::vector<uint32_t> out(size_t(k_w) * 16, 0);
    // Rows are cut at the surface's bottom: 12 of 100 from row 500.
    EXPECT_EQ(gr_render_wide_display(out.data(), k_w * 4, 0, 500, 100), k_w * 12);
    EXPECT_EQ(out[0], 0xFFF80000u);
    EXPECT_EQ(gr_render_wide_display(out.data(), k_w * 4, 0, 600, 1), 0);
    // A base without a surface reads nothing and gets none.
    EXPECT_EQ(gr_render_wide_display(out.data(), k_w * 4, 320, 0, 1), 0);
    EXPECT_EQ(glr::s_wide[1].fbo, 0u);
    int32_t w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(out.data(), int32_t(out.size()), &w, &h, 320), 0);
    // A dump limited to 16 rows' worth of pixels plus some returns 16 whole rows.
    EXPECT_EQ(gr_wide_dump_full(out.data(), k_w * 16 + 100, &w, &h, 0), k_w * 16);
    EXPECT_EQ(w, k_w);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(out[size_t(15) * k_w + k_w - 1], 0xFFF80000u);
    EXPECT_EQ(gr_wide_dump_full(out.data(), k_w - 1, &w, &h, 0), 0) << "less than one row";
}

// Presenting a surface shows its margins in the window; a base without one leaves the host to present 4:3.
TEST_F(GlWide, PresentsTheWideSurface) {
    quad(-80, 0, 1, 240, 0x0000FF);  // the left margin
    quad(0, 0, 300, 240, 0x00FF00);  // (a quad across the whole picture would span the surface)
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("korvalith_gl_wide_" + std::to_string(getpid()) + ".png")).string();
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    gl_renderer_set_display_aspect(4, 3);
    int ww = 0, wh = 0, n = 0;
    unsigned char *p = stbi_load(path.c_str(), &ww, &wh, &n, 3);
    ASSERT_NE(p, nullptr);
    const std::vector<uint8_t> window(p, p + size_t(ww) * size_t(wh) * 3);
    stbi_image_free(p);
    std::filesystem::remove(path);
    ASSERT_EQ(ww, 640);
    // 16:9 in 640 x 480: 640 x 360 from row 60, 4/3 window pixels per column: the left sixth red, the right
    // sixth black (nothing was drawn there).
    auto at = [&](int x, int y) { return &window[(size_t(y) * 640 + size_t(x)) * 3]; };
    EXPECT_GT(at(20, 240)[0], 200);
    EXPECT_EQ(at(20, 240)[1], 0);
    EXPECT_GT(at(320, 240)[1], 200);
    EXPECT_EQ(at(600, 240)[1], 0);
    EXPECT_EQ(at(320, 40)[1], 0) << "letterboxed";
}

}  // namespace

namespace {

// A context at 2x with dynamic resolution and the surface of the framebuffer at 0, a red quad over its left
// margin (surface columns 0..80) and rows 0..rows; null when the context fails.
sdl3::SDL_Window *wide_at_2x(int rows) {
    fake::reset();
    glfake::reset();
    sdl3::SDL_Window *window = glfake::open_window(640, 480);
    if (!window) return nullptr;
    gr_set_backend(1);
    gr_set_scale(2);
    gl_renderer_set_dynamic_resolution(1);
    if (gl_renderer_init_context(window) != 1) {
        glfake::close_window(window);
        return nullptr;
    }
    gpu_init();
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
    gr_wide_configure(k_w, k_off);
    gr_wide_set_target(0);
    for (uint32_t w : {0x280000FFu, xy(-80, 0), xy(1, 0), xy(-80, rows), xy(1, rows)}) gpu_write_gp0(w);
    return window;
}

void close_wide_at_2x(sdl3::SDL_Window *window) {
    gr_wide_configure(0, 0);
    gl_renderer_shutdown();
    gl_renderer_set_dynamic_resolution(0);
    glfake::close_window(window);
}

}  // namespace

// At scale 2 a surface is 960 x 1024 pixels: reads are cut in surface rows, and a dynamic-resolution step down
// and back keeps what the margins showed.
TEST(GlWideScaled, ReadsInSurfacePixelsAndKeepsTheMarginsAcrossScaleSteps) {
    sdl3::SDL_Window *window = wide_at_2x(240);
    ASSERT_NE(window, nullptr);

    std::vector<uint32_t> out(size_t(k_w) * 2 * 1024);
    int32_t               w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(out.data(), 100000, &w, &h, 0), 960 * 104);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 104);
    EXPECT_EQ(gr_render_wide_display(out.data(), 960 * 4, 0, 500, 100), 960 * 24) << "rows 1000..1023";
    // The quad's right edge: column 80 (VRAM x 0) red, 81 black, read at whatever scale the surface is.
    auto margin_red = [&] {
        int32_t   dw = 0, dh = 0;
        const int O = glr::s_out_scale;
        EXPECT_GT(gr_wide_dump_full(out.data(), int32_t(out.size()), &dw, &dh, 0), 0);
        const size_t row = size_t(100 * O) * size_t(dw);
        return dw == k_w * O && glr::s_wide[0].alloc_scale == O && out[row + size_t(80 * O)] == 0xFFF80000u &&
               out[row + size_t(81 * O)] == 0xFF000000u;
    };
    auto wide_reallocs = [] {
        GlDynresStats stats{};
        gl_renderer_dynres_stats(&stats);
        return stats.wide_reallocs;
    };
    const uint64_t reallocs = wide_reallocs();
    EXPECT_TRUE(margin_red());
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    EXPECT_TRUE(margin_red()) << "at 1x";
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_TRUE(margin_red()) << "back at 2x";
    EXPECT_EQ(wide_reallocs() - reallocs, 2u) << "the one surface made again at each step";
    close_wide_at_2x(window);
}

// A surface that cannot be made again at the new scale, but whose allocation is large enough, is rescaled in
// place in bands of 64 rows: top to bottom going down, bottom to top going up. A quad over rows 0..40 shows
// the order: the other order would overwrite rows 32..40 with the black rows below before they were read.
TEST(GlWideScaled, AFailedReallocationRescalesInPlace) {
    sdl3::SDL_Window *window = wide_at_2x(40);
    ASSERT_NE(window, nullptr);
    const GLuint fbo = glr::s_wide[0].fbo;
    ASSERT_NE(fbo, 0u);

    std::vector<uint32_t> out(size_t(k_w) * 2 * 1024);
    auto red_at = [&](int y) {
        int32_t dw = 0, dh = 0;
        EXPECT_GT(gr_wide_dump_full(out.data(), int32_t(out.size()), &dw, &dh, 0), 0);
        const int O = glr::s_out_scale;
        EXPECT_EQ(dw, k_w * O);
        return out[size_t(y * O) * size_t(dw) + size_t(20 * O)] == 0xFFF80000u;  // a margin column
    };
    for (int level : {1, 2}) {
        glr::s_surface_fail_next = 2;  // the main surface, then the wide one
        ASSERT_EQ(gl_renderer_step_internal_scale_now(level), 1) << level;
        EXPECT_EQ(glr::s_surface_fail_next, 0) << level;
        EXPECT_EQ(glr::s_out_scale, level);
        EXPECT_EQ(glr::s_wide[0].fbo, fbo) << "kept, at " << level << "x";
        EXPECT_EQ(glr::s_wide[0].alloc_scale, 2);
        for (int y : {1, 36, 39}) EXPECT_TRUE(red_at(y)) << "row " << y << " at " << level << "x";
        for (int y : {41, 100}) EXPECT_FALSE(red_at(y)) << "row " << y << " at " << level << "x";
    }
    close_wide_at_2x(window);
}

// The scale changes otherwise only with a new context: the surfaces of the old one are gone with it, and the
// next configuration makes them at the new scale: VRAM column 0 covers surface columns 80 * scale and on.
TEST(GlWideScaled, ANewContextAtAnotherScaleMakesItsSurfacesAtThatScale) {
    fake::reset();
    glfake::reset();
    sdl3::SDL_Window *window = glfake::open_window(640, 480);
    ASSERT_NE(window, nullptr);
    gr_set_backend(1);
    std::vector<uint32_t> out(size_t(k_w) * 3 * 3);
    for (int scale : {1, 3}) {
        gr_set_scale(scale);
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        EXPECT_EQ(glr::g_wide_w, 0) << "a new context starts without wide surfaces";
        for (const glr::GlWideSlot &slot : glr::s_wide) EXPECT_EQ(slot.fbo, 0u);
        gpu_init();
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
        gr_wide_configure(k_w, k_off);
        gr_wide_set_target(0);
        for (uint32_t w : {0x280000FFu, xy(-80, 0), xy(1, 0), xy(-80, 240), xy(1, 240)}) gpu_write_gp0(w);
        // Row 100: its first surface row.
        ASSERT_EQ(gr_render_wide_display(out.data(), k_w * scale * 4, 0, 100, 1), k_w * scale * scale) << scale;
        EXPECT_EQ(glr::s_wide[0].alloc_scale, scale);
        EXPECT_EQ(out[size_t(80 * scale)], 0xFFF80000u) << scale;
        EXPECT_EQ(out[size_t(81 * scale - 1)], 0xFFF80000u) << scale;
        EXPECT_EQ(out[size_t(81 * scale)], 0xFF000000u) << scale;
        gl_renderer_shutdown();
    }
    glfake::close_window(window);
}
