// gpu/gpu_sw_xfer.cpp — pixel access, block transfers, VRAM-to-VRAM copies and display output.
// Every 1x pixel written here is replicated into its s x s block of the hi-res buffer.
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace swr;

namespace {

// Moves 16-bit pixels in and out of g_vram, a 1024 by 512 array stored row after row, and converts
// them to 32-bit host pixels for display. Coordinates wrap at the VRAM edges. When g_hr holds the
// picture enlarged by a g_scale above 1, writers update it too, and they report the touched area
// to the dirty tracker. Uploads and downloads carry 1x data, while the VRAM-to-VRAM copy also
// moves hi-res detail and the hi-res display reads g_hr.
inline int64_t pos_mod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

// At scale 2, pixel (1023, 0) fills columns 2046 and 2047 of hi-res rows 0 and 1.
void hires_block(int x, int y, uint16_t value) {
    const int s = g_scale;
    for (int j = 0; j < s; ++j) {
        uint16_t *row = g_hr + size_t(pos_mod(int64_t(y) * s + j, g_hr_h)) * size_t(g_hr_w);
        for (int i = 0; i < s; ++i) row[pos_mod(int64_t(x) * s + i, g_hr_w)] = value;
    }
}

// Indexes without wrapping, so g_hr must be at least 1024 * s wide and 512 * s high.
void rebuild_hires_from_vram(void) {
    const int s = g_scale;
    for (int y = 0; y < 512; ++y) {
        const uint16_t *src = g_vram + (y << 10);
        for (int j = 0; j < s; ++j) {
            uint16_t *row = g_hr + size_t(y * s + j) * size_t(g_hr_w);
            for (int x = 0; x < 1024; ++x)
                for (int i = 0; i < s; ++i) row[x * s + i] = src[x];
        }
    }
}

}  // namespace

void sw_vram_write(int32_t x, int32_t y, uint16_t value) {
    if (!g_vram) return;
    const int cx = x & 1023, cy = y & 511;
    g_vram[(cy << 10) + cx] = value;
    // The span mark does not test the tracking flag itself, so the test has to stay here.
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_span_impl(uint32_t(cy), uint32_t(cx), uint32_t(cx));
    if (g_hr) hires_block(cx, cy, value);
}

uint16_t sw_vram_read(int32_t x, int32_t y) { return g_vram ? g_vram[((y & 511) << 10) + (x & 1023)] : 0; }

// src is packed, w pixels per row with no padding.
void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
    if (!src || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_vram, src, 1024 * 512 * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale > 1) rebuild_hires_from_vram();
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    // Whole-row memcpy works only when the rectangle does not wrap and no hi-res blocks need
    // filling.
    if (!g_hr && x0 + w <= 1024 && y0 + h <= 512) {
        for (int r = 0; r < h; ++r)
            std::memcpy(g_vram + ((y0 + r) << 10) + x0, src + size_t(r) * size_t(w), size_t(w) * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(x0, uint32_t(y0), w, h);
        return;
    }
    for (int r = 0; r < h; ++r) {
        const int row = (y0 + r) & 511;
        const uint16_t *s = src + size_t(r) * size_t(w);
        for (int c = 0; c < w; ++c) {
            // With x0 = 1020 and w = 8, the pixels land in columns 1020 to 1023 and then 0 to 3.
            const int col = (x0 + c) & 1023;
            g_vram[(row << 10) + col] = s[c];
            if (g_hr) hires_block(col, row, s[c]);
        }
    }
    gpu_vram_dirty_mark_rect(x0, uint32_t(y0), w, h);
}

void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    if (!dst || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(dst, g_vram, 1024 * 512 * sizeof(uint16_t));
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    if (x0 + w <= 1024 && y0 + h <= 512) {
        for (int r = 0; r < h; ++r)
            std::memcpy(dst + size_t(r) * size_t(w), g_vram + ((y0 + r) << 10) + x0, size_t(w) * sizeof(uint16_t));
        return;
    }
    // Wrapping rectangles go pixel by pixel, because a row is no longer contiguous in g_vram.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            dst[size_t(r) * size_t(w) + size_t(c)] = g_vram[(((y + r) & 511) << 10) + ((x + c) & 1023)];
}

// Rows are copied top to bottom, each read in full before it is written. Horizontal overlap
// therefore sees the old pixels, but vertical overlap does not: with sy = 0 and dy = 1, row 1 is
// overwritten by row 0 before it is read as a source.
void sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (!g_vram || h <= 0) return;
    // Columns beyond 1024 repeat the same source and destination pixels.
    if (w > 1024) w = 1024;
    const int s = g_scale;
    uint16_t *block = nullptr;
    // Holds one source row at hi-res, s sub-rows of w * s pixels. When it is null, the copy
    // touches the 1x pixels only.
    if (g_hr && w > 0) block = static_cast<uint16_t *>(std::malloc(size_t(s) * size_t(s) * size_t(w) * sizeof(uint16_t)));
    // Fits because w was capped at 1024 above.
    uint16_t row_buf[1024];
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    for (int r = 0; r < h; ++r) {
        const int srow = (sy + r) & 511, drow = (dy + r) & 511;
        for (int c = 0; c < w; ++c) row_buf[c] = g_vram[(srow << 10) + ((sx + c) & 1023)];
        if (block) {
            for (int k = 0; k < s; ++k) {
                // Hi-res pixels are taken from the source block instead of being replicated from
                // row_buf, which preserves detail finer than 1x.
                const uint16_t *hr = g_hr + size_t(pos_mod(int64_t(srow) * s + k, g_hr_h)) * size_t(g_hr_w);
                for (int c = 0; c < w; ++c)
                    for (int j = 0; j < s; ++j)
                        block[(size_t(k) * size_t(w) + size_t(c)) * size_t(s) + size_t(j)] =
                            hr[pos_mod(int64_t((sx + c) & 1023) * s + j, g_hr_w)];
            }
        }
        for (int c = 0; c < w; ++c) {
            const int dcol = (dx + c) & 1023;
            uint16_t *d = g_vram + (drow << 10) + dcol;
            // The 1x destination pixel decides for its whole block, so a protected pixel keeps its
            // hi-res block as well.
            if (g_mask_check_bit && (*d & 0x8000)) continue;
            *d = uint16_t(row_buf[c] | set);
            if (block) {
                for (int k = 0; k < s; ++k) {
                    uint16_t *hr = g_hr + size_t(pos_mod(int64_t(drow) * s + k, g_hr_h)) * size_t(g_hr_w);
                    for (int j = 0; j < s; ++j)
                        hr[pos_mod(int64_t(dcol) * s + j, g_hr_w)] =
                            uint16_t(block[(size_t(k) * size_t(w) + size_t(c)) * size_t(s) + size_t(j)] | set);
                }
            }
        }
        // Marks the full span even if the mask check skipped pixels. dx may be out of range, since
        // the tile lookup reduces both ends modulo 1024.
        if (g_psx_vram_dirty_tracking && w > 0)
            gpu_vram_dirty_mark_span_impl(uint32_t(drow), uint32_t(dx), uint32_t(dx + w - 1));
    }
    std::free(block);
}

int32_t sw_render_display(uint32_t *out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!out || !g_vram || w <= 0 || h <= 0) return 0;
    for (int r = 0; r < h; ++r) {
        // pitch is in bytes, hence the step through char.
        uint32_t *o = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(out) + ptrdiff_t(r) * pitch);
        const uint16_t *row = g_vram + (((y + r) & 511) << 10);
        for (int c = 0; c < w; ++c) o[c] = host_pixel(row[(x + c) & 1023]);
    }
    return w * h;
}

int32_t sw_render_display_hires(uint32_t *out, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The fallback writes w by h pixels, not a scaled picture, so a caller must size its use of
    // out by the same condition.
    if (!g_hr || g_scale <= 1) return sw_render_display(out, pitch, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    const int s = g_scale;
    const int64_t ow = int64_t(w) * s, oh = int64_t(h) * s;
    for (int64_t r = 0; r < oh; ++r) {
        uint32_t *o = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(out) + ptrdiff_t(r) * pitch);
        // x and y are not masked first, so they may be negative: y = -1 at scale 2 with g_hr_h =
        // 1024 starts at hi-res row 1022.
        const uint16_t *row = g_hr + size_t(pos_mod(int64_t(y) * s + r, g_hr_h)) * size_t(g_hr_w);
        for (int64_t c = 0; c < ow; ++c) o[c] = host_pixel(row[pos_mod(int64_t(x) * s + c, g_hr_w)]);
    }
    // Counts output pixels: 320 by 240 at scale 2 gives 307200.
    return int32_t(ow * oh);
}
