// gpu/gpu_sw_state.cpp — software rasteriser state, mode setters, scale and texel sampling.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"

namespace swr {

uint16_t *g_vram = nullptr;
// Inclusive on all four sides, in 1x VRAM pixels.
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;

int     g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int     g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
// 5-bit factors; 16 is neutral, and textured triangles with 16 in all three channels take their
// texels as they are.
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int     g_raw_texture = 0;
// What the caller asked for, and what is in force: the second stays 0 under faithful authority,
// and the first lets it come back afterwards.
int     g_texture_filter_req = 0, g_texture_filter = 0;
// Lowest u, lowest v, highest u, highest v, inclusive: the range the bilinear taps are held to.
// Written per primitive, so it must be set before the first filtered fetch.
int     g_uv_lim[4] = {0, 0, 255, 255};

int     g_faithful_authority = 0;
// Armed for one triangle only: draw_all_targets clears this and g_perspective_valid after drawing.
int     g_precise_valid = 0;
int32_t g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int     g_perspective_valid = 0;
float   g_perspective_q[3] = {0.0f, 0.0f, 0.0f};
int     g_perspective_triangles = 0;

int       g_scale = 1;
// Null at scale 1, which is how the draw code knows to skip the hi-res pass.
uint16_t *g_hr = nullptr;
int       g_hr_w = 1024, g_hr_h = 512;

int       g_wide_w = 0, g_wide_off = 0;
uint16_t *g_wide_surf[4] = {nullptr, nullptr, nullptr, nullptr};
int       g_wide_base[4] = {0, 0, 0, 0};
uint16_t *g_wide_cur = nullptr;
int       g_wide_cur_base = 0;
int       view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

// Bounds are only tightened, never swapped, so an empty or off-surface area stays empty and its
// spans come out with xa > xb.
void clip_target(RasterTarget *t, int x1, int y1, int x2, int y2) {
    t->clip_x1 = x1 < 0 ? 0 : x1;
    t->clip_y1 = y1 < 0 ? 0 : y1;
    t->clip_x2 = x2 > t->width - 1 ? t->width - 1 : x2;
    t->clip_y2 = y2 > t->height - 1 ? t->height - 1 : y2;
}

RasterTarget target_1x(void) {
    RasterTarget t{g_vram, 1024, 512, 1, 0, 0, 0, 0};
    clip_target(&t, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2);
    return t;
}

RasterTarget target_hires(void) {
    const int s = g_scale;
    RasterTarget t{g_hr, g_hr_w, g_hr_h, s, 0, 0, 0, 0};
    // The inclusive right and bottom edges must cover all s pixels of the last 1x pixel: at scale
    // 2, columns 10..20 become 20..41.
    clip_target(&t, s * g_clip_x1, s * g_clip_y1, s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1);
    return t;
}

// Only the rows follow the draw area; the columns are bounded by the view's paddings, so
// primitives can reach past the draw area's left and right edges.
RasterTarget target_wide(void) {
    const int s = g_scale;
    RasterTarget t{g_wide_cur, s * g_wide_w, 512 * s, s, 0, 0, 0, 0};
    clip_target(&t, s * view_pad_left, s * g_clip_y1, s * (g_wide_w - view_pad_right) - 1,
                s * (g_clip_y2 + 1) - 1);
    return t;
}

void free_wide_surfaces(void) {
    for (int i = 0; i < 4; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // Cleared with the surfaces, so the triangle code skips the wide pass until a target is set
    // again.
    g_wide_cur = nullptr;
}

TexSampler make_sampler(uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    TexSampler s;
    s.vram = g_vram;
    s.clut_row = g_vram + ((clut_y & 511) << 10);
    s.clut_x = clut_x & 1023;
    // Whether the whole palette lies in one VRAM row without wrapping at column 1024: 16 entries
    // fit up to clut_x 1008, 256 up to 768.
    s.clut16_inside = s.clut_x + 15 <= 1023;
    s.clut256_inside = s.clut_x + 255 <= 1023;
    s.base_col = (tpage & 0xF) * 64;
    s.base_row = (tpage & 0x10) ? 256 : 0;
    s.depth = (tpage >> 7) & 3;
    // The window works in steps of 8 texels: u becomes (u & and_u) | or_u. Mask 1 with offset 1
    // turns u = 20 into 28; offset bits outside the mask are dropped.
    s.and_u = ~(g_tw_mask_x * 8);
    s.or_u = (g_tw_mask_x & g_tw_off_x) * 8;
    s.and_v = ~(g_tw_mask_y * 8);
    s.or_v = (g_tw_mask_y & g_tw_off_y) * 8;
    s.window = g_tw_mask_x != 0 || g_tw_mask_y != 0;
    return s;
}

// Blends the texel holding (u, v) with its nearest neighbour on each axis, weighted by distance
// from the texel's centre. At u = 10.25, fx is 64, so texel 10 weighs 192 and texel 9 weighs 64 of
// 256.
uint16_t texel_fetch_bilinear(const TexSampler &s, float u, float v) {
    const float fu = std::floor(u), fv = std::floor(v);
    const int   iu = int(fu), iv = int(fv);
    const int   fx = int((u - fu) * 256.0f), fy = int((v - fv) * 256.0f);
    int dx = fx - 128, step_x = 1;
    if (dx < 0) { dx = 128 - fx; step_x = -1; }
    int dy = fy - 128, step_y = 1;
    if (dy < 0) { dy = 128 - fy; step_y = -1; }
    int uN = iu & 0xFF, vN = iv & 0xFF;
    int uF = (iu + step_x) & 0xFF, vF = (iv + step_y) & 0xFF;
    // Holds the taps inside the primitive's own texels, so that neighbouring images in the page do
    // not bleed in at its edges.
    if (!s.window) {
        auto clampu = [](int x) { return x < g_uv_lim[0] ? g_uv_lim[0] : (x > g_uv_lim[2] ? g_uv_lim[2] : x); };
        auto clampv = [](int x) { return x < g_uv_lim[1] ? g_uv_lim[1] : (x > g_uv_lim[3] ? g_uv_lim[3] : x); };
        uN = clampu(uN); uF = clampu(uF);
        vN = clampv(vN); vF = clampv(vF);
    }
    const uint16_t t00 = texel_fetch(s, uN, vN);
    // The nearest texel alone decides transparency. It also keeps total above zero for the
    // divisions below, since its own weight is at least 128 * 128.
    if (t00 == 0) return 0;
    const uint16_t taps[4] = {t00, texel_fetch(s, uF, vN), texel_fetch(s, uN, vF), texel_fetch(s, uF, vF)};
    const int wx = dx < 128 ? dx : 128, wy = dy < 128 ? dy : 128;
    int w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    int total = 0, semi = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent taps leave both the sums and the total, so opaque texels beside them are not
        // darkened.
        if (taps[i] == 0) w[i] = 0;
        total += w[i];
        if (taps[i] & 0x8000) semi += w[i];
        r += (taps[i] & 31) * w[i];
        g += ((taps[i] >> 5) & 31) * w[i];
        b += ((taps[i] >> 10) & 31) * w[i];
    }
    uint16_t out = uint16_t((r / total) | ((g / total) << 5) | ((b / total) << 10));
    // Bit 15 goes by weight: it is set when at least half of the counted weight carries it.
    if (2 * semi >= total) out |= 0x8000;
    return out;
}

WideMap wide_map_for_primitive(void) {
    WideMap m{};
    m.active = g_wide_cur != nullptr;
    if (!m.active) return m;
    // The shift from VRAM x to wide-surface x, in 1x pixels; map_wide adds it before scaling.
    m.L = view_shift + g_wide_off - g_wide_cur_base;
    m.N = g_wide_w - 2 * g_wide_off;
    // m.N > 0 also guards the division below.
    m.stretch = g_ws_bd_stretch_on != 0 && g_wide_w > 0 && psx_ws_prim_in_backdrop() != 0 && m.N > 0;
    if (m.stretch) {
        // A configured percentage wins (125 gives 1.25); otherwise the factor fills the surface,
        // so 400 over 320 also gives 1.25.
        m.k = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(g_wide_w) / float(m.N);
        m.C = float(g_wide_cur_base) + float(m.N) * 0.5f;
    }
    return m;
}

// Scales x about the centre C and rounds halves away from zero: with C = 160 and k = 1.25, x = 0
// gives -40 and x = 1 gives -39.
int wide_stretch(const WideMap &m, int x) {
    float v = (float(x) - m.C) * m.k + m.C;
    v = v < 0.0f ? v - 0.5f : v + 0.5f;
    // Far outside every target either way; the clamp keeps the conversion defined.
    constexpr float k_limit = float(1 << 24);
    return int(v < -k_limit ? -k_limit : (v > k_limit ? k_limit : v));
}

// Texel range of one axis between end coordinates a and c. The end that is not drawn is dropped: 0
// to 16 gives 0..15 for dir > 0 and 1..16 for dir < 0; dir 0 keeps both.
void uv_limit_axis(int a, int c, int dir, int *lo_out, int *hi_out) {
    int lo = a < c ? a : c, hi = a < c ? c : a;
    if (dir > 0 && lo < hi) --hi;
    else if (dir < 0 && lo < hi) ++lo;
    // Compared after the end is dropped, so 0 to 256 with dir > 0 still gives 0..255 as one page.
    // A range such as 250..260 wraps, and only the full page can hold it.
    if ((lo >> 8) == (hi >> 8)) {
        *lo_out = lo & 0xFF;
        *hi_out = hi & 0xFF;
    } else {
        *lo_out = 0;
        *hi_out = 255;
    }
}

}  // namespace swr

using namespace swr;

// Scale, hi-res and wide surfaces and faithful authority are left as they were.
void sw_renderer_init(uint16_t *vram) {
    g_vram = vram;
    g_clip_x1 = 0; g_clip_y1 = 0; g_clip_x2 = 1023; g_clip_y2 = 511;
    g_semi_trans_enabled = 0; g_semi_trans_mode = 0;
    g_mask_set_bit = 0; g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter_req = 0; g_texture_filter = 0;
}

// Samplers and the 1x target are built from g_vram for each primitive, so the next draw uses the
// new memory.
void sw_renderer_rebind_vram(uint16_t *vram) { g_vram = vram; }

// Discards the hi-res and wide contents even when the scale is unchanged, because the surfaces'
// sizes depend on it. The new hi-res buffer starts zeroed; scale 4 needs 16 MiB.
void sw_renderer_set_scale(int32_t scale) {
    std::free(g_hr);
    g_hr = nullptr;
    free_wide_surfaces();
    g_scale = scale < 1 ? 1 : (scale > 4 ? 4 : scale);
    g_hr_w = 1024;
    g_hr_h = 512;
    if (scale > 1) {
        const size_t n = size_t(1024 * g_scale) * size_t(512 * g_scale);
        g_hr = static_cast<uint16_t *>(std::calloc(n, sizeof(uint16_t)));
        if (g_hr) {
            g_hr_w = 1024 * g_scale;
            g_hr_h = 512 * g_scale;
        } else {
            // Without the buffer everything falls back to 1x, so callers should read the result
            // from sw_renderer_scale.
            g_scale = 1;
        }
    }
}

int32_t sw_renderer_scale(void) { return g_scale; }

void sw_set_texture_filter(int32_t on) {
    g_texture_filter_req = on != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
}

int32_t sw_texture_filter(void) { return g_texture_filter; }

void sw_set_semi_transparency(int32_t enabled, uint32_t mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = int(mode & 3);
}

void sw_set_mask_bits(int32_t set_bit, int32_t check_bit) {
    g_mask_set_bit = set_bit;
    g_mask_check_bit = check_bit;
}

void sw_set_texture_window(uint32_t value) {
    g_tw_mask_x = uint8_t(value & 31);
    g_tw_mask_y = uint8_t((value >> 5) & 31);
    g_tw_off_x = uint8_t((value >> 10) & 31);
    g_tw_off_y = uint8_t((value >> 15) & 31);
}

// Reduces 8-bit channels to 5 bits: 128 becomes the neutral 16, and 255 becomes 31.
void sw_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw) {
    g_mod_r = uint8_t((r & 0xFF) >> 3);
    g_mod_g = uint8_t((g & 0xFF) >> 3);
    g_mod_b = uint8_t((b & 0xFF) >> 3);
    g_raw_texture = raw;
}

// Must come just before its triangle, with positions in the same vertex order as the draw call,
// because the mapping to the larger targets replaces vertex i by entry i.
void sw_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    g_precise_x16[0] = x0; g_precise_y16[0] = y0;
    g_precise_x16[1] = x1; g_precise_y16[1] = y1;
    g_precise_x16[2] = x2; g_precise_y16[2] = y2;
    g_precise_valid = valid && !g_faithful_authority;
}

void sw_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // All three must be positive because the spans divide by the interpolated q.
    if (valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        // Counts usable triangles even when faithful authority keeps the correction off.
        ++g_perspective_triangles;
        g_perspective_valid = !g_faithful_authority;
    } else {
        g_perspective_valid = 0;
    }
}

int32_t sw_perspective_triangle_count(void) { return g_perspective_triangles; }

// Switching on also cancels a pending precise or perspective triangle. Switching off restores the
// requested filter, but not those.
void sw_set_faithful_authority(int32_t on) {
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

int32_t sw_faithful_authority(void) { return g_faithful_authority; }

// Each bound is clamped separately: -5..2000 becomes 0..1023. A reversed area is kept reversed,
// and triangles then draw nothing.
void sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    auto cx = [](int32_t v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    auto cy = [](int32_t v) { return v < 0 ? 0 : (v > 511 ? 511 : v); };
    g_clip_x1 = cx(x1);
    g_clip_y1 = cy(y1);
    g_clip_x2 = cx(x2);
    g_clip_y2 = cy(y2);
}

// Returns the clamped bounds, not those passed in; a null pointer skips that bound.
void sw_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

void sw_set_draw_offset(int32_t x, int32_t y) {
    (void)x;
    (void)y;
}
