// Work in progress: the whole primitive table through the Vulkan backend against the software rasteriser.
// Today slanted edges (the rasteriser's own edge walk), Gouraud and modulated colours (its row
// interpolation), texel bit 15 (written as the mask bit on the GPU, not by the software rasteriser) and
// copies over their own source differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_vk/vk_suite.h"

namespace {

class VkPrimitiveTable : public VkSuite {};

TEST_F(VkPrimitiveTable, DrawsAsTheSoftwareRasteriser) {
    for (const primitive_table::Case &c : primitive_table::cases()) {
        std::vector<uint32_t> words = primitive_table::setup_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        gr_set_backend(0);
        gpu_init();
        for (uint32_t w : words) gpu_write_gp0(w);
        const std::vector<uint16_t> sw(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        gr_set_backend(2);
        gpu_init();
        vk_renderer_restage_vram_after_savestate();
        for (uint32_t w : words) gpu_write_gp0(w);
        std::vector<uint16_t> vk(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, vk.data());
        int differ = 0;
        for (size_t i = 0; i < vk.size(); ++i) differ += vk[i] != sw[i];
        if (c.match == primitive_table::Match::exact) {
            EXPECT_EQ(differ, 0) << c.name;
        } else {
            EXPECT_GT(differ, 0) << c.name;
        }
    }
}

}  // namespace
