// gpu/color_lut.cpp — display colour tables: gamma, gain and lift of a television picture, converted
// from its phosphor primaries to the output primaries and encoded with the sRGB transfer function.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds a table of 32768 RGB triples, one for each 15-bit colour, so that converting a pixel
// takes only a lookup. color_lut_create either expands the channels plainly from 5 to 8 bits or
// models a screen: channel to linear light, a matrix from the tube's primaries to the output's,
// then black lift and sRGB encoding. The caller owns the table and gives it back through
// color_lut_destroy.
struct ColorLut {
    uint8_t rgb[32768 * 3];
    uint8_t passthrough;
};

namespace {

struct Chroma {
    double x, y;
};

struct Primaries {
    Chroma r, g, b, w;
};

struct KindParams {
    Primaries p;
    double    gamma, gain, lift;
};

const Primaries kSrgb = {{0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}, {0.3127, 0.329}};
const Primaries kDisplayP3 = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.3127, 0.329}};

// The row index is the kind number, so the rows must stay in step with k_names in
// screen_kind_from_name.
const KindParams k_kinds[4] = {
    {kSrgb, 1.0, 1.0, 0.0},  // raw: never used for a table
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 2.4, 0.92, 0.004},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 2.5, 0.9, 0.012},
    {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 2.35, 0.95, 0.002},
};

struct Mat3 {
    double m[3][3];
};

Mat3 mul(const Mat3 &a, const Mat3 &b) {
    // Zeroed because the loop below accumulates into it.
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Inverse by cofactors over the determinant.
Mat3 inverse(const Mat3 &a) {
    const auto &m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    Mat3 r;
    r.m[0][0] = c00 / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = c01 / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = c02 / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The columns first hold each primary's XYZ at luminance 1. S then solves P * S = W, the amounts
// of the three that add up to the white point, and scaling the columns by S makes RGB (1, 1, 1)
// land on that white.
Mat3 rgb_to_xyz(const Primaries &p) {
    const Chroma c[3] = {p.r, p.g, p.b};
    Mat3 P;
    for (int j = 0; j < 3; ++j) {
        P.m[0][j] = c[j].x / c[j].y;
        P.m[1][j] = 1.0;
        P.m[2][j] = (1.0 - c[j].x - c[j].y) / c[j].y;
    }
    const double W[3] = {p.w.x / p.w.y, 1.0, (1.0 - p.w.x - p.w.y) / p.w.y};
    const Mat3 Pi = inverse(P);
    double S[3];
    for (int i = 0; i < 3; ++i) S[i] = Pi.m[i][0] * W[0] + Pi.m[i][1] * W[1] + Pi.m[i][2] * W[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) P.m[i][j] *= S[j];
    return P;
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

uint8_t to_byte(double e) {
    if (e < 0.0) return 0;
    if (e > 1.0) return 255;
    return uint8_t(int(e * 255.0 + 0.5));
}

void fill_plain(ColorLut *t) {
    for (uint32_t c = 0; c < 32768; ++c) {
        const uint32_t ch[3] = {c & 31, (c >> 5) & 31, (c >> 10) & 31};
        // Repeating the top bits at the bottom stretches 0..31 over 0..255: 16 gives 128 | 4 = 132
        // and 31 gives 248 | 7 = 255.
        for (int k = 0; k < 3; ++k) t->rgb[c * 3 + k] = uint8_t((ch[k] << 3) | (ch[k] >> 2));
    }
    t->passthrough = 1;
}

}  // namespace

// Names must match exactly, case included; on failure *kind keeps its old value.
bool screen_kind_from_name(const char *name, int32_t *kind) {
    if (!name || !kind) return false;
    static const char *const k_names[4] = {"raw", "crt", "composite", "trinitron"};
    for (int32_t i = 0; i < 4; ++i) {
        if (std::strcmp(name, k_names[i]) == 0) {
            *kind = i;
            return true;
        }
    }
    return false;
}

ColorLut *color_lut_create(const ColorLutParams *p) {
    ColorLut *t = static_cast<ColorLut *>(std::calloc(1, sizeof(ColorLut)));
    if (!t) return nullptr;
    // Missing parameters or an unknown kind give the plain table, so null is returned only when
    // allocation fails.
    if (!p || p->kind <= 0 || p->kind > 3) {
        fill_plain(t);
        return t;
    }
    const KindParams &k = k_kinds[p->kind];
    double gamma = k.gamma;
    // Strength 0..1 moves gamma from 2.4 to 2.8, so 0.5 gives 2.6, and larger values stay at 2.8.
    // Kind 3 ignores strength.
    if (p->strength >= 0.0 && p->kind != 3) gamma = p->strength <= 1.0 ? 2.4 + 0.4 * p->strength : 2.8;
    const Mat3 M = mul(inverse(rgb_to_xyz(p->target == 1 ? kDisplayP3 : kSrgb)), rgb_to_xyz(k.p));
    for (uint32_t c = 0; c < 32768; ++c) {
        const double comp[3] = {double(c & 31) / 31.0, double((c >> 5) & 31) / 31.0, double(c >> 10) / 31.0};
        double lin[3];
        for (int i = 0; i < 3; ++i) {
            const double v = k.gain * std::pow(comp[i], gamma);
            lin[i] = v < 1.0 ? v : 1.0;
        }
        for (int i = 0; i < 3; ++i) {
            double o = M.m[i][0] * lin[0] + M.m[i][1] * lin[1] + M.m[i][2] * lin[2];
            // Colours outside the output gamut leave the matrix below 0 or above 1. Clamping
            // before the lift keeps the result between lift and 1.
            o = o < 0.0 ? 0.0 : (o > 1.0 ? 1.0 : o);
            o = o * (1.0 - k.lift) + k.lift;
            // For kind 1 with its default gamma, white is 0.92, lifted to 0.92032 and stored as
            // 246; black is lifted to 0.004 and stored as 13.
            t->rgb[c * 3 + uint32_t(i)] = to_byte(srgb_encode(o));
        }
    }
    return t;
}

void color_lut_destroy(ColorLut *t) { std::free(t); }

bool color_lut_is_passthrough(const ColorLut *t) { return t && t->passthrough == 1; }

void color_lut_map555(const ColorLut *t, uint32_t c, uint8_t *r, uint8_t *g, uint8_t *b) {
    // Bit 15 is not part of the colour and would index past the table.
    const uint32_t i = (c & 0x7FFF) * 3;
    *r = t->rgb[i];
    *g = t->rgb[i + 1];
    *b = t->rgb[i + 2];
}
