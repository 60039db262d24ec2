// Frame generation's CPU work on the render thread for real frames of 10,000 triangles: the capture of each
// triangle and its source record, the list's filing, and the present-time decision with the camera fit in
// both directions and the placement check. The slot of one generated frame at 144 Hz is 6.9 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/render_gl/fg_frames.h"
#include "render_gl/frame_gen_exec.h"

namespace {

uint64_t s_now = 1000000000;
int32_t s_area_y = 0;  // the framebuffer being drawn
int s_surfaces = 1;     // 0: nothing is planned, so no fit runs

const FgExecHooks k_hooks = {
    nullptr,
    [](void *, uint16_t, const void *, uint32_t, int) {},
    [](void *) {},
    [](void *, int) { return s_surfaces; },
    [](void *, int32_t, int32_t, double) { return 1; },
    nullptr,
    [](void *) { return s_now; },
    [](void *) { return int64_t(0); },
    nullptr,
    nullptr,
    nullptr,
    [](void *, int32_t area[4], int32_t *ww, int32_t *wo, int32_t *scale, FgDrawState *) {
        area[0] = 0, area[1] = s_area_y, area[2] = 319, area[3] = area[1] + 239;
        *ww = *wo = 0;
        *scale = 1;
    },
};

void present(int32_t y) {
    RenderPresentPayload p{};
    const int32_t args[8] = {0, y, 320, 240, 0, 0, 0, y};
    std::memcpy(p.args, args, sizeof args);
    fg_on_present(RR_OP_PRESENT_VRAM, &p, sizeof p, 0);
}

// One real frame per iteration, alternating framebuffers and camera angles; every present fits (argument
// 1) or only captures and files the frame (0).
void BM_CaptureAndDecide(benchmark::State &state) {
    s_surfaces = int(state.range(0));
    fg_exec_reset();
    fg_exec_set_hooks(&k_hooks);
    fg_exec_set_on(1, 0);
    fg_exec_configure(144, 59.94);
    fg_invalidate();
    const std::vector<FgBenchRecord> frames[2] = {fg_bench_frame(0, 0), fg_bench_frame(0.02, 240)};
    s_now = 1000000000;
    present(0);
    ++s_now;
    present(240);
    uint64_t planned = 0;
    int b = 0;
    for (auto _ : state) {
        s_now += 16683333;
        s_area_y = b ? 240 : 0;
        for (const FgBenchRecord &r : frames[b]) fg_capture(&r.head, r.cells.data());
        present(b ? 240 : 0);
        FgExecStats st;
        fg_exec_stats(&st);
        planned += st.last_n > 0;
        fg_abandon();
        b ^= 1;
    }
    FgExecStats st;
    fg_exec_stats(&st);
    if (st.rejected) state.SkipWithError(st.reject_why);
    state.counters["planned"] = double(planned);
    state.counters["fit_ms"] = st.match_ms;
    fg_exec_reset();
}
BENCHMARK(BM_CaptureAndDecide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
