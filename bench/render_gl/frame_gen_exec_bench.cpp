// Frame generation's CPU work on the render thread for real frames of 10,000 triangles: the capture of each
// triangle and its source record, the list's filing, and the present-time decision with the camera fit in
// both directions and the placement check. The slot of one generated frame at 144 Hz is 6.9 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render_gl/frame_gen_exec.h"
#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

namespace {

constexpr int k_columns = 101, k_rows = 51;  // 100 x 50 quads: 10,000 triangles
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

struct Record {
    RenderRingRecord head;
    std::vector<uint32_t> cells;
};

// Source and triangle records of a slanted wall seen by a camera turned by angle, drawn at y = oy.
std::vector<Record> frame(double angle, int32_t oy) {
    std::vector<Record> out;
    const double c = std::cos(angle), s = std::sin(angle);
    auto vertex = [&](int col, int row, int32_t cam[3], int32_t xy[2]) {
        const double z = 3000 + row * 20.0 + std::sin(col * 0.3) * 40;
        const double x = (col - k_columns / 2) * 3.3 * z / 300, y = (row - k_rows / 2) * 4.8 * z / 300;
        cam[0] = int32_t(std::lround(c * x + s * z)), cam[1] = int32_t(std::lround(y));
        cam[2] = int32_t(std::lround(-s * x + c * z));
        xy[0] = 160 + int32_t(std::lround(300.0 * cam[0] / cam[2]));
        xy[1] = oy + 120 + int32_t(std::lround(300.0 * cam[1] / cam[2]));
    };
    for (int row = 0; row + 1 < k_rows; ++row)
        for (int col = 0; col + 1 < k_columns; ++col)
            for (int half = 0; half < 2; ++half) {
                const int corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
                std::vector<uint32_t> src(21), tri(7);
                for (int k = 0; k < 3; ++k) {
                    const int vc = col + corners[half][k][0], vr = row + corners[half][k][1];
                    int32_t cam[3], xy[2];
                    vertex(vc, vr, cam, xy);
                    src[size_t(k)] = uint32_t(vr * k_columns + vc + 1);
                    src[size_t(3 + 2 * k)] = uint32_t(xy[0]), src[size_t(4 + 2 * k)] = uint32_t(xy[1]);
                    for (int i = 0; i < 3; ++i) src[size_t(9 + 3 * k + i)] = uint32_t(cam[i]);
                    src[size_t(18 + k)] = 300;
                    tri[size_t(2 * k)] = uint32_t(xy[0]), tri[size_t(2 * k + 1)] = uint32_t(xy[1]);
                }
                out.push_back({{0, RR_OP_FG_SOURCE, 0, 84, 0}, src});
                out.push_back({{0, RR_OP_DRAW_FLAT_TRIANGLE, 1, 28, 0}, tri});
            }
    return out;
}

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
    const std::vector<Record> frames[2] = {frame(0, 0), frame(0.02, 240)};
    s_now = 1000000000;
    present(0);
    ++s_now;
    present(240);
    uint64_t planned = 0;
    int b = 0;
    for (auto _ : state) {
        s_now += 16683333;
        s_area_y = b ? 240 : 0;
        for (const Record &r : frames[b]) fg_capture(&r.head, r.cells.data());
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
