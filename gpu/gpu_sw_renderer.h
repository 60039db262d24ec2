// gpu/gpu_sw_renderer.h — the software rasteriser: draws every GP0 primitive into the 16-bit VRAM with
// integer rules, optionally again into a hi-res shadow buffer (scale 2-4) and into the current wide
// surface. It fills every slot of SW_BACKEND; the hardware backends call these entry points directly to
// keep the 1x VRAM exact. One thread at a time; no errors: coordinates clip per pixel and VRAM
// addressing wraps at 1024 x 512.
#pragma once
#include <cstdint>

// State, modes and scale.
void    sw_renderer_init(uint16_t *vram);
void    sw_renderer_rebind_vram(uint16_t *vram);
void    sw_renderer_set_scale(int32_t scale);
int32_t sw_renderer_scale(void);
void    sw_set_texture_filter(int32_t on);
int32_t sw_texture_filter(void);
void    sw_set_semi_transparency(int32_t enabled, uint32_t mode);
void    sw_set_mask_bits(int32_t set_bit, int32_t check_bit);
void    sw_set_texture_window(uint32_t value);
void    sw_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw);
void    sw_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
void    sw_set_perspective_triangle(int32_t valid, float q0, float q1, float q2);
int32_t sw_perspective_triangle_count(void);
void    sw_set_faithful_authority(int32_t on);
int32_t sw_faithful_authority(void);
void    sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void    sw_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2);
void    sw_set_draw_offset(int32_t x, int32_t y);

// Triangles.
void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour);
void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                              int32_t x2, int32_t y2, uint16_t c2);
void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                               int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                               uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t tpage, int32_t raw);

// How the rows of a triangle are walked, for a renderer that evaluates the same rows elsewhere: the vertex
// order top to bottom, and the 32.32 x steps per row of the long edge (top to bottom) and of the upper
// (top to middle) and lower (middle to bottom) short edges, 0 where an edge has no rows. An edge's x at row
// y is (x_a * 2^32 + k_edge_bias + step * (y - y_a)) >> 32 from its upper vertex a.
constexpr int64_t k_edge_bias = 0xFFFFF800LL;
struct SwTriangleWalk {
    int     order[3];
    int64_t step_long, step_upper, step_lower;
};
void sw_triangle_walk(const int32_t xs[3], const int32_t ys[3], SwTriangleWalk *out);

// One triangle's walk as a hardware renderer's shaders read it (seven 16-byte texels of 32-bit integers):
// the vertex order and the edge steps split in high and low words, then per vertex in that order u, v, q
// as float bits and the 5-bit colour (r | g << 5 | b << 10). flags: 1 row rule, 2 perspective, 4 shaded. A
// textured rectangle (flags 8) keeps x, y, w, h in the top and mid fields and u0, v0, u1, v1 in the long and
// upper ones.
struct SwRowRecord {
    int32_t top_x, top_y, mid_x, mid_y, bot_x, bot_y, flags, unused0;
    int32_t long_hi, long_lo, upper_hi, upper_lo, lower_hi, lower_lo, unused1, unused2;
    float   uv[6], q[3];
    int32_t rgb[3];
};
static_assert(sizeof(SwRowRecord) == 7 * 16);
// The record of a triangle at integer positions; us, vs, qs and rgb may be null (zeros).
SwRowRecord sw_row_record(const int32_t xs[3], const int32_t ys[3], const float *us, const float *vs,
                          const float *qs, const int32_t *rgb, int32_t flags);

// Rectangles, lines, fills.
void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage);
void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a, int32_t v_a,
                                  int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void sw_draw_line(int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t colour);

// The points of a line as the software rasteriser steps them (Bresenham, both ends included):
// point(x, y, k, n) for k = 0 .. n at most. Lines of 2^20 or more columns or rows are not walked (the GPU
// core never sends them).
template <class PointFn>
inline void sw_line_walk(int32_t xa, int32_t ya, int32_t xb, int32_t yb, PointFn &&point) {
    int64_t       x = xa, y = ya;
    const int64_t dx = xb > xa ? int64_t(xb) - xa : int64_t(xa) - xb, dy = yb > ya ? int64_t(yb) - ya : int64_t(ya) - yb;
    if (dx >= (int64_t(1) << 20) || dy >= (int64_t(1) << 20)) return;
    const int64_t sx = xa < xb ? 1 : -1, sy = ya < yb ? 1 : -1;
    const int64_t n = (dx > dy ? dx : dy) == 0 ? 1 : (dx > dy ? dx : dy);
    int64_t       err = dx - dy;
    for (int64_t k = 0;; ++k) {
        point(x, y, k, n);
        if (x == xb && y == yb) break;
        const int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// The colour of a shaded line's k-th point of n, from ca to cb.
inline uint16_t sw_line_shade(uint16_t ca, uint16_t cb, int64_t k, int64_t n) {
    const int ar = ca & 31, ag = (ca >> 5) & 31, ab = (ca >> 10) & 31;
    const int dr = (cb & 31) - ar, dg = ((cb >> 5) & 31) - ag, db = ((cb >> 10) & 31) - ab;
    return uint16_t((ar + int(k * dr / n)) | (ag + int(k * dg / n)) << 5 | (ab + int(k * db / n)) << 10);
}
void sw_draw_shaded_line(int32_t xa, int32_t ya, uint16_t ca, int32_t xb, int32_t yb, uint16_t cb);

// Transfers, copies, display output. Host pixels are 0xFFRRGGBB.
void     sw_vram_write(int32_t x, int32_t y, uint16_t value);
uint16_t sw_vram_read(int32_t x, int32_t y);
void     sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
void     sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
void     sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
// The software copy takes rows top to bottom, each through a row buffer, so a copy onto overlapping rows
// below its source reads rows it has already written. A renderer that copies a block at once gets the same
// pixels in bands of the rows' distance, each reading what the band before it wrote: block(sx, sy, dx, dy,
// w, h) once per band, false (and no further band) when it fails.
template <class BlockFn>
inline bool sw_copy_bands(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, BlockFn &&block) {
    const int32_t k = dy - sy;
    const bool    columns_meet = sx < dx + w && dx < sx + w;
    if (k <= 0 || k >= h || !columns_meet) return block(sx, sy, dx, dy, w, h);
    for (int32_t r = 0; r < h; r += k)
        if (!block(sx, sy + r, dx, dy + r, w, h - r < k ? h - r : k)) return false;
    return true;
}

int32_t  sw_render_display(uint32_t *out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t  sw_render_display_hires(uint32_t *out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h);

// Wide surfaces.
void    sw_wide_configure(int32_t wide_w, int32_t wide_off);
void    sw_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
void    sw_wide_set_target(int32_t base);
void    sw_wide_disable_target(void);
void    sw_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t colour);
void    sw_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t colour, uint32_t flags);
int32_t sw_render_wide_display(uint32_t *out, int32_t pitch, int32_t base, int32_t y, int32_t h);
int32_t sw_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *w, int32_t *h, int32_t base);
int32_t sw_wide_width(void);
void    sw_wide_emit_tile(int32_t y_top, int32_t x, int32_t y, int32_t u, int32_t v, uint16_t clut_x,
                          uint16_t clut_y, uint16_t tpage, uint32_t colour, int32_t semi, int32_t mode,
                          int32_t raw);
