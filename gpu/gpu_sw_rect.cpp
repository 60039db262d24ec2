// gpu/gpu_sw_rect.cpp — fills, flat and textured rectangles, and lines.
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace swr;

namespace {

// Rectangles further out than this cannot reach any target.
constexpr int64_t k_rect_limit = int64_t(1) << 24;

// The strict bounds keep x + w - 1 and y + h - 1 within int, since each term is below 16777216 in
// size. Zero and negative sizes pass, so w and h have to be tested separately.
bool rect_in_range(int64_t x, int64_t y, int64_t w, int64_t h) {
    return x > -k_rect_limit && x < k_rect_limit && y > -k_rect_limit && y < k_rect_limit && w < k_rect_limit &&
           h < k_rect_limit;
}

[[gnu::flatten]] void raster_flat_rect(const RasterTarget &t, int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0 || !rect_in_range(x, y, w, h)) return;
    // Both ends are inclusive. With x = -5, w = 20 and a clip range of 0 .. 319, x0 is 0 and x1 is
    // 14, so 15 pixels are drawn.
    const int x0 = x > t.clip_x1 ? x : t.clip_x1;
    const int x1 = x + w - 1 < t.clip_x2 ? x + w - 1 : t.clip_x2;
    const int y0 = y > t.clip_y1 ? y : t.clip_y1;
    const int y1 = y + h - 1 < t.clip_y2 ? y + h - 1 : t.clip_y2;
    if (x0 > x1 || y0 > y1) return;
    const bool     blend = g_semi_trans_enabled != 0;
    const int      check = g_mask_check_bit, mode = g_semi_trans_mode;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    // Bit 15 of the incoming colour is dropped so that only the mask-set mode decides the mask bit
    // that is stored.
    colour &= 0x7FFF;
    for (int yy = y0; yy <= y1; ++yy) {
        uint16_t *row = t.pixels + size_t(yy) * size_t(t.width);
        // With neither blending nor mask check the old pixels have no influence, so the row is
        // written without being read.
        if (!blend && !check) {
            const uint16_t c = uint16_t(colour | set);
            for (int xx = x0; xx <= x1; ++xx) row[xx] = c;
        } else {
            // The run length is at least 1 here because x0 > x1 has already returned.
            store_run(row + x0, x1 - x0 + 1, colour, blend, mode, check, set);
        }
        mark_span(t, yy, x0, x1);
    }
}

// A texel of 0 is transparent and leaves the pixel alone, but 0x8000 is not: it draws black, or
// blends when semi is on. The blend test reads bit 15 from the texel because c has already lost
// it, in the raw path by the mask and in the other by modulate555.
inline void tex_pixel(uint16_t *p, uint16_t texel, bool semi, int mode, int check, uint16_t set) {
    if (texel == 0) return;
    if (check && (*p & 0x8000)) return;
    uint16_t c = g_raw_texture ? uint16_t(texel & 0x7FFF) : modulate555(texel, g_mod_r, g_mod_g, g_mod_b);
    if (semi && (texel & 0x8000)) c = blend555(*p, c, mode);
    *p = uint16_t(c | set);
}

// One unfiltered sprite row, pixels i0 .. i1 of row (texel column u + i / sc, texel row tv): four texels
// fetched at a time, stored eight at once (four at once at its end). A row that may read its own pixels
// (`in_order`) fetches and stores one pixel at a time, so each pixel sees what the one before it wrote.
template <int kDepth, bool kWindow, bool kScaled>
[[gnu::always_inline]] inline void sprite_row(uint16_t *row, int i0, int i1, int u, int tv, int sc,
                                              const TexSampler &s, const int mod[3], bool modulate, bool semi,
                                              int mode, bool check, uint16_t set, bool in_order) {
    const __m128i mr = _mm_set1_epi16(int16_t(mod[0])), mg = _mm_set1_epi16(int16_t(mod[1])),
                  mb = _mm_set1_epi16(int16_t(mod[2]));
    const __m128i set_v = _mm_set1_epi16(int16_t(set));
    const __m128i byte = _mm_set1_epi32(0xFF), lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i and_u = _mm_set1_epi32(s.and_u), or_u = _mm_set1_epi32(s.or_u);
    // The whole row shares one texel row, so the window is applied to v once here and not again
    // per group of pixels.
    const __m128i vi = _mm_set1_epi32(kWindow ? (tv & s.and_v) | s.or_v : tv);
    const TexelSource src = texel_source(s);
    // Lanes past the row fetch in-page texels too; their pixels are left as they are.
    auto four = [&](int i) __attribute__((always_inline)) {
        __m128i ui;
        if (kScaled) {
            // Each lane divides by itself because a group of four can straddle texels. With sc =
            // 4, u = 10 and i = 6 the lanes become 11, 11, 12, 12.
            ui = _mm_setr_epi32(u + i / sc, u + (i + 1) / sc, u + (i + 2) / sc, u + (i + 3) / sc);
        } else {
            ui = _mm_add_epi32(_mm_set1_epi32(u + i), lane);
        }
        // The column wraps at 256 before the window is applied, the same order as the scalar path,
        // and texels4 relies on getting values of 0 .. 255.
        ui = _mm_and_si128(ui, byte);
        if (kWindow) ui = _mm_or_si128(_mm_and_si128(ui, and_u), or_u);
        return texels4<kDepth>(src, ui, vi);
    };
    auto pixels = [&](__m128i texel, __m128i d) __attribute__((always_inline)) {
        // Both branches clear bit 15 of the colour. The semi-transparency flag is therefore taken
        // from texel further down, never from c.
        const __m128i c = modulate ? modulate555_x8(texel, mr, mg, mb) : _mm_and_si128(texel, _mm_set1_epi16(0x7FFF));
        // A lane keeps its old pixel when its texel is 0 or when mask check is on and the
        // destination has bit 15 set, the same two early exits as in tex_pixel.
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(texel, _mm_setzero_si128()), masked_lanes(d, check));
        // The arithmetic shift spreads bit 15 of each texel over its lane, so only texels carrying
        // that bit are blended, and only while semi is on.
        return store_x8(d, c, keep, _mm_srai_epi16(texel, 15), semi, mode, set_v);
    };
    int i = i0;
    if (!in_order) {
        // The bound i + 7 <= i1 admits full groups only, because this loop loads and stores all
        // eight pixels; a shorter remainder goes to the loop below.
        for (; i + 7 <= i1; i += 8) {
            // Unwindowed 1:1 texels short of the page's right edge come from one run of VRAM.
            __m128i    texel;
            const int  uu = (u + i) & 0xFF;
            // A start column of 248 is the last one whose eighth texel, 255, still lies before the
            // wrap at 256. The helper fills texel only when it returns true, so every other
            // outcome must go through the two four-lane fetches.
            const bool along = !kWindow && !kScaled && uu <= 248 && texels8_along<kDepth>(src, uu, tv, &texel);
            if (!along) texel = _mm_unpacklo_epi64(four(i), four(i + 4));
            __m128i *q = reinterpret_cast<__m128i *>(row + i);
            _mm_storeu_si128(q, pixels(texel, _mm_loadu_si128(q)));
        }
    }
    // In-order rows skip the wide loop and come here with a step of 1, so a pixel is stored before
    // the next texel is fetched. Otherwise this loop handles the up to seven pixels left over.
    const int step = in_order ? 1 : 4;
    for (; i <= i1; i += step) {
        const int n = i1 - i + 1 < step ? i1 - i + 1 : step;
        // Four texels are fetched even when n is smaller, but load_x4 and store_x4 touch only n
        // pixels, so nothing past i1 is read or written in the target.
        store_x4(row + i, pixels(four(i), load_x4(row + i, n)), n);
    }
}

// The rows j0 .. j1 of an unfiltered sprite at x, y, with the row body inlined and the sprite's constants
// held in locals the pixel stores cannot alias. Unscaled sprites have sc 1.
template <int kDepth, bool kWindow, bool kScaled>
[[gnu::flatten]] void sprite_rows(const RasterTarget &t, int x, int y, int j0, int j1, int i0, int i1, int u, int v,
                                  const TexSampler &sampler, bool modulate, bool semi, int mode, bool check,
                                  uint16_t set) {
    const TexSampler s = sampler;
    const int        sc = t.scale;
    const int        mod[3] = {g_mod_r, g_mod_g, g_mod_b};
    // The rectangle is passed in target coordinates. It can only matter when the target is the
    // VRAM being sampled; for another buffer every touched() call returns false.
    const TexelReads reads(t, s, x + i0, x + i1, y + j0, y + j1);
    const RowMarks   marks(t);
    for (int j = j0; j <= j1; ++j) {
        // The row pointer is based at x, which may be negative; indexing starts at i0, which
        // brings the first access back inside the clip rectangle. The overlap test is made per
        // row, so one sprite can mix fast rows and in-order rows.
        sprite_row<kDepth, kWindow, kScaled>(t.pixels + size_t(y + j) * size_t(t.width) + x, i0, i1, u,
                                             (v + (kScaled ? j / sc : j)) & 0xFF, sc, s, mod, modulate, semi, mode,
                                             check, set,
                                             reads.touched(y + j, x + i0, x + i1));
        marks.mark(y + j, x + i0, x + i1);
    }
}

using SpriteRowsFn = void (*)(const RasterTarget &, int, int, int, int, int, int, int, int, const TexSampler &, bool,
                              bool, int, bool, uint16_t);

// Window and scale become template arguments here, so their tests are settled once per sprite and
// not repeated inside the pixel loops.
template <int kDepth>
SpriteRowsFn sprite_rows_for(bool window, bool scaled) {
    if (window) return scaled ? sprite_rows<kDepth, true, true> : sprite_rows<kDepth, true, false>;
    return scaled ? sprite_rows<kDepth, false, true> : sprite_rows<kDepth, false, false>;
}

// A sprite with a 1:1 texel step at 1x; each texel covers s x s pixels at scale s.
void raster_textured_rect(const RasterTarget &t, int x, int y, int w, int h, int u, int v, const TexSampler &s) {
    if (w <= 0 || h <= 0 || !rect_in_range(x, y, w, h)) return;
    // The loop bounds are offsets from the sprite's own corner, not target positions, so clipping
    // the left or top edge does not shift the texture. With y = -3 and clip_y1 = 0, j0 is 3 and
    // drawing starts at the fourth row.
    const int j0 = (t.clip_y1 - y) > 0 ? t.clip_y1 - y : 0;
    const int j1 = (t.clip_y2 - y) < h - 1 ? t.clip_y2 - y : h - 1;
    const int i0 = (t.clip_x1 - x) > 0 ? t.clip_x1 - x : 0;
    const int i1 = (t.clip_x2 - x) < w - 1 ? t.clip_x2 - x : w - 1;
    if (i0 > i1 || j0 > j1) return;
    const bool     semi = g_semi_trans_enabled != 0;
    const int      check = g_mask_check_bit, mode = g_semi_trans_mode, sc = t.scale;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const bool     filter = g_texture_filter != 0;
    const float    o = filter_offset(sc);
    if (!filter) {
        // A factor of 16 gives (c * 16) >> 4 = c, so skipping modulation when all three factors
        // are 16 changes no pixel.
        const bool  neutral = g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16;
        const bool  modulate = !g_raw_texture && !neutral;
        // Depths 2 and 3 are both direct colour and share one instantiation.
        const SpriteRowsFn rows = s.depth == 0   ? sprite_rows_for<0>(s.window, sc > 1)
                                  : s.depth == 1 ? sprite_rows_for<1>(s.window, sc > 1)
                                                 : sprite_rows_for<2>(s.window, sc > 1);
        rows(t, x, y, j0, j1, i0, i1, u, v, s, modulate, semi, mode, check != 0, set);
        return;
    }
    // Filtered sprites go pixel by pixel with fractional positions. At scale 4, with u = 10 and i
    // = 5, the column is 1.25 + 10 + 0.109375 = 11.359375, the last term being the offset o.
    for (int j = j0; j <= j1; ++j) {
        uint16_t *row = t.pixels + size_t(y + j) * size_t(t.width) + x;
        const int tv = (v + j / sc) & 0xFF;
        for (int i = i0; i <= i1; ++i) {
            const uint16_t texel =
                filter ? texel_fetch_bilinear(s, float(i) / float(sc) + float(u) + o, float(j) / float(sc) + float(v) + o)
                       : texel_fetch(s, (u + i / sc) & 0xFF, tv);
            tex_pixel(row + i, texel, semi, mode, check, set);
        }
        mark_span(t, y + j, x + i0, x + i1);
    }
}

// A sprite whose texel range runs from (u_a, v_a) towards (u_b, v_b) one pixel past the far edges.
void raster_textured_rect_scaled(const RasterTarget &t, int x, int y, int w, int h, int u_a, int v_a, int u_b,
                                 int v_b, const TexSampler &s) {
    if (w <= 0 || h <= 0 || !rect_in_range(x, y, w, h)) return;
    const int j0 = (t.clip_y1 - y) > 0 ? t.clip_y1 - y : 0;
    const int j1 = (t.clip_y2 - y) < h - 1 ? t.clip_y2 - y : h - 1;
    const int i0 = (t.clip_x1 - x) > 0 ? t.clip_x1 - x : 0;
    const int i1 = (t.clip_x2 - x) < w - 1 ? t.clip_x2 - x : w - 1;
    if (i0 > i1 || j0 > j1) return;
    const bool     semi = g_semi_trans_enabled != 0;
    const int      check = g_mask_check_bit, mode = g_semi_trans_mode;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const bool     filter = g_texture_filter != 0;
    const float    o = filter_offset(t.scale);
    // The differences are 64-bit so that du * i and dv * j cannot overflow, and they turn negative
    // for mirrored sprites.
    const int64_t  du = int64_t(u_b) - u_a, dv = int64_t(v_b) - v_a;
    for (int j = j0; j <= j1; ++j) {
        uint16_t *row = t.pixels + size_t(y + j) * size_t(t.width) + x;
        // The division truncates towards zero, so the far coordinate is approached but not
        // reached. With v_a = 0, v_b = 64 and h = 128, row 3 samples texel row 1 and row 127
        // samples 63; mirrored from 63 to -1, row 3 samples 62.
        const int   tv = int((v_a + (dv * j) / h) & 0xFF);
        const float fv = float(dv) * float(j) / float(h) + float(v_a) + o;
        for (int i = i0; i <= i1; ++i) {
            uint16_t texel;
            if (filter) {
                texel = texel_fetch_bilinear(s, float(du) * float(i) / float(w) + float(u_a) + o, fv);
            } else {
                texel = texel_fetch(s, int((u_a + (du * i) / w) & 0xFF), tv);
            }
            tex_pixel(row + i, texel, semi, mode, check, set);
        }
        mark_span(t, y + j, x + i0, x + i1);
    }
}

int sign_of(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

// Gives code outside this source access to the file-local sprite routine, with no further checks
// or state changes.
void swr::raster_textured_rect_on(const RasterTarget &t, int x, int y, int w, int h, int u, int v,
                                  const TexSampler &s) {
    raster_textured_rect(t, x, y, w, h, u, v, s);
}

// Fills ignore the clip rectangle, mask modes and blending, and store the colour with its bit 15
// as given. Positions wrap round VRAM: x = 1020 with w = 8 writes columns 1020 .. 1023 and then 0
// .. 3.
void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    if (w <= 0 || h <= 0 || !g_vram) return;
    const int x0 = x & 1023, y0 = y & 511;
    // Wrapping repeats the same pixels, so at most one VRAM's worth is written.
    const int cw = w > 1024 ? 1024 : w, ch = h > 512 ? 512 : h;
    for (int r = 0; r < ch; ++r) {
        uint16_t *row = g_vram + (((y0 + r) & 511) << 10);
        // A row that does not cross column 1023 needs no wrapping of each index.
        if (x0 + cw <= 1024) {
            for (int c = 0; c < cw; ++c) row[x0 + c] = colour;
        } else {
            for (int c = 0; c < cw; ++c) row[(x0 + c) & 1023] = colour;
        }
    }
    gpu_vram_dirty_mark_rect(x0, uint32_t(y0), w, h);
    if (g_hr) {
        const int s = g_scale;
        // The already limited sizes are scaled, and the 64-bit positions wrap at the hi-res
        // buffer's own width and height.
        const int64_t rows = int64_t(ch) * s, cols = int64_t(cw) * s;
        for (int64_t r = 0; r < rows; ++r) {
            uint16_t *row = g_hr + size_t((int64_t(y0) * s + r) % g_hr_h) * size_t(g_hr_w);
            for (int64_t c = 0; c < cols; ++c) row[(int64_t(x0) * s + c) % g_hr_w] = colour;
        }
    }
}

// The rectangle is drawn anew on each existing target, not copied from one to another, so blending
// and mask check work with that target's own pixels.
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    if (!g_vram) return;
    raster_flat_rect(target_1x(), x, y, w, h, colour);
    const int s = g_scale;
    // The range is tested before the products with s are formed, because raster_flat_rect could
    // only test the results.
    if (g_hr && rect_in_range(x, y, w, h)) raster_flat_rect(target_hires(), x * s, y * s, w * s, h * s, colour);
    if (g_wide_cur && w > 0 && h > 0 && rect_in_range(x, y, w, h)) {
        const WideMap m = wide_map_for_primitive();
        const RasterTarget t = target_wide();
        // A rectangle that covers the whole native width is widened to the full surface, side
        // margins included. This is tested before the stretch and takes precedence over it. For N
        // = 320 and a base of 0, x = 0 with w = 320 qualifies, while x = 1 does not.
        if (m.N > 0 && x - g_wide_cur_base <= 0 && x + w - g_wide_cur_base >= m.N) {
            raster_flat_rect(t, 0, y * s, s * g_wide_w, h * s, colour);
        } else if (m.stretch) {
            // Both edges are mapped and the width is their difference, so two rectangles sharing
            // an edge in native coordinates still share it after the stretch.
            const int left = wide_stretch(m, x), right = wide_stretch(m, x + w);
            raster_flat_rect(t, s * (left + m.L), y * s, s * (right - left), h * s, colour);
        } else {
            raster_flat_rect(t, s * (x + m.L), y * s, s * w, h * s, colour);
        }
    }
}

void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage) {
    if (!g_vram) return;
    // The limits are set once in texel units, before the first draw, and serve every target since
    // scaling does not change the texel range.
    if (g_texture_filter) {
        uv_limit_axis(u, u + w, sign_of(w), &g_uv_lim[0], &g_uv_lim[2]);
        uv_limit_axis(v, v + h, sign_of(h), &g_uv_lim[1], &g_uv_lim[3]);
    }
    const TexSampler smp = make_sampler(tpage, clut_x, clut_y);
    raster_textured_rect(target_1x(), x, y, w, h, u, v, smp);
    // The 1x draw rejects such rectangles by itself; this return protects the scaled products and
    // the stretch mapping below.
    if (!rect_in_range(x, y, w, h)) return;
    const int s = g_scale;
    if (g_hr) raster_textured_rect(target_hires(), x * s, y * s, w * s, h * s, u, v, smp);
    if (g_wide_cur) {
        const WideMap m = wide_map_for_primitive();
        const RasterTarget t = target_wide();
        if (m.stretch) {
            const int left = wide_stretch(m, x), right = wide_stretch(m, x + w);
            // Stretching breaks the 1:1 texel step, so the same texel range u .. u + w is spread
            // over the new width by the interpolating routine. A width that collapses to nothing
            // is skipped.
            if (right - left > 0 && h > 0)
                raster_textured_rect_scaled(t, s * (left + m.L), y * s, s * (right - left), h * s, u, v, u + w,
                                            v + h, smp);
        } else {
            raster_textured_rect(t, s * (x + m.L), y * s, s * w, h * s, u, v, smp);
        }
    }
}

void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a, int32_t v_a,
                                  int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    if (!g_vram || w <= 0 || h <= 0 || !rect_in_range(x, y, w, h)) return;
    if (g_texture_filter) {
        // The direction comes from a 64-bit difference so it cannot overflow; it is -1 for a
        // mirrored axis and 0 when both ends coincide.
        uv_limit_axis(u_a, u_b, sign_of(int64_t(u_b) - u_a), &g_uv_lim[0], &g_uv_lim[2]);
        uv_limit_axis(v_a, v_b, sign_of(int64_t(v_b) - v_a), &g_uv_lim[1], &g_uv_lim[3]);
    }
    const TexSampler smp = make_sampler(tpage, clut_x, clut_y);
    raster_textured_rect_scaled(target_1x(), x, y, w, h, u_a, v_a, u_b, v_b, smp);
    const int s = g_scale;
    if (g_hr) raster_textured_rect_scaled(target_hires(), x * s, y * s, w * s, h * s, u_a, v_a, u_b, v_b, smp);
    if (g_wide_cur) {
        const WideMap m = wide_map_for_primitive();
        // Without a stretch, the native position and width are used as they are and only the shift
        // m.L applies.
        int wx = x, ww = w;
        if (m.stretch) {
            wx = wide_stretch(m, x);
            ww = wide_stretch(m, x + w) - wx;
        }
        if (ww > 0)
            raster_textured_rect_scaled(target_wide(), s * (wx + m.L), y * s, s * ww, h * s, u_a, v_a, u_b, v_b,
                                        smp);
    }
}

namespace {

// The targets of one line, gathered once so they are not rebuilt for each point. hires and wide
// are filled in only when their flags are set, and L is a horizontal shift in unscaled pixels.
struct LineTargets {
    RasterTarget one, hires, wide;
    bool         has_hires, has_wide;
    int          L;
};

// Draws one line point as an s x s block. Columns are clipped once for the block and rows one by
// one; with s = 4, bx = -2 and clip_x1 = 0, columns 0 and 1 remain. Coordinates stay 64-bit until
// clipping has brought them into the target.
void plot_block(const RasterTarget &t, int64_t bx, int64_t by, int s, uint16_t colour, bool blend, int mode,
                int check, uint16_t set) {
    const int64_t x0 = bx > t.clip_x1 ? bx : t.clip_x1, x1 = bx + s - 1 < t.clip_x2 ? bx + s - 1 : t.clip_x2;
    if (x0 > x1) return;
    for (int j = 0; j < s; ++j) {
        const int64_t yy = by + j;
        if (yy < t.clip_y1 || yy > t.clip_y2) continue;
        uint16_t *row = t.pixels + size_t(yy) * size_t(t.width);
        for (int64_t xx = x0; xx <= x1; ++xx) store_pixel(row + xx, colour, blend, mode, check, set);
        mark_span(t, int(yy), int(x0), int(x1));
    }
}

void plot_point(const LineTargets &lt, int64_t x, int64_t y, uint16_t colour) {
    const bool     blend = g_semi_trans_enabled != 0;
    const int      check = g_mask_check_bit, mode = g_semi_trans_mode;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    colour &= 0x7FFF;
    plot_block(lt.one, x, y, 1, colour, blend, mode, check, set);
    const int s = g_scale;
    if (lt.has_hires) plot_block(lt.hires, x * s, y * s, s, colour, blend, mode, check, set);
    // The shift is added before scaling because L counts native pixels. Lines are only shifted:
    // the backdrop stretch used for rectangles is not applied to them.
    if (lt.has_wide) plot_block(lt.wide, (x + lt.L) * s, y * s, s, colour, blend, mode, check, set);
}

// Every point of the line on every target; colour_at(k, n) gives the k-th point's colour.
template <class ColourFn>
void walk_line(int32_t xa, int32_t ya, int32_t xb, int32_t yb, ColourFn &&colour_at) {
    if (!g_vram) return;
    LineTargets lt;
    lt.one = target_1x();
    lt.has_hires = g_hr != nullptr;
    if (lt.has_hires) lt.hires = target_hires();
    lt.has_wide = g_wide_cur != nullptr;
    lt.L = 0;
    if (lt.has_wide) {
        lt.wide = target_wide();
        lt.L = view_shift + g_wide_off - g_wide_cur_base;
    }
    // The colour is worked out once per point and handed to plot_point, so every target receives
    // the same source colour.
    sw_line_walk(xa, ya, xb, yb, [&](int64_t x, int64_t y, int64_t k, int64_t n) { plot_point(lt, x, y, colour_at(k, n)); });
}

}  // namespace

void sw_draw_line(int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t colour) {
    // A flat line ignores the point's index and count and returns the same colour throughout.
    walk_line(xa, ya, xb, yb, [&](int64_t, int64_t) { return colour; });
}

void sw_draw_shaded_line(int32_t xa, int32_t ya, uint16_t ca, int32_t xb, int32_t yb, uint16_t cb) {
    // Shading depends on the point's place k along the line, not on the scale, so each block in
    // the larger targets has one source colour.
    walk_line(xa, ya, xb, yb, [&](int64_t k, int64_t n) { return sw_line_shade(ca, cb, k, n); });
}
