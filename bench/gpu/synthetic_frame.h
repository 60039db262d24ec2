// bench/gpu/synthetic_frame.h — the GPU benchmarks' synthetic frame: 4,000 textured triangles over 320 x 240
// with about three layers of overdraw, right triangles of about 58 pixels each at random places and
// orientations, sampling a 4-bit page from (0, 0) to (15, 15).
#pragma once
#include <cstdint>
#include <random>
#include <vector>

struct SyntheticTri {
    int32_t x[3], y[3], u[3], v[3];
};

inline std::vector<SyntheticTri> synthetic_frame(void) {
    std::mt19937              rng(1234);
    std::vector<SyntheticTri> tris(4000);
    for (SyntheticTri &t : tris) {
        const int leg = 10 + int(rng() % 3);  // 10..12: mean area ~ 60
        const int x = int(rng() % (320 - leg)), y = int(rng() % (240 - leg));
        const int flip = int(rng() % 4);
        const int dx = (flip & 1) ? -leg : leg, dy = (flip & 2) ? -leg : leg;
        const int bx = (flip & 1) ? x + leg : x, by = (flip & 2) ? y + leg : y;
        t = SyntheticTri{{bx, bx + dx, bx}, {by, by, by + dy}, {0, 15, 0}, {0, 0, 15}};
    }
    return tris;
}
