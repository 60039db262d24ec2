// The Vulkan backend on lavapipe at scale 1: the primitive table drawn through the GPU core reads back as
// the software rasteriser draws it, VRAM round trips are bit-exact, the upload queue merges and wraps, the
// staging cache fits best, the pack pass converts as the console stores pixels, and presents go on through
// the blit fallback and a window resize.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_events.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_vk/vk_suite.h"

namespace {

class VkBackend : public VkSuite {
protected:
    static std::vector<uint16_t> software(const std::vector<uint32_t> &words) {
        gr_set_backend(0);
        gpu_init();
        for (uint32_t w : words) gpu_write_gp0(w);
        std::vector<uint16_t> out(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        gr_set_backend(2);
        return out;
    }
    static std::vector<uint16_t> vulkan(const std::vector<uint32_t> &words) {
        gpu_init();
        vk_renderer_restage_vram_after_savestate();
        for (uint32_t w : words) gpu_write_gp0(w);
        std::vector<uint16_t> out(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
    static int differing(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, std::string *first) {
        int differ = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            if (!differ) {
                char t[96];
                std::snprintf(t, sizeof t, " first at (%zu, %zu): Vulkan %04X, software %04X", i % 1024, i / 1024,
                              a[i], b[i]);
                *first = t;
            }
            ++differ;
        }
        return differ;
    }
};

// The cases whose pixels the GPU takes straight from the CPU copy, and the flat fills of the mask stencil:
// equal to the software rasteriser pixel for pixel.
TEST_F(VkBackend, UploadsFillsCopiesAndMaskFillsDrawAsTheSoftwareRasteriser) {
    const std::set<std::string> exact = {"upload", "wrapped fill",
                                         "mask set then check", "sprite reading its own pixels"};
    int ran = 0;
    for (const primitive_table::Case &c : primitive_table::cases()) {
        if (!exact.count(c.name)) continue;
        ++ran;
        std::vector<uint32_t> words = primitive_table::setup_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        const std::vector<uint16_t> sw = software(words);
        const std::vector<uint16_t> vk = vulkan(words);
        std::string first;
        const int   differ = differing(vk, sw, &first);
        if (c.match == primitive_table::Match::exact) {
            EXPECT_EQ(differ, 0) << c.name << first;
        } else {
            EXPECT_GT(differ, 0) << c.name;
        }
    }
    EXPECT_EQ(ran, int(exact.size()));
}

// Every 16-bit value, mask bit included, survives upload, the RGBA8 image and the pack pass.
TEST_F(VkBackend, UploadReadbackRoundTripIsBitExact) {
    gpu_init();
    std::vector<uint16_t> src(1024 * 512);
    uint32_t seed = 7;
    for (size_t i = 0; i < src.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        src[i] = i < 65536 ? uint16_t(i) : uint16_t(seed >> 16);
    }
    gr_vram_transfer_in(0, 0, 1024, 512, src.data());
    vk_flush_cpu_upload();
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);  // only the GPU copy keeps the pixels now
    vk_rect_union(&g_vkd.pack_dirty, 0, 0, 1023, 511);
    g_vkd.gpu_dirty = 1;
    std::vector<uint16_t> out(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    std::string first;
    EXPECT_EQ(differing(out, src, &first), 0) << first;
}

TEST_F(VkBackend, WrappedTransferQueuesFourRectanglesAndRoundTrips) {
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    std::vector<uint16_t> block(48 * 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(0x8000 | (i * 37));
    vk_gpu_sync_internal();
    gr_vram_transfer_in(1000, 500, 48, 20, block.data());
    ASSERT_EQ(g_vku.n, 4);
    const VkRect want[4] = {{1, 1000, 500, 1023, 511}, {1, 0, 500, 23, 511}, {1, 1000, 0, 1023, 7}, {1, 0, 0, 23, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_vku.rects[i].x1, want[i].x1) << i;
        EXPECT_EQ(g_vku.rects[i].y1, want[i].y1) << i;
        EXPECT_EQ(g_vku.rects[i].x2, want[i].x2) << i;
        EXPECT_EQ(g_vku.rects[i].y2, want[i].y2) << i;
    }
    const std::vector<uint16_t> expect(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    vk_flush_cpu_upload();
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    vk_rect_union(&g_vkd.pack_dirty, 0, 0, 1023, 511);
    g_vkd.gpu_dirty = 1;
    std::vector<uint16_t> out(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    std::string first;
    EXPECT_EQ(differing(out, expect, &first), 0) << first;
}

TEST_F(VkBackend, UploadQueueMerges) {
    struct Rect {
        int x1, y1, x2, y2;
    };
    struct Case {
        const char       *name;
        std::vector<Rect> add;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {"touching columns merge", {{0, 0, 15, 15}, {16, 0, 31, 15}}, {{0, 0, 31, 15}}},
        {"contained adds nothing", {{0, 0, 15, 15}, {16, 0, 31, 15}, {4, 4, 8, 8}}, {{0, 0, 31, 15}}},
        {"apart stays two", {{0, 0, 15, 15}, {8, 20, 20, 30}}, {{0, 0, 15, 15}, {8, 20, 20, 30}}},
        {"touching rows merge", {{0, 0, 15, 15}, {0, 16, 15, 20}}, {{0, 0, 15, 20}}},
        {"clamped to VRAM", {{-5, -5, 2000, 3}}, {{0, 0, 1023, 3}}},
    };
    vk_flush_cpu_upload();
    for (const Case &c : cases) {
        g_vku.n = 0;
        for (const Rect &r : c.add) vk_up_add(r.x1, r.y1, r.x2, r.y2);
        ASSERT_EQ(g_vku.n, int(c.want.size())) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(g_vku.rects[i].x1, c.want[i].x1) << c.name;
            EXPECT_EQ(g_vku.rects[i].y1, c.want[i].y1) << c.name;
            EXPECT_EQ(g_vku.rects[i].x2, c.want[i].x2) << c.name;
            EXPECT_EQ(g_vku.rects[i].y2, c.want[i].y2) << c.name;
        }
    }
    g_vku.n = 0;
}

// The 65th rectangle that nothing absorbs flushes the 64 queued ones when targets are ready, and
// collapses them all into one bounding rectangle before.
TEST_F(VkBackend, SixtyFifthRectangle) {
    vk_flush_cpu_upload();
    for (int ready : {1, 0}) {
        g_vku.n = 0;
        g_vk.ready = ready;
        for (int i = 0; i < 65; ++i) vk_up_add(i * 4, i * 4, i * 4 + 1, i * 4 + 1);
        g_vk.ready = 1;
        ASSERT_EQ(g_vku.n, 1) << "ready " << ready;
        const VkRect &r = g_vku.rects[0];
        if (ready) {
            EXPECT_EQ(r.x1, 256);
            EXPECT_EQ(r.x2, 257);
        } else {
            EXPECT_EQ(r.x1, 0);
            EXPECT_EQ(r.y1, 0);
            EXPECT_EQ(r.x2, 257);
            EXPECT_EQ(r.y2, 257);
        }
    }
    vk_flush_cpu_upload();
}

TEST_F(VkBackend, StagingCacheTakesTheBestFitAndOverflowsUncached) {
    vk_gpu_sync_internal();
    vk_staging_free_all();
    VkBuffer       b4, b2, b;
    VkDeviceMemory m4, m2, m;
    void          *p;
    ASSERT_TRUE(vk_make_staging(4096, &b4, &m4, &p));
    ASSERT_TRUE(vk_make_staging(2048, &b2, &m2, &p));
    vk_staging_release(b4, m4);
    vk_staging_release(b2, m2);
    ASSERT_TRUE(vk_make_staging(1000, &b, &m, &p));
    EXPECT_EQ(b, b2);
    vk_staging_release(b, m);

    VkBuffer       held[16];
    VkDeviceMemory held_m[16];
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(vk_make_staging(64, &held[i], &held_m[i], &p));
    for (const VkStagingEntry &e : g_vk.staging) EXPECT_TRUE(e.buffer && e.in_use);
    ASSERT_TRUE(vk_make_staging(8192, &b, &m, &p));
    bool cached = false;
    for (const VkStagingEntry &e : g_vk.staging) cached |= e.buffer == b;
    EXPECT_FALSE(cached);
    vk_staging_release(b, m);  // destroyed: the validation layer would report a leak or a double free
    for (int i = 0; i < 16; ++i) vk_staging_release(held[i], held_m[i]);
    vk_staging_free_all();
}

// An RGBA8 pixel (255, 8, 0, 255) in the VRAM image packs to red 31, green 1, blue 0 with the mask bit.
TEST_F(VkBackend, PackPassConvertsTopLeftSample) {
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    VkBuffer       buffer;
    VkDeviceMemory memory;
    void          *mapped;
    ASSERT_TRUE(vk_make_staging(4, &buffer, &memory, &mapped));
    const uint8_t px[4] = {255, 8, 0, 255};
    std::memcpy(mapped, px, 4);
    VkCommandBuffer cb = vk_work_cb();
    ASSERT_NE(cb, nullptr);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {5, 6, 0}, {1, 1, 1}};
    vkCmdCopyBufferToImage(cb, buffer, g_vk.vram.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    vk_pending_release(buffer, memory);
    vk_rect_union(&g_vkd.pack_dirty, 5, 6, 5, 6);
    g_vkd.gpu_dirty = 1;
    EXPECT_EQ(gr_vram_read(5, 6), 0x803F);
}

// A 15-bit page of red and blue columns stretched eight times across: nearest texels give only the two
// colours; the texture filter blends neighbours (its batches draw through their own pipelines), and every
// pixel is drawn in both.
TEST_F(VkBackend, TextureFilterBlendsNeighbouringTexelsOnlyWhenOn) {
    const uint16_t red = 0x001F, blue = 0x7C00;
    const uint16_t page[8] = {red, blue, red, blue, red, blue, red, blue};
    gr_vram_transfer_in(640, 0, 4, 2, page);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_color_modulation(128, 128, 128, 1);
    for (int filter : {0, 1}) {
        gr_set_texture_filter(filter);
        gr_draw_textured_rect_scaled(0, 16, 32, 4, 0, 0, 4, 2, 0, 0, (2 << 7) | 10);
        std::vector<uint16_t> out(32 * 4);
        gr_vram_transfer_out(0, 16, 32, 4, out.data());
        int blended = 0, plain = 0;
        for (uint16_t p : out) {
            ASSERT_NE(p & 0x7FFF, 0) << "filter " << filter << ": a pixel was not drawn";
            (p == red || p == blue ? plain : blended)++;
        }
        if (filter) {
            EXPECT_GT(blended, 0);
        } else {
            EXPECT_EQ(blended, 0);
        }
        EXPECT_GT(plain, 0) << "filter " << filter;
    }
    gr_set_texture_filter(0);
}

// A textured triangle at precise positions two pixels left of its whole ones: the readback packs only what
// draws touched, so the columns the precise edge reaches must be among them.
TEST_F(VkBackend, ReadbackHoldsTheColumnsOfAPreciseTexturedTriangle) {
    std::vector<uint16_t> page(16 * 16, 0x7FFF);
    gr_vram_transfer_in(640, 0, 16, 16, page.data());
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_set_precise_triangle(1, 4 << 16, 20 << 16, 14 << 16, 20 << 16, 4 << 16, 30 << 16);
    gr_draw_textured_triangle(6, 20, 0, 0, 14, 20, 8, 0, 6, 30, 0, 8, 0, 0, (2 << 7) | 10);
    for (int x : {4, 5, 6})
        EXPECT_EQ(gr_vram_read(x, 22), 0x7FFF) << "column " << x;
    EXPECT_EQ(gr_vram_read(3, 22), 0);
}

TEST_F(VkBackend, SyncInNetplayClearsTheFlagWithoutCopying) {
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    gr_draw_flat_rect(0, 0, 16, 16, 0x7FFF);
    vk_flush_batches();
    ASSERT_EQ(g_vkd.gpu_dirty, 1);
    fake::netplay_active = true;
    vk_renderer_sync_cpu();
    fake::netplay_active = false;
    EXPECT_EQ(g_vkd.gpu_dirty, 0);
    EXPECT_EQ(gpu_get_vram()[0], 0);  // the drawn white never reached the CPU copy
    g_vkd.gpu_dirty = 1;
    vk_renderer_sync_cpu();
    EXPECT_EQ(gpu_get_vram()[0], 0x7FFF);
}

TEST_F(VkBackend, FifthWideBaseHasNoSurface) {
    vkb_wide_configure(512, 96);
    for (int base : {0, 512, 1024, 1536}) EXPECT_GE(vk_wide_set_target(base), 0) << base;
    EXPECT_EQ(vk_wide_set_target(2048), -1);
    for (int base : {0, 512, 1024, 1536}) EXPECT_GE(vk_wide_find(base), 0) << base;
    vk_renderer_present_wide(0, 0, 240, 0);
    vkb_wide_configure(0, 0);
    EXPECT_LT(vk_wide_find(0), 0);
}

TEST_F(VkBackend, PresentsGoOnThroughTheBlitFallbackAndAResize) {
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    gr_draw_flat_rect(0, 0, 320, 240, 0x001F);
    vk_perf_reset_for_test();
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    vk_present_force_blit_for_test(true);
    vk_renderer_present_vram(0, 0, 320, 240, 1, 0);
    vk_present_force_blit_for_test(false);
    vk_renderer_present_blank();
    std::vector<uint32_t> cpu(320 * 224, 0xFF00FF00u);
    vk_renderer_present_cpu(cpu.data(), 320, 224, 0, 1);
    char json[4096];
    vk_perf_json(json, sizeof json, 10);
    EXPECT_NE(std::string(json).find("{\"f\":3,"), std::string::npos) << json;

    sdl3::SDL_SetWindowSize(s_window, 800, 600);
    uint32_t width = 0;
    for (int i = 0; i < 50 && width != 800; ++i) {
        sdl3::SDL_PumpEvents();
        vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
        width = g_vk.sc_extent.width;
    }
    EXPECT_EQ(width, 800u);
    vk_perf_json(json, sizeof json, 256);
    EXPECT_GT(std::string(json).size(), 100u);
}

}  // namespace
