// debug/debug_cmd_gpu.cpp — GPU commands: the GPU and display state, opcode counts, the GP0 command ring's
// span, the shaded-quad capture, raw VRAM, the dispatch tail, and the per-frame records (GP1 trace, frame
// snapshots, fingerprints) that this build does not collect.
#include <algorithm>
#include <cstdio>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/gp1_trace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/dynres.h"
#include "host/frontend.h"
#include "interp/fntrace.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_debug.h"

namespace {

// The shaded-quad capture's record, as the GPU core keeps it.
struct ShadedQuad {
    int32_t x[4], y[4];
    uint32_t colour[4];
};

// Asked of the save-state load: restore the running fingerprint and empty its ring.
bool s_fp_reset_on_load = false;

using ull = unsigned long long;

}  // namespace

void handle_gpu_state(int id, const char *) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // The first four values are printed as the drawing area and the last two as the drawing
    // offset.
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    int32_t split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    DebugJson *reply = debug_server_reply();
    // The reply is one JSON object built in four pieces that must stay in this order. This piece
    // leaves the outer object open and ends in a comma. The casts to ull match the 64-bit counters
    // to %llu on platforms where uint64_t is a different type.
    debug_json_fmt(
        reply,
        "{\"id\":%d,\"ok\":true,\"display_x\":%u,\"display_y\":%u,\"width\":%u,\"height\":%u,"
        "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%u,\"disabled\":%u,\"h_display\":[%u,%u],"
        "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,"
        "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
        "\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,"
        "\"left_age\":%d,\"right_age\":%d},",
        id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24,
        d.disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_gpustat(), (ull)gpu_get_gp0_count(), (ull)nop,
        (ull)fill, (ull)draw, (ull)env, (ull)copy, area[0], area[1], area[2], area[3], area[4], area[5], split,
        left_age, right_age);
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    // Opens the ws object, which stays open through the next two pieces: auto_ui, aspect_cone,
    // terrain_angle and backdrop are all nested in it.
    debug_json_fmt(reply,
                   "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,"
                   "\"x_margin\":%d,\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,"
                   "\"view_anchor\":%d,\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,"
                   "\"view_padding\":[%d,%d],\"bg2d_generations\":%d,\"cur_frame\":%llu,\"last_tag_frame\":%d,"
                   "\"last_3d_frame\":%d,\"gte_verts\":%d,\"last_world3d_frame\":%d,\"ovh_prims\":%d,"
                   "\"last_ovh_frame\":%d,",
                   w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin,
                   w.squash_num, w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right,
                   w.view_shift, w.view_padding0, w.view_padding1, w.bg2d_generations, (ull)w.cur_frame,
                   w.last_tag_frame, w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims,
                   w.last_ovh_frame);
    // Ends in a comma as well, because the backdrop object has to follow.
    debug_json_fmt(reply,
                   "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%d,"
                   "\"candidates\":%llu,\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,"
                   "\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,"
                   "\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
                   "\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
                   "\"max_vanilla\":%u,\"max_widened\":%u},",
                   w.auto_ui_configured, w.auto_ui_in_place, w.auto_ui_dense, w.auto_ui_ot_rank,
                   (ull)w.auto_ui_candidates, (ull)w.auto_ui_transforms, (ull)w.cone_calls, (ull)w.cone_identity_43,
                   (ull)w.cone_vanilla_keep, (ull)w.cone_visible_keep, (ull)w.cone_guard_keep,
                   (ull)w.cone_hysteresis_keep, (ull)w.cone_outside_reject, (ull)w.cone_queue_reject,
                   w.cone_queue_highwater[0], w.cone_queue_highwater[1], w.cone_queue_highwater[2],
                   (ull)w.angle_calls, (ull)w.angle_identity_43, w.angle_max_vanilla, w.angle_max_widened);
    // The three closing braces end backdrop, ws and the whole reply. A field added after backdrop
    // has to go before the second of them.
    debug_json_fmt(reply,
                   "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,"
                   "\"x\":[%d,%d],\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,"
                   "\"last_short\":%u,\"evaluations\":%llu,\"short_frames\":%llu}}}",
                   w.backdrop_veto, w.bd_eval_frame, w.bd_rects, w.bd_full, w.bd_short, w.bd_x_min, w.bd_x_max,
                   w.bd_reveal, w.bd_canon_pct, w.bd_left_pct, w.bd_right_pct, w.bd_last_short,
                   (ull)w.bd_evaluations, (ull)w.bd_short_frames);
}

void handle_video_info(int id, const char *) {
    int dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    // The floor has a meaning only while dynamic resolution is on, so it is reported as 0
    // otherwise.
    if (!dynamic) floor = 0;
    // Zero-initialized, so the fields printed below have defined values when no GL renderer
    // answers.
    GlScaleInfo gl{};
    // Turned into 1 or 0 for the reply's gl field, which tells a client whether the GL figures
    // beside it come from a live renderer.
    const int gl_answered = gl_renderer_scale_info(&gl) ? 1 : 0;
    int internal = 0, reference_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    psx_video_resolution_info(&internal, &reference_lines, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    const int32_t backend = gr_backend();
    const int32_t scale = gr_scale();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Backend 1 is named opengl, 2 vulkan, and any other number software. internal_lines
    // multiplies the display height by the scale, with a scale below 1 counted as 1: a height of
    // 240 gives 960 at scale 4 and 240 at scale 0. The product is formed in 64 bits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%lld,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,"
        "\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,"
        "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
        "\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, gl_answered ? gl.alloc_scale : 0,
        backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software", internal, reference_lines, requested, scale,
        gr_texture_filter(), (long long)std::max(1, scale) * d.height, gl_answered, gl.max_dim, gl.max_scale,
        gl_renderer_get_swap_interval(), gl.clamp_reason, gl.alloc_retries, gl.budget_mib, gl.fbo_w, gl.fbo_h, hidpi,
        win_w, win_h, px_w, px_h, d.display_x, d.display_y, d.width, d.height, gl.hr_scale, gl.windowed,
        gl.hires_window_x, gl.hires_window_w, gl.hires_fbo_w, gl.hires_fbo_h, gl.hires_window_grows,
        gl.hires_window_tiles, gl.hires_window_mib);
}

void handle_gpu_opcodes(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // Counts the opcodes written, not those visited. Unused opcodes are skipped, so the loop index
    // could not tell whether a separator is due.
    uint32_t listed = 0;
    for (uint32_t op = 0; op < 256; ++op)
        if (const uint32_t count = gpu_get_opcode_count(op))
            debug_json_fmt(reply, "%s\"0x%02X\":%u", debug_comma(listed++), op, count);
    debug_json_raw(reply, "}}", 2);
}

void handle_gpu_ring_stats(int id, const char *) {
    // Both stay 0 if the call leaves them alone, as may happen when there is no ring to measure.
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(),
                          oldest, newest);
}

// The GP0 ring is compiled out of the GPU core (capacity 0): a frame has no record. Its record layout is the
// ring's own, so a build that keeps records answers that the listing is not built.
void handle_gpu_frame_dump(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1);
    // Checked before the capacity, so a request without a frame gets the same error in every
    // build.
    if (frame < 0) return debug_reply_error(id, "missing frame");
    if (gpu_gp0_ring_capacity()) return debug_reply_error(id, k_debug_not_built);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":0,\"max_words\":%u,\"entries\":[]}", id, frame,
                          gpu_gp0_ring_max_words());
}

// GP1 writes whose frame lies in frame_lo..frame_hi, oldest first (newest first when asked), at most
// `count` within count x 512 characters (the reply's own cap below 64 MiB).
void handle_gp1_dump(int id, const char *line) {
    const Gp1TraceRecord *ring = gp1_trace_ring();
    // Without a ring there is nothing to index, so the error comes before any part of the reply is
    // written.
    if (!ring) return debug_reply_error(id, "gp1 trace not initialized");
    // The bounds are read as signed and compared as unsigned. A frame_hi of -1 becomes 4294967295
    // and so sets no upper limit, while the default stops at 2147483647.
    const uint32_t frame_lo = (uint32_t)json_get_int(line, "frame_lo", 0);
    const uint32_t frame_hi = (uint32_t)json_get_int(line, "frame_hi", 2147483647);
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 4096), 1, (int)k_gp1_trace_capacity);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = gp1_trace_total();
    // Once the ring has wrapped only the last k_gp1_trace_capacity writes can still be read,
    // although total goes on growing.
    const uint64_t available = std::min<uint64_t>(total, k_gp1_trace_capacity);
    // The default count of 4096 gives a budget of 2 MiB. The cap takes over for counts above
    // 129024.
    const size_t budget = (size_t)std::min<uint64_t>(count * 512, 0x3F00000);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    // The header's length is taken out of the budget, which covers the entries alone.
    const size_t base = reply->length;
    uint64_t emitted = 0;
    // The budget is tested before an entry is written, so the last one may go slightly past it. i
    // counts the records looked at and emitted those that matched.
    for (uint64_t i = 0; i < available && emitted < count && reply->length - base < budget; ++i) {
        // Record n sits in slot n modulo the capacity. With 5 writes, all still held, the order is
        // 0 to 4, or 4 down to 0 when newest is set.
        const Gp1TraceRecord &r = ring[(newest ? total - 1 - i : total - available + i) % k_gp1_trace_capacity];
        // Passes over the record without ending the scan, and a record passed over does not count
        // against the limit.
        if (r.frame < frame_lo || r.frame > frame_hi) continue;
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                       "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
                       "\"epc\":\"0x%08X\",\"frame\":%u}",
                       debug_comma(emitted), (unsigned long long)r.seq, r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp, r.a0,
                       r.a1, r.sr, r.epc, r.frame);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_capture_quads(int id, const char *) {
    // Only arms the capture; the quads are fetched with a later get_quads request.
    gpu_arm_shaded_quad_capture();
    debug_reply_ok(id);
}

void handle_get_quads(int id, const char *) {
    const void *records = nullptr;
    // A negative result is treated as an empty capture, so the reply never shows a count below 0.
    const int32_t count = std::max(gpu_get_shaded_quad_capture(&records), 0);
    const ShadedQuad *quads = static_cast<const ShadedQuad *>(records);
    // The text is put together in a fixed buffer first, which is why the loop below needs its own
    // length limit.
    char buffer[8192];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    // Stopping at 7936 leaves 256 characters for one more quad and the closing brackets, and a
    // quad takes at most 162 even with the longest numbers. count still gives the full number
    // captured, so it can exceed the number of quads listed. The pointer test covers a capture
    // that returned no records.
    for (int32_t i = 0; quads && i < count && text.length <= 7936; ++i) {
        const ShadedQuad &q = quads[i];
        debug_json_fmt(&text, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                       debug_comma(i), q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour[0],
                       q.colour[1], q.colour[2], q.colour[3]);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

void handle_vram_peek(int id, const char *line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    // Together the two limits hold the hex text to 128 x 128 x 4 = 65536 characters.
    const int w = std::clamp(json_get_int(line, "w", 8), 1, 128);
    const int h = std::clamp(json_get_int(line, "h", 1), 1, 128);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    // Four hex digits for each pixel are reserved in one go and filled in place, then
    // debug_json_commit adds the length really written. Nothing else may be appended to the reply
    // between the two calls.
    char *to = debug_json_reserve(reply, (size_t)w * h * 4);
    if (!to) return;
    size_t n = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Widened before the addition, since x or y may be any int and the sum could overflow
            // near the upper limit.
            const int64_t vx = (int64_t)x + col, vy = (int64_t)y + row;
            // Pixels outside VRAM read as 0000 and do not wrap round: x = -2 with w = 4 gives two
            // zero pixels and then columns 0 and 1. The test must come before the casts to
            // unsigned, which would turn a negative coordinate into a huge one.
            const bool inside = vx >= 0 && vx < k_vram_width && vy >= 0 && vy < k_vram_height;
            n += (size_t)snprintf(to + n, 5, "%04x", inside ? gpu_vram_peek((uint32_t)vx, (uint32_t)vy) : 0u);
        }
    debug_json_commit(reply, n);
    debug_json_raw(reply, "\"}", 2);
}

void handle_disp_ring(int id, const char *line) {
    // Copied once, so that the window and the sequence numbers below are worked out from the same
    // total.
    const uint64_t total = g_disp_tail_seq;
    // The smallest of the count asked for, the records ever made and the ring size. Including the
    // total keeps total - n from wrapping when few records exist, and with none the list is empty.
    const uint64_t n = std::min<uint64_t>({(uint64_t)std::clamp(json_get_int(line, "count", 64), 1, 128), total,
                                           k_fntrace_tail_size});
    // An allowance of 130 characters an entry and 56 for the header: 64 entries may take 8376.
    const size_t limit = (size_t)n * 130 + 56;
    DebugJson *reply = debug_server_reply();
    // The limit is measured from here, so text already in the reply would not count against it.
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t i = 0; i < n && reply->length - start <= limit; ++i) {
        // Oldest first, ending with the newest record: a total of 1000 and n = 64 give 936 to 999.
        const uint64_t seq = total - n + i;
        const FntraceTailEntry &e = g_disp_tail[seq % k_fntrace_tail_size];
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                       debug_comma(i), (ull)seq, (ull)e.cycle, e.target, e.ra, e.sp);
    }
    debug_json_raw(reply, "]}", 2);
}

// The frame history is kept only by the per-frame record, which this build does not run.
void handle_read_frame_ram(int id, const char *line) {
    // The argument is still checked first, so a request without a frame is told so and does not
    // get the general answer below.
    if (json_get_int(line, "frame", -1) < 0) return debug_reply_error(id, "missing frame");
    debug_reply_error(id, "ring buffer not allocated");
}

void handle_frame_fingerprint(int id, const char *line) {
    // A non-zero value sets the flag and ends here, without a listing. A plain query leaves the
    // flag as it is, so asking for the fingerprints does not undo an earlier request.
    if (json_get_int(line, "reset_on_load", 0)) {
        s_fp_reset_on_load = true;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    // Nothing records a frame's fingerprint in this build: the ring is empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
