// OpenGL renderer benchmarks on Mesa: the GPU bench's synthetic frame (4,000 textured 4-bit triangles over
// 320 x 240, about three layers of overdraw) drawn by GL to completion and by the software rasteriser, at
// scales 1 and 4, and the readback of a full-screen draw at 4x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/gpu/synthetic_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace {

using Tri = SyntheticTri;

// The 4-bit page at x 640 and its CLUT at (0, 500), written through the backend.
void prepare_textures(const psx_gpu_backend *b) {
    std::vector<uint16_t> page(64 * 256), clut(16);
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 64; ++p) page[size_t(v) * 64 + size_t(p)] = uint16_t(0x1234 + v * 7 + p * 3) | 0x1111;
    for (int i = 0; i < 16; ++i) clut[size_t(i)] = uint16_t(0x0421 * (i + 1) & 0x7FFF);
    b->vram_transfer_in(640, 0, 64, 256, page.data());
    b->vram_transfer_in(0, 500, 16, 1, clut.data());
    b->set_color_modulation(128, 128, 128, 0);
    b->set_draw_area(0, 0, 1023, 511);
}

sdl3::SDL_Window *s_window = nullptr;

// The GL backend at a scale, on a fresh context.
const psx_gpu_backend *gl_at(int scale) {
    gl_renderer_shutdown();
    if (!s_window) s_window = glfake::open_window(640, 480);
    gr_set_backend(1);
    gr_set_scale(scale);
    if (!s_window || !gl_renderer_init_context(s_window)) return nullptr;
    gpu_init();
    return gl_backend_get();
}

// Waits for GL to finish the frame: a one-pixel read of the GL copy flushes and completes everything.
void finish(void) {
    uint16_t px = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &px);
    benchmark::DoNotOptimize(px);
}

void draw_frame(const psx_gpu_backend *b, const std::vector<Tri> &tris) {
    for (const Tri &t : tris)
        b->draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2], t.y[2],
                                  t.u[2], t.v[2], 0, 500, 10);
}

void BM_GlTexturedFrame(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = gl_at(int(state.range(0)));
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    prepare_textures(b);
    const std::vector<Tri> tris = synthetic_frame();
    for (auto _ : state) {
        draw_frame(b, tris);
        finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
}
BENCHMARK(BM_GlTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

uint16_t s_vram[512 * 1024];

void BM_SwTexturedFrame(benchmark::State &state) {
    fake::reset();
    sw_renderer_set_scale(int32_t(state.range(0)));
    std::memset(s_vram, 0, sizeof s_vram);
    sw_renderer_init(s_vram);
    prepare_textures(&SW_BACKEND);
    const std::vector<Tri> tris = synthetic_frame();
    for (auto _ : state) {
        draw_frame(&SW_BACKEND, tris);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
    sw_renderer_set_scale(1);
}
BENCHMARK(BM_SwTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full-screen draw at 4x, then the read of the displayed area that brings it into the software copy.
void BM_GlReadbackAfterFullScreenDraw(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = gl_at(4);
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    b->set_draw_area(0, 0, 1023, 511);
    std::vector<uint16_t> out(320 * 240);
    uint16_t              colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b->draw_flat_rect(0, 0, 320, 240, uint16_t(++colour & 0x7FFF));
        finish();
        state.ResumeTiming();
        b->vram_transfer_out(0, 0, 320, 240, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GlReadbackAfterFullScreenDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
