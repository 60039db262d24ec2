// widescreen/ws_bg2d.h — 2D background layers of tile-map titles and the view anchor: hooks that make the
// game stream the columns a wide view reveals, a refill of those columns straight from the level's map,
// per-layer views and the debug checks. Only generated code of such a title calls the hooks; each gives
// its input unchanged unless native-wide mode is active with a display at most 384 wide.
#pragma once
#include <cstdint>

#include "widescreen/widescreen.h"

// View anchor: guest addresses of the camera x, the level's smallest and largest camera x (signed
// halfwords) and the switch byte of the asymmetric view.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
void gpu_ws_set_view_bounds_override(int32_t on, int32_t min, int32_t max);
// Samples the wide view from the anchor into the current view (once per frame is enough).
void ws_view_sample(void);

void     gpu_ws_bg2d_set_parent_links(int32_t on);
void     gpu_ws_vrn7_set_freshfix(int32_t on);
int32_t  gpu_ws_vrn7_freshfix_get(void);
uint64_t gpu_ws_vrn7_refill_cols(void);
// Compares the rings' native columns with the map: entries compared, mismatches into bad_out.
int32_t  gpu_ws_vrn7_validate(int32_t *bad_out);

// Per-layer views: bracket the drawing of one layer; the view a layer gets.
WsView  ws_bg2d_layer_view(int32_t layer);
int32_t gpu_ws_bg2d_get_view(int32_t layer, WsView *out);
void    gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t packet_address, uint32_t independent_mask);
void    gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t packet_address);

// Hooks of generated code (the vrn7 forms fix the start-column mask at 63 and the packet cap at 1000).
int32_t  psx_ws_bg2d_stream_left(int32_t x);
int32_t  psx_ws_bg2d_stream_right(int32_t x);
int32_t  psx_ws_bg2d_startx(int32_t x);
int32_t  psx_ws_bg2d_startcol(int32_t column, int32_t mask);
int32_t  psx_ws_bg2d_cols(int32_t n);
int32_t  psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t  psx_ws_vrn7_bg_stream_left(int32_t x);
int32_t  psx_ws_vrn7_bg_stream_right(int32_t x);
int32_t  psx_ws_vrn7_bg_startx(int32_t x);
int32_t  psx_ws_vrn7_bg_startcol(int32_t column);
int32_t  psx_ws_vrn7_bg_cols(int32_t n);
int32_t  psx_ws_vrn7_bg_undercap(int32_t count);
uint32_t psx_ws_vrn7_bg_bufbase(uint32_t address);
void     psx_ws_vrn7_bg_stage_init(void);
void     psx_ws_vrn7_bg_refill_all(void);
