// interp/overlay_capture.h — overlay capture notes from DMA into RAM.
#pragma once
#include <cstdint>

#include "core/interp_services.h"  // the notes DMA makes

// Once per vblank: samples interpreted work and starts a capture when enough new work ran.
void overlay_autocapture_tick(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);
