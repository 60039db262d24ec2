// OpenGL renderer benchmarks on Mesa: the GPU bench's synthetic frame (4,000 textured 4-bit triangles over
// 320 x 240, about three layers of overdraw) drawn by GL to completion and by the software rasteriser, at
// scales 1 and 4, the readback of a full-screen draw at 4x, and the emulation thread's share of a presented
// frame at 4x with and without the render thread.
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
// One presented frame at 4x as the host makes it: the draws, the present, the frame boundary. CPU time is the
// calling (emulation) thread's; with the render thread (argument 1) the GL work runs beside it, two frames
// in flight at most.
void BM_GlPresentedFrameEmulationThread(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b0 = gl_at(4);
    if (!b0) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
    if (state.range(0) && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("render thread did not start");
        return;
    }
    const psx_gpu_backend *b = gl_backend_get();
    backend_frame_prepare(b);
    const std::vector<SyntheticTri> tris = synthetic_frame();
    for (auto _ : state) {
        for (const SyntheticTri &t : tris)
            b->draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2],
                                      t.y[2], t.u[2], t.v[2], 0, 500, 10);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_stop();
}
BENCHMARK(BM_GlPresentedFrameEmulationThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
