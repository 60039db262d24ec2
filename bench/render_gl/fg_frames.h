// bench/render_gl/fg_frames.h — the frame-generation benchmarks' real frame: 10,000 flat triangles of a
// slanted wall, each after its source record, as the render ring carries them.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

// Holds a record header beside the 32-bit payload words it describes, so a caller can hand both to
// fg_capture in vector order. fg_bench_frame fills the list by projecting a grid of points and
// cutting each quad along one diagonal. The byte counts in the headers are literals and must
// change with the payload vectors.
struct FgBenchRecord {
    RenderRingRecord head;
    std::vector<uint32_t> cells;
};

// Source and triangle records of the wall seen by a camera turned by angle, drawn at y = oy.
inline std::vector<FgBenchRecord> fg_bench_frame(double angle, int32_t oy) {
    constexpr int k_columns = 101, k_rows = 51;  // 100 x 50 quads: 10,000 triangles
    std::vector<FgBenchRecord> out;
    const double c = std::cos(angle), s = std::sin(angle);
    auto vertex = [&](int col, int row, int32_t cam[3], int32_t xy[2]) {
        const double z = 3000 + row * 20.0 + std::sin(col * 0.3) * 40;
        // Scaling by z / 300 cancels the projection, so at angle 0 columns lie about 3.3 pixels
        // apart at any depth: column 0 lands near x = 160 - 165 = -5 and row 0 near y = 0.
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
                    // The key depends on grid position alone, so a corner keeps it across
                    // triangles and camera angles; column 2 of row 1 gives 104, and none is 0.
                    src[size_t(k)] = uint32_t(vr * k_columns + vc + 1);
                    src[size_t(3 + 2 * k)] = uint32_t(xy[0]), src[size_t(4 + 2 * k)] = uint32_t(xy[1]);
                    for (int i = 0; i < 3; ++i) src[size_t(9 + 3 * k + i)] = uint32_t(cam[i]);
                    src[size_t(18 + k)] = 300;
                    tri[size_t(2 * k)] = uint32_t(xy[0]), tri[size_t(2 * k + 1)] = uint32_t(xy[1]);
                }
                tri[6] = 0x001F | uint32_t((row + col) & 31) << 5;
                // 84 bytes are the 21 source words, 28 the 7 triangle words.
                out.push_back({{0, RR_OP_FG_SOURCE, 0, 84, 0}, src});
                out.push_back({{0, RR_OP_DRAW_FLAT_TRIANGLE, 1, 28, 0}, tri});
            }
    return out;
}
