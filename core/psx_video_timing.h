// core/psx_video_timing.h — NTSC/PAL video timing constants used by the timers and the vblank clock.
#pragma once
#include <cstdint>

extern uint32_t g_psx_lines_per_frame;  // 263 NTSC, 314 PAL
extern uint32_t g_psx_hblank_cycles;    // CPU cycles per line
extern uint32_t g_psx_vblank_cycles;    // CPU cycles per frame

inline constexpr uint32_t k_psx_cpu_hz = 33868800;

int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);
