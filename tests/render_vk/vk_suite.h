// tests/render_vk/vk_suite.h — the Vulkan suites' fixture: a private Xvfb, SDL's x11 driver, one window and
// the renderer's context at scale 1 on lavapipe for the suite, with Khronos validation on. Standard output
// goes to a file while the suite runs; every test fails on a "Validation Error" line written during it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/host/xvfb.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace vktest {

// Starts the X server and points SDL and the Vulkan loader at it and at validation.
bool start_display(void);
void stop_display(void);
// A shown window of w x h pixels made for Vulkan; null without SDL video.
sdl3::SDL_Window *open_window(int w, int h);
void              close_window(sdl3::SDL_Window *window);
// Standard output captured since the last call (also echoed to standard error).
std::string take_output(void);
void        begin_capture(void);
void        end_capture(void);

}  // namespace vktest

class VkSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vktest::start_display()) << "Xvfb did not start";
        s_window = vktest::open_window(640, 480);
        ASSERT_NE(s_window, nullptr) << "no SDL window for the Vulkan tests";
        vktest::begin_capture();
        gr_set_backend(2);
        gr_set_scale(scale());
        s_up = vk_renderer_init_context(s_window) == 1;
        const std::string out = vktest::take_output();
        ASSERT_TRUE(s_up) << out;
        EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    }
    static void TearDownTestSuite() {
        vk_renderer_shutdown();
        const std::string out = vktest::take_output();
        EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
        vktest::end_capture();
        vktest::close_window(s_window);
        vktest::stop_display();
    }
    void SetUp() override {
        fake::reset();
        glfake::reset();
        gpu_init();  // each test starts from a powered-on GPU with both copies of VRAM alike
        vk_renderer_restage_vram_after_savestate();
        vktest::take_output();
    }
    void TearDown() override {
        const std::string out = vktest::take_output();
        EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    }
    static int scale() { return 1; }
    static inline sdl3::SDL_Window *s_window = nullptr;
    static inline bool              s_up = false;
};
