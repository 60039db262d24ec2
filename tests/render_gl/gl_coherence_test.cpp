// OpenGL coherence with the software copy: the queue of CPU writes and its merging, the mask bits writers
// leave in the stencil, fills that wrap, a copy whose scratch cannot grow, the 24-bit display band and the
// coherence log.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/gl_suite.h"

namespace {

using primitive_table::xy;

class GlCoherence : public GlSuite {
protected:
    void SetUp() override {
        GlSuite::SetUp();
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
    }
    static uint16_t gl_pixel(int x, int y) {
        uint16_t p = 0;
        EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &p), 1);
        return p;
    }
    // The queue of CPU writes: its length and bounding box (x0, y0, x1, y1).
    static std::vector<int32_t> queue(void) {
        int32_t u[5];
        gl_renderer_diag(nullptr, u, nullptr);
        return {u[0], u[1], u[2], u[3], u[4]};
    }
};

TEST_F(GlCoherence, CpuWritesMergeInTheUploadQueue) {
    struct Write {
        int x, y, w, h;  // w 0: one pixel written with gr_vram_write
    };
    struct Case {
        const char        *name;
        std::vector<Write> writes;
        std::vector<int32_t> want;  // entries, then the bounding box
    };
    std::vector<Write> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back({i * 10, i * 10, 0, 0});
    const Case k_cases[] = {
        {"neighbours in a row merge", {{10, 5, 0, 0}, {11, 5, 0, 0}}, {1, 10, 5, 11, 5}},
        {"the next row is another entry", {{10, 5, 0, 0}, {11, 5, 0, 0}, {10, 6, 0, 0}}, {2, 10, 5, 11, 6}},
        {"a contained rectangle adds nothing", {{100, 100, 20, 20}, {105, 105, 4, 4}}, {1, 100, 100, 119, 119}},
        {"a containing rectangle replaces", {{105, 105, 4, 4}, {100, 100, 20, 20}}, {1, 100, 100, 119, 119}},
        {"the 17th flushes the 16 before it", seventeen, {1, 160, 160, 160, 160}},
        {"a transfer past column 1023 wraps", {{1000, 7, 100, 2}}, {2, 0, 7, 1023, 8}},
        {"a transfer of 600 rows keeps 512", {{0, 0, 4, 600}}, {1, 0, 0, 3, 511}},
    };
    std::vector<uint16_t> pixels(4 * 600, 0x1234);
    for (const Case &c : k_cases) {
        gl_renderer_flush_cpu_uploads();
        for (const Write &w : c.writes) {
            if (w.w == 0) gr_vram_write(w.x, w.y, 0x4321);
            else gr_vram_transfer_in(w.x, w.y, w.w, w.h, std::vector<uint16_t>(size_t(w.w) * size_t(w.h), 0x1234).data());
        }
        EXPECT_EQ(queue(), c.want) << c.name;
    }
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(queue()[0], 0);
    EXPECT_EQ(gl_pixel(1010, 8), 0x1234) << "the wrapped transfer reached GL";
    EXPECT_EQ(gl_pixel(70, 8), 0x1234);
}

// Uploaded pixels carry their mask bit into the stencil: a mask-checked draw leaves those with bit 15 alone.
TEST_F(GlCoherence, UploadedMaskBitsProtectPixelsFromCheckedDraws) {
    const uint16_t row[4] = {0x8001, 0x0002, 0x8003, 0x0004};
    gr_vram_transfer_in(20, 20, 4, 1, row);
    for (uint32_t w : {0xE6000002u, 0x60FFFFFFu, xy(20, 20), 0x00010004u}) gpu_write_gp0(w);
    const uint16_t want[4] = {0x8001, 0x7FFF, 0x8003, 0x7FFF};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gl_pixel(20 + i, 20), want[i]) << i;
    gpu_write_gp0(0xE6000000u);
}

// At 2x every writer keeps the stencil's bit 0 equal to the mask bit it leaves, so a mask-checked draw after
// unchecked work protects exactly the pixels with bit 15 set, without a rebuild of the stencil.
class GlMaskAtTwoX : public GlCoherence {
protected:
    static void SetUpTestSuite() { open_at(2); }
};

TEST_F(GlMaskAtTwoX, CheckedDrawsHonourTheMaskBitsEveryWriterLeft) {
    ASSERT_EQ(glr::s_hr_scale, 2);
    ASSERT_EQ(glr::s_out_scale, 2);
    const uint16_t masked[4] = {0x8001, 0x8001, 0x8001, 0x8001}, mixed[4] = {0x8001, 0x0002, 0x8003, 0x0004};
    const uint16_t texels[4] = {0x83E0, 0x83E0, 0x83E0, 0x83E0};
    gr_vram_transfer_in(640, 0, 4, 1, texels);
    gr_vram_transfer_in(600, 0, 4, 1, masked);
    for (uint32_t w : {0x02000000u, xy(16, 100), 0x00200010u}) gpu_write_gp0(w);
    const uint32_t tpage = 0xE1000000u | 10u | 2u << 7;  // 15-bit page at (640, 0)
    constexpr uint32_t P = 0xFFFFFFFFu;                    // the row's start
    struct Case {
        const char           *name;
        const uint16_t       *upload;  // 4 pixels at the row's start first, when given
        std::vector<uint32_t> words;   // then these
        uint16_t              left[4];  // what they leave
    };
    const Case k_cases[] = {
        {"uploaded", mixed, {}, {0x8001, 0x0002, 0x8003, 0x0004}},
        {"drawn with mask set", nullptr, {0xE6000001u, 0x600000FFu, P, 0x00010002u}, {0x801F, 0x801F, 0, 0}},
        {"drawn without mask set over masked pixels", masked, {0xE6000000u, 0x600000FFu, P, 0x00010002u},
         {0x001F, 0x001F, 0x8001, 0x8001}},
        {"semi-transparent with mask set", nullptr, {0xE6000001u, 0x620000FFu, P, 0x00010002u},
         {0x800F, 0x800F, 0, 0}},
        {"checked with mask set, over unmasked pixels", nullptr, {0xE6000003u, 0x600000FFu, P, 0x00010002u},
         {0x801F, 0x801F, 0, 0}},
        {"textured with mask set", nullptr, {tpage, 0xE6000001u, 0x65000000u, P, 0, 0x00010002u},
         {0x83E0, 0x83E0, 0, 0}},
        {"textured, the mask bit from the flag alone", masked, {tpage, 0xE6000000u, 0x65000000u, P, 0, 0x00010002u},
         {0x03E0, 0x03E0, 0x8001, 0x8001}},
        {"copied from masked pixels", nullptr, {0xE6000000u, 0x80000000u, xy(600, 0), P, 0x00010002u},
         {0x8001, 0x8001, 0, 0}},
        {"copied over masked pixels from unmasked ones", masked,
         {0xE6000000u, 0x02000000u, xy(608, 16), 0x00010010u, 0x80000000u, xy(608, 16), P, 0x00010002u},
         {0, 0, 0x8001, 0x8001}},
        {"filled over masked pixels", masked, {0x0200001Fu, P, 0x00010010u}, {0x0003, 0x0003, 0x0003, 0x0003}},
    };
    int y = 100;
    for (const Case &c : k_cases) {
        y += 2;
        if (c.upload) gr_vram_transfer_in(16, y, 4, 1, c.upload);
        for (uint32_t w : c.words) gpu_write_gp0(w == P ? xy(16, y) : w);
        gpu_write_gp0(0xE6000000u);
        uint16_t left[4];
        for (int i = 0; i < 4; ++i) {
            left[i] = gl_pixel(16 + i, y);
            EXPECT_EQ(left[i], c.left[i]) << c.name << ", pixel " << i;
        }
        for (uint32_t w : {0xE6000002u, 0x60FFFFFFu, xy(16, y), 0x00010004u, 0xE6000000u}) gpu_write_gp0(w);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gl_pixel(16 + i, y), (left[i] & 0x8000) ? left[i] : 0x7FFF)
                << c.name << ", pixel " << i << " after the checked draw";
    }
}

// A fill across column 1023 wraps to column 0; the log keeps the unwrapped rectangle and the wrapped part is
// marked for presentation like the rest.
TEST_F(GlCoherence, FillsWrapAndMarkEveryTileTheyChange) {
    gl_renderer_present_vram(0, 0, 1024, 512, 0, 0);  // shows everything: no tile dirty
    ASSERT_EQ(gl_renderer_present_rect_dirty(0, 0, 1024, 512), 0);
    const uint64_t before = gl_renderer_coh_total();
    for (uint32_t w : {0x02FF00FFu, xy(1008, 300), uint32_t(8) << 16 | 32u}) gpu_write_gp0(w);
    EXPECT_EQ(gr_vram_read(1015, 303), 0x7C1F);
    EXPECT_EQ(gr_vram_read(15, 303), 0x7C1F);
    EXPECT_NE(gr_vram_read(16, 303), 0x7C1F);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 300, 16, 8), 1) << "the wrapped part";
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 300, 16, 8), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(100, 300, 16, 8), 0);
    GlCohEvent e{};
    bool      logged = false;
    for (uint64_t n = before; n < gl_renderer_coh_total(); ++n)
        if (gl_renderer_coh_get(n, &e) && e.kind == 2)
            logged = e.x0 == 1008 && e.y0 == 300 && e.x1 == 1039 && e.y1 == 307;
    EXPECT_TRUE(logged);
}

// When the copy scratch cannot grow, a GL-side copy does not vanish: the software copy makes it and the
// destination goes up to GL.
TEST_F(GlCoherence, ACopyWhoseScratchCannotGrowFallsBackToTheSoftwareCopy) {
    for (uint32_t w : {0x02FF8000u, xy(0, 0), 0x00100020u, 0x600000FFu, xy(4, 4), 0x00040004u}) gpu_write_gp0(w);
    const int saved_dim = glr::s_gl_max_dim, saved_w = glr::s_scratch_w, saved_h = glr::s_scratch_h;
    glr::s_gl_max_dim = 16;
    glr::s_scratch_w = glr::s_scratch_h = 8;
    for (uint32_t w : {0x80000000u, xy(0, 0), xy(100, 50), 0x00100020u}) gpu_write_gp0(w);
    glr::s_gl_max_dim = saved_dim;
    glr::s_scratch_w = saved_w, glr::s_scratch_h = saved_h;
    EXPECT_EQ(gl_pixel(105, 55), 0x001F) << "the red square, copied";
    EXPECT_EQ(gr_vram_read(105, 55), 0x001F);
    EXPECT_EQ(gl_pixel(120, 60), gr_vram_read(20, 10));
}

// The 24-bit display band: a 320 x 240 display at (0, 0) is 480 VRAM columns wide.
TEST_F(GlCoherence, TheTwentyFourBitBandKeepsMovieFramesOutOfGl) {
    // GL-drawn pixels come back before the band takes over; queued CPU writes are dropped.
    for (uint32_t w : {0x600000FFu, xy(600, 10), 0x00040004u}) gpu_write_gp0(w);
    gr_vram_write(700, 20, 0x1111);
    for (uint32_t w : {0x08000011u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    const std::vector<uint16_t> frame(480 * 240, 0x2222), small(16 * 16, 0x3333), wide(480 * 100, 0x4444);
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(gpu_get_vram()[10 * 1024 + 600], 0x001F) << "read back on entering";
    EXPECT_EQ(queue()[0], 0) << "the queued write was discarded";
    EXPECT_NE(gl_pixel(100, 100), 0x2222) << "a whole frame stays out of GL";
    gr_vram_transfer_in(32, 32, 16, 16, small.data());
    EXPECT_EQ(gl_pixel(40, 40), 0x3333) << "a small transfer into the band goes up";
    gr_vram_transfer_in(0, 300, 480, 100, wide.data());
    EXPECT_EQ(gl_pixel(100, 350), 0x4444) << "outside the band's rows";
    // Leaving 24-bit mode clears the band on GL; a read in GL-authoritative mode then returns black.
    gpu_write_gp1(0x08000001u);
    for (uint32_t w : {0x600000FFu, xy(900, 10), 0x00010001u}) gpu_write_gp0(w);
    EXPECT_EQ(gr_vram_read(100, 100), 0);
}

// The log keeps the last 65,536 events; readbacks mark no present tile.
TEST_F(GlCoherence, TheCoherenceLogWrapsAndReadbacksMarkNothing) {
    gl_renderer_present_vram(0, 0, 1024, 512, 0, 0);
    for (uint32_t w : {0x60FFFFFFu, xy(50, 50), 0x00010001u}) gpu_write_gp0(w);
    gl_renderer_present_vram(0, 0, 1024, 512, 0, 0);
    gr_vram_read(50, 50);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 1024, 512), 0) << "the readback marked a tile";
    const uint64_t first = gl_renderer_coh_total();
    GlCohEvent e{};
    for (int i = 0; i < 65535; ++i) gr_draw_flat_triangle(1, 1, 2, 1, 1, 2, 0x1234);
    ASSERT_EQ(gl_renderer_coh_total(), first + 65535);
    EXPECT_EQ(gl_renderer_coh_get(first - 1, &e), 1) << "65,536 events: the oldest is still there";
    gr_draw_flat_triangle(1, 1, 2, 1, 1, 2, 0x1234);
    EXPECT_EQ(gl_renderer_coh_get(first - 1, &e), 0) << "and gone with the next";
    EXPECT_EQ(gl_renderer_coh_get(first, &e), 1);
    EXPECT_EQ(e.kind, 5);
    int32_t bad = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1025, 1, reinterpret_cast<uint16_t *>(&bad)), 0);
}

}  // namespace
