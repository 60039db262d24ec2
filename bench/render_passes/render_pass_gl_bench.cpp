// A phase pass's cost outside its callback on the OpenGL renderer at 1x: the transaction with the renderer's
// backups, its image added to an open generation and the restore, around a callback that does nothing.
// SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass_mod.h"
#include "tests/state/state_machine.h"

namespace {

int drew(CPUState *, void *, uint32_t) { return 1; }

void BM_RenderPassOverheadGl(benchmark::State &state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) return state.SkipWithError("no SDL video");
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    sdl3::SDL_Window *window =
        sdl3::SDL_CreateWindow("pass bench", 640, 480, sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
    static CPUState cpu{};
    state_machine_boot(&cpu);
    gr_set_backend(1);
    gr_set_scale(1);
    if (!window || !gl_renderer_init_context(window)) return state.SkipWithError("no GL context");
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    render_pass_reset_session();
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const RenderPassRequest request{16, 0x8000, 0, 0, 320, 240};
    int committed = 0, n = 0;
    for (auto _ : state) {
        if (n++ % 8 == 0) render_pass_note_plan(1);  // a frame's worth of passes per generation
        committed += psx_mod_render_pass(&cpu, &request, drew, nullptr);
    }
    if (committed != int(state.iterations())) state.SkipWithError("a pass did not commit");
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    gl_renderer_shutdown();
    sdl3::SDL_DestroyWindow(window);
}
BENCHMARK(BM_RenderPassOverheadGl)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
