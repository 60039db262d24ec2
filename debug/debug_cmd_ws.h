// debug/debug_cmd_ws.h — widescreen and presentation control commands (debug_cmd_ws.cpp).
#pragma once

void handle_ws_aspect(int id, const char *line);
void handle_display_aspect(int id, const char *line);
void handle_window_size(int id, const char *line);
void handle_scanline(int id, const char *line);
void handle_ws_nw(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_tag_stats(int id, const char *line);
void handle_ws_ui_groups(int id, const char *line);
void handle_ws_backdrop_ring(int id, const char *line);
void handle_ws_census(int id, const char *line);
void handle_ws_dome(int id, const char *line);
void handle_ws_dome_probe(int id, const char *line);
void handle_ws_far_threshold(int id, const char *line);
void handle_ws_backdrop_stretch(int id, const char *line);
void handle_ws_backdrop_margin(int id, const char *line);
void handle_ws_dbg_stretch(int id, const char *line);
void handle_vrn7_freshfix(int id, const char *line);
