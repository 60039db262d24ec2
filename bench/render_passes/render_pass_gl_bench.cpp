// A phase pass's cost outside its callback on the OpenGL renderer at 1x: the transaction with the renderer's
// backups, its image added to an open generation and the restore. Once around a callback that does nothing,
// once in a demo-like frame: the game draws its frame and flips between passes, the callback draws a screenful
// of shaded triangles into the pass rectangle. SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "gpu/gpu.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass_mod.h"
#include "render_passes/render_pass_transaction.h"
#include "tests/render_gl/fakes/step_clock.h"
#include "tests/state/state_machine.h"

namespace {

CPUState s_cpu{};
sdl3::SDL_Window *s_window = nullptr;
uint64_t s_callback_ns = 0;

uint64_t now_ns(void) {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool gl_up(benchmark::State &state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) return state.SkipWithError("no SDL video"), false;
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    s_window = sdl3::SDL_CreateWindow("pass bench", 640, 480, sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
    state_machine_boot(&s_cpu);
    gr_set_backend(1);
    gr_set_scale(1);
    if (!s_window || !gl_renderer_init_context(s_window)) return state.SkipWithError("no GL context"), false;
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    render_pass_reset_session();
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    return true;
}

void gl_down(void) {
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    gl_renderer_shutdown();
    sdl3::SDL_DestroyWindow(s_window);
}

int drew(CPUState *, void *, uint32_t) { return 1; }

// A grid of shaded triangle pairs over 320 x 240, shifted by `shift` pixels.
void draw_grid(int shift) {
    for (int y = 0; y < 240; y += 24)
        for (int x = 0; x < 320; x += 16) {
            const uint32_t a = uint32_t(y) << 16 | uint32_t(x + shift), b = uint32_t(y) << 16 | uint32_t(x + 16),
                           c = uint32_t(y + 24) << 16 | uint32_t(x + shift);
            gpu_write_gp0(0x30000000u | uint32_t(x) << 8 | 0x40u);
            gpu_write_gp0(a);
            gpu_write_gp0(uint32_t(y) << 8 | 0x80u);
            gpu_write_gp0(b);
            gpu_write_gp0(0x00C0C0u);
            gpu_write_gp0(c);
        }
}

int drew_grid(CPUState *, void *, uint32_t) {
    const uint64_t t0 = now_ns();
    draw_grid(4);
    s_callback_ns += now_ns() - t0;
    return 1;
}

void BM_RenderPassOverheadGl(benchmark::State &state) {
    if (!gl_up(state)) return;
    const RenderPassRequest request{16, 0x8000, 0, 0, 320, 240};
    int committed = 0, n = 0;
    for (auto _ : state) {
        if (n++ % 8 == 0) render_pass_note_plan(1);  // a frame's worth of passes per generation
        committed += psx_mod_render_pass(&s_cpu, &request, drew, nullptr);
    }
    if (committed != int(state.iterations())) state.SkipWithError("a pass did not commit");
    gl_down();
}
BENCHMARK(BM_RenderPassOverheadGl)->Unit(benchmark::kMicrosecond);

// outside_us is the pass less its callback (the callback's own drawing is rasterised in the end's copies,
// as on the demo); begin/end/restore_us are the transaction's smoothed timings at the last pass.
void BM_RenderPassOverheadGlFrame(benchmark::State &state) {
    if (!gl_up(state)) return;
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u}) gpu_write_gp0(w);
    const RenderPassRequest request{16, 0x8000, 0, 0, 320, 240};
    int committed = 0;
    uint64_t pass_ns = 0;
    s_callback_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t w : {0x02202020u, 0u, uint32_t(240) << 16 | 320u}) gpu_write_gp0(w);
        draw_grid(0);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        render_pass_note_plan(1);
        state.ResumeTiming();
        const uint64_t t0 = now_ns();
        committed += psx_mod_render_pass(&s_cpu, &request, drew_grid, nullptr);
        pass_ns += now_ns() - t0;
    }
    if (committed != int(state.iterations())) state.SkipWithError("a pass did not commit");
    RenderPassStats stats{};
    render_pass_get_stats(&stats);
    const double n = double(state.iterations());
    state.counters["outside_us"] = double(pass_ns - s_callback_ns) / n / 1000.0;
    state.counters["callback_us"] = double(s_callback_ns) / n / 1000.0;
    state.counters["begin_us"] = stats.smoothed_begin_ms * 1000.0;
    state.counters["end_us"] = stats.smoothed_end_ms * 1000.0;
    state.counters["restore_us"] = stats.smoothed_restore_ms * 1000.0;
    gl_down();
}
BENCHMARK(BM_RenderPassOverheadGlFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
