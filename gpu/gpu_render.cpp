// gpu/gpu_render.cpp — backend selection and the gr_* forwarders, with the bookkeeping that happens
// whatever the renderer: texture-replacement tracking of uploads, overwrites and textured draws.
#include "gpu/gpu_render.h"

#include <cstdio>

#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "texpacks/gpu_hd_textures.h"

namespace {
// Starts on the software table so that the forwarders have a valid target before gr_set_backend
// runs. It is replaced only by a non-null table.
const psx_gpu_backend *g_b = &SW_BACKEND;
// The renderer really in use, 0 software, 1 OpenGL or 2 Vulkan, which differs from the requested
// one after a fallback.
int32_t                g_effective = 0;
// This value and the two after it mirror state sent through the setters, because the draw
// observation needs them and does not ask the backend for them.
uint32_t               g_hd_texture_window = 0;
int32_t                g_hd_semi = 0;
// Describes the next triangle only: each triangle forwarder resets it to 0 after drawing.
int32_t                g_hd_perspective = 0;

// Forgets texture-replacement tracking under a drawn primitive's box, clipped to the draw area.
void invalidate_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t l = 0, t = 0, r = 0, b = 0;
    g_b->get_draw_area(&l, &t, &r, &b);
    if (x0 > l) l = x0;
    if (y0 > t) t = y0;
    if (x1 < r) r = x1;
    if (y1 < b) b = y1;
    // Both ends are inclusive, so the sizes need the +1: a box from 300 to 340 in an area ending
    // at 319 forgets 20 columns. A box wholly outside the area leaves l > r or t > b and forgets
    // nothing.
    if (l <= r && t <= b) gpu_hd_textures_invalidate(uint32_t(l), uint32_t(t), r - l + 1, b - t + 1);
}

// Reduces the points to their bounding box, which can cover pixels the primitive never touched.
// Tracking may therefore be dropped too widely, but not too narrowly within the drawing area. n
// must be at least 1.
void invalidate_points(const int32_t *xs, const int32_t *ys, int n) {
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    invalidate_box(x0, y0, x1, y1);
}

// Inclusive texel range of one axis from its run start a to end c (exclusive end), page rule applied.
void range_page(int64_t lo, int64_t hi, uint32_t *out_lo, uint32_t *out_hi) {
    // Coordinates wrap within a 256-texel page. A run from 250 to 260 crosses the boundary and is
    // reported as the whole page, while 260 to 270 becomes 4 to 14.
    if ((lo >> 8) != (hi >> 8)) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = uint32_t(lo & 255);
        *out_hi = uint32_t(hi & 255);
    }
}

// Removes the exclusive end in whichever direction the run goes: 32 to 48 and the mirrored 47 to
// 31 both yield 32 to 47. Equal ends keep their single texel.
void rect_axis(int64_t a, int64_t c, uint32_t *out_lo, uint32_t *out_hi) {
    int64_t hi = a > c ? a : c, lo = a > c ? c : a;
    if (c > a && lo < hi) --hi;
    else if (c < a && lo < hi) ++lo;
    range_page(lo, hi, out_lo, out_hi);
}

void observe(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const uint32_t range[4]) {
    if (g_effective == 2) g_b->vram_read(0, 0);  // brings the Vulkan copy of VRAM up to date first
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, range, g_hd_texture_window, g_hd_semi);
}

// Fills the range as u low, v low, u high, v high, which is why each axis writes two entries that
// are two apart.
void observe_rect(int64_t ua, int64_t va, int64_t ub, int64_t vb, uint16_t cx, uint16_t cy, uint16_t tp) {
    uint32_t range[4];
    rect_axis(ua, ub, &range[0], &range[2]);
    rect_axis(va, vb, &range[1], &range[3]);
    observe(tp, cx, cy, range);
}

// Finds the texels a triangle samples along one texture axis. It starts from the smallest and
// largest vertex value, then drops the end that lies on an undrawn edge, provided the direction of
// the mapping is clear.
void tri_axis(const int32_t *xs, const int32_t *ys, const int32_t *ts, int64_t A, uint32_t *lo_out,
              uint32_t *hi_out) {
    int64_t lo = ts[0], hi = ts[0];
    for (int i = 1; i < 3; ++i) {
        lo = ts[i] < lo ? ts[i] : lo;
        hi = ts[i] > hi ? ts[i] : hi;
    }
    // A perspective mapping or a triangle of zero area has no single linear gradient, so the full
    // inclusive range is kept.
    if (!g_hd_perspective && A != 0) {
        // tx and ty are the coordinate's change per pixel across and down, both multiplied by A,
        // which keeps the arithmetic in integers.
        const int64_t tx = int64_t(ts[1] - ts[0]) * (ys[2] - ys[0]) - int64_t(ts[2] - ts[0]) * (ys[1] - ys[0]);
        const int64_t ty = int64_t(ts[2] - ts[0]) * (xs[1] - xs[0]) - int64_t(ts[1] - ts[0]) * (xs[2] - xs[0]);
        int64_t s = 0;
        // Only a mapping that follows one screen axis is trimmed; when both gradients are
        // non-zero, s stays 0 and the range is untouched.
        if (tx == 0) s = ty;
        else if (ty == 0) s = tx;
        // Dividing by A would flip the sign for the opposite winding, so the flip is done here and
        // vertex order does not matter.
        if (A < 0) s = -s;
        // For corners (0,0), (16,0), (0,16) with u 0, 16, 0, A and tx are 256 and ty is 0, so u
        // rises to the right and the range 0 to 16 becomes 0 to 15.
        if (s > 0 && lo < hi) --hi;
        else if (s < 0 && lo < hi) ++lo;
    }
    range_page(lo, hi, lo_out, hi_out);
}

void observe_triangle(const int32_t *xs, const int32_t *ys, const int32_t *us, const int32_t *vs, uint16_t cx,
                      uint16_t cy, uint16_t tp) {
    // Twice the signed area, shared by both axes; its sign gives the winding.
    const int64_t A = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
    uint32_t range[4];
    tri_axis(xs, ys, us, A, &range[0], &range[2]);
    tri_axis(xs, ys, vs, A, &range[1], &range[3]);
    observe(tp, cx, cy, range);
}

// Draws are not observed here while OpenGL is active, even with dumping enabled.
bool dump_observation_wanted(void) { return g_effective != 1 && gpu_hd_textures_dump_enabled(); }
}  // namespace

// Selects the table only. Initialising it is left to gr_init, which has to run afterwards for the
// new backend to receive VRAM. Any value other than 1 or 2, and any unavailable renderer, ends on
// software.
void gr_set_backend(int32_t which) {
    const psx_gpu_backend *t = nullptr;
    if (which == 1) {
        t = gl_backend_get();
        if (t) {
            g_b = t;
            g_effective = 1;
            std::printf("korvalith: renderer = opengl (%s)\n", t->name);
            return;
        }
        std::printf("korvalith: renderer = opengl requested but unavailable \u2014 falling back to software\n");
    } else if (which == 2) {
        t = vk_backend_get();
        if (t) {
            g_b = t;
            g_effective = 2;
            std::printf("korvalith: renderer = vulkan (%s)\n", t->name);
            return;
        }
        std::printf("korvalith: renderer = vulkan requested but unavailable \u2014 falling back to software\n");
    }
    g_b = &SW_BACKEND;
    g_effective = 0;
}

int32_t gr_backend(void) { return g_effective; }

// Fetches the OpenGL table again and keeps the current one if none is returned. Other renderers
// are left alone.
void gr_refresh_backend(void) {
    if (g_effective != 1) return;
    if (const psx_gpu_backend *t = gl_backend_get()) g_b = t;
}

void gr_init(uint16_t *vram) {
    g_b->init(vram);
    // Texture tracking gets the same VRAM pointer as the backend, so the array must outlive both
    // uses.
    gpu_hd_textures_set_vram(vram);
    // The mirrors restart at zero so that the first observed draws do not inherit state from
    // before the init.
    g_hd_texture_window = 0;
    g_hd_semi = 0;
    g_hd_perspective = 0;
}

void    gr_set_scale(int32_t scale) { g_b->set_scale(scale); }
int32_t gr_scale(void) { return g_b->scale(); }
void    gr_set_texture_filter(int32_t on) { g_b->set_texture_filter(on); }
int32_t gr_texture_filter(void) { return g_b->texture_filter(); }

void gr_set_semi_transparency(int32_t enable, uint32_t mode) {
    g_b->set_semi_transparency(enable, mode);
    // Only the enable flag is mirrored; the observation does not receive the blend mode through
    // it.
    g_hd_semi = enable;
}

void gr_set_mask_bits(int32_t set_bit, int32_t check_bit) { g_b->set_mask_bits(set_bit, check_bit); }

void gr_set_texture_window(uint32_t value) {
    g_b->set_texture_window(value);
    g_hd_texture_window = value;
}

void gr_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw) {
    g_b->set_color_modulation(r, g, b, raw);
}

void gr_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    // Table entries tested like this one are optional. Those called without a test must be filled
    // in by every backend.
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
    // All three values must be positive for the mapping to count as perspective; a NaN fails the
    // comparison too. The backend still receives the caller's own valid flag and values.
    g_hd_perspective = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}

void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    g_b->fill_rect(x, y, w, h, colour);
    // The rectangle is passed on unclipped, because a VRAM fill ignores the drawing area, unlike
    // the drawn primitives that go through invalidate_box.
    gpu_hd_textures_invalidate(uint32_t(x), uint32_t(y), w, h);
}

void gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    // Without active packs there is nothing to track, so the costly synchronisation below is
    // avoided.
    if (!gpu_hd_textures_active()) {
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    // The packs read the copy's pixels in the 1x copy: a hardware backend brings it up to date first.
    if (g_effective != 0) g_b->vram_read(0, 0);
    // Must run before the copy, which may overwrite its own source when the two areas overlap.
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    g_b->copy_rect(sx, sy, dx, dy, w, h);
    // Repeats the synchronisation so that the copied pixels are in the 1x copy when tracking
    // finishes.
    if (g_effective != 0) g_b->vram_read(0, 0);
    gpu_hd_textures_end_copy();
}

void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    if (gpu_hd_textures_active()) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        invalidate_points(xs, ys, 3);
    }
    // Reset even though nothing was textured, so that a perspective setting meant for this
    // triangle cannot reach the next one.
    g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                              int32_t x2, int32_t y2, uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (gpu_hd_textures_active()) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        invalidate_points(xs, ys, 3);
    }
    g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                               int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                               uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // Observed before drawing, because the triangle may overwrite the texels or palette it
    // samples, and because the perspective flag is still set at this point.
    if (dump_observation_wanted()) {
        const int32_t us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    }
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    if (gpu_hd_textures_active()) invalidate_points(xs, ys, 3);
    g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                      int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                      int32_t u2, int32_t v2, uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int32_t raw) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    if (dump_observation_wanted()) {
        const int32_t us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    }
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw);
    // Tracking under the drawn area is forgotten only after the observation above has used it.
    if (gpu_hd_textures_active()) invalidate_points(xs, ys, 3);
    g_hd_perspective = 0;
}

void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    g_b->draw_flat_rect(x, y, w, h, colour);
    // The box has inclusive ends, hence the -1: x 10 with width 4 covers columns 10 to 13.
    if (w > 0 && h > 0 && gpu_hd_textures_active()) invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage) {
    // The ends are exclusive and computed in 64 bits. With u 248 and width 16 the run reaches
    // texel 263, crosses the page boundary and is recorded as 0 to 255.
    if (dump_observation_wanted()) observe_rect(u, v, int64_t(u) + w, int64_t(v) + h, clut_x, clut_y, texpage);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (w > 0 && h > 0 && gpu_hd_textures_active()) invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a, int32_t v_a,
                                  int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // The ends come straight from the caller and may run backwards for a mirrored draw, which
    // rect_axis handles.
    if (dump_observation_wanted()) observe_rect(u_a, v_a, u_b, v_b, clut_x, clut_y, texpage);
    g_b->draw_textured_rect_scaled(x, y, w, h, u_a, v_a, u_b, v_b, clut_x, clut_y, texpage);
    if (w > 0 && h > 0 && gpu_hd_textures_active()) invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    g_b->draw_line(x0, y0, x1, y1, colour);
    if (gpu_hd_textures_active()) {
        // Both endpoints belong to the line, so no -1 is applied as it is for rectangles.
        const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
        invalidate_points(xs, ys, 2);
    }
}

void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (gpu_hd_textures_active()) {
        const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
        invalidate_points(xs, ys, 2);
    }
}

int32_t gr_render_display(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h) {
    return g_b->render_display(dst, pitch_bytes, x, y, w, h);
}

int32_t gr_render_display_hires(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h) {
    return g_b->render_display_hires(dst, pitch_bytes, x, y, w, h);
}

// Announces the upload to texture tracking only; the backend gets its pixels later through
// gr_vram_write or gr_vram_transfer_in.
void gr_vram_upload_begin(uint32_t x, uint32_t y, int32_t w, int32_t h) { gpu_hd_textures_begin_upload(x, y, w, h); }

void gr_vram_write(int32_t x, int32_t y, uint16_t pixel) {
    g_b->vram_write(x, y, pixel);
    gpu_hd_textures_invalidate(uint32_t(x), uint32_t(y), 1, 1);
}

uint16_t gr_vram_read(int32_t x, int32_t y) { return g_b->vram_read(x, y); }

void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
    g_b->vram_transfer_in(x, y, w, h, src);
    // The source pixels go to tracking as well, so src must stay readable through both calls. A
    // single-pixel write, by contrast, just forgets what was tracked at that position.
    gpu_hd_textures_track_upload(uint32_t(x), uint32_t(y), w, h, src);
}

void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    g_b->vram_transfer_out(x, y, w, h, dst);
}

void gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_b->set_draw_area(left, top, right, bottom);
}

// invalidate_box clips with the same backend query, so tracking follows the area the backend
// reports.
void gr_get_draw_area(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
    g_b->get_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int32_t x, int32_t y) { g_b->set_draw_offset(x, y); }

// One entry point stands for wide support as a whole, yet each wide forwarder still tests its own
// entry and does nothing if it is absent.
bool gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

void gr_wide_configure(int32_t wide_w, int32_t wide_off) {
    if (g_b->wide_configure) g_b->wide_configure(wide_w, wide_off);
}

void gr_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right) {
    if (g_b->wide_set_view) g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}

void gr_wide_set_target(int32_t base_x) {
    if (g_b->wide_set_target) g_b->wide_set_target(base_x);
}

void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}

void gr_wide_clear(int32_t base_x, int32_t y, int32_t h, uint16_t colour) {
    if (g_b->wide_clear) g_b->wide_clear(base_x, y, h, colour);
}

void gr_wide_clear_margins(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(base_x, y, h, colour, flags);
}

int32_t gr_render_wide_display(uint32_t *dst, int32_t pitch_bytes, int32_t base_x, int32_t y, int32_t h) {
    // Returns 0 and leaves dst untouched when the backend has no wide display, so callers need to
    // check the result before using the pixels.
    return g_b->render_wide_display ? g_b->render_wide_display(dst, pitch_bytes, base_x, y, h) : 0;
}

int32_t gr_wide_dump_full(uint32_t *dst, int32_t capacity_pixels, int32_t *out_w, int32_t *out_h, int32_t base_x) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(dst, capacity_pixels, out_w, out_h, base_x) : 0;
}
