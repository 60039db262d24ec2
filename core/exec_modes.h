// core/exec_modes.h — the execution modes and marks the interpreter keeps (interp/ writes them, the core
// reads them): the load/store shadow and data-shard recording, and the executed-code bitmaps.
#pragma once
#include <cstdint>

// The load/store shadow: 0 off, 1 recording, 2 replaying; set for the duration of any replay; while above
// 0 nothing is recorded. While g_ls_mode or g_ds_recording is set the inline loads go out of line, and
// while g_ls_replay_active is set every charge takes the exact path and no device is serviced. Whoever
// changes g_ls_mode, g_ls_replay_active or g_ds_recording calls psx_cyc_mode_update() after.
extern int32_t g_ls_mode;
extern int32_t g_ls_replay_active;
extern int32_t g_ls_suppress_record;
// Non-zero while data-shard recording runs.
extern int32_t g_ds_recording;

// Executed and dispatched marks: one bit per 4 KiB page, and one bit per word of each page. A RAM write
// into a page marked executed clears that page's slices in all five planes, then its page bit.
inline constexpr uint32_t k_dirty_ram_pages = 2048;
inline constexpr uint32_t k_dirty_ram_page_slice_bytes = 128;
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
extern uint8_t g_dirty_ram_exec_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[3][k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
