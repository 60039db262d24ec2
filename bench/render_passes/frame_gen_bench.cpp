// Frame generation's CPU work for one real frame of 10,000 triangles: the camera fit (run in both
// directions at a real present) and the placement of one generated frame. The slot of one generated
// frame at 144 Hz is 6.9 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render_passes/frame_gen.h"

namespace {

constexpr int k_columns = 101, k_rows = 51;  // 100 x 50 quads: 10,000 triangles
constexpr float k_h = 300;

struct Frame {
    std::vector<FgPrim> prims;
    FgPrimList list() { return FgPrimList{prims.data(), uint32_t(prims.size()), 0}; }
};

// A slanted wall filling the 320 x 240 screen, seen by a camera turned by `angle` about y and moved by
// `shift`; every tenth triangle has a vertex without a source (a decal or an effect), so the neighbour steps
// run too.
Frame mesh(double angle, double shift) {
    Frame f;
    const double c = std::cos(angle), s = std::sin(angle);
    auto vertex = [&](int col, int row) {
        const double z = 300 + row * 2.0 + std::sin(col * 0.3) * 4;
        const double x = (col - k_columns / 2) * 3.3 * z / k_h, y = (row - k_rows / 2) * 4.8 * z / k_h;
        return FgVec3{float(c * x + s * z + shift), float(y), float(-s * x + c * z)};
    };
    for (int row = 0; row + 1 < k_rows; ++row)
        for (int col = 0; col + 1 < k_columns; ++col)
            for (int half = 0; half < 2; ++half) {
                const int corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
                FgPrim p{};
                p.view_key = 7;
                p.area[2] = 320, p.area[3] = 240;
                for (int k = 0; k < 3; ++k) {
                    const int vc = col + corners[half][k][0], vr = row + corners[half][k][1];
                    p.cam[k] = vertex(vc, vr);
                    p.key[k] = uint32_t(vr * k_columns + vc + 1);
                    p.h[k] = k_h;
                    p.x[k] = k_h * p.cam[k].x / p.cam[k].z + 160;
                    p.y[k] = k_h * p.cam[k].y / p.cam[k].z + 120;
                }
                if (f.prims.size() % 10 == 0) p.key[2] = 0;
                f.prims.push_back(p);
            }
    return f;
}

void BM_FitBothWaysAndPlace(benchmark::State &state) {
    Frame older = mesh(0, 0), newer = mesh(0.02, 1.5);
    FgPrimList a = older.list(), b = newer.list();
    FgFitParams params;
    fg_cam_defaults(&params);
    std::vector<FgVertexVerdict> verdicts(b.count * 3), reverse(a.count * 3);
    std::vector<float> px(b.count * 3), py(b.count * 3);
    FgCameraFit fit{}, back{};
    FgMargins margins;
    for (auto _ : state) {
        fg_cam_fit(&b, &a, &params, &back, reverse.data());
        if (!fg_cam_fit(&a, &b, &params, &fit, verdicts.data())) state.SkipWithError(fit.message);
        fg_cam_place(&b, &fit, verdicts.data(), px.data(), py.data(), &margins, 0.5);
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["pairs"] = fit.view[0].pairs;
    state.counters["neighbours"] = fit.place_neighbour;
}
BENCHMARK(BM_FitBothWaysAndPlace)->Unit(benchmark::kMillisecond);

void BM_Place(benchmark::State &state) {
    Frame older = mesh(0, 0), newer = mesh(0.02, 1.5);
    FgPrimList a = older.list(), b = newer.list();
    FgFitParams params;
    fg_cam_defaults(&params);
    std::vector<FgVertexVerdict> verdicts(b.count * 3);
    std::vector<float> px(b.count * 3), py(b.count * 3);
    FgCameraFit fit{};
    if (!fg_cam_fit(&a, &b, &params, &fit, verdicts.data())) state.SkipWithError(fit.message);
    FgMargins margins;
    for (auto _ : state) {
        fg_cam_place(&b, &fit, verdicts.data(), px.data(), py.data(), &margins, 0.5);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_Place)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
