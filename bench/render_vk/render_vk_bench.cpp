// Vulkan renderer benchmarks on lavapipe, beside OpenGL on llvmpipe in the same run: the GPU bench's
// synthetic frame (4,000 textured 4-bit triangles over 320 x 240, about three layers of overdraw) drawn to
// the sync point at scales 1 and 4, and the full readback of 1 MiB of VRAM after a draw. The frames' CPU time
// is the whole process's, the rasterisers' threads included.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/render_gl/backend_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "tests/host/xvfb.h"

namespace {

sdl3::SDL_Window *s_vk_window = nullptr;
sdl3::SDL_Window *s_gl_window = nullptr;

Xvfb *s_xvfb = nullptr;

// A private X server for both renderers' windows, lavapipe as the only Vulkan driver.
bool display_up(void) {
    if (!s_xvfb) {
        s_xvfb = new Xvfb;
        if (!s_xvfb->ok()) return false;
        setenv("DISPLAY", s_xvfb->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    }
    return s_xvfb->ok();
}

sdl3::SDL_Window *vk_window(void) {
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) return nullptr;
    return sdl3::SDL_CreateWindow("korvalith Vulkan bench", 640, 480, sdl3::SDL_WINDOW_VULKAN);
}

const psx_gpu_backend *vk_at(int scale) {
    gl_renderer_shutdown();
    vk_renderer_shutdown();
    if (!display_up()) return nullptr;
    if (!s_vk_window) s_vk_window = vk_window();
    gr_set_backend(2);
    gr_set_scale(scale);
    if (!s_vk_window || !vk_renderer_init_context(s_vk_window)) return nullptr;
    gpu_init();
    return vk_backend_get();
}

const psx_gpu_backend *gl_at(int scale) {
    vk_renderer_shutdown();
    gl_renderer_shutdown();
    if (!display_up()) return nullptr;
    if (!s_gl_window) s_gl_window = glfake::open_window(640, 480);
    gr_set_backend(1);
    gr_set_scale(scale);
    if (!s_gl_window || !gl_renderer_init_context(s_gl_window)) return nullptr;
    gpu_init();
    return gl_backend_get();
}

void BM_VkTexturedFrame(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = vk_at(int(state.range(0)));
    if (!b) {
        state.SkipWithError("no Vulkan context");
        return;
    }
    backend_frame_run(state, b, [] {
        vk_flush_batches();
        vk_gpu_sync_internal();
    });
}
BENCHMARK(BM_VkTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GlTexturedFrame(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = gl_at(int(state.range(0)));
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    backend_frame_run(state, b, backend_frame_gl_finish);
}
BENCHMARK(BM_GlTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A draw, then the full readback of VRAM (pack pass, copy, wait) into the CPU copy.
void BM_VkFullReadback(benchmark::State &state) {
    fake::reset();
    const psx_gpu_backend *b = vk_at(int(state.range(0)));
    if (!b) {
        state.SkipWithError("no Vulkan context");
        return;
    }
    std::vector<uint16_t> out(1024 * 512);
    uint16_t              colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b->draw_flat_rect(0, 0, 320, 240, uint16_t(++colour & 0x7FFF));
        vk_flush_batches();
        vk_gpu_sync_internal();
        state.ResumeTiming();
        b->vram_transfer_out(0, 0, 1024, 512, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_VkFullReadback)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vk_renderer_shutdown();
    gl_renderer_shutdown();
    delete s_xvfb;
    return 0;
}
