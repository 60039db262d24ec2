// gpu/gpu_sw_tri.cpp — triangle scan conversion: 32.32 fixed-point edges, top-left fill (right edge
// and bottom row exclusive), attributes interpolated in single precision, no dithering.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace swr;

namespace {

// Vertices further out than this cannot reach any target; skipping them keeps the edge maths in range.
constexpr int32_t k_coord_limit = 1 << 24;

struct Vertex {
    int   x, y;
    float u, v, q;
    int   r, g, b;  // 5-bit channels
};

// An edge's x per row in 32.32 fixed point, from a down to b (b.y > a.y).
int64_t edge_step(int64_t dx, int64_t dy) {
    if (dx == 0) return 0;
    const int64_t bias = dx > 0 ? dy - 1 : -(dy - 1);
    return (dx * 4294967296LL + bias) / dy;
}

struct Edge {
    int64_t acc;
    int64_t step;
    void init(const Vertex &a, const Vertex &b, int y_start) {
        step = edge_step(b.x - a.x, b.y - a.y);
        acc = int64_t(a.x) * 4294967296LL + k_edge_bias + step * int64_t(y_start - a.y);
    }
    int x() const { return int32_t(acc >> 32); }
};

struct Sorted {
    const Vertex *top, *mid, *bot;
};

// Top to bottom; the order among equal rows decides which edge is the long one.
void sort3_indices(const int *ys, int order[3]) {
    int a = 0, b = 1, c = 2;
    if (ys[b] < ys[a]) std::swap(a, b);
    if (ys[c] < ys[b]) std::swap(b, c);
    if (ys[b] < ys[a]) std::swap(a, b);
    order[0] = a, order[1] = b, order[2] = c;
}

Sorted sort3(const Vertex *in) {
    const int ys[3] = {in[0].y, in[1].y, in[2].y};
    int       o[3];
    sort3_indices(ys, o);
    return Sorted{&in[o[0]], &in[o[1]], &in[o[2]]};
}

bool out_of_range(const Vertex *v) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(v[i].x) > k_coord_limit || std::abs(v[i].y) > k_coord_limit) return true;
    return false;
}

// Walks the rows of a sorted triangle on one target, calling fn(y, x_long, x_short, t_long, t_short,
// lower) for every row inside the target's clip rows. Rows run y_top .. y_bottom - 1.
template <class RowFn>
void walk(const RasterTarget &t, const Sorted &s, RowFn &&fn) {
    const Vertex *top = s.top, *mid = s.mid, *bot = s.bot;
    if (top->y == bot->y) return;
    const int y0 = top->y > t.clip_y1 ? top->y : t.clip_y1;
    const int y1 = bot->y - 1 < t.clip_y2 ? bot->y - 1 : t.clip_y2;
    if (y0 > y1) return;
    const float den_long = float(bot->y - top->y);
    Edge e_long;
    e_long.init(*top, *bot, y0);
    int y = y0;
    if (y < mid->y) {  // upper half: short edge top -> mid
        Edge e_short;
        e_short.init(*top, *mid, y);
        const float den = float(mid->y - top->y);
        const int end = mid->y - 1 < y1 ? mid->y - 1 : y1;
        for (; y <= end; ++y) {
            fn(y, e_long.x(), e_short.x(), float(y - top->y) / den_long, float(y - top->y) / den, false);
            e_long.acc += e_long.step;
            e_short.acc += e_short.step;
        }
    }
    if (y <= y1) {  // lower half: short edge mid -> bottom
        Edge e_short;
        e_short.init(*mid, *bot, y);
        const float den = float(bot->y - mid->y);
        for (; y <= y1; ++y) {
            fn(y, e_long.x(), e_short.x(), float(y - top->y) / den_long, float(y - mid->y) / den, true);
            e_long.acc += e_long.step;
            e_short.acc += e_short.step;
        }
    }
}

inline void span_bounds(const RasterTarget &t, int left, int right, int *xa, int *xb) {
    *xa = left > t.clip_x1 ? left : t.clip_x1;
    *xb = right - 1 < t.clip_x2 ? right - 1 : t.clip_x2;
}

// ---- flat ----

void raster_flat_triangle(const RasterTarget &t, const Vertex *vs, uint16_t colour) {
    const bool     blend = g_semi_trans_enabled != 0;
    const bool     check = g_mask_check_bit != 0;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const int      mode = g_semi_trans_mode;
    const RowMarks marks(t);
    colour &= 0x7FFF;
    walk(t, sort3(vs), [&](int y, int xl, int xs, float, float, bool) __attribute__((always_inline)) {
            int left = xl < xs ? xl : xs, right = xl < xs ? xs : xl, xa, xb;
            span_bounds(t, left, right, &xa, &xb);
            if (xa > xb) return;
            store_run(t.pixels + size_t(y) * size_t(t.width) + xa, xb - xa + 1, colour, blend, mode, check, set);
            marks.mark(y, xa, xb);
        });
}

// ---- gouraud ----

// A vertex's channels as lanes 0..2 (lane 3 zero).
inline __m128i channels(const Vertex &v) { return _mm_setr_epi32(v.r, v.g, v.b, 0); }

// The channels along an edge from a with differences d (b's channels less a's, as floats) at weight t:
// a + int(float(b - a) * t) per lane.
inline __m128i lerp_channels(__m128i a, __m128 d, float t) {
    return _mm_add_epi32(a, _mm_cvttps_epi32(_mm_mul_ps(d, _mm_set1_ps(t))));
}

// Channels in lanes 0..2 as a 15-bit colour.
inline uint16_t pack_channels(__m128i c) {
    return uint16_t(_mm_cvtsi128_si32(c) | _mm_cvtsi128_si32(_mm_srli_si128(c, 4)) << 5 |
                    _mm_cvtsi128_si32(_mm_srli_si128(c, 8)) << 10);
}

// Four lanes of float(x - left) / width for x = x0 .. x0 + 3: the same IEEE operations as one lane at a time.
inline __m128 span_weights(int x0, int left, __m128 width) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0 - left), lane)), width);
}

// c_left + int(d * t) per lane. No clamp is needed: the edge colours lie between their vertices' 5-bit
// channels, t lies in [0, 1] for every pixel of the span (rounding is monotonic), so |d * t| <= |d| and
// the channel lies between c_left and c_right.
inline __m128i channel_at(__m128i base, __m128 d, __m128 t) {
    return _mm_add_epi32(base, _mm_cvttps_epi32(_mm_mul_ps(d, t)));
}

struct GouraudSpan {
    int xa, xb, left;
    float width;
    __m128i c_left;  // the left end's channels, lanes 0..2
    __m128 d;        // the right end's channels less the left's, lanes 0..2
    int mode;
    uint16_t set;
};

// Four gouraud pixels (32-bit lanes) at weights t.
inline __m128i gouraud_x4(const __m128i base[3], const __m128 d[3], __m128 t) {
    return _mm_or_si128(channel_at(base[0], d[0], t),
                        _mm_or_si128(_mm_slli_epi32(channel_at(base[1], d[1], t), 5),
                                     _mm_slli_epi32(channel_at(base[2], d[2], t), 10)));
}

// One row of a gouraud triangle, eight pixels at a time, then four.
template <bool kBlend, bool kCheck>
void gouraud_span(uint16_t *row, const GouraudSpan &g) {
    const __m128  width = _mm_set1_ps(g.width);
    const __m128  d[3] = {_mm_shuffle_ps(g.d, g.d, 0x00), _mm_shuffle_ps(g.d, g.d, 0x55), _mm_shuffle_ps(g.d, g.d, 0xAA)};
    const __m128i base[3] = {_mm_shuffle_epi32(g.c_left, 0x00), _mm_shuffle_epi32(g.c_left, 0x55),
                             _mm_shuffle_epi32(g.c_left, 0xAA)};
    const __m128i set = _mm_set1_epi16(int16_t(g.set)), all = _mm_set1_epi16(-1);
    int x = g.xa;
    for (; x + 7 <= g.xb; x += 8) {
        const __m128i c = _mm_packs_epi32(gouraud_x4(base, d, span_weights(x, g.left, width)),
                                          gouraud_x4(base, d, span_weights(x + 4, g.left, width)));
        __m128i *q = reinterpret_cast<__m128i *>(row + x);
        if (!kBlend && !kCheck) {
            _mm_storeu_si128(q, _mm_or_si128(c, set));
        } else {
            const __m128i dst = _mm_loadu_si128(q);
            _mm_storeu_si128(q, store_x8(dst, c, masked_lanes(dst, kCheck), all, kBlend, g.mode, set));
        }
    }
    for (; x <= g.xb; x += 4) {
        const int     n = g.xb - x + 1 < 4 ? g.xb - x + 1 : 4;
        const __m128i c = gouraud_x4(base, d, span_weights(x, g.left, width));
        const __m128i dst = load_x4(row + x, n);
        store_x4(row + x, store_x8(dst, _mm_packs_epi32(c, c), masked_lanes(dst, kCheck), all, kBlend, g.mode, set),
                 n);
    }
}

void raster_gouraud_triangle(const RasterTarget &t, const Vertex *vs) {
    const bool     blend = g_semi_trans_enabled != 0;
    const bool     check = g_mask_check_bit != 0;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const int      mode = g_semi_trans_mode;
    const RowMarks marks(t);
    const Sorted   s = sort3(vs);
    // Each edge's first channels and differences: the long edge, the upper short edge and the lower one.
    const __m128i top = channels(*s.top), mid = channels(*s.mid), bot = channels(*s.bot);
    const __m128  d_long = _mm_cvtepi32_ps(_mm_sub_epi32(bot, top)), d_upper = _mm_cvtepi32_ps(_mm_sub_epi32(mid, top)),
                 d_lower = _mm_cvtepi32_ps(_mm_sub_epi32(bot, mid));
    walk(t, s, [&](int y, int xl, int xs, float tl, float ts, bool lower) __attribute__((always_inline)) {
            const __m128i cl = lerp_channels(top, d_long, tl);
            const __m128i cs = lower ? lerp_channels(mid, d_lower, ts) : lerp_channels(top, d_upper, ts);
            const bool    long_left = xl < xs;
            const int     left = long_left ? xl : xs, right = long_left ? xs : xl;
            int           xa, xb;
            span_bounds(t, left, right, &xa, &xb);
            if (xa > xb) return;
            const __m128i c_left = long_left ? cl : cs, diff = _mm_sub_epi32(long_left ? cs : cl, c_left);
            uint16_t     *row = t.pixels + size_t(y) * size_t(t.width);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF) {
                // Both ends alike: every pixel is the left colour (d * t is zero), stored as a run.
                store_run(row + xa, xb - xa + 1, pack_channels(c_left), blend, mode, check, set);
                marks.mark(y, xa, xb);
                return;
            }
            const GouraudSpan g{xa, xb, left, float(right - left), c_left, _mm_cvtepi32_ps(diff), mode, set};
            if (blend) {
                if (check) gouraud_span<true, true>(row, g);
                else gouraud_span<true, false>(row, g);
            } else {
                if (check) gouraud_span<false, true>(row, g);
                else gouraud_span<false, false>(row, g);
            }
            marks.mark(y, xa, xb);
        });
}

// ---- textured ----

struct TexParams {
    TexSampler sampler;
    bool       perspective;
    bool       shaded;  // per-vertex colours modulate (shaded textured triangle)
    bool       raw;
    bool       filter;
    float      offset;  // bilinear tap offset of the target
};

struct EdgeAttr {
    float u, v, q, uq, vq, r, g, b;
};

// The attributes of an edge at weight t: u and v always, the perspective terms and the colour channels
// when the rows use them.
template <bool kPersp, bool kShaded>
[[gnu::always_inline]] inline EdgeAttr edge_attr(const Vertex &a, const Vertex &b, float t) {
    EdgeAttr e;
    e.u = float(b.u - a.u) * t + a.u;
    e.v = float(b.v - a.v) * t + a.v;
    if (kPersp) {
        e.q = (b.q - a.q) * t + a.q;
        e.uq = (b.u * b.q - a.u * a.q) * t + a.u * a.q;
        e.vq = (b.v * b.q - a.v * a.q) * t + a.v * a.q;
    } else {
        e.q = e.uq = e.vq = 0.0f;
    }
    if (kShaded) {
        e.r = float(b.r - a.r) * t + float(a.r);
        e.g = float(b.g - a.g) * t + float(a.g);
        e.b = float(b.b - a.b) * t + float(a.b);
    } else {
        e.r = e.g = e.b = 0.0f;
    }
    return e;
}

inline EdgeAttr edge_attr_of(const Vertex &a, const Vertex &b, float t, const TexParams &p) {
    if (p.perspective) return p.shaded ? edge_attr<true, true>(a, b, t) : edge_attr<true, false>(a, b, t);
    return p.shaded ? edge_attr<false, true>(a, b, t) : edge_attr<false, false>(a, b, t);
}

inline int clamp31(float v) {
    int i = int(v);
    return i < 0 ? 0 : (i > 31 ? 31 : i);
}

void tex_span_general(uint16_t *row, int xa, int xb, int left, int span, const EdgeAttr &L, const EdgeAttr &R,
                      const TexParams &p, bool semi, int mode, int check, uint16_t set, bool) {
    const float fspan = float(span);
    const float du = R.u - L.u, dv = R.v - L.v, dq = R.q - L.q, duq = R.uq - L.uq, dvq = R.vq - L.vq;
    const float dr = R.r - L.r, dg = R.g - L.g, db = R.b - L.b;
    for (int x = xa; x <= xb; ++x) {
        const float tt = float(x - left) / fspan;
        float u = L.u + du * tt, v = L.v + dv * tt;
        if (p.perspective) {
            const float q = L.q + dq * tt;
            if (q > 1e-12f) {
                u = (L.uq + duq * tt) / q;
                v = (L.vq + dvq * tt) / q;
            }
        }
        const uint16_t texel = p.filter ? texel_fetch_bilinear(p.sampler, u + p.offset, v + p.offset)
                                        : texel_fetch(p.sampler, int(u) & 0xFF, int(v) & 0xFF);
        if (texel == 0) continue;
        uint16_t *px = row + x;
        if (check && (*px & 0x8000)) continue;
        uint16_t c;
        if (p.raw) {
            c = uint16_t(texel & 0x7FFF);
        } else if (p.shaded) {
            c = modulate555(texel, clamp31(L.r + dr * tt), clamp31(L.g + dg * tt), clamp31(L.b + db * tt));
        } else {
            c = modulate555(texel, g_mod_r, g_mod_g, g_mod_b);
        }
        if (semi && (texel & 0x8000)) c = blend555(*px, c, mode);
        *px = uint16_t(c | set);
    }
}

// base + d * t per lane, truncated. As for gouraud rows no clamp is needed: base and base + d are edge
// values between two 5-bit channels and t lies in [0, 1], so the sum stays within a rounding error of
// 0..31 and truncates into it.
inline __m128i channel_of(__m128 base, __m128 d, __m128 t) {
    return _mm_cvttps_epi32(_mm_add_ps(base, _mm_mul_ps(d, t)));
}

// How texels become colours: as they are (raw, or a neutral modulation), by one modulation for the whole
// span, or by the interpolated vertex colours.
enum TexColour { k_texel_as_is, k_flat_modulation, k_shaded };

// What the spans of one primitive on one target share: the texel source and window, the flat modulation
// and the pixel store's modes.
struct SpanConsts {
    TexelSource src;
    int         and_u, or_u, and_v, or_v;
    int         mr, mg, mb;  // the flat modulation
    bool        semi;
    int         mode;
    bool        check;
    uint16_t    set;
    int         width;  // the target's row length
};

// SpanConsts' fields as the spans use them, in every lane; `mod` is the flat modulation.
struct SpanVecs {
    __m128i and_u, or_u, and_v, or_v, set, mod[3];

    explicit SpanVecs(const SpanConsts &k)
        : and_u(_mm_set1_epi32(k.and_u)), or_u(_mm_set1_epi32(k.or_u)), and_v(_mm_set1_epi32(k.and_v)),
          or_v(_mm_set1_epi32(k.or_v)), set(_mm_set1_epi16(int16_t(k.set))),
          mod{_mm_set1_epi16(int16_t(k.mr)), _mm_set1_epi16(int16_t(k.mg)), _mm_set1_epi16(int16_t(k.mb))} {}
};

// One lane of v in every lane.
template <int kLane>
[[gnu::always_inline]] inline __m128 lane_of(__m128 v) {
    return _mm_shuffle_ps(v, v, kLane * 0x55);
}

// An edge's attributes as two vectors, lanes u, v, r, g and b, q, u * q, v * q: the first vertex's
// (`base`) and the second's less the first's (`diff`). at(t) is edge_attr's value lane by lane, with the
// same IEEE operations: diff * t + base. Lanes the rows do not use are zero.
template <bool kPersp, bool kShaded>
struct EdgeVecs {
    __m128 base0, diff0, base1, diff1;

    EdgeVecs(const Vertex &a, const Vertex &b) {
        const float ar = kShaded ? float(a.r) : 0.0f, ag = kShaded ? float(a.g) : 0.0f;
        const float dr = kShaded ? float(b.r - a.r) : 0.0f, dg = kShaded ? float(b.g - a.g) : 0.0f;
        base0 = _mm_setr_ps(a.u, a.v, ar, ag);
        diff0 = _mm_setr_ps(float(b.u - a.u), float(b.v - a.v), dr, dg);
        const float ab = kShaded ? float(a.b) : 0.0f, db = kShaded ? float(b.b - a.b) : 0.0f;
        if (kPersp) {
            base1 = _mm_setr_ps(ab, a.q, a.u * a.q, a.v * a.q);
            diff1 = _mm_setr_ps(db, b.q - a.q, b.u * b.q - a.u * a.q, b.v * b.q - a.v * a.q);
        } else {
            base1 = _mm_setr_ps(ab, 0.0f, 0.0f, 0.0f);
            diff1 = _mm_setr_ps(db, 0.0f, 0.0f, 0.0f);
        }
    }
    [[gnu::always_inline]] void at(float t, __m128 *e0, __m128 *e1) const {
        const __m128 tv = _mm_set1_ps(t);
        *e0 = _mm_add_ps(_mm_mul_ps(diff0, tv), base0);
        if (kPersp || kShaded) *e1 = _mm_add_ps(_mm_mul_ps(diff1, tv), base1);
        else *e1 = _mm_setzero_ps();
    }
};

// A row's left end (l0, l1) and its right end less its left (d0, d1), lanes as EdgeVecs'.
struct RowEnds {
    __m128 l0, l1, d0, d1;
};

// tex_span_general without filtering, specialised on the texture depth, the window, perspective and the
// colour rule: coordinates (and shading) of four pixels at a time with the same IEEE operations per lane,
// four texel fetches, then the pixel store of eight at once (of four at a span's end when no more are left).
// A span that may read texels or CLUT entries from its own pixels (`in_order`) fetches and stores one pixel
// at a time, so each pixel sees what the one before it wrote. mr, mg and mb are the modulation of the flat rule.
template <int kDepth, bool kWindow, bool kPersp, int kColour>
[[gnu::always_inline]] inline void tex_span(uint16_t *row, int xa, int xb, int left, int span, const RowEnds &e,
                                            const SpanConsts &k, const SpanVecs &kv, __m128i mr, __m128i mg,
                                            __m128i mb, bool in_order) {
    const TexelSource &src = k.src;
    const __m128 fspan = _mm_set1_ps(float(span));
    const __m128 lu = lane_of<0>(e.l0), lv = lane_of<1>(e.l0), du = lane_of<0>(e.d0), dv = lane_of<1>(e.d0);
    __m128 lq, luq, lvq, dq, duq, dvq, lr, lg, lb, dr, dg, db;
    if (kPersp) {
        lq = lane_of<1>(e.l1), luq = lane_of<2>(e.l1), lvq = lane_of<3>(e.l1);
        dq = lane_of<1>(e.d1), duq = lane_of<2>(e.d1), dvq = lane_of<3>(e.d1);
    }
    if (kColour == k_shaded) {
        lr = lane_of<2>(e.l0), lg = lane_of<3>(e.l0), lb = lane_of<0>(e.l1);
        dr = lane_of<2>(e.d0), dg = lane_of<3>(e.d0), db = lane_of<0>(e.d1);
    }
    const __m128i and_u = kv.and_u, or_u = kv.or_u, and_v = kv.and_v, or_v = kv.or_v;
    const __m128i byte = _mm_set1_epi32(0xFF), set_v = kv.set;
    const bool    mask_check = k.check;
    const bool    semi = k.semi;
    const int     mode = k.mode;
    // The texels of the four pixels from x on (low four lanes) and their weights.
    auto four = [&](int x, __m128 *weights) __attribute__((always_inline)) {
        const __m128 tt = span_weights(x, left, fspan);
        *weights = tt;
        __m128 u = _mm_add_ps(lu, _mm_mul_ps(du, tt));
        __m128 v = _mm_add_ps(lv, _mm_mul_ps(dv, tt));
        if (kPersp) {
            const __m128 q = _mm_add_ps(lq, _mm_mul_ps(dq, tt));
            const __m128 usable = _mm_cmpgt_ps(q, _mm_set1_ps(1e-12f));
            const __m128 pu = _mm_div_ps(_mm_add_ps(luq, _mm_mul_ps(duq, tt)), q);
            const __m128 pv = _mm_div_ps(_mm_add_ps(lvq, _mm_mul_ps(dvq, tt)), q);
            u = _mm_or_ps(_mm_and_ps(usable, pu), _mm_andnot_ps(usable, u));
            v = _mm_or_ps(_mm_and_ps(usable, pv), _mm_andnot_ps(usable, v));
        }
        __m128i ui = _mm_and_si128(_mm_cvttps_epi32(u), byte), vi = _mm_and_si128(_mm_cvttps_epi32(v), byte);
        if (kWindow) {
            ui = _mm_or_si128(_mm_and_si128(ui, and_u), or_u);
            vi = _mm_or_si128(_mm_and_si128(vi, and_v), or_v);
        }
        return texels4<kDepth>(src, ui, vi);
    };
    // The pixels over destination d of texels whose first and last four have weights t0 and t1.
    auto pixels = [&](__m128i texel, __m128 t0, __m128 t1, __m128i d) __attribute__((always_inline)) {
        __m128i c;
        if (kColour == k_texel_as_is) {
            c = _mm_and_si128(texel, _mm_set1_epi16(0x7FFF));
        } else if (kColour == k_flat_modulation) {
            c = modulate555_x8(texel, mr, mg, mb);
        } else {
            c = modulate555_x8(texel, _mm_packs_epi32(channel_of(lr, dr, t0), channel_of(lr, dr, t1)),
                               _mm_packs_epi32(channel_of(lg, dg, t0), channel_of(lg, dg, t1)),
                               _mm_packs_epi32(channel_of(lb, db, t0), channel_of(lb, db, t1)));
        }
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(texel, _mm_setzero_si128()), masked_lanes(d, mask_check));
        return store_x8(d, c, keep, _mm_srai_epi16(texel, 15), semi, mode, set_v);
    };
    int x = xa;
    if (in_order) {
        for (; x <= xb; ++x) {
            __m128 t0;
            const __m128i texel = four(x, &t0);
            store_x4(row + x, pixels(texel, t0, t0, load_x4(row + x, 1)), 1);
        }
        return;
    }
    for (; x + 7 <= xb; x += 8) {
        __m128 t0, t1;
        const __m128i lo = four(x, &t0), hi = four(x + 4, &t1);
        __m128i *q = reinterpret_cast<__m128i *>(row + x);
        _mm_storeu_si128(q, pixels(_mm_unpacklo_epi64(lo, hi), t0, t1, _mm_loadu_si128(q)));
    }
    // Lanes past the span fetch in-page texels too; their pixels are left as they are. Where the row has
    // eight pixels from x on, they are stored back as they were with the span's last eight (or four).
    const int rest = xb - x + 1;
    if (rest > 0 && x + 8 <= k.width) {
        const __m128i past = lanes_from(rest);
        __m128        t0, t1;
        __m128i      *q = reinterpret_cast<__m128i *>(row + x);
        if (rest > 4) {
            const __m128i lo = four(x, &t0), hi = four(x + 4, &t1);
            const __m128i d = _mm_loadu_si128(q);
            _mm_storeu_si128(q, select_keep(past, d, pixels(_mm_unpacklo_epi64(lo, hi), t0, t1, d)));
        } else {
            const __m128i texel = four(x, &t0);
            const __m128i d = _mm_loadl_epi64(q);
            _mm_storel_epi64(q, select_keep(past, d, pixels(texel, t0, t0, d)));
        }
        return;
    }
    if (rest > 4) {
        __m128 t0, t1;
        const __m128i lo = four(x, &t0), hi = four(x + 4, &t1);
        const __m128i d = _mm_unpacklo_epi64(load_x4(row + x, 4), load_x4(row + x + 4, rest - 4));
        const __m128i out = pixels(_mm_unpacklo_epi64(lo, hi), t0, t1, d);
        store_x4(row + x, out, 4);
        store_x4(row + x + 4, _mm_unpackhi_epi64(out, out), rest - 4);
    } else if (rest > 0) {
        __m128 t0;
        const __m128i texel = four(x, &t0);
        store_x4(row + x, pixels(texel, t0, t0, load_x4(row + x, rest)), rest);
    }
}

// The rows of one unfiltered textured triangle on one target, with the colour rule of the whole primitive
// and the span inlined in the row walk. Shaded rows whose ends have one colour skip the interpolation: the
// left edge's channels, truncated, modulate every pixel (nothing when neutral), as the interpolation gives
// there with d zero.
template <int kDepth, bool kWindow, bool kPersp, int kColour>
[[gnu::flatten]] void textured_rows(const RasterTarget &t, const Vertex *vs, const TexSampler &smp,
                                    const SpanConsts &consts) {
    // A copy the pixel stores cannot alias, so its fields stay in registers across rows.
    const SpanConsts k = consts;
    const SpanVecs   kv(k);
    constexpr bool   shaded = kColour == k_shaded;
    const RowMarks   marks(t);
    const Sorted     s = sort3(vs);
    const TexelReads reads(t, smp, std::max(std::min({s.top->x, s.mid->x, s.bot->x}), t.clip_x1),
                           std::min(std::max({s.top->x, s.mid->x, s.bot->x}), t.clip_x2),
                           std::max(s.top->y, t.clip_y1), std::min(s.bot->y - 1, t.clip_y2));
    using Edges = EdgeVecs<kPersp, shaded>;
    const Edges e_long(*s.top, *s.bot), e_upper(*s.top, *s.mid), e_lower(*s.mid, *s.bot);
    walk(t, s, [&](int y, int xl, int xs, float tl, float ts, bool lower) __attribute__((always_inline)) {
            const bool long_left = xl < xs;
            const int  left = long_left ? xl : xs, right = long_left ? xs : xl;
            int        xa, xb;
            span_bounds(t, left, right, &xa, &xb);
            if (xa > xb) return;
            __m128 el0, el1, es0, es1;
            e_long.at(tl, &el0, &el1);
            (lower ? e_lower : e_upper).at(ts, &es0, &es1);
            const __m128 l0 = long_left ? el0 : es0, l1 = long_left ? el1 : es1;
            const RowEnds ends{l0, l1, _mm_sub_ps(long_left ? es0 : el0, l0), _mm_sub_ps(long_left ? es1 : el1, l1)};
            const int  span = right - left == 0 ? 1 : right - left;
            uint16_t  *row = t.pixels + size_t(y) * size_t(t.width);
            const bool in_order = reads.touched(y, xa, xb);
            if constexpr (shaded) {
                // Both ends of one colour: d is zero in lanes r, g (first vector) and b (second).
                const int same = (_mm_movemask_ps(_mm_cmpeq_ps(ends.d0, _mm_setzero_ps())) >> 2) |
                                 (_mm_movemask_ps(_mm_cmpeq_ps(ends.d1, _mm_setzero_ps())) & 1) << 2;
                if (same == 7) {
                    const __m128i c0 = _mm_cvttps_epi32(l0), c1 = _mm_cvttps_epi32(l1);
                    const int r = _mm_cvtsi128_si32(_mm_srli_si128(c0, 8)), g = _mm_cvtsi128_si32(_mm_srli_si128(c0, 12)),
                              b = _mm_cvtsi128_si32(c1);
                    if (r == 16 && g == 16 && b == 16)
                        tex_span<kDepth, kWindow, kPersp, k_texel_as_is>(row, xa, xb, left, span, ends, k, kv,
                                                                         kv.mod[0], kv.mod[1], kv.mod[2], in_order);
                    else
                        tex_span<kDepth, kWindow, kPersp, k_flat_modulation>(
                            row, xa, xb, left, span, ends, k, kv, _mm_set1_epi16(int16_t(r)),
                            _mm_set1_epi16(int16_t(g)), _mm_set1_epi16(int16_t(b)), in_order);
                } else {
                    tex_span<kDepth, kWindow, kPersp, k_shaded>(row, xa, xb, left, span, ends, k, kv, kv.mod[0],
                                                                kv.mod[1], kv.mod[2], in_order);
                }
            } else {
                tex_span<kDepth, kWindow, kPersp, kColour>(row, xa, xb, left, span, ends, k, kv, kv.mod[0],
                                                           kv.mod[1], kv.mod[2], in_order);
            }
            marks.mark(y, xa, xb);
        });
}

using TexRowsFn = void (*)(const RasterTarget &, const Vertex *, const TexSampler &, const SpanConsts &);

template <int kDepth, bool kWindow, bool kPersp>
TexRowsFn rows_for_colour(int colour) {
    switch (colour) {
    case k_texel_as_is: return textured_rows<kDepth, kWindow, kPersp, k_texel_as_is>;
    case k_flat_modulation: return textured_rows<kDepth, kWindow, kPersp, k_flat_modulation>;
    default: return textured_rows<kDepth, kWindow, kPersp, k_shaded>;
    }
}

template <int kDepth>
TexRowsFn rows_for_depth(bool window, bool persp, int colour) {
    if (window)
        return persp ? rows_for_colour<kDepth, true, true>(colour) : rows_for_colour<kDepth, true, false>(colour);
    return persp ? rows_for_colour<kDepth, false, true>(colour) : rows_for_colour<kDepth, false, false>(colour);
}

// Filtered rows, a pixel at a time.
void raster_filtered_rows(const RasterTarget &t, const Vertex *vs, const TexParams &p) {
    const bool     semi = g_semi_trans_enabled != 0;
    const int      check = g_mask_check_bit;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const int      mode = g_semi_trans_mode;
    const RowMarks marks(t);
    const Sorted   s = sort3(vs);
    walk(t, s, [&](int y, int xl, int xs, float tl, float ts, bool lower) {
        const Vertex  *a = lower ? s.mid : s.top, *b = lower ? s.bot : s.mid;
        const EdgeAttr el = edge_attr_of(*s.top, *s.bot, tl, p);
        const EdgeAttr es = edge_attr_of(*a, *b, ts, p);
        const bool     long_left = xl < xs;
        const int      left = long_left ? xl : xs, right = long_left ? xs : xl;
        int            xa, xb;
        span_bounds(t, left, right, &xa, &xb);
        if (xa > xb) return;
        tex_span_general(t.pixels + size_t(y) * size_t(t.width), xa, xb, left, right - left == 0 ? 1 : right - left,
                         long_left ? el : es, long_left ? es : el, p, semi, mode, check, set, false);
        marks.mark(y, xa, xb);
    });
}

void raster_textured(const RasterTarget &t, const Vertex *vs, const TexParams &p) {
    if (p.filter) {
        raster_filtered_rows(t, vs, p);
        return;
    }
    const TexSampler &smp = p.sampler;
    SpanConsts        k{texel_source(smp),
                 smp.and_u,
                 smp.or_u,
                 smp.and_v,
                 smp.or_v,
                 g_mod_r,
                 g_mod_g,
                 g_mod_b,
                 g_semi_trans_enabled != 0,
                 g_semi_trans_mode,
                 g_mask_check_bit != 0,
                 uint16_t(g_mask_set_bit ? 0x8000 : 0),
                 t.width};
    int colour = p.raw ? k_texel_as_is : p.shaded ? k_shaded : k_flat_modulation;
    // A shaded triangle whose vertices have one colour (a flat-lit face) has that colour at both ends of
    // every row: it is modulated by it throughout, as by a flat modulation.
    if (colour == k_shaded && vs[0].r == vs[1].r && vs[0].r == vs[2].r && vs[0].g == vs[1].g &&
        vs[0].g == vs[2].g && vs[0].b == vs[1].b && vs[0].b == vs[2].b) {
        k.mr = vs[0].r, k.mg = vs[0].g, k.mb = vs[0].b;
        colour = k_flat_modulation;
    }
    if (colour == k_flat_modulation && k.mr == 16 && k.mg == 16 && k.mb == 16) colour = k_texel_as_is;
    TexRowsFn rows;
    switch (smp.depth) {
    case 0: rows = rows_for_depth<0>(smp.window, p.perspective, colour); break;
    case 1: rows = rows_for_depth<1>(smp.window, p.perspective, colour); break;
    default: rows = rows_for_depth<2>(smp.window, p.perspective, colour); break;
    }
    rows(t, vs, smp, k);
}

// ---- shared entry sequence ----

// Vertex positions on the hi-res target: scaled, or the rounded precise positions.
void map_hires(const Vertex *in, Vertex *out) {
    const int s = g_scale;
    for (int i = 0; i < 3; ++i) {
        out[i] = in[i];
        if (g_precise_valid) {
            out[i].x = round_precise(int64_t(s) * g_precise_x16[i]);
            out[i].y = round_precise(int64_t(s) * g_precise_y16[i]);
        } else {
            out[i].x = in[i].x * s;
            out[i].y = in[i].y * s;
        }
    }
}

void map_wide(const Vertex *in, Vertex *out, const WideMap &m) {
    const int s = g_scale;
    for (int i = 0; i < 3; ++i) {
        out[i] = in[i];
        if (g_precise_valid) {
            out[i].x = round_precise(int64_t(s) * g_precise_x16[i]) + s * m.L;
            out[i].y = round_precise(int64_t(s) * g_precise_y16[i]);
        } else {
            const int x = m.stretch ? wide_stretch(m, in[i].x) : in[i].x;
            out[i].x = s * (x + m.L);
            out[i].y = s * in[i].y;
        }
    }
}

template <class DrawFn>
void draw_all_targets(const Vertex *vs, DrawFn &&draw) {
    if (!out_of_range(vs)) {
        draw(target_1x(), vs);
        if (g_hr) {
            Vertex hv[3];
            map_hires(vs, hv);
            if (!out_of_range(hv)) draw(target_hires(), hv);
        }
        if (g_wide_cur) {
            const WideMap m = wide_map_for_primitive();
            Vertex wv[3];
            map_wide(vs, wv, m);
            if (!out_of_range(wv)) draw(target_wide(), wv);
        }
    }
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool zero_area(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return (x1 - x0) * (y2 - y0) == (y1 - y0) * (x2 - x0);
}

// Bilinear clamp range for one axis of a triangle.
void tri_axis_limits(const int xs[3], const int ys[3], const int ts[3], int *lo_out, int *hi_out) {
    int lo = ts[0], hi = ts[0];
    for (int i = 1; i < 3; ++i) {
        lo = ts[i] < lo ? ts[i] : lo;
        hi = ts[i] > hi ? ts[i] : hi;
    }
    if (!g_perspective_valid) {
        const int64_t D = int64_t(ys[2] - ys[0]) * (xs[1] - xs[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (D != 0) {
            const int64_t gx = int64_t(ts[0]) * (ys[1] - ys[2]) + int64_t(ts[1]) * (ys[2] - ys[0]) +
                               int64_t(ts[2]) * (ys[0] - ys[1]);
            const int64_t gy = int64_t(ts[0]) * (xs[2] - xs[1]) + int64_t(ts[1]) * (xs[0] - xs[2]) +
                               int64_t(ts[2]) * (xs[1] - xs[0]);
            int64_t s = 0;
            if (gx == 0) s = gy;
            else if (gy == 0) s = gx;
            if (D < 0) s = -s;
            if (s > 0 && lo < hi) --hi;
            else if (s < 0 && lo < hi) ++lo;
        }
    }
    if ((lo >> 8) == (hi >> 8)) {
        *lo_out = lo & 0xFF;
        *hi_out = hi & 0xFF;
    } else {
        *lo_out = 0;
        *hi_out = 255;
    }
}

}  // namespace

void sw_triangle_walk(const int32_t xs[3], const int32_t ys[3], SwTriangleWalk *out) {
    sort3_indices(ys, out->order);
    const int t = out->order[0], m = out->order[1], b = out->order[2];
    out->step_long = ys[b] > ys[t] ? edge_step(int64_t(xs[b]) - xs[t], int64_t(ys[b]) - ys[t]) : 0;
    out->step_upper = ys[m] > ys[t] ? edge_step(int64_t(xs[m]) - xs[t], int64_t(ys[m]) - ys[t]) : 0;
    out->step_lower = ys[b] > ys[m] ? edge_step(int64_t(xs[b]) - xs[m], int64_t(ys[b]) - ys[m]) : 0;
}

SwRowRecord sw_row_record(const int32_t xs[3], const int32_t ys[3], const float *us, const float *vs,
                          const float *qs, const int32_t *rgb, int32_t flags) {
    SwTriangleWalk w;
    sw_triangle_walk(xs, ys, &w);
    SwRowRecord r{};
    const int t = w.order[0], m = w.order[1], b = w.order[2];
    r.top_x = xs[t], r.top_y = ys[t], r.mid_x = xs[m], r.mid_y = ys[m], r.bot_x = xs[b], r.bot_y = ys[b];
    r.flags = flags;
    auto split = [](int64_t step, int32_t *hi, int32_t *lo) {
        *hi = int32_t(step >> 32);
        *lo = int32_t(uint32_t(uint64_t(step)));
    };
    split(w.step_long, &r.long_hi, &r.long_lo);
    split(w.step_upper, &r.upper_hi, &r.upper_lo);
    split(w.step_lower, &r.lower_hi, &r.lower_lo);
    for (int k = 0; k < 3; ++k) {
        const int i = w.order[k];
        r.uv[2 * k] = us ? us[i] : 0.0f;
        r.uv[2 * k + 1] = vs ? vs[i] : 0.0f;
        r.q[k] = qs ? qs[i] : 0.0f;
        r.rgb[k] = rgb ? rgb[i] : 0;
    }
    return r;
}

void swr::sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    tri_axis_limits(xs, ys, us, &g_uv_lim[0], &g_uv_lim[2]);
    tri_axis_limits(xs, ys, vs, &g_uv_lim[1], &g_uv_lim[3]);
}

void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour) {
    const Vertex vs[3] = {{x0, y0, 0, 0, 0, 0, 0, 0}, {x1, y1, 0, 0, 0, 0, 0, 0}, {x2, y2, 0, 0, 0, 0, 0, 0}};
    draw_all_targets(vs, [&](const RasterTarget &t, const Vertex *v) { raster_flat_triangle(t, v, colour); });
}

void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                              int32_t x2, int32_t y2, uint16_t c2) {
    auto vtx = [](int32_t x, int32_t y, uint16_t c) {
        return Vertex{x, y, 0, 0, 0, c & 31, (c >> 5) & 31, (c >> 10) & 31};
    };
    const Vertex vs[3] = {vtx(x0, y0, c0), vtx(x1, y1, c1), vtx(x2, y2, c2)};
    draw_all_targets(vs, [&](const RasterTarget &t, const Vertex *v) { raster_gouraud_triangle(t, v); });
}

namespace {
void draw_textured_common(Vertex *vs, uint16_t clut_x, uint16_t clut_y, uint16_t tpage, bool shaded, bool raw) {
    if (zero_area(vs[0].x, vs[0].y, vs[1].x, vs[1].y, vs[2].x, vs[2].y)) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        return;
    }
    if (g_texture_filter) {
        const int xs[3] = {vs[0].x, vs[1].x, vs[2].x}, ys[3] = {vs[0].y, vs[1].y, vs[2].y};
        const int us[3] = {int(vs[0].u), int(vs[1].u), int(vs[2].u)};
        const int ws[3] = {int(vs[0].v), int(vs[1].v), int(vs[2].v)};
        sw_tri_uv_limits(xs, ys, us, ws);
    }
    TexParams p;
    p.sampler = make_sampler(tpage, clut_x, clut_y);
    p.perspective = g_perspective_valid != 0;
    p.shaded = shaded && !raw;
    p.raw = raw;
    p.filter = g_texture_filter != 0;
    for (int i = 0; i < 3; ++i) vs[i].q = g_perspective_q[i];
    draw_all_targets(vs, [&](const RasterTarget &t, const Vertex *v) {
        TexParams pt = p;
        pt.offset = filter_offset(t.scale);
        raster_textured(t, v, pt);
    });
}
}  // namespace

void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                               int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                               uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    Vertex vs[3] = {{x0, y0, float(u0), float(v0), 0, 0, 0, 0},
                    {x1, y1, float(u1), float(v1), 0, 0, 0, 0},
                    {x2, y2, float(u2), float(v2), 0, 0, 0, 0}};
    draw_textured_common(vs, clut_x, clut_y, tpage, false, g_raw_texture != 0);
}

void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t tpage, int32_t raw) {
    auto vtx = [](int32_t x, int32_t y, int32_t u, int32_t v, uint32_t c) {
        return Vertex{x, y, float(u), float(v), 0, int((c >> 3) & 31), int((c >> 11) & 31), int((c >> 19) & 31)};
    };
    Vertex vs[3] = {vtx(x0, y0, u0, v0, c0), vtx(x1, y1, u1, v1, c1), vtx(x2, y2, u2, v2, c2)};
    draw_textured_common(vs, clut_x, clut_y, tpage, true, raw != 0);
}
