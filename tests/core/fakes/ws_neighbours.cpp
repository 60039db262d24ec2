// tests/core/fakes/ws_neighbours.cpp — the doubles of ws_neighbours.h.
#include "tests/core/fakes/ws_neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

#include <algorithm>
#include <cstdio>

#include "gte/gte.h"
#include "host/frontend.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_ui_group.h"

// Records what the debug commands set in the widescreen, GTE and host layers, and plays back what
// a test prepared for them to read. State is split between g_fake_ws and plain globals such as
// ws_mode and ws_margin_override, and some functions combine the two. Unlike the renderer doubles
// these definitions are not weak, so linking the real ones beside them would clash. ws_nw_extra
// also falls back on g_render_fake, which has its own reset.
FakeWsNeighbours g_fake_ws;

#ifndef KORVALITH_FAKES_REAL_INTERP  // the interpreter's doubles have these
int32_t ws_mode = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
#endif
// -1 means no override. Zero is a real override that forces the margin to 0.
int32_t ws_margin_override = -1;
int32_t ws_nw_hud_tag_rects = 0;
int32_t g_ws_bd_margin = -2;
int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;
int g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_mode = 1, g_ws_bd_phase_thresh = 24;
uint64_t g_bdg_applied = 0, g_bdg_prims = 0;
int32_t g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

void fake_ws_reset(void) {
    // This covers only the struct. The globals below are restored one by one to the same values as
    // their initialisers above, so a new or changed global must be updated in both places.
    g_fake_ws = FakeWsNeighbours{};
    ws_mode = 0;
    ws_margin_override = -1;
    ws_nw_hud_tag_rects = 0;
    g_ws_bd_margin = -2;
    g_dbg_mode = 0;
    g_dbg_lo = g_dbg_hi = g_dbg_clut = g_dbg_match_n = g_dbg_match_tagged = 0;
    g_ws_backdrop_lo = g_ws_backdrop_hi = g_bdg_src_lo = g_bdg_src_hi = 0;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_phase_mode = 1;
    g_ws_bd_phase_thresh = 24;
    g_bdg_applied = g_bdg_prims = 0;
    g_bdg_cur = g_bdg_base = g_bdg_w = g_bdg_off = 0;
}

// ---- widescreen layer ----

void gpu_ws_get_debug(WsDebugInfo *out) {
    if (!out) return;
    *out = g_fake_ws.debug;
    // Any override of 0 or more beats the prepared margin, and the result is written over the
    // copied struct.
    const int32_t m = ws_margin_override >= 0 ? ws_margin_override : g_fake_ws.debug.x_margin;
    out->x_margin = m;
    // The activation margin is 4 wider than the margin, but stays 0 when there is none: 53 gives
    // 57, while 0 gives 0 and not 4.
    out->activation_margin = m > 0 ? m + 4 : 0;
}
void gpu_ws_census_set(int32_t on) { g_fake_ws.census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return g_fake_ws.census_seq; }
int32_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char *name, char *path, size_t path_size) {
    // The request is recorded before the outcome is known, so a dump set to fail still shows up in
    // dumps.
    g_fake_ws.dumps.push_back({first, last, name ? name : ""});
    // A negative dump_rows leaves an empty path; otherwise the path is the given name, cut to fit
    // path_size.
    if (path && path_size) std::snprintf(path, path_size, "%s", g_fake_ws.dump_rows >= 0 ? name : "");
    return g_fake_ws.dump_rows;
}
void gpu_ws_set_margin_override(int32_t value) { ws_margin_override = value; }
void gpu_ws_set_nw_hud_tag_rects(int32_t on) {
    // The raw argument is kept here while the global gets 0 or 1: passing 2 stores 2 and 1. The
    // default of -1 lets a test see that the setter was not called.
    g_fake_ws.hud_tag_rects = on;
    ws_nw_hud_tag_rects = on != 0;
}
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint64_t out[9]) {
    // A cone_site of 0 means none is configured, so address 0 is refused too. The match is exact,
    // on the physical address.
    if (!g_fake_ws.cone_site || address != g_fake_ws.cone_site) return 0;
    // The top bit turns the physical address into its cached-segment form: 0x00012340 is reported
    // as 0x80012340. The eight counters follow in out[1] to out[8].
    out[0] = address | 0x80000000u;
    std::copy(g_fake_ws.cone_counters, g_fake_ws.cone_counters + 8, out + 1);
    return 1;
}
void gpu_ws_get_tag_stats(WsTagStats *hud, WsTagStats *background) {
    if (hud) *hud = g_fake_ws.hud;
    if (background) *background = g_fake_ws.background;
}
int psx_ws_ui_groups_json(char *buffer, size_t size) {
    return std::snprintf(buffer, size, "%s", g_fake_ws.ui_groups.c_str());
}
int psx_ws_backdrop_ring_json(char *buffer, size_t size) {
    return std::snprintf(buffer, size, "%s", g_fake_ws.backdrop_ring.c_str());
}
void psx_mod_set_native_wide_projection_correction(int32_t on) {
    g_fake_ws.projection_correction = on != 0;
    // Switching in either direction restarts the count, so a test must set projection_vertices
    // after this call, not before.
    g_fake_ws.projection_vertices = 0;
}
int gpu_ws_native_wide_projection_correction(uint64_t *vertices) {
    if (vertices) *vertices = g_fake_ws.projection_vertices;
    return g_fake_ws.projection_correction;
}
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return g_fake_ws.nclip_rescues; }
// The renderer doubles' extra width unless the widescreen doubles engage native wide themselves.
int32_t ws_nw_extra(void) { return ws_mode == 2 && g_fake_ws.native_wide ? 106 : g_render_fake.nw_extra; }
void gpu_ws_vrn7_set_freshfix(int32_t on) { g_fake_ws.freshfix = on != 0; }
int32_t gpu_ws_vrn7_freshfix_get(void) { return g_fake_ws.freshfix; }
uint64_t gpu_ws_vrn7_refill_cols(void) { return g_fake_ws.refill_cols; }
int32_t gpu_ws_vrn7_validate(int32_t *bad) {
    if (bad) *bad = g_fake_ws.validate_bad;
    return g_fake_ws.validate_total;
}

// ---- renderers ----

uint64_t gl_renderer_wide_triangle_recovery_count(void) { return g_fake_ws.wide_triangles; }

// ---- GTE ----

void gte_set_display_aspect(int32_t num, int32_t den) {
    g_fake_ws.aspect_num = num;
    g_fake_ws.aspect_den = den;
}
void gte_ws_set_dome_expand(int on, int32_t num, int32_t den) {
    g_fake_ws.dome_on = on;
    g_fake_ws.dome_num = num;
    g_fake_ws.dome_den = den;
}
void gte_dome_probe(int on, int threshold) {
    g_fake_ws.probe_on = on;
    g_fake_ws.probe_threshold = threshold;
}
int gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int cap) {
    int n = 0;
    // The loop is bounded by probe_sites alone, so the other two vectors must be at least as long.
    // Three sites with a cap of 2 give the first two.
    for (size_t i = 0; i < g_fake_ws.probe_sites.size() && n < cap; ++i, ++n) {
        // Addresses with the top bit set come out negative; casting back to unsigned recovers
        // them.
        sites[n] = int32_t(g_fake_ws.probe_sites[i]);
        counts[n] = int32_t(g_fake_ws.probe_counts[i]);
        max_sz[n] = int32_t(g_fake_ws.probe_sizes[i]);
    }
    return n;
}
void gte_ws_set_far_threshold(int threshold) { g_fake_ws.far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return g_fake_ws.far_threshold; }
void gte_ws_get_sz_stats(uint32_t *min, uint32_t *max, uint32_t *count, uint32_t *far) {
    *min = g_fake_ws.sz_min;
    *max = g_fake_ws.sz_max;
    *count = g_fake_ws.sz_n;
    *far = g_fake_ws.sz_far;
    // Reading clears the statistics, so a second call returns zeros until the test fills them
    // again.
    g_fake_ws.sz_min = g_fake_ws.sz_max = g_fake_ws.sz_n = g_fake_ws.sz_far = 0;
}

// ---- host ----

int psx_debug_display_aspect(uint32_t, uint32_t, int) {
    ++g_fake_ws.aspect_calls;
    return 1;
}
int psx_debug_window_size(int w, int h) {
    // Without a window the request fails and the recorded size stays as it was.
    if (!g_fake_ws.has_window) return 0;
    g_fake_ws.window_w = w;
    g_fake_ws.window_h = h;
    return 1;
}
void psx_video_set_scanlines(int on, double strength) {
    g_fake_ws.scanlines = on != 0;
    // The switch is applied regardless, but a strength outside 0 to 1 keeps the previous one: (1,
    // -1.0) turns scanlines on at the default 0.5. NaN fails both comparisons and is ignored too.
    if (strength >= 0.0 && strength <= 1.0) g_fake_ws.scanline_strength = strength;
}
int psx_video_get_scanlines(double *strength) {
    if (strength) *strength = g_fake_ws.scanline_strength;
    return g_fake_ws.scanlines;
}
// This flag is one of the two conditions ws_nw_extra checks; ws_mode must be set to 2 separately.
void psx_ws_set_native_wide(int on) { g_fake_ws.native_wide = on != 0; }
int psx_ws_get_native_wide(void) { return g_fake_ws.native_wide; }
