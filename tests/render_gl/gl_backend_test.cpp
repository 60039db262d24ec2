// OpenGL backend at scale 1: every primitive of the table drawn through the GPU core reaches the GL copy
// of VRAM as the software rasteriser draws it (dual raster draws both, the diff compares them), and the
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

namespace {

class GlBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_window = glfake::open_window(640, 480);
        ASSERT_NE(s_window, nullptr) << "no SDL video for the GL tests";
        gr_set_backend(1);
        gr_set_scale(1);
        ASSERT_EQ(gl_renderer_init_context(s_window), 1);
    }
    static void TearDownTestSuite() {
        gl_renderer_shutdown();
        glfake::close_window(s_window);
    }
    void SetUp() override {
        fake::reset();
        glfake::reset();
        gl_renderer_set_cpu_auth_dual(0);
    }
    // Powers the GPU on with both copies of VRAM cleared alike, then feeds the words.
    static void run(const std::vector<uint32_t> &words) {
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // Pixels whose 5-bit channels differ, and by more than one, between the GL copy and the software copy.
    static void compare(int *differ, int *over_one, std::string *first = nullptr, const int *box = nullptr,
                        int *outside = nullptr, int *over_two = nullptr) {
        std::vector<uint16_t> gl(1024 * 512);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, gl.data()), 1);
        const uint16_t *sw = gpu_get_vram();
        *differ = *over_one = 0;
        for (size_t i = 0; i < gl.size(); ++i) {
            if (gl[i] == sw[i]) continue;
            if (first && !*differ) {
                char b[96];
                std::snprintf(b, sizeof b, " first at (%zu, %zu): GL %04X, software %04X", i % 1024, i / 1024, gl[i], sw[i]);
                *first = b;
            }
            ++*differ;
            if (box && outside &&
                !(int(i % 1024) >= box[0] && int(i % 1024) <= box[2] && int(i / 1024) >= box[1] && int(i / 1024) <= box[3]))
                ++*outside;
            int worst = (gl[i] ^ sw[i]) & 0x8000 ? 9 : 0;
            for (int k = 0; k < 15; k += 5) worst = std::max(worst, std::abs((gl[i] >> k & 31) - (sw[i] >> k & 31)));
            if (worst > 1) ++*over_one;
            if (worst > 2 && over_two) ++*over_two;
        }
    }
    static sdl3::SDL_Window *s_window;
};
sdl3::SDL_Window *GlBackend::s_window = nullptr;

TEST_F(GlBackend, PrimitiveTableDrawsAsTheSoftwareRasteriser) {
    gl_renderer_set_cpu_auth_dual(1);
    for (const primitive_table::Case &c : primitive_table::cases()) {
        std::vector<uint32_t> words = primitive_table::setup_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        run(words);
        int         differ = 0, over_one = 0, outside = 0, over_two = 0;
        std::string first;
        compare(&differ, &over_one, &first, c.box, &outside, &over_two);
        switch (c.match) {
        case primitive_table::Match::exact: EXPECT_EQ(differ, 0) << c.name << first; break;
        case primitive_table::Match::colour_one: EXPECT_EQ(over_one, 0) << c.name << " (" << differ << " within one)"; break;
        case primitive_table::Match::colour_two: EXPECT_EQ(over_two, 0) << c.name; break;
        case primitive_table::Match::texel_choice: EXPECT_EQ(outside, 0) << c.name << first; break;
        case primitive_table::Match::differs: EXPECT_GT(differ, 0) << c.name; break;
        }
    }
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
