// gpu/gpu_vram_dirty.cpp — VRAM dirty rows and tiles.
#include "gpu/gpu_vram_dirty.h"

#include <cstdlib>
#include <cstring>

// Records which VRAM rows and tiles changed since the last clear. Marks go through one helper that
// sets the row bit and the tile bits together, or through set_all when the whole of VRAM is
// covered. While tracking is off, queries answer as if everything were dirty, so a reader that
// relies on them copies too much rather than too little.
uint32_t g_psx_vram_dirty_tracking = 0;

namespace {
uint64_t s_mask[8];
uint16_t s_tiles[k_vram_tile_bands];
// Lets the queries answer without scanning; set_all fills both arrays as well, so their readers
// agree with it.
uint32_t s_all = 1;
int32_t  s_verify = -1;

void set_all(void) {
    s_all = 1;
    std::memset(s_mask, 0xFF, sizeof s_mask);
    std::memset(s_tiles, 0xFF, sizeof s_tiles);
}

void set_none(void) {
    s_all = 0;
    std::memset(s_mask, 0, sizeof s_mask);
    std::memset(s_tiles, 0, sizeof s_tiles);
}

// The tile columns of pixels x0 .. x1; x0 > x1 wraps past 1023.
uint16_t tile_columns(uint32_t x0, uint32_t x1) {
    const uint32_t c0 = (x0 & 1023) / k_vram_tile_width, c1 = (x1 & 1023) / k_vram_tile_width;
    // Pixels 70 to 200 give c0 = 1 and c1 = 3, so 0xFFFE & 0x000F = 0x000E. Pixels 1000 to 10
    // wrap, giving 0x8000 | 0x0001 = 0x8001.
    const uint32_t from_c0 = 0x10000u - (1u << c0), to_c1 = (2u << c1) - 1u;
    return uint16_t((x0 & 1023) <= (x1 & 1023) ? from_c0 & to_c1 : from_c0 | to_c1);
}

void mark(uint32_t line, uint16_t columns) {
    // Callers may pass rows past 511. Row 70 sets bit 6 of word 1 and belongs to band 2.
    line &= 511;
    s_mask[line >> 6] |= uint64_t(1) << (line & 63);
    s_tiles[line / k_vram_tile_rows] |= columns;
}
}  // namespace

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        // Changes made while tracking was off were not recorded, so everything starts dirty.
        set_all();
    } else {
        g_psx_vram_dirty_tracking = 0;
        set_none();
    }
}

bool gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

void gpu_vram_dirty_mark_span_impl(uint32_t line, uint32_t x0, uint32_t x1) { mark(line, tile_columns(x0, x1)); }

void gpu_vram_dirty_mark_row_impl(uint32_t line) { mark(line, 0xFFFF); }

void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        set_all();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_rect(int32_t x, uint32_t y, int32_t w, int32_t h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (w >= 1024 && h >= 512) {
        set_all();
        return;
    }
    // Widths from 1024 up need their own case: x = 0 and w = 1030 would reduce to pixels 0 to 5
    // and mark one tile.
    const uint16_t columns = w >= 1024 ? 0xFFFF : tile_columns(uint32_t(x), uint32_t(x + w - 1));
    const int32_t  rows = h < 512 ? h : 512;
    for (int32_t i = 0; i < rows; ++i) mark(y + uint32_t(i), columns);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_none();
}

bool gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return true;
    for (uint64_t word : s_mask)
        if (word) return true;
    return false;
}

uint32_t gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    uint32_t n = 0;
    for (uint64_t word : s_mask) n += uint32_t(__builtin_popcountll(word));
    return n;
}

// All zero after tracking is switched off, although gpu_vram_dirty_any then returns true.
const uint64_t *gpu_vram_dirty_mask(void) { return s_mask; }

const uint16_t *gpu_vram_dirty_tiles(void) { return s_tiles; }

bool gpu_vram_dirty_verify_enabled(void) {
    // The environment is read once, on the first call; a value starting with 0 counts as off.
    if (s_verify < 0) {
        const char *v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify != 0;
}
