// Frame generation's CPU cost on the OpenGL renderer (Mesa) for real frames of 10,000 triangles, per real
// frame at 144 Hz: the decision with the camera fit and the placement check, the kept real frame, and the
// generated frame: its placement, the copy of the real frame and the replay's submission, presented and
// swapped, then the real frame shown. The executor runs on the calling thread, with the GL context, as the
// render thread runs it; the real frames' own triangles are captured but not drawn. Argument 0: the same
// frames presented without generation (a 60 Hz display), the share to subtract.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/render_gl/fg_frames.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace {

void present(int32_t y) {
    RenderPresentPayload p{};
    const int32_t args[8] = {0, y, 320, 240, 0, 0, 0, y};
    std::memcpy(p.args, args, sizeof args);
    p.arg_count = 8;
    if (fg_on_present(RR_OP_PRESENT_VRAM, &p, sizeof p, 0)) glr::rth_present_record(RR_OP_PRESENT_VRAM, &p, sizeof p, 0);
}

void BM_GeneratedFrameGl(benchmark::State &state) {
    fake::reset();
    sdl3::SDL_Window *window = glfake::open_window(640, 480);
    gr_set_backend(1);
    gr_set_scale(1);
    if (!window || !gl_renderer_init_context(window)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
    gl_renderer_set_frame_generation(1);
    glr::fg_gl_install();
    gl_renderer_frame_gen_configure(state.range(0) ? 144 : 60, 59.94);
    const psx_gpu_backend *b = gl_backend_immediate();
    const std::vector<FgBenchRecord> frames[2] = {fg_bench_frame(0, 0), fg_bench_frame(0.02, 240)};
    const auto real_frame = [&](int f) {
        const int32_t oy = f ? 240 : 0;
        b->set_draw_area(0, oy, 319, oy + 239);
        for (const FgBenchRecord &r : frames[f]) fg_capture(&r.head, r.cells.data());
        present(oy);
        fg_abandon();
    };
    // Both framebuffers known and one complete list: the first measured frame has its pair.
    present(0);
    present(240);
    real_frame(0);
    FgExecStats st;
    fg_exec_stats(&st);
    const uint64_t before = st.generated;
    int f = 1;
    for (auto _ : state) {
        real_frame(f);
        f ^= 1;
    }
    fg_exec_stats(&st);
    if (state.range(0) && st.generated == before) state.SkipWithError(st.reject_why ? st.reject_why : "nothing generated");
    state.counters["generated"] = double(st.generated - before);
    gl_renderer_set_frame_generation(0);
    fg_exec_set_hooks(nullptr);
    fg_exec_reset();
    gl_renderer_shutdown();
}
BENCHMARK(BM_GeneratedFrameGl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
