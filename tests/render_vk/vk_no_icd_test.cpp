// With no Vulkan driver to load, bring-up says so in one line and fails, leaving the host to fall back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "tests/render_vk/vk_suite.h"

TEST(VkNoDriver, BringUpFailsWithTheLoaderLine) {
    ASSERT_TRUE(vktest::start_display());
    setenv("VK_ICD_FILENAMES", "/nonexistent/none.json", 1);
    unsetenv("VK_INSTANCE_LAYERS");
    sdl3::SDL_Window *window = vktest::open_window(320, 240);
    vktest::begin_capture();
    EXPECT_EQ(vk_renderer_init_context(window), 0);
    const std::string out = vktest::take_output();
    vktest::end_capture();
    EXPECT_NE(out.find("korvalith: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)\n"), std::string::npos)
        << out;
    EXPECT_EQ(g_vk.ctx_ok, 0);
    EXPECT_EQ(g_vk.instance, nullptr);
    vk_renderer_shutdown();
    if (window) vktest::close_window(window);
    vktest::stop_display();
}
