// widescreen/ws_tags.h — the tag writers that fill the tag tables of widescreen/widescreen.h, and their
// counters. A tag names a GPU packet by the guest address of its header word for the current frame; the
// GP0 execution honours it while it is fresh (this frame or the two before) and, where the table keeps a
// fingerprint, while the packet's command words are unchanged.
#pragma once
#include <cstdint>

#include "widescreen/widescreen.h"

struct CPUState;

// Counters of the HUD-anchor and background tags.
struct WsTagStats {
    uint64_t tagged, rejected, hits, stale, mismatched;
    uint32_t last_tag_frame, last_hit_frame;
};
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

// Copies the two counter records to the non-null outputs.
void gpu_ws_get_tag_stats(WsTagStats *hud_out, WsTagStats *background_out);

// Sprite tag of the packet at a0, anchored at the x read through the context at the HUD anchor address.
void psx_ws_sprite_tag(const CPUState *ctx);
// Screen tags (widescreen on): anchored at anchor_x; repeated every `period` pixels with a fixed width
// (1 <= width <= 256, width <= period <= 4096); or stretched so that x0..x1 lands on the squeezed a0..a1.
void gpu_ws_tag_screen_prim(uint32_t packet_address, int32_t anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t packet_address, int32_t anchor_x, int32_t period, int32_t width);
void gpu_ws_tag_stretched_prim(uint32_t packet_address, int32_t x0, int32_t x1, int32_t a0, int32_t a1);
// Native-wide tags (mode 2, wider than 4:3): an opaque polygon of the backdrop; a textured rectangle whose
// rows clear the wide margins; a repeating textured strip with its period (1..4096).
void gpu_ws_tag_background_prim(uint32_t packet_address);
void gpu_ws_tag_black_reveal_rect(uint32_t packet_address);
void gpu_ws_tag_repeat_rect(uint32_t packet_address, int32_t period);
