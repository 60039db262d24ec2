// widescreen/ws_backdrop.cpp — backdrop column bounds widened for the native-wide picture, the ring that
// records each decision for the debug server, the queries the renderers ask when composing, and the
// debug server's backdrop classification.
#include "widescreen/ws_backdrop.h"

#include <cstdarg>
#include <cstdio>

#include "core/host_frame_count.h"
#include "widescreen/ws_internal.h"

// Bounds arrive through psx_ws_backdrop_value, which returns them untouched unless automatic
// backdrops are on and native wide is active, and otherwise moves them outwards by the rule
// g_ws_bd_margin selects. Widened bounds not flagged as coming from the interpreter go into a
// ring, which psx_ws_backdrop_ring_note also feeds and psx_ws_backdrop_ring_json prints.
// Separately, ws_backdrop_debug_match counts matching commands in private counters that
// psx_ws_dbg_gate_frame_snapshot copies out and zeroes, so a reader of the public counters sees
// finished totals.
int32_t              g_ws_bd_margin = 0;
int32_t              g_ws_bd_from_interp = 0;
uint32_t             g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
WsBackdropRingRecord s_bd_ring[k_ws_bd_ring_slots];
uint32_t             s_bd_ring_seq = 0;
int32_t              g_dbg_mode = 0;
uint32_t             g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t             g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t             g_bdg_src_lo = 0, g_bdg_src_hi = 0;
int32_t              bdg_src_frame = -1;

namespace {

uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;  // of the frame being drawn

uint32_t frame_now(void) { return uint32_t(s_frame_count); }

bool wider_than_43(void) { return ws_cfg_den * 4 < ws_cfg_num * 3; }

void ring_append(const WsBackdropRingRecord &r) {
    s_bd_ring[s_bd_ring_seq % k_ws_bd_ring_slots] = r;
    ++s_bd_ring_seq;
}

int32_t clamp_column(int64_t v) { return int32_t(v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v)); }

int32_t widened_bound(int32_t value, bool right, int64_t span) {
    const int32_t mode = g_ws_bd_margin;
    if (mode == -2) {
        const int64_t M = psx_ws_x_margin(), W = ws_disp_w();
        int64_t d = 0;
        if (M > 0 && span > 0 && W > 0) {
            // Scales the margin to columns, rounding up so that a partly revealed column is
            // included: span 20, M 53 and W 320 give (1060 + 319) / 320 = 4 columns on this side.
            d = (span * M + W - 1) / W;
            if (d > 0x3FFF) d = 0x3FFF;
        }
        return clamp_column(right ? value + d : value - d);
    }
    // Any other negative mode ignores the value and opens the bound to the end of the row, so the
    // adaptive mode has to be tested first.
    if (mode < 0) return right ? 0x7FFF : 0;
    const int64_t v = right ? int64_t(value) + mode : int64_t(value) - mode;
    return int32_t(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}


}  // namespace

int32_t psx_ws_backdrop_preload(void) { return ws_auto_backdrop_on_cfg && ws_native_wide_active(); }

int32_t psx_ws_backdrop_value(int32_t value, int32_t is_right, int32_t span) {
    // Read and cleared on every call, so a flag the interpreter left can never hide an overlay's record.
    const bool from_interp = g_ws_bd_from_interp != 0;
    g_ws_bd_from_interp = 0;
    if (!psx_ws_backdrop_preload()) return value;
    // Widened to 64 bits before negating, because -INT32_MIN does not fit in 32; the record below
    // clamps that case to INT32_MAX.
    const int64_t magnitude = span < 0 ? -int64_t(span) : span;
    const int32_t result = widened_bound(value, is_right != 0, magnitude);
    if (!from_interp) {
        WsBackdropRingRecord r{};
        r.frame = frame_now();
        r.input = value;
        r.result = result;
        r.kind = is_right ? 2 : 1;
        r.span = int32_t(magnitude > INT32_MAX ? INT32_MAX : magnitude);
        ring_append(r);
    }
    return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t span, int32_t input, int32_t result, int32_t extra,
                               uint32_t camera, uint32_t count, uint32_t base, uint32_t list) {
    // The initialiser follows the record's field order, not the parameter order: base and list
    // come before kind. Reordering the struct would silently put values into the wrong fields.
    ring_append(WsBackdropRingRecord{frame_now(), pc, input, result, base, list, kind, span, extra, int32_t(camera),
                                     int32_t(count)});
}

void gpu_ws_set_adaptive_backdrop_preload(int on) { g_ws_bd_margin = on ? -2 : 0; }

int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

int32_t gpu_ws_background_requires_full_composite(void) {
    return ws_background_tags_used && ws_mode == 2 && wider_than_43();
}

int32_t gpu_ws_background_stretch_active(void) {
    // The unsigned difference is the tag's age and stays right across a counter wrap; a stamp
    // ahead of the current frame gives a huge age and fails.
    return ws_background_tags_used && ws_native_wide_active() && frame_now() - ws_background_tag_frame <= 2;
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
}

void ws_backdrop_note_source(uint32_t source) {
    const uint32_t S = source & 0x1FFFFFFFu;
    const int32_t  f = int32_t(frame_now());
    // The first command of a new frame replaces both ends, so addresses from an earlier frame
    // cannot stretch the range.
    if (bdg_src_frame != f) {
        bdg_src_frame = f;
        g_bdg_src_lo = g_bdg_src_hi = S;
        return;
    }
    if (S < g_bdg_src_lo) g_bdg_src_lo = S;
    if (S > g_bdg_src_hi) g_bdg_src_hi = S;
}

int32_t ws_backdrop_debug_match(uint32_t source, const uint32_t *words) {
    const uint32_t op = words[0] >> 24;
    const bool textured = (op >= 0x20 && op <= 0x3F && (op & 4)) || (words[0] >= 0x64000000u && words[0] <= 0x67FFFFFFu);
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    const uint32_t S = source & 0x1FFFFFFFu;
    bool match;
    switch (g_dbg_mode) {
    // The all-ones source is tested unmasked, since masking would turn it into 0x1FFFFFFF. Both
    // ends are inclusive, yet equal ends match nothing.
    case 1: match = source != 0xFFFFFFFFu && g_dbg_lo < g_dbg_hi && S >= g_dbg_lo && S <= g_dbg_hi; break;
    case 2: match = textured && (words[2] >> 16) == g_dbg_clut; break;
    case 3: match = textured && ((words[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF); break;
    case 4: match = tagged; break;
    case 5: match = textured && !tagged; break;
    case 6: match = textured; break;
    case 7: match = true; break;
    case 8: match = !textured; break;
    default: match = false; break;
    }
    if (!match) return 0;
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
    return 1;
}

int psx_ws_backdrop_ring_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    WsText out{buffer, size, 0};
    const uint32_t seq = s_bd_ring_seq, n = seq < k_ws_bd_ring_slots ? seq : k_ws_bd_ring_slots;
    out.add("\"seq\":%u,\"n\":%u,\"ents\":[", seq, n);
    // With seq 600, n is 512 and the walk starts at record 88, the oldest one kept. Since n is the
    // number held, fewer entries than n may follow when the buffer is short.
    for (uint32_t k = seq - n; k != seq && out.length + 200 < size; ++k) {
        const WsBackdropRingRecord &r = s_bd_ring[k % k_ws_bd_ring_slots];
        out.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
                "\"base\":\"%08x\",\"dl\":\"%08x\"}",
                k == seq - n ? "" : ",", r.frame, r.pc, r.kind, r.span, int(int16_t(r.input)), int(int16_t(r.result)),
                r.extra, r.camera, r.count, r.base, r.list);
    }
    out.add("]");
    return int(out.length);
}
