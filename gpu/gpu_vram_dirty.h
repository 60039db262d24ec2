// gpu/gpu_vram_dirty.h — what VRAM drawing and uploads changed, so a state writer copies only that: one
// dirty bit per row, and one per tile of 64 pixels by 32 rows (16 columns of tiles in each of 16 bands).
// Every mark sets both. Tracking starts off; marking sites test g_psx_vram_dirty_tracking before calling a
// row or span mark.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_vram_tile_width = 64;  // pixels
inline constexpr uint32_t k_vram_tile_rows = 32;
inline constexpr uint32_t k_vram_tile_bands = 512 / k_vram_tile_rows;

extern uint32_t g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
bool gpu_vram_dirty_tracking(void);
// Row `line`, pixels x0 .. x1 (inclusive, wrapping at 1024 when x0 > x1).
void gpu_vram_dirty_mark_span_impl(uint32_t line, uint32_t x0, uint32_t x1);
void gpu_vram_dirty_mark_row_impl(uint32_t line);  // the whole row
void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count);
void gpu_vram_dirty_mark_rect(int32_t x, uint32_t y, int32_t w, int32_t h);  // wraps in both directions
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
bool gpu_vram_dirty_any(void);
uint32_t        gpu_vram_dirty_row_count(void);
const uint64_t *gpu_vram_dirty_mask(void);  // 8 words, bit r % 64 of word r / 64 for row r
// One word per band of 32 rows, bit c for the tile of pixels 64c .. 64c + 63.
const uint16_t *gpu_vram_dirty_tiles(void);
bool            gpu_vram_dirty_verify_enabled(void);
