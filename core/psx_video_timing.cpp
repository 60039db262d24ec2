// core/psx_video_timing.cpp — NTSC/PAL video timing.
#include "core/psx_video_timing.h"

// Keeps the line and frame lengths of the current video standard, which change together; a
// generation count steps with each actual change.
uint32_t g_psx_lines_per_frame = 263;
uint32_t g_psx_hblank_cycles = 2146;
uint32_t g_psx_vblank_cycles = 564480;

namespace {
int s_pal;
uint32_t s_generation;
}  // namespace

int psx_video_timing_set_pal(int pal) {
    int want = pal != 0;
    // Asking again for the current standard returns 0 and leaves the generation alone.
    if (want == s_pal) return 0;
    s_pal = want;
    g_psx_lines_per_frame = want ? 314 : 263;
    g_psx_hblank_cycles = want ? 2157 : 2146;
    g_psx_vblank_cycles = want ? 677376 : 564480;
    ++s_generation;
    return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }
