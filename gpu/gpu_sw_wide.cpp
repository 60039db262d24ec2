// gpu/gpu_sw_wide.cpp — wide surfaces: per-framebuffer images wider than the display, drawn as a third
// target while one is current. The widescreen layer decides when; this file only executes requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace swr;

namespace {

// A slot counts as used only when its pointer is non-null, so a stale base left in an empty slot
// never matches.
uint16_t *find_surface(int base) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < 4; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
    return nullptr;
}

// Allocates on the first request for a base. Nothing is evicted: with all four slots taken, a new
// base gets null, as it does when allocation fails, so callers must check.
uint16_t *find_or_create_surface(int base) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t *s = find_surface(base)) return s;
    for (int i = 0; i < 4; ++i) {
        if (g_wide_surf[i]) continue;
        // At scale 2 and width 400 this is 800 columns by 1024 rows, 819200 pixels, zeroed by
        // calloc.
        const size_t n = size_t(g_scale) * size_t(g_wide_w) * size_t(512 * g_scale);
        g_wide_surf[i] = static_cast<uint16_t *>(std::calloc(n, sizeof(uint16_t)));
        if (!g_wide_surf[i]) return nullptr;
        g_wide_base[i] = base;
        return g_wide_surf[i];
    }
    return nullptr;
}

// y and h are unscaled lines, while col0 and col1 are already scaled and col1 is exclusive. At
// scale 2, y = -4 and h = 10 fill rows 0 to 11; a range wholly outside the surface fills nothing.
void fill_rows(uint16_t *surf, int y, int h, int col0, int col1, uint16_t colour) {
    const int s = g_scale, W = s * g_wide_w;
    const int64_t r0 = int64_t(s) * y < 0 ? 0 : int64_t(s) * y;
    const int64_t r1 = int64_t(s) * (int64_t(y) + h) < 512 * s ? int64_t(s) * (int64_t(y) + h) : 512 * s;
    for (int64_t r = r0; r < r1; ++r) {
        uint16_t *row = surf + size_t(r) * size_t(W);
        for (int c = col0; c < col1; ++c) row[c] = colour;
    }
}

}  // namespace

void sw_wide_configure(int32_t wide_w, int32_t wide_off) {
    if (wide_w <= 0) {
        free_wide_surfaces();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // Row stride and allocation size depend on the width, so existing surfaces can't outlive a
    // change of it. Changing only the offset keeps their pixels.
    if (wide_w != g_wide_w) free_wide_surfaces();
    g_wide_w = wide_w;
    g_wide_off = wide_off;
}

void sw_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right) {
    view_enabled = enabled;
    if (!enabled) {
        view_shift = view_pad_left = view_pad_right = 0;
    } else {
        view_shift = shift;
        view_pad_left = pad_left;
        view_pad_right = pad_right;
    }
}

void sw_wide_set_target(int32_t base) {
    // A null result here turns sw_wide_emit_tile into a no-op until a later call succeeds.
    g_wide_cur = find_or_create_surface(base);
    g_wide_cur_base = base;
}

// Only the current pointer is dropped; the surface keeps its slot and pixels for a later
// sw_wide_set_target.
void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

void sw_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t colour) {
    uint16_t *surf = find_or_create_surface(base);
    if (!surf) return;
    fill_rows(surf, y, h, 0, g_scale * g_wide_w, colour);
}

void sw_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t colour, uint32_t flags) {
    uint16_t *surf = find_or_create_surface(base);
    if (!surf) return;
    const int m = g_scale * g_wide_off, W = g_scale * g_wide_w;
    // The two margins must leave a gap between them. Scale 2, offset 40 and width 400 give m = 80
    // and W = 800, so flag 1 clears columns 0-79 and flag 2 clears 720-799.
    if (!(m > 0 && 2 * m < W)) return;
    if (flags & 1) fill_rows(surf, y, h, 0, m, colour);
    if (flags & 2) fill_rows(surf, y, h, W - m, W, colour);
}

// Looks up without creating, so an unknown base returns 0 and leaves out untouched. pitch is in
// bytes, not pixels.
int32_t sw_render_wide_display(uint32_t *out, int32_t pitch, int32_t base, int32_t y, int32_t h) {
    const uint16_t *surf = find_surface(base);
    if (!surf || !out || g_wide_w <= 0 || h <= 0) return 0;
    const int s = g_scale, W = s * g_wide_w, rows = 512 * s;
    const int64_t oh = int64_t(s) * h;
    for (int64_t k = 0; k < oh; ++k) {
        int64_t src = int64_t(s) * y + k;
        // Rows past either end repeat the edge row: at scale 2, y = 510 and h = 4 read rows
        // 1020-1023, then 1023 four more times.
        src = src < 0 ? 0 : (src > rows - 1 ? rows - 1 : src);
        const uint16_t *row = surf + size_t(src) * size_t(W);
        uint32_t *o = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(out) + ptrdiff_t(k) * pitch);
        int c = 0;
        for (; c + 16 <= W; c += 16)
            for (int i = 0; i < 16; ++i) o[c + i] = host_pixel(row[c + i]);
        for (; c < W; ++c) o[c] = host_pixel(row[c]);
    }
    return int32_t(oh * W);
}

// capacity counts pixels. When it is too small, nothing is written, not even w and h.
int32_t sw_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *w, int32_t *h, int32_t base) {
    const uint16_t *surf = find_surface(base);
    if (!surf || !out || g_wide_w <= 0) return 0;
    const int s = g_scale, W = s * g_wide_w, H = 512 * s;
    const int64_t count = int64_t(W) * H;
    if (capacity < count) return 0;
    for (int64_t i = 0; i < count; ++i) out[i] = host_pixel(surf[i]);
    if (w) *w = W;
    if (h) *h = H;
    return int32_t(count);
}

int32_t sw_wide_width(void) { return g_wide_w; }

void sw_wide_emit_tile(int32_t y_top, int32_t x, int32_t y, int32_t u, int32_t v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t tpage, uint32_t colour, int32_t semi, int32_t mode, int32_t raw) {
    if (!g_wide_cur) return;
    // Each 8-bit channel is cut to its top 5 bits, red in the lowest byte: 0x80 becomes 16.
    g_mod_r = uint8_t((colour >> 3) & 31);
    g_mod_g = uint8_t((colour >> 11) & 31);
    g_mod_b = uint8_t((colour >> 19) & 31);
    g_raw_texture = raw != 0;
    g_semi_trans_enabled = semi != 0;
    g_semi_trans_mode = mode & 3;
    const int s = g_scale;
    RasterTarget t{g_wide_cur, s * g_wide_w, 512 * s, s, 0, 0, 0, 0};
    // The clip's end coordinates are inclusive and span 240 unscaled lines: y_top = 16 at scale 2
    // gives rows 32-511.
    clip_target(&t, 0, s * y_top, s * g_wide_w - 1, s * (y_top + 240) - 1);
    // Rebases x from the framebuffer's base to the surface's left edge. With base 320, offset 40
    // and no shift, x = 330 lands at 50, column 100 at scale 2.
    const int L = view_shift + g_wide_off - g_wide_cur_base;
    raster_textured_rect_on(t, s * (x + L), s * y, 16 * s, 16 * s, u, v, make_sampler(tpage, clut_x, clut_y));
}
