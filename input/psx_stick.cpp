// input/psx_stick.cpp — stick conversion.
#include "input/psx_stick.h"

#include <algorithm>
#include <cmath>

// Scales both axes by one factor, which keeps the direction; either output pointer may be null.
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t dead_zone, int32_t anti_dead_zone, uint8_t *out_x,
                            uint8_t *out_y)
{
    uint8_t bx = 128, by = 128;
    const double fx = double(int16_t(x));
    const double fy = double(int16_t(y));
    // A dead zone of 32767 or more leaves the stick centred and keeps the divisor below from
    // reaching zero.
    if (dead_zone < 32767) {
        const double d = double(std::clamp(dead_zone, 0, 32767));
        const double m = std::sqrt(fx * fx + fy * fy);
        if (m > d && m > 0.0) {
            const double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
            const double a = double(std::clamp(anti_dead_zone, 0, 32767));
            const double s = ((32767.0 - a) * t + a) / m;
            const auto to_byte = [s](double v) {
                // 32767 gives 65535 >> 8 = 255, 0 gives 32768 >> 8 = 128, and -32767 gives 0.
                const long r = std::clamp(std::lround(v * s), -32768L, 32767L);
                return uint8_t((r + 32768) >> 8);
            };
            bx = to_byte(fx);
            by = to_byte(fy);
        }
    }
    if (out_x)
        *out_x = bx;
    if (out_y)
        *out_y = by;
}
