// OpenGL renderer benchmarks on Mesa: the GPU bench's synthetic frame (4,000 textured 4-bit triangles over
// 320 x 240, about three layers of overdraw) drawn by GL to completion and by the software rasteriser, at
// scales 1 and 4, and the readback of a full-screen draw at 4x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/render_gl/backend_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace {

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

void BM_GlTexturedFrame(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = gl_at(int(state.range(0)));
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    backend_frame_run(state, b, backend_frame_gl_finish);
}
BENCHMARK(BM_GlTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

uint16_t s_vram[512 * 1024];

void BM_SwTexturedFrame(benchmark::State &state) {
    fake::reset();
    sw_renderer_set_scale(int32_t(state.range(0)));
    std::memset(s_vram, 0, sizeof s_vram);
    sw_renderer_init(s_vram);
    backend_frame_run(state, &SW_BACKEND, [] { benchmark::ClobberMemory(); });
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
        backend_frame_gl_finish();
        state.ResumeTiming();
        b->vram_transfer_out(0, 0, 320, 240, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GlReadbackAfterFullScreenDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
