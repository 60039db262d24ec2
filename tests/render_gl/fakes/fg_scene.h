// tests/render_gl/fakes/fg_scene.h — a small 3D scene for frame generation on the render thread: a row of
// flat triangles with their source records, drawn into one of two 320 x 240 framebuffers (0, 0) and (0, 240)
// with the camera moved right by a shift, and the presents that flip between the two.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include <unistd.h>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"

namespace fg_scene {

// Camera-space vertex v of triangle t at depth 1000 and more, the camera moved right by shift; its screen
// position at plane distance 300 on a 320 x 240 display at oy.
struct Vertex {
    int32_t cam[3];
    double sx, sy;
};
inline Vertex vertex(int t, int v, double shift, int32_t oy) {
    Vertex out;
    const int z = 1000 + 10 * t;
    out.cam[0] = -1000 + 70 * t + (v == 1 ? 33 : 0) - int32_t(shift);
    out.cam[1] = -300 + 40 * (t % 5) + (v == 2 ? 33 : 0);
    out.cam[2] = z;
    out.sx = 160 + 300.0 * out.cam[0] / z;
    out.sy = oy + 120 + 300.0 * out.cam[1] / z;
    return out;
}

// Shows the framebuffer at y and ends the guest frame.
inline void show(int32_t y) {
    gpu_write_gp1(0x05000000u | uint32_t(y) << 10);
    gl_renderer_present_vram(0, y, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

// The framebuffer at oy cleared to black, the drawing area on it.
inline void clear(int32_t oy) {
    gr_set_draw_area(0, oy, 319, oy + 239);
    gr_fill_rect(0, oy, 320, 240, 0);
}

// Thirty red triangles in the framebuffer at oy. Triangle `projected` (none when -1) is a projected triangle
// before the divide (w = 2) of raw texels of the page at (640, 256).
inline void triangles(int32_t oy, double shift, int projected = -1) {
    const uint16_t page = 10 | 1 << 4 | 2 << 7;
    for (int t = 0; t < 30; ++t) {
        int32_t key[3], pos[3][3], h[3] = {300, 300, 300}, xs[3], ys[3];
        GlProjectedTriangle tri{};
        for (int v = 0; v < 3; ++v) {
            const Vertex p = vertex(t, v, shift, oy);
            key[v] = 1 + 3 * t + v;
            std::memcpy(pos[v], p.cam, sizeof p.cam);
            xs[v] = int32_t(std::lround(p.sx)), ys[v] = int32_t(std::lround(p.sy));
            tri.v[v] = GlProjectedVertex{2 * p.sx, 2 * p.sy, 2, v == 1 ? 63.0 : 0.0, v == 2 ? 63.0 : 0.0, 1, 1, 1};
        }
        gl_renderer_fg_source(key, pos, h, xs, ys);
        if (t == projected)
            gl_renderer_draw_projected_triangle(&tri, page, 0, 0, 1, -1, 1);
        else
            gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], 0x001F);
    }
}

// A 320 x 240 display at (0, 0) and frame generation for 144 Hz from 59.94 on a started render thread; false
// when the thread does not start.
inline bool start_generation(void) {
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
    gl_renderer_restage_vram_after_savestate();
    if (gl_renderer_render_thread_start(2) != 1) return false;
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(144, 59.94);
    gl_renderer_render_thread_frame_boundary();
    return true;
}

// Both framebuffers shown, then two flips of frames drawn by `draw` (at 0 with the camera at 0, at 240 moved
// by 100), and time for the tick to show the kept real frame one step later.
inline void two_flips(const std::function<void(int32_t, double)> &draw) {
    show(0);
    show(240);
    draw(0, 0);
    show(0);
    draw(240, 100);
    show(240);
    usleep(40000);
    gl_renderer_render_thread_sync("test");
}

// Thirty red triangles on black in the framebuffer at oy.
inline void frame(int32_t oy, double shift, int projected = -1) {
    clear(oy);
    triangles(oy, shift, projected);
}

}  // namespace fg_scene
