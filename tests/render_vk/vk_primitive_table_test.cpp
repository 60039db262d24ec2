// The whole primitive table and the golden scenes through the Vulkan backend, read back against the software
// rasteriser.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_vk/vk_suite.h"
#include "tools/gpu_replay/replay.h"

namespace {

// Both tests feed one list of GPU words to the software rasteriser first and to backend 2 second,
// then compare the whole 1024 x 512 VRAM with no tolerance. The software pixels are copied into a
// vector before gpu_init starts the second run. The Vulkan pixels are fetched with
// gr_vram_transfer_out, so backend 2 must still be selected at that point.
class VkPrimitiveTable : public VkSuite {};

TEST_F(VkPrimitiveTable, DrawsAsTheSoftwareRasteriser) {
    int compared = 0;
    for (const primitive_table::Case &c : primitive_table::cases()) {
        // Cases with another match value are not held to pixel equality, so a count of zero would
        // be the wrong demand on them.
        if (c.match != primitive_table::Match::exact) continue;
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
        int    differ = 0;
        size_t first = vk.size();
        for (size_t i = 0; i < vk.size(); ++i)
            if (vk[i] != sw[i]) {
                // The old count is zero only at the first mismatch, so first keeps the lowest
                // differing index; index 2053, for example, is reported as (5, 2).
                if (!differ++) first = i;
            }
        EXPECT_EQ(differ, 0) << c.name << ": first at (" << first % 1024 << ", " << first / 1024 << "), "
                             << std::hex << vk[first % vk.size()] << " for " << sw[first % vk.size()];
        ++compared;
    }
    // Keeps the test from passing on an empty table or one where the filter above skips nearly
    // everything.
    EXPECT_GT(compared, 20);
}

// Each scene's VRAM with its mask bits, drawn by both from power-on.
TEST_F(VkPrimitiveTable, GoldenScenesDrawAsTheSoftwareRasteriser) {
    for (const char *name : {"rects_blend", "shading_lines", "display24", "triangles", "textured"}) {
        std::ifstream     in(std::string(KORVALITH_SOURCE_DIR) + "/tests/gpu/scenes/" + name + ".txt");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<GpuReplayWord> words;
        char                       error[256];
        ASSERT_EQ(gpu_replay_parse(text.str().c_str(), &words, error, sizeof error), 0) << name << ": " << error;
        ASSERT_FALSE(words.empty()) << name;
        gpu_replay_run(words, 1, 0);
        const std::vector<uint16_t> sw(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        gr_set_backend(2);
        gpu_init();
        vk_renderer_restage_vram_after_savestate();
        for (const GpuReplayWord &w : words) {
            // Words go out in recorded order, each to the port its flag names.
            if (w.gp1) gpu_write_gp1(w.word);
            else gpu_write_gp0(w.word);
        }
        std::vector<uint16_t> vk(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, vk.data());
        size_t differ = 0;
        for (size_t i = 0; i < vk.size(); ++i) differ += vk[i] != sw[i];
        EXPECT_EQ(differ, 0u) << name;
    }
}

}  // namespace
