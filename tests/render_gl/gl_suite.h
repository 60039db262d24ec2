// tests/render_gl/gl_suite.h — the GL suites' fixture: one hidden 640x480 window and the renderer's context
// at scale 1 for the whole suite; each test starts from reset doubles with dual raster off.
#pragma once
#include <gtest/gtest.h>

#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/render_gl/fakes/gl_host_env.h"

class GlSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { open_at(1); }
    // The window and the context at this scale, without dynamic resolution.
    static void open_at(int scale) {
        s_window = glfake::open_window(640, 480);
        ASSERT_NE(s_window, nullptr) << "no SDL video for the GL tests";
        gr_set_backend(1);
        gr_set_scale(scale);
        gl_renderer_set_dynamic_resolution(0);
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
    static inline sdl3::SDL_Window *s_window = nullptr;
};
