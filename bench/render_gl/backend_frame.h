// bench/render_gl/backend_frame.h — the renderer benchmarks' frame: the synthetic frame of bench/gpu drawn
// through a backend table, its 4-bit page at x 640 and CLUT at (0, 500) written through the same table.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/synthetic_frame.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"

inline void backend_frame_prepare(const psx_gpu_backend *b) {
    std::vector<uint16_t> page(64 * 256), clut(16);
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 64; ++p) page[size_t(v) * 64 + size_t(p)] = uint16_t(0x1234 + v * 7 + p * 3) | 0x1111;
    for (int i = 0; i < 16; ++i) clut[size_t(i)] = uint16_t(0x0421 * (i + 1) & 0x7FFF);
    b->vram_transfer_in(640, 0, 64, 256, page.data());
    b->vram_transfer_in(0, 500, 16, 1, clut.data());
    b->set_color_modulation(128, 128, 128, 0);
    b->set_draw_area(0, 0, 1023, 511);
}

// Waits for GL to finish the frame: a one-pixel read of the GL copy flushes and completes everything.
inline void backend_frame_gl_finish(void) {
    uint16_t px = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &px);
    benchmark::DoNotOptimize(px);
}

// One frame through b, then `finish` to its end.
inline void backend_frame_draw(const psx_gpu_backend *b, const std::vector<SyntheticTri> &tris,
                               void (*finish)(void)) {
    for (const SyntheticTri &t : tris)
        b->draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2], t.y[2],
                                  t.u[2], t.v[2], 0, 500, 10);
    finish();
}

// The benchmark loop: prepare, one untimed frame (a renderer may compile its pipelines at their first use),
// then per iteration the whole frame through b and `finish` to its end.
inline void backend_frame_run(benchmark::State &state, const psx_gpu_backend *b, void (*finish)(void)) {
    backend_frame_prepare(b);
    const std::vector<SyntheticTri> tris = synthetic_frame();
    backend_frame_draw(b, tris, finish);
    for (auto _ : state)
        backend_frame_draw(b, tris, finish);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
}
