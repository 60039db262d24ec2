// tests/gpu/gpu_fixture.h — a powered-on GPU on the software backend, with port helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "interp/dirty_ram.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/fakes/recording_backend.h"
#include "widescreen/widescreen.h"

// Powers on a fresh GPU for each test and offers short helpers for its two ports, its VRAM and
// vertex words. Set-up empties the fakes, returns shared settings to their defaults and only then
// initialises the GPU; tear-down goes back to the software backend. Tests that want to see drawing
// calls switch to the recording backend after set-up. The GPU state is global, which is why the
// helpers are static and need no fixture object.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::backend_calls.clear();
        fake::backend_forward = true;
        fake::backend_wide = false;
        gr_set_backend(0);
        sw_renderer_set_scale(1);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        gpu_texture_correction_set(false);
        // The power-on video mode has to be chosen before gpu_init, which is what applies it.
        gpu_set_power_on_video_mode(0);
        gpu_init();
        // Cleared after gpu_init, so nothing logged during power-on shows up in a test's own
        // record.
        fake::timing_calls.clear();
        fake::timeline.clear();
    }
    void TearDown() override {
        gr_set_backend(0);
        gpu_init();
    }

    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static void gp1(uint32_t word) { gpu_write_gp1(word); }
    // Returns a reference, so tests can read and write a pixel. Rows are 1024 halfwords; x must be
    // 0..1023 and y 0..511.
    static uint16_t &px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
    // Packs signed coordinates into 11 bits each, y in the upper half, so -1 becomes 0x7FF.
    static uint32_t vertex(int x, int y) { return (uint32_t(y & 0x7FF) << 16) | uint32_t(x & 0x7FF); }
    // An open draw area over the whole of VRAM, no offset.
    static void open_draw_area(void) { gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}); }

    // Switches to the recording backend (drawing still forwarded to the software rasteriser).
    static void use_recording_backend(bool as_vulkan = false) {
        // The table is filled before the switch, so that selecting the backend finds the recorder
        // in place.
        if (as_vulkan) fake::vk_table = fake::recording_backend();
        else fake::gl_table = fake::recording_backend();
        gr_set_backend(as_vulkan ? 2 : 1);
        gr_init(gpu_get_vram());
        fake::backend_calls.clear();
    }
};
