// OpenGL textured drawing beyond VRAM: texture banks standing in for the page and CLUT, HD replacement images
// and their GL texture cache (through the texture-replacement session's test double), and projected
// triangles clipped in homogeneous space.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/gl_suite.h"

namespace {

using primitive_table::uv;
using primitive_table::xy;

class GlTextures : public GlSuite {
protected:
    void SetUp() override {
        GlSuite::SetUp();
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_clear_hd_texture_cache();
        gl_renderer_select_texture_bank(0);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        for (uint32_t w : primitive_table::setup_words()) gpu_write_gp0(w);
    }
    void TearDown() override {
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_select_texture_bank(0);
    }
    static uint16_t gl_pixel(int x, int y) {
        uint16_t p = 0;
        EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &p), 1);
        return p;
    }
    // What GL shows at a pixel, as 0xRRGGBB (the software copy stands in for the GL copy while HD-texture
    // mode holds, so HD pixels are only seen on the surface itself).
    static uint32_t shown(int x, int y) {
        uint32_t p = 0;
        int32_t  w = 0, h = 0;
        EXPECT_EQ(gl_renderer_read_display_hires(x, y, 1, 1, &p, 1, &w, &h), 1);
        return p & 0xFFFFFF;
    }
    // The same for a VRAM pixel value.
    static uint32_t shown_of(uint16_t t) {
        return uint32_t((t & 31) << 3) << 16 | uint32_t(((t >> 5) & 31) << 3) << 8 | uint32_t(((t >> 10) & 31) << 3);
    }
    // A raw 16 x 16 sprite at (100, 100) sampling texels (0, 0) on of a page.
    static void raw_sprite(uint32_t tpage) {
        for (uint32_t w : {0xE1000000u | tpage, 0x7D000000u, xy(100, 100), uv(0, 0, primitive_table::clut(512, 300))})
            gpu_write_gp0(w);
    }
};

// An RGBA image whose pixel (x, y) is (x * 8 + seed, y * 8, 200, alpha).
glfake::HdImage hd_image(int w, int h, uint64_t key, int seed, uint8_t alpha = 255) {
    glfake::HdImage i;
    i.w = w, i.h = h, i.key = key, i.src_w = 16, i.src_h = 16, i.mode = 2;
    i.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h && w * h <= 64 * 64; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &i.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 8 + seed), p[1] = uint8_t(y * 8), p[2] = 200, p[3] = alpha;
        }
    return i;
}

// An HD pixel as drawn raw, 0xRRGGBB.
uint32_t rgb_of(const glfake::HdImage &i, int x, int y) {
    const uint8_t *p = &i.rgba[(size_t(y) * size_t(i.w) + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(GlTextures, BanksStandInForThePageAndTheirCluts) {
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1) << "an id whose low 16 bits are 0 deselects";
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0) << "a bank without pixels";
    std::vector<uint16_t> bank(256 * 256);
    for (size_t i = 0; i < bank.size(); ++i) bank[i] = uint16_t(0x0421 + i % 997) | 1;
    glfake::banks[5] = bank;
    glfake::bank_sizes[5] = {256, 256};
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    raw_sprite(2u << 7);  // 15-bit, page (0, 0) of the bank
    EXPECT_EQ(gl_pixel(103, 102), bank[2 * 256 + 3]);
    raw_sprite(4u | 2u << 7);  // page x 256: beyond the bank, transparent
    EXPECT_EQ(gl_pixel(103, 102), bank[2 * 256 + 3]);
    // Live CLUT: a 4-bit page of the bank, its entries from VRAM line 300.
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(5), 1);
    raw_sprite(0);
    const uint16_t word = bank[0], index = word & 15;
    uint16_t       entry = 0;
    gr_vram_transfer_out(512 + index, 300, 1, 1, &entry);
    EXPECT_EQ(gl_pixel(100, 100), entry & 0x7FFF) << "4-bit index " << index;
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0) << "no banks while the software copy is authoritative";
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
}

TEST_F(GlTextures, HdImagesReplaceWhatGlDrawsAndAreCachedByKey) {
    gl_renderer_set_hd_texture_mode(1);
    glfake::hd_offer = true;
    glfake::hd_image = hd_image(32, 32, 1, 0);
    glfake::HdImage first = glfake::hd_image;
    for (int i = 0; i < 16; ++i) first.rgba[(size_t(2 * 5) * 32 + size_t(2 * i)) * 4 + 3] = 127;  // row 5 fades
    glfake::hd_image = first;
    const uint32_t background = shown(107, 105);
    raw_sprite(10u | 2u << 7);
    // Texel i of the 16-texel source covers HD pixels 2i and 2i + 1; each GL pixel samples the first.
    EXPECT_EQ(shown(103, 102), rgb_of(first, 6, 4));
    EXPECT_EQ(shown(107, 105), background) << "alpha 127 is discarded in mode 2";
    EXPECT_EQ(glfake::hd_applied, 2) << "one use per triangle";
    EXPECT_EQ(glfake::hd_acquired, glfake::hd_released);
    // The same key again: the cached texture, not the new pixels.
    glfake::hd_image = hd_image(32, 32, 1, 3);
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(shown(103, 102), rgb_of(first, 6, 4));
    EXPECT_EQ(glfake::hd_applied, 4);

    // Images the cache refuses: GL draws the native texels.
    struct Refused {
        const char *why;
        int         stride, mode, src_w;
    };
    const Refused k_refused[] = {{"stride", 32 * 4 + 4, 2, 16}, {"mode 0", -1, 0, 16}, {"no source extent", -1, 2, 0}};
    for (const Refused &r : k_refused) {
        glfake::hd_image = hd_image(32, 32, 100 + uint64_t(&r - k_refused), 1);
        glfake::hd_image.stride = r.stride, glfake::hd_image.mode = r.mode, glfake::hd_image.src_w = r.src_w;
        const int applied = glfake::hd_applied;
        raw_sprite(10u | 2u << 7);
        EXPECT_EQ(shown(103, 102), shown_of(gpu_get_vram()[102 * 1024 + 103])) << r.why;
        EXPECT_EQ(glfake::hd_applied, applied) << r.why;
    }
}

TEST_F(GlTextures, TheHdCacheEvictsTheLeastRecentlyUsedImage) {
    gl_renderer_set_hd_texture_mode(1);
    glfake::hd_offer = true;
    for (uint64_t key = 1; key <= 65; ++key) {
        glfake::hd_image = hd_image(32, 32, key, int(key));
        raw_sprite(10u | 2u << 7);
    }
    // 65 images in 64 slots: key 1 went, key 2 stayed.
    glfake::hd_image = hd_image(32, 32, 2, 99);
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(shown(103, 102), rgb_of(hd_image(32, 32, 2, 2), 6, 4)) << "a hit draws the cached pixels";
    glfake::hd_image = hd_image(32, 32, 1, 99);
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(shown(103, 102), rgb_of(glfake::hd_image, 6, 4)) << "a miss uploads the new pixels";

    // Two images of 65 MiB exceed the 128 MiB budget together: the second evicts the first.
    gl_renderer_clear_hd_texture_cache();
    glfake::HdImage big = hd_image(4128, 4128, 500, 0);
    for (size_t i = 0; i < big.rgba.size(); i += 4) big.rgba[i] = 40, big.rgba[i + 1] = 80, big.rgba[i + 2] = 120, big.rgba[i + 3] = 255;
    glfake::hd_image = big;
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(shown(103, 102), 0x285078u);
    glfake::hd_image.key = 501;
    raw_sprite(10u | 2u << 7);
    for (size_t i = 0; i < glfake::hd_image.rgba.size(); i += 4) glfake::hd_image.rgba[i] = 248;
    glfake::hd_image.key = 500;
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(shown(103, 102), 0xF85078u) << "500 was evicted";
}

// HD-texture mode asks the session about every textured draw, yet until the first replacement is drawn GL's
// copy stays the 1x truth and the software rasteriser idle; what the session reads is brought up to date
// where GL drew over it. From the first replacement on the software copy draws every primitive, that one
// too, with the native texels; when the mode ends GL's copy takes the software copy's pixels back.
TEST_F(GlTextures, TheSoftwareCopyBecomesAuthoritativeWithTheFirstReplacement) {
    const uint16_t *vram = gpu_get_vram();
    auto at = [&](int x, int y) { return vram[size_t(y) * 1024 + size_t(x)]; };
    auto flat_rect = [](int x, int y, int w, int h, uint32_t bgr) {
        for (uint32_t word : {0x60000000u | bgr, xy(x, y), uint32_t(h) << 16 | uint32_t(w)}) gpu_write_gp0(word);
    };
    auto read_back = [](int x, int y) {
        uint16_t p = 0;
        gr_vram_transfer_out(x, y, 1, 1, &p);
        return p;
    };
    gl_renderer_set_hd_texture_mode(1);

    // GL alone draws over the 4-bit CLUT at (512, 300) and the sprite; readers get GL's pixels.
    const uint16_t clut_before = at(512, 300), sprite_before = at(103, 102);
    flat_rect(512, 300, 16, 1, 0xF80800);
    EXPECT_EQ(at(512, 300), clut_before) << "the software rasteriser is idle";
    raw_sprite(0);
    EXPECT_EQ(glfake::hd_asked, 2) << "once per triangle";
    EXPECT_EQ(glfake::hd_clut_seen, 0x7C20) << "the session reads the CLUT GL drew";
    EXPECT_EQ(at(103, 102), sprite_before);
    const uint16_t native_4bit = read_back(103, 102);
    EXPECT_EQ(native_4bit, gl_pixel(103, 102));
    // A copy with a session open: the session's copy tracking reads the copied pixels in VRAM.
    glfake::hd_offer = true;
    for (uint32_t word : {0x80000000u, xy(512, 300), xy(600, 310), 1u << 16 | 16u}) gpu_write_gp0(word);
    glfake::hd_offer = false;
    EXPECT_EQ(glfake::hd_copy_seen, 0x7C20);

    // The first replacement: GL shows the HD pixels, the software copy the page's own texel.
    const uint16_t texel = at(640 + 3, 2);
    ASSERT_NE(texel & 0x7FFF, 0);
    ASSERT_NE(texel & 0x7FFF, native_4bit & 0x7FFF) << "the two sprites must differ where they are compared";
    glfake::hd_offer = true;
    glfake::hd_image = hd_image(32, 32, 7, 0);
    raw_sprite(10u | 2u << 7);
    EXPECT_EQ(glfake::hd_applied, 2);
    EXPECT_EQ(shown(103, 102), rgb_of(glfake::hd_image, 6, 4));
    EXPECT_EQ(at(103, 102), texel & 0x7FFF);
    EXPECT_EQ(read_back(103, 102), texel & 0x7FFF);
    glfake::hd_offer = false;
    flat_rect(200, 200, 4, 4, 0x0000F8);
    EXPECT_EQ(at(201, 201), 0x001F) << "the software copy draws every primitive now";

    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(gl_pixel(103, 102), texel & 0x7FFF);
    EXPECT_EQ(gl_pixel(201, 201), 0x001F);
}

// Clip-space triangles: cut at w = 1 and by the clip box, drawn as the remaining polygon's fan with
// perspective; the precise and projected data they arm never outlive the call.
TEST_F(GlTextures, ProjectedTrianglesAreClippedAndLeaveNothingArmed) {
    gl_renderer_set_cpu_auth_dual(1);
    auto vertex = [](double x, double y, double w, double u, double v) {
        return GlProjectedVertex{x * w, y * w, w, u, v, 0.5, 0.5, 0.5};
    };
    std::vector<uint16_t> before(100 * 100), after(100 * 100);
    auto changed = [&](int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += before[size_t(y) * 100 + size_t(x)] != after[size_t(y) * 100 + size_t(x)];
        return n;
    };
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 100, 100, before.data()), 1);
    // Wholly left of the clip box: nothing drawn.
    const GlProjectedTriangle left{{vertex(-300, 10, 1, 0, 0), vertex(-200, 10, 1, 64, 0), vertex(-250, 80, 1, 0, 64)}};
    EXPECT_EQ(gl_renderer_draw_projected_triangle(&left, uint16_t(10 | 2 << 7), 0, 0, 1, -1, 1), 0);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 100, 100, after.data()), 1);
    EXPECT_EQ(changed(0, 0, 100, 100), 0);
    // One vertex behind the camera (w 0.5 < 1): cut at w = 1, about y 147 on screen, and drawn in front of it.
    const GlProjectedTriangle behind{{vertex(20, 20, 2, 0, 0), vertex(90, 20, 2, 64, 0), vertex(55, 400, 0.5, 32, 64)}};
    EXPECT_EQ(gl_renderer_draw_projected_triangle(&behind, uint16_t(10 | 2 << 7), 0, 0, 1, -1, 1), 0);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 100, 100, after.data()), 1);
    EXPECT_GT(changed(30, 22, 40, 40), 1000) << "the part in front is drawn";
    EXPECT_EQ(changed(0, 0, 100, 19), 0) << "nothing above it";
    // A plain triangle after them samples as the software copy does: no precise positions, no weights.
    for (uint32_t w : {0x25000000u, xy(150, 100), uv(0, 0), xy(250, 110), uv(90, 10, 10 | 2 << 7), xy(160, 200), uv(5, 90)})
        gpu_write_gp0(w);
    std::vector<uint16_t> gl(100 * 100);
    ASSERT_EQ(gl_renderer_fbo_peek(150, 100, 100, 100, gl.data()), 1);
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) differ += gl[size_t(y) * 100 + size_t(x)] != gpu_get_vram()[(100 + y) * 1024 + 150 + x];
    EXPECT_EQ(differ, 0);
}

}  // namespace
