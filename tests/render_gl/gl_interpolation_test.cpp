// Temporal interpolation on the OpenGL renderer: the rates a configuration settles on, and the presents of
// each guest-frame interval (two at 120 presents/s from 59.94, weighted by their place in the frame; hold
// mode unblended; a flip-aware source counting a present without a new frame as a duplicate; suspension
// handing the cadence back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/fakes/step_clock.h"

namespace {

using primitive_table::xy;

class GlInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        glfake::reset();
        window = glfake::open_window(640, 480);
        ASSERT_NE(window, nullptr);
        gr_set_backend(1);
        gr_set_scale(1);
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        gl_renderer_interpolation_set_clock(&step_clock::k_clock);
        gpu_init();
        for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
        for (uint32_t word : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u}) gpu_write_gp0(word);
    }
    void TearDown() override {
        gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation_suspended(0);
        gl_renderer_interpolation_set_clock(nullptr);
        gl_renderer_shutdown();
        glfake::close_window(window);
    }
    // A new guest frame: the picture filled with a grey of that level, then presented.
    void frame(uint32_t level) {
        const uint32_t colour = 0x02000000u | level << 16 | level << 8 | level;
        for (uint32_t word : {colour, xy(0, 0), uint32_t(240) << 16 | 320u}) gpu_write_gp0(word);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    uint64_t swaps() {
        uint64_t n = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
        return n;
    }
    std::vector<float> weights() {
        std::vector<float> w(64);
        w.resize(size_t(gl_renderer_interpolation_weights(w.data(), 64)));
        return w;
    }
    sdl3::SDL_Window *window = nullptr;
};

}  // namespace

TEST_F(GlInterpolation, ConfigurationSettlesOnTheRates) {
    struct Case {
        double host, source;
        int32_t target;
        int enabled;
        double presents;
    };
    const Case cases[] = {
        {144, 59.94, 0, 1, 144},    // the host refresh when no target is set
        {144, 59.94, 240, 1, 240},  // the target over the host refresh
        {50, 59.94, 0, 1, 59.94},   // a source above the target raises it
        {144, 1001, 0, 0, 0},       // no such guest rate
        {144, 59.94, 1001, 0, 0},   // no such present rate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host + c.source + c.target);
        gl_renderer_set_interpolation(1, 0, c.host, c.target, c.source);
        int enabled = -1;
        double host = 0, target = -1;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, &host, &target, nullptr);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_DOUBLE_EQ(host, c.host);
        EXPECT_DOUBLE_EQ(target, c.presents);
        EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), c.enabled);
    }
}

TEST_F(GlInterpolation, TwoWeightedPresentsPerGuestFrameAt120) {
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    const uint64_t before = swaps();
    constexpr int k_frames = 8;
    for (int i = 0; i < k_frames; ++i) frame(i % 2 ? 0xFF : 0x00);
    EXPECT_EQ(swaps() - before, uint64_t(2 * k_frames));
    const std::vector<float> w = weights();
    ASSERT_EQ(w.size(), size_t(2 * k_frames));
    // Presents on a 120 Hz grid (8,333 us apart) over 16,683 us frames: the grid carries on from frame to frame,
    // so each frame's presents come 17 us earlier in it than the last one's.
    for (size_t i = 0; i < w.size(); i += 2) {
        EXPECT_NEAR(w[i + 1] - w[i], 8333.3 / 16683.3, 0.0005) << i;
        EXPECT_NEAR(w[i], 8333.3 / 16683.3 - 0.001 * double(i / 2), 0.0005) << i;
    }
    int valid = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, nullptr);
    EXPECT_EQ(valid, 2);

    // Hold mode shows the current frame whole at the same times.
    gl_renderer_set_interpolation_blend(2);
    for (int i = 0; i < 2; ++i) frame(0x80);
    const std::vector<float> held = weights();
    ASSERT_GE(held.size(), 4u);
    for (size_t i = held.size() - 4; i < held.size(); ++i) EXPECT_EQ(held[i], 1.0f) << i;

    // Suspended, the host paces again and nothing is interpolated.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    const uint64_t suspended = swaps();
    frame(0x40);
    EXPECT_EQ(swaps(), suspended);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, nullptr);
    EXPECT_EQ(valid, 0) << "resuming starts without captures";
}

TEST_F(GlInterpolation, FlipAwareSourceCountsPresentsWithoutANewFrame) {
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    uint64_t captures0 = 0, duplicates0 = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &duplicates0);
    // The guest flips every second vblank: each new frame is presented twice.
    for (int i = 0; i < 6; ++i) {
        frame(i % 2 ? 0xFF : 0x00);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    int flip = 0;
    uint32_t cadence = 0;
    uint64_t captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(&flip, &cadence, &captures, &duplicates);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(captures - captures0, 6u);
    EXPECT_EQ(duplicates - duplicates0, 6u);
    EXPECT_EQ(cadence, 2u);
}
