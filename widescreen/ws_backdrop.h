// widescreen/ws_backdrop.h — the backdrop column hook's margin mode, the ring of backdrop decisions and
// the background-tag queries, beside the backdrop hooks widescreen/widescreen.h declares.
#pragma once
#include <cstddef>
#include <cstdint>

#include "widescreen/widescreen.h"

// Margin mode of psx_ws_backdrop_value: -2 adaptive, another negative value the whole row, 0 off, a
// positive value widens each bound by that many columns.
extern int32_t g_ws_bd_margin;

// One backdrop decision: at an interpreted site (pc and the game's list state) or a compiled one (pc 0).
struct WsBackdropRingRecord {
    uint32_t frame, pc;
    int32_t  input, result;
    uint32_t base, list;
    int32_t  kind, span, extra, camera, count;
};
constexpr int k_ws_bd_ring_slots = 512;
extern WsBackdropRingRecord s_bd_ring[k_ws_bd_ring_slots];
extern uint32_t             s_bd_ring_seq;  // records ever written; record n sits in slot n % 512

// Background tags in use, native wide shown, and the last background tag made in this frame or the two before.
int32_t gpu_ws_background_stretch_active(void);

// The ring as JSON members ("seq", "n", "ents", oldest first, stopping 200 bytes before the end of the
// buffer); returns the length written.
int psx_ws_backdrop_ring_json(char *buffer, size_t size);

// The debug server's backdrop classification: with a mode set, psx_ws_prim_in_backdrop answers whether
// the command matches instead of deciding (1 an address in [g_dbg_lo, g_dbg_hi], 2 and 3 a textured
// command of CLUT g_dbg_clut in word 2 or word 4, 4 tagged, 5 textured and untagged, 6 textured, 7 every
// command, 8 untextured). Matches count per frame; psx_ws_dbg_gate_frame_snapshot publishes the frame's
// counts (once per presented frame) and starts the next.
extern int32_t  g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
// The lowest and highest command address (physical) asked about in frame bdg_src_frame.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
extern int32_t  bdg_src_frame;
void            psx_ws_dbg_gate_frame_snapshot(void);
