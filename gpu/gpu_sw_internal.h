// gpu/gpu_sw_internal.h — shared state and the per-pixel pipeline of the software rasteriser.
// Only the rasteriser's own sources (and white-box tests) include this.
#pragma once
#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "gpu/gpu_vram_dirty.h"

namespace swr {

static_assert(std::endian::native == std::endian::little, "texel places address VRAM bytes");

// Bound VRAM and draw area (inclusive, clamped to VRAM).
extern uint16_t *g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;

// Drawing modes.
extern int     g_semi_trans_enabled, g_semi_trans_mode;
extern int     g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int     g_raw_texture;
extern int     g_texture_filter_req, g_texture_filter;
extern int     g_uv_lim[4];  // u_min, v_min, u_max, v_max for bilinear taps

// Faithful authority, precise vertices, perspective weights.
extern int     g_faithful_authority;
extern int     g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int     g_perspective_valid;
extern float   g_perspective_q[3];
extern int     g_perspective_triangles;

// Scale and hi-res shadow buffer.
extern int       g_scale;
extern uint16_t *g_hr;
extern int       g_hr_w, g_hr_h;

// Wide surfaces.
extern int       g_wide_w, g_wide_off;
extern uint16_t *g_wide_surf[4];
extern int       g_wide_base[4];
extern uint16_t *g_wide_cur;
extern int       g_wide_cur_base;
extern int       view_enabled, view_shift, view_pad_left, view_pad_right;

// One drawing target. The clip rectangle is already intersected with the target's bounds.
struct RasterTarget {
    uint16_t *pixels;
    int       width;
    int       height;
    int       scale;
    int       clip_x1, clip_y1, clip_x2, clip_y2;
};

RasterTarget target_1x(void);
RasterTarget target_hires(void);  // only valid while g_hr exists
RasterTarget target_wide(void);   // only valid while g_wide_cur exists
void         clip_target(RasterTarget *t, int x1, int y1, int x2, int y2);
void         free_wide_surfaces(void);

// Marks pixels x0 .. x1 of a row of the 1x VRAM dirty when the target is the bound VRAM and tracking is on.
inline void mark_span(const RasterTarget &t, int y, int x0, int x1) {
    if (t.pixels == g_vram && g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_span_impl(uint32_t(y), uint32_t(x0), uint32_t(x1));
}

// mark_span for the rows of one primitive: whether they are marked is decided once.
struct RowMarks {
    bool on;
    explicit RowMarks(const RasterTarget &t) : on(t.pixels == g_vram && g_psx_vram_dirty_tracking) {}
    void mark(int y, int x0, int x1) const {
        if (on) gpu_vram_dirty_mark_span_impl(uint32_t(y), uint32_t(x0), uint32_t(x1));
    }
};

// Semi-transparent blend of source f over destination b, per 5-bit channel.
inline uint16_t blend555(uint16_t b, uint16_t f, int mode) {
    int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode & 3) {
    case 0: r = (br + fr) >> 1; g = (bg + fg) >> 1; bl = (bb + fb) >> 1; break;
    case 1:
        r = br + fr; g = bg + fg; bl = bb + fb;
        r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl;
        break;
    case 2:
        r = br - fr; g = bg - fg; bl = bb - fb;
        r = r < 0 ? 0 : r; g = g < 0 ? 0 : g; bl = bl < 0 ? 0 : bl;
        break;
    default:
        r = br + (fr >> 2); g = bg + (fg >> 2); bl = bb + (fb >> 2);
        r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl;
        break;
    }
    return uint16_t(r | (g << 5) | (bl << 10));
}

// Modulates the colour channels of a texel by 5-bit factors (16 = unchanged).
inline uint16_t modulate555(uint16_t texel, int mr, int mg, int mb) {
    int r = ((texel & 31) * mr) >> 4;
    int g = (((texel >> 5) & 31) * mg) >> 4;
    int b = (((texel >> 10) & 31) * mb) >> 4;
    r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; b = b > 31 ? 31 : b;
    return uint16_t(r | (g << 5) | (b << 10));
}

// The pixel store after the source colour is formed: mask check, optional blend, mask set, store.
inline void store_pixel(uint16_t *p, uint16_t colour, bool blend, int mode, int check, uint16_t set) {
    uint16_t d = *p;
    if (check && (d & 0x8000)) return;
    if (blend) colour = blend555(d, colour, mode);
    *p = uint16_t(colour | set);
}

// ---- eight 15-bit pixels at a time (16-bit lanes) ----

// blend555 of every lane.
inline __m128i blend555_x8(__m128i b, __m128i f, int mode) {
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i br = _mm_and_si128(b, m31), bg = _mm_and_si128(_mm_srli_epi16(b, 5), m31),
                  bb = _mm_and_si128(_mm_srli_epi16(b, 10), m31);
    __m128i fr = _mm_and_si128(f, m31), fg = _mm_and_si128(_mm_srli_epi16(f, 5), m31),
            fb = _mm_and_si128(_mm_srli_epi16(f, 10), m31);
    __m128i r, g, bl;
    switch (mode & 3) {
    case 0:
        r = _mm_srli_epi16(_mm_add_epi16(br, fr), 1);
        g = _mm_srli_epi16(_mm_add_epi16(bg, fg), 1);
        bl = _mm_srli_epi16(_mm_add_epi16(bb, fb), 1);
        break;
    case 2:
        r = _mm_max_epi16(_mm_sub_epi16(br, fr), _mm_setzero_si128());
        g = _mm_max_epi16(_mm_sub_epi16(bg, fg), _mm_setzero_si128());
        bl = _mm_max_epi16(_mm_sub_epi16(bb, fb), _mm_setzero_si128());
        break;
    default:
        if ((mode & 3) == 3) {
            fr = _mm_srli_epi16(fr, 2);
            fg = _mm_srli_epi16(fg, 2);
            fb = _mm_srli_epi16(fb, 2);
        }
        r = _mm_min_epi16(_mm_add_epi16(br, fr), m31);
        g = _mm_min_epi16(_mm_add_epi16(bg, fg), m31);
        bl = _mm_min_epi16(_mm_add_epi16(bb, fb), m31);
        break;
    }
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(bl, 10)));
}

// modulate555 of every lane by per-lane factors (each 0..31).
inline __m128i modulate555_x8(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m31), mr), 4), m31);
    const __m128i g =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), m31), mg), 4), m31);
    const __m128i b =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), m31), mb), 4), m31);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// The pixel store of every lane: lanes in keep stay d; the others take colour c, blended over d where
// blend_lanes is set, with set ORed in.
inline __m128i store_x8(__m128i d, __m128i c, __m128i keep, __m128i blend_lanes, bool blend, int mode,
                        __m128i set) {
    if (blend) {
        const __m128i bl = blend555_x8(d, c, mode);
        c = _mm_or_si128(_mm_and_si128(blend_lanes, bl), _mm_andnot_si128(blend_lanes, c));
    }
    c = _mm_or_si128(c, set);
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, c));
}

// Lanes whose destination has the mask bit (all ones) when check is on, else none.
inline __m128i masked_lanes(__m128i d, bool check) {
    return check ? _mm_srai_epi16(d, 15) : _mm_setzero_si128();
}

// Up to four pixels as the low lanes of a vector, and back (n = 1..4).
[[gnu::always_inline]] inline __m128i load_x4(const uint16_t *p, int n) {
    if (n == 4) return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    uint64_t w = 0;
    for (int i = 0; i < n; ++i) w |= uint64_t(p[i]) << (16 * i);
    return _mm_cvtsi64_si128(int64_t(w));
}

[[gnu::always_inline]] inline void store_x4(uint16_t *p, __m128i v, int n) {
    if (n == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        return;
    }
    const uint64_t w = uint64_t(_mm_cvtsi128_si64(v));
    for (int i = 0; i < n; ++i) p[i] = uint16_t(w >> (16 * i));
}

// Lanes n .. 7 all ones, lanes below n zero (n = 0..8): the lanes past a run of n pixels.
[[gnu::always_inline]] inline __m128i lanes_from(int n) {
    alignas(16) static constexpr int16_t k_from[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(k_from + 8 - n));
}

// Lanes of keep where mask is set, else lanes of v.
[[gnu::always_inline]] inline __m128i select_keep(__m128i mask, __m128i keep, __m128i v) {
    return _mm_or_si128(_mm_and_si128(mask, keep), _mm_andnot_si128(mask, v));
}

// n pixels from p on of one colour through the pixel store (mask check, optional blend, mask set).
[[gnu::always_inline]] inline void store_run(uint16_t *p, int n, uint16_t colour, bool blend, int mode, bool check,
                                             uint16_t set) {
    if (!blend && !check) {
        const uint16_t c = uint16_t(colour | set);
        const __m128i  v = _mm_set1_epi16(int16_t(c));
        int            i = 0;
        for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), v);
        if (i == n) return;
        // The last eight again: storing the one colour twice leaves what storing it once does.
        if (n >= 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 8), v);
        else
            for (; i < n; ++i) p[i] = c;
        return;
    }
    const __m128i c = _mm_set1_epi16(int16_t(colour)), s = _mm_set1_epi16(int16_t(set)), all = _mm_set1_epi16(-1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i *q = reinterpret_cast<__m128i *>(p + i);
        const __m128i d = _mm_loadu_si128(q);
        _mm_storeu_si128(q, store_x8(d, c, masked_lanes(d, check), all, blend, mode, s));
    }
    for (; i < n; i += 4) {
        const int     k = n - i < 4 ? n - i : 4;
        const __m128i d = load_x4(p + i, k);
        store_x4(p + i, store_x8(d, c, masked_lanes(d, check), all, blend, mode, s), k);
    }
}

// Texel addressing of one textured primitive; all reads come from the bound 1x VRAM.
struct TexSampler {
    const uint16_t *vram;
    const uint16_t *clut_row;
    int             clut_x;
    bool            clut16_inside;   // a 16-entry CLUT fits on its line without wrapping
    bool            clut256_inside;  // so does a 256-entry one
    int             base_col, base_row, depth;
    int             and_u, or_u, and_v, or_v;
    bool            window;  // a texture window is active
};

TexSampler make_sampler(uint16_t tpage, uint16_t clut_x, uint16_t clut_y);

// Depth 0 4-bit CLUT, 1 8-bit CLUT, 2 and 3 direct 15-bit; u and v are 0..255.
template <int kDepth, bool kWindow = true>
inline uint16_t texel_fetch_depth(const TexSampler &s, int u, int v) {
    if (kWindow) {
        u = (u & s.and_u) | s.or_u;
        v = (v & s.and_v) | s.or_v;
    }
    const uint16_t *row = s.vram + (((v + s.base_row) & 511) << 10);
    if constexpr (kDepth == 0) {
        // A 4-bit page spans 64 columns from a multiple of 64, so it never wraps.
        const int idx = (row[s.base_col + (u >> 2)] >> ((u & 3) * 4)) & 0xF;
        return s.clut16_inside ? s.clut_row[s.clut_x + idx] : s.clut_row[(s.clut_x + idx) & 1023];
    } else if constexpr (kDepth == 1) {
        const uint16_t w = row[(s.base_col + (u >> 1)) & 1023];
        return s.clut_row[(s.clut_x + ((w >> ((u & 1) * 8)) & 0xFF)) & 1023];
    } else {
        return row[(s.base_col + u) & 1023];
    }
}

// A sampler's fields as a span loop reads them, copied into locals so that the pixel stores (which may
// alias anything) do not force them to be read again; `clut` is the CLUT's first entry.
struct TexelSource {
    const uint16_t *vram;
    const uint16_t *clut_row;
    const uint16_t *clut;
    int             clut_x, base_col, base_row;
    bool            clut_inside;  // the CLUT of the page's depth fits on its line without wrapping
};

inline TexelSource texel_source(const TexSampler &s) {
    return TexelSource{s.vram, s.clut_row, s.clut_row + s.clut_x, s.clut_x, s.base_col, s.base_row,
                       s.depth == 0 ? s.clut16_inside : s.clut256_inside};
}

// The four texels at u, v (per 32-bit lane, already 0..255 and windowed) as the low four 16-bit lanes.
// Each lane's place in VRAM is one number: for 4-bit pages the nibble (word * 4 + u % 4), for 8-bit pages
// the byte (VRAM words are little-endian in memory), for direct pages the word. v plus the page's first
// row stays below 512; a 4-bit page's columns stay below 1024; wider pages wrap. The nibble of column
// base + u / 4 is base * 4 + u; the byte of column (base + u / 2) % 1024 is (base * 2 + u) % 2048.
template <int kDepth>
[[gnu::always_inline]] inline __m128i texels4(const TexelSource &s, __m128i u, __m128i v) {
    const __m128i row = _mm_add_epi32(v, _mm_set1_epi32(s.base_row));
    __m128i place;
    if constexpr (kDepth == 0) {
        place = _mm_add_epi32(_mm_slli_epi32(row, 12), _mm_add_epi32(u, _mm_set1_epi32(s.base_col * 4)));
    } else if constexpr (kDepth == 1) {
        place = _mm_add_epi32(_mm_slli_epi32(row, 11),
                              _mm_and_si128(_mm_add_epi32(u, _mm_set1_epi32(s.base_col * 2)), _mm_set1_epi32(2047)));
    } else {
        place = _mm_add_epi32(_mm_slli_epi32(row, 10),
                              _mm_and_si128(_mm_add_epi32(u, _mm_set1_epi32(s.base_col)), _mm_set1_epi32(1023)));
    }
    const uint64_t lo = uint64_t(_mm_cvtsi128_si64(place)),
                   hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(place, place)));
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(s.vram);
    auto index = [bytes](uint32_t at) {
        return kDepth == 0 ? (uint32_t(bytes[at >> 1]) >> ((at & 1) * 4)) & 0xF : uint32_t(bytes[at]);
    };
    // A CLUT that wraps past column 1023 takes its entries through the line's index.
    auto texel = [&](uint32_t at, bool wrapped) -> int16_t {
        if constexpr (kDepth == 2) return int16_t(s.vram[at]);
        else return int16_t(wrapped ? s.clut_row[(uint32_t(s.clut_x) + index(at)) & 1023] : s.clut[index(at)]);
    };
    const uint32_t a0 = uint32_t(lo), a1 = uint32_t(lo >> 32), a2 = uint32_t(hi), a3 = uint32_t(hi >> 32);
    if (kDepth == 2 || s.clut_inside)
        return _mm_setr_epi16(texel(a0, false), texel(a1, false), texel(a2, false), texel(a3, false), 0, 0, 0, 0);
    return _mm_setr_epi16(texel(a0, true), texel(a1, true), texel(a2, true), texel(a3, true), 0, 0, 0, 0);
}

// The eight texels u .. u + 7 of texel row v (u + 7 at most 255, no window) as eight 16-bit lanes, when the
// VRAM they come from lies on the page's row without wrapping: read with one load; false otherwise.
template <int kDepth>
[[gnu::always_inline]] inline bool texels8_along(const TexelSource &s, int u, int v, __m128i *out) {
    const int row = v + s.base_row;
    if constexpr (kDepth == 2) {
        if (s.base_col + u + 8 > 1024) return false;
        *out = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.vram + size_t(row) * 1024 + s.base_col + u));
        return true;
    } else {
        // The texels' indices from the byte of the first on: nibbles (the first the byte's low one when u is
        // even) or bytes.
        const int first = kDepth == 0 ? s.base_col * 2 + (u >> 1) : s.base_col * 2 + u;
        if (first + 8 > 2048) return false;
        uint64_t q;
        std::memcpy(&q, reinterpret_cast<const uint8_t *>(s.vram) + size_t(row) * 2048 + size_t(first), sizeof q);
        constexpr int      bits = kDepth == 0 ? 4 : 8;
        constexpr uint32_t mask = kDepth == 0 ? 0xF : 0xFF;
        if (kDepth == 0) q >>= (u & 1) * 4;
        auto at = [&](int k) { return uint32_t(q >> (bits * k)) & mask; };
        if (s.clut_inside) {
            const uint16_t *c = s.clut;
            *out = _mm_setr_epi16(int16_t(c[at(0)]), int16_t(c[at(1)]), int16_t(c[at(2)]), int16_t(c[at(3)]),
                                  int16_t(c[at(4)]), int16_t(c[at(5)]), int16_t(c[at(6)]), int16_t(c[at(7)]));
        } else {
            const uint16_t *c = s.clut_row;
            const uint32_t  x = uint32_t(s.clut_x);
            *out = _mm_setr_epi16(int16_t(c[(x + at(0)) & 1023]), int16_t(c[(x + at(1)) & 1023]),
                                  int16_t(c[(x + at(2)) & 1023]), int16_t(c[(x + at(3)) & 1023]),
                                  int16_t(c[(x + at(4)) & 1023]), int16_t(c[(x + at(5)) & 1023]),
                                  int16_t(c[(x + at(6)) & 1023]), int16_t(c[(x + at(7)) & 1023]));
        }
        return true;
    }
}

// Whether a half-open run of columns on a circle of 1024 meets the columns xa .. xb (xb - xa < 1024).
inline bool columns_meet(int start, int width, int xa, int xb) {
    return ((xa - start) & 1023) < width || ((start - xa) & 1023) <= xb - xa;
}

// Where a primitive's texel fetches may land when the target is the VRAM they come from: the page's rows
// and columns and the CLUT's line. `self` is false when the primitive's rows y_lo .. y_hi and columns
// lo .. hi (within the clip rectangle) meet neither. Rows that may read their own pixels fetch and store
// one pixel at a time.
struct TexelReads {
    bool self;
    int  page_row, page_col, page_width;
    int  clut_row, clut_col, clut_width;  // clut_width 0: a direct page

    TexelReads(const RasterTarget &t, const TexSampler &s, int lo, int hi, int y_lo, int y_hi)
        : self(t.pixels == s.vram), page_row(s.base_row), page_col(s.base_col),
          page_width(s.depth == 0 ? 64 : s.depth == 1 ? 128 : 256), clut_row(int((s.clut_row - s.vram) >> 10)),
          clut_col(s.clut_x), clut_width(s.depth == 0 ? 16 : s.depth == 1 ? 256 : 0) {
        if (self)
            self = lo <= hi && y_lo <= y_hi &&
                   ((y_hi >= page_row && y_lo < page_row + 256 && columns_meet(page_col, page_width, lo, hi)) ||
                    (clut_width && y_lo <= clut_row && clut_row <= y_hi &&
                     columns_meet(clut_col, clut_width, lo, hi)));
    }

    // Whether a run of row y over xa .. xb may store a pixel that a later fetch of the run reads.
    bool touched(int y, int xa, int xb) const {
        if (!self) return false;
        if (y >= page_row && y < page_row + 256 && columns_meet(page_col, page_width, xa, xb)) return true;
        return clut_width && y == clut_row && columns_meet(clut_col, clut_width, xa, xb);
    }
};

inline uint16_t texel_fetch(const TexSampler &s, int u, int v) {
    switch (s.depth) {
    case 0: return texel_fetch_depth<0>(s, u, v);
    case 1: return texel_fetch_depth<1>(s, u, v);
    default: return texel_fetch_depth<2>(s, u, v);
    }
}

// A 15-bit pixel as a 0xFFRRGGBB host pixel; each 5-bit channel X becomes (X << 3) | (X >> 2).
inline uint32_t host_pixel(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

uint16_t texel_fetch_bilinear(const TexSampler &s, float u, float v);

// Sampling offset of bilinear taps for a target scale.
inline float filter_offset(int scale) { return 0.5f / float(scale < 1 ? 1 : scale) - 0.015625f; }

// Rounds a 16.16 position times the scale to the nearest integer, halves away from zero.
inline int32_t round_precise(int64_t p) {
    return p >= 0 ? int32_t((p + 0x8000) >> 16) : int32_t(-((0x8000 - p) >> 16));
}

// Draws a 1:1 sprite on one target with the current modes (texel step 1/scale).
void raster_textured_rect_on(const RasterTarget &t, int x, int y, int w, int h, int u, int v, const TexSampler &s);

// Backdrop stretch of one primitive in the wide surface (decided once per primitive).
struct WideMap {
    bool  active;   // a wide surface is current
    bool  stretch;  // backdrop stretch in force
    int   L;        // view_shift + g_wide_off - g_wide_cur_base
    int   N;        // native width g_wide_w - 2 * g_wide_off
    float k, C;     // stretch factor and centre
};
WideMap wide_map_for_primitive(void);
int     wide_stretch(const WideMap &m, int x);

// Sets g_uv_lim for a textured triangle (only while filtering).
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);

// Bilinear clamp range of one axis of a rectangle: the run from a to c in direction dir.
void uv_limit_axis(int a, int c, int dir, int *lo_out, int *hi_out);

}  // namespace swr
