// interp/overlay_capture.h — overlay capture: the guest code that ran from RAM, written out as windows of
// bytes with their executed and dispatched words, for an outside tool to compile into overlay modules.
#pragma once
#include <cstdint>

#include "core/interp_services.h"  // the notes DMA makes

// Start-up. A null or empty path is "overlay_captures.json"; 0 when the path is too long. Starts the
// writer of snapshots taken before DMA overwrites code.
int overlay_capture_set_path(const char *path);
void overlay_capture_set_enabled(int flag);
// The durable history log (and its immutable copies when persist_dir is set); after set_path.
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);
// The capture file becomes "<dir>/overlay_captures.json" ("." when null).
void overlay_capture_init(const char *dir);
void overlay_capture_set_out_dir(const char *dir);

// A synchronous snapshot of all RAM (shutdown, debug request); nothing before the first DMA of the game.
void overlay_capture_write_json(void);
// Shutdown: drains and stops the writer of queued snapshots.
void overlay_capture_wait_pending(void);
// Rows of the table of DMA destinations, and the CRC-32 of what DMA last wrote into [address, +size).
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);

// The autocapture scheduler: once per vblank it samples interpreted work and starts a capture when enough
// new work ran.
void overlay_autocapture_set_enabled(int flag);
void overlay_autocapture_tick(void);
void overlay_autocapture_shutdown(void);
