// interp/overlay_capture.h — overlay capture notes from DMA into RAM.
#pragma once
#include <cstdint>

void overlay_capture_before_dma(uint32_t address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t *data);

// Once per vblank: samples interpreted work and starts a capture when enough new work ran.
void overlay_autocapture_tick(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);
