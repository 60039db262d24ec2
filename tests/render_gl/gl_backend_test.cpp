// OpenGL backend at scale 1: every primitive of the table drawn through the GPU core reaches the GL copy
// of VRAM exactly as the software rasteriser draws it (dual raster draws both, the diff compares them), and the
// coherence machinery brings GL-drawn pixels back into the software copy when it is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/gl_suite.h"

namespace {

class GlBackend : public GlSuite {
protected:
    // Powers the GPU on with both copies of VRAM cleared alike, then feeds the words.
    static void run(const std::vector<uint32_t> &words) {
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // Pixels that differ between the GL copy and the software copy, and the first of them.
    static int differing(std::string *first) {
        std::vector<uint16_t> gl(1024 * 512);
        EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, gl.data()), 1);
        const uint16_t *sw = gpu_get_vram();
        int             differ = 0;
        for (size_t i = 0; i < gl.size(); ++i) {
            if (gl[i] == sw[i]) continue;
            if (!differ) {
                char b[96];
                std::snprintf(b, sizeof b, " first at (%zu, %zu): GL %04X, software %04X", i % 1024, i / 1024, gl[i], sw[i]);
                *first = b;
            }
            ++differ;
        }
        return differ;
    }
};

TEST_F(GlBackend, PrimitiveTableDrawsAsTheSoftwareRasteriser) {
    gl_renderer_set_cpu_auth_dual(1);
    for (const primitive_table::Case &c : primitive_table::cases()) {
        std::vector<uint32_t> words = primitive_table::setup_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        run(words);
        std::string first;
        const int   differ = differing(&first);
        if (c.match == primitive_table::Match::exact) EXPECT_EQ(differ, 0) << c.name << first;
        else EXPECT_GT(differ, 0) << c.name;
    }
}

// Perspective-correct triangles (weights armed before each one) sample as the software rasteriser's rows do.
TEST_F(GlBackend, PerspectiveTrianglesDrawAsTheSoftwareRasteriser) {
    gl_renderer_set_cpu_auth_dual(1);
    run(primitive_table::setup_words());
    uint32_t seed = 99;
    auto     rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    for (int i = 0; i < 60; ++i) {
        int x[3], y[3], u[3], v[3];
        float q[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = rnd(300), y[k] = rnd(230), u[k] = rnd(256), v[k] = rnd(256);
            q[k] = 0.25f + float(rnd(1000)) / 250.0f;
        }
        gr_set_perspective_triangle(1, q[0], q[1], q[2]);
        if (i % 2)
            gr_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], 528, 300,
                                      uint16_t(9 | 1 << 7));
        else
            gr_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], 0x2040F0, x[1], y[1], u[1], v[1], 0xF08020, x[2],
                                             y[2], u[2], v[2], 0x40F080, 512, 300, uint16_t(8), 0);
    }
    std::string first;
    EXPECT_EQ(differing(&first), 0) << first;
}

// GL alone draws; a read of VRAM brings the GL-drawn rectangle back first, and only once.
TEST_F(GlBackend, ReadsBringGlDrawnPixelsBack) {
    run(primitive_table::setup_words());
    const uint16_t before = gr_vram_read(60, 60);
    for (uint32_t w : {0x20FF0000u, primitive_table::xy(50, 50), primitive_table::xy(90, 50), primitive_table::xy(50, 90)})
        gpu_write_gp0(w);
    EXPECT_EQ(gpu_get_vram()[60 * 1024 + 60], before) << "the software copy is not drawn in GL-authoritative mode";
    const uint64_t events = gl_renderer_coh_total();
    EXPECT_EQ(gr_vram_read(60, 60), 0x7C00);  // blue
    GlCohEvent e{};
    bool ensured = false;
    for (uint64_t n = events; n < gl_renderer_coh_total(); ++n)
        if (gl_renderer_coh_get(n, &e) && e.kind == 7) ensured = true;
    EXPECT_TRUE(ensured);
    const uint64_t after_first = gl_renderer_coh_total();
    EXPECT_EQ(gr_vram_read(61, 60), 0x7C00);
    EXPECT_EQ(gl_renderer_coh_total(), after_first) << "a second read reads nothing back";
}

// With dual raster on, GL writes never reach the software copy by readback: it is drawn itself.
TEST_F(GlBackend, DualRasterDropsTheGlDirtyState) {
    run(primitive_table::setup_words());
    for (uint32_t w : {0x20FF0000u, primitive_table::xy(50, 50), primitive_table::xy(90, 50), primitive_table::xy(50, 90)})
        gpu_write_gp0(w);
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 1);
    gl_renderer_set_cpu_auth_dual(1);
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    const uint64_t events = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_renderer_coh_total(), events);
}

// A state load pushes the loaded software copy to GL; it is not overwritten by a readback.
TEST_F(GlBackend, RestageAfterALoadKeepsTheLoadedCopy) {
    run(primitive_table::setup_words());
    for (uint32_t w : {0x20FF0000u, primitive_table::xy(50, 50), primitive_table::xy(90, 50), primitive_table::xy(50, 90)})
        gpu_write_gp0(w);
    gpu_get_vram()[60 * 1024 + 60] = 0x1234;  // a load replaces the software copy wholesale
    gl_renderer_restage_vram_after_savestate();
    EXPECT_EQ(gr_vram_read(60, 60), 0x1234);
    int32_t count = -1, bbox[4];
    ASSERT_GE(gl_renderer_vram_diff(&count, bbox, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
}

// The diff's samples: every 977th differing pixel, at most eight.
TEST_F(GlBackend, DiffSamplesEvery977thPixel) {
    run({});
    int32_t count = -1, bbox[4], pos[16];
    uint32_t val[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, pos, val), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bbox[0], 1024);
    EXPECT_EQ(bbox[2], -1);
    uint16_t *sw = gpu_get_vram();
    for (int i = 0; i < 2000; ++i) sw[10 * 1024 + i] = 0x7FFF;  // rows 10 and 11, behind GL's back
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, pos, val), 4);
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(pos[2], 977 % 1024);
    EXPECT_EQ(pos[3], 10 + 977 / 1024);
    EXPECT_EQ(val[1], 0x7FFF0000u);
    EXPECT_EQ(bbox[0], 0);
    EXPECT_EQ(bbox[1], 10);
    EXPECT_EQ(bbox[3], 11);
}

}  // namespace
