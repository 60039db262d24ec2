// core/psx_video_timing.h — NTSC/PAL video timing (declarations the GPU uses).
#pragma once

int psx_video_timing_set_pal(int pal);
