// widescreen/widescreen.h — widescreen queries and notes (declarations the GTE uses).
#pragma once
#include <cstdint>

// Non-zero when widescreen is on but the current frame is presented as plain 4:3.
int gpu_ws_present_native_43(void);
// Non-zero when precise NCLIP for widescreen is configured and the widened margin makes it matter.
int gpu_ws_precise_nclip_enabled(void);
// Counts projected vertices per frame (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(uint32_t vertices);
