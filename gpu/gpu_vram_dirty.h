// gpu/gpu_vram_dirty.h — one dirty bit per VRAM row, so a state writer can copy only changed rows.
// Tracking starts off; marking sites test g_psx_vram_dirty_tracking before calling the row mark.
#pragma once
#include <cstdint>

extern uint32_t g_psx_vram_dirty_tracking;

void            gpu_vram_dirty_set_tracking(int on);
bool            gpu_vram_dirty_tracking(void);
void            gpu_vram_dirty_mark_row_impl(uint32_t line);
void            gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count);
void            gpu_vram_dirty_mark_rect(int32_t x, uint32_t y, int32_t w, int32_t h);
void            gpu_vram_dirty_mark_all(void);
void            gpu_vram_dirty_clear(void);
bool            gpu_vram_dirty_any(void);
uint32_t        gpu_vram_dirty_row_count(void);
const uint64_t *gpu_vram_dirty_mask(void);
bool            gpu_vram_dirty_verify_enabled(void);
