// debug/debug_cmd_ws.cpp — widescreen and presentation controls: the projection squeeze, the host's display
// aspect, window size and scanlines, native-wide presentation, cull margins and sites, the tag, UI-group,
// backdrop and census reports of the widescreen layer, the GTE's dome and far-depth hooks, and the
// backdrop stretch switches the renderers read.
#include "debug/debug_cmd_ws.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/host_frame_count.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "gte/gte.h"
#include "host/frontend.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_debug.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_ui_group.h"

namespace {

constexpr int k_no_value = -123456789;

// {"id":N,"ok":true, the report's members, "}" in a buffer of `size` bytes.
void reply_members(int id, size_t size, int (*write)(char *, size_t)) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return debug_reply_error(id, "alloc failed");
    text[0] = 0;
    write(text.get(), size);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, text[0] ? "," : "", text.get());
}

void tag_stats(DebugJson *reply, const char *key, const WsTagStats &s) {
    debug_json_fmt(reply,
                   ",\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                   "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                   key, (unsigned long long)s.tagged, (unsigned long long)s.rejected, (unsigned long long)s.hits,
                   (unsigned long long)s.stale, (unsigned long long)s.mismatched, s.last_tag_frame, s.last_hit_frame);
}

const char *backdrop_margin_mode(int32_t margin) {
    if (margin == -2) return "adaptive";
    if (margin < 0) return "whole-row";
    return margin == 0 ? "off" : "widen-cols";
}

}  // namespace

void handle_ws_aspect(int id, const char *line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    if (num <= 0 || den <= 0) return debug_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_display_aspect(int id, const char *line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0) != 0;
    const char *refused = "invalid display aspect (4:3 or wider, terms 1..99)";
    if (!adaptive && (num < 1 || num > 99 || den < 1 || den > 99 || num * 3 < den * 4))
        return debug_reply_error(id, refused);
    if (num < 0 || den < 0 || !psx_debug_display_aspect(uint32_t(num), uint32_t(den), adaptive))
        return debug_reply_error(id, refused);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_window_size(int id, const char *line) {
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    if (w < 64 || w > 16384 || h < 64 || h > 16384 || !psx_debug_window_size(w, h))
        return debug_reply_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_scanline(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    double    strength = 0.0;
    int       state = psx_video_get_scanlines(&strength);
    if (on >= 0) state = on != 0;
    if (pct >= 0 && pct <= 100) strength = pct / 100.0;
    psx_video_set_scanlines(state, strength);
    state = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, state,
                          int(std::lround(100.0 * strength)));
}

void handle_ws_nw(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), correction = json_get_int(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    uint64_t      vertices = 0;
    const int32_t corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, psx_ws_get_native_wide(), ws_mode, ws_nw_extra(), corrected, (unsigned long long)vertices,
                          (unsigned long long)gpu_ws_native_wide_nclip_rescues(),
                          (unsigned long long)gl_renderer_wide_triangle_recovery_count());
}

void handle_ws_hud_mode(int id, const char *line) {
    const int tag_rects = json_get_int(line, "tag_rects", -1);
    if (tag_rects < 0) return debug_reply_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(tag_rects);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, ws_nw_hud_tag_rects ? 1 : 0);
}

void handle_ws_margin(int id, const char *line) {
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return debug_reply_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    WsDebugInfo d;
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                          id, ws_margin_override, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_aspect_cone_site(int id, const char *line) {
    uint32_t address = 0;
    if (!debug_get_hex(line, "address", &address)) return debug_reply_error(id, "missing address");
    uint64_t site[9] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address & 0x1FFFFFFFu, site))
        return debug_reply_error(id, "aspect-cone site not configured");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, uint32_t(site[0]) | 0x80000000u, (unsigned long long)site[1], (unsigned long long)site[2],
                          (unsigned long long)site[3], (unsigned long long)site[4], (unsigned long long)site[5],
                          (unsigned long long)site[6], (unsigned long long)site[7], (unsigned long long)site[8]);
}

void handle_ws_tag_stats(int id, const char *) {
    WsTagStats hud{}, background{};
    gpu_ws_get_tag_stats(&hud, &background);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu", id, (unsigned long long)s_frame_count);
    tag_stats(reply, "hud", hud);
    tag_stats(reply, "background", background);
    debug_json_raw(reply, "}", 1);
}

void handle_ws_ui_groups(int id, const char *) {
    reply_members(id, 512u << 10, [](char *buffer, size_t size) { return psx_ws_ui_groups_json(buffer, size); });
}

void handle_ws_backdrop_ring(int id, const char *) {
    reply_members(id, 64u << 10, [](char *buffer, size_t size) { return psx_ws_backdrop_ring_json(buffer, size); });
}

void handle_ws_census(int id, const char *line) {
    char action[8] = "";
    json_get_str(line, "action", action, sizeof action);
    if (!std::strcmp(action, "on") || !std::strcmp(action, "off")) {
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     (unsigned long long)gpu_ws_census_seq());
    }
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_reply_error(id, "missing start/end (or action on|off)");
    // One character more than a name may have, so that a longer one is refused rather than cut.
    char name[257] = "psx_census.csv";
    json_get_str(line, "out", name, sizeof name);
    char          path[4352] = "";
    const int32_t rows = std::strlen(name) > 255
                             ? -1
                             : gpu_ws_census_dump(uint32_t(start), uint32_t(end), name, path, sizeof path);
    if (rows < 0) return debug_reply_error(id, "census dump: cannot open file");
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":", id, rows);
    debug_json_str(reply, path);
    debug_json_fmt(reply, ",\"seq\":%llu}", (unsigned long long)gpu_ws_census_seq());
}

void handle_ws_dome(int id, const char *line) {
    const int on = json_get_int(line, "on", 1) != 0;
    const int num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on, num, den);
}

void handle_ws_dome_probe(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), threshold = json_get_int(line, "thr", -1);
    if (on >= 0) gte_dome_probe(on, threshold > 0 ? threshold : 0);
    constexpr int k_slots = 48;
    int32_t       sites[k_slots], counts[k_slots], sizes[k_slots], order[k_slots];
    const int     n = std::clamp(gte_dome_probe_dump(sites, counts, sizes, k_slots), 0, k_slots);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    char      buffer[4608];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    for (int i = 0; i < n && text.length <= 4016; ++i) {
        const int k = order[i];
        debug_json_fmt(&text, "%s{\"ra\":\"0x%08X\",\"n\":%d,\"max_sz\":%d}", debug_comma(i), uint32_t(sites[k]),
                       counts[k], sizes[k]);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

void handle_ws_far_threshold(int id, const char *line) {
    const int t = json_get_int(line, "t", k_no_value);
    if (t != k_no_value) gte_ws_set_far_threshold(t);
    uint32_t lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%u,\"sz_max\":%u,\"sz_n\":%u,\"sz_far\":%u}",
                          id, gte_ws_get_far_threshold(), lo, hi, n, far);
}

void handle_ws_backdrop_stretch(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%llu,"
                          "\"prims\":%llu,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                          (unsigned long long)g_bdg_applied, (unsigned long long)g_bdg_prims, g_bdg_cur, g_bdg_base,
                          g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void handle_ws_backdrop_margin(int id, const char *line) {
    const int m = json_get_int(line, "m", k_no_value);
    if (m != k_no_value) g_ws_bd_margin = m;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin,
                          backdrop_margin_mode(g_ws_bd_margin));
}

void handle_ws_dbg_stretch(int id, const char *line) {
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t value = 0;
    if (debug_get_hex(line, "lo", &value)) g_dbg_lo = value & 0x1FFFFFFFu;
    if (debug_get_hex(line, "hi", &value)) g_dbg_hi = value & 0x1FFFFFFFu;
    if (debug_get_hex(line, "clut", &value)) g_dbg_clut = value & 0xFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,\"applied\":%llu}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                          g_dbg_match_n, g_dbg_match_tagged, (unsigned long long)g_bdg_applied);
}

void handle_vrn7_freshfix(int id, const char *line) {
    const int on = json_get_int(line, "on", -1), validate = json_get_int(line, "validate", 0);
    if (on >= 0) gpu_ws_vrn7_set_freshfix(on);
    int32_t total = 0, bad = -1;
    if (validate > 0) total = gpu_ws_vrn7_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%llu,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_vrn7_freshfix_get(), (unsigned long long)gpu_ws_vrn7_refill_cols(), total, bad);
}
