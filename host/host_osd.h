// host/host_osd.h — on-screen display and the host output volume.
#pragma once
#include <cstdint>

// The host output volume, 0 to 100.
int host_volume_get(void);

// Shows a transient message (up to 63 characters) for ms milliseconds (2000 when ms is 0 or below).
void host_osd_push(const char *text, int32_t ms);
// Sets, or with null or empty text clears, the status line.
void host_osd_set_status(const char *text);
// Adds delta to the volume (clamped to 0..100), shows it and returns the new volume.
int32_t host_volume_adjust(int32_t delta);
