// debug/debug_cmd_render.cpp — the renderers: OpenGL switches, VRAM coherence, the present rings, dynamic
// resolution, timing and texture replacement; render passes, frame generation, stereo pairs and OpenXR.
// What no module of this build produces (frame interpolation, GL timing aggregates, the render-thread and
// frame-generation reports, render passes and stereo pairs) answers as switched off.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/dynres.h"
#include "host/present.h"
#include "input/mod_controller_source.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/psx_openxr.h"
#include "render_passes/render_pass_mod.h"
#include "render_passes/render_pass_transaction.h"
#include "render_vk/gpu_vk_renderer.h"
#include "texpacks/gpu_hd_textures.h"

namespace {

using ull = unsigned long long;

// The value is read back through get() after the change, so the reply shows what the renderer
// holds and not what was asked for. A missing or negative value makes the command a query. The key
// goes into the reply unescaped and has to be a plain name.
void reply_switch(int id, const char *key, const char *line, void (*set)(int), int (*get)(void)) {
    if (const int value = json_get_int(line, key, -1); value >= 0) set(value);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, get());
}

// The array index is the event's kind number, so the order of the names must follow the numbering
// used by the coherence ring. Kind 0 and unknown kinds both read "?".
const char *coh_kind_name(uint8_t kind) {
    static const char *const k_names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                          "pack", "ensure", "present", "upload",   "peek", "diff"};
    // 12 is the number of names above; a new name needs this bound raised as well.
    return kind < 12 ? k_names[kind] : "?";
}

// FNV-1a over VRAM's words in row order, low byte first.
uint64_t vram_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t y = 0; y < k_vram_height; ++y)
        for (uint32_t x = 0; x < k_vram_width; ++x) {
            // Reads VRAM through gpu_vram_peek(), so what the GPU has drawn must be brought back
            // first; handle_dynres_check() calls gl_renderer_sync_cpu() before each hash.
            const uint16_t w = gpu_vram_peek(x, y);
            // Each byte gets its own xor and multiplication: the word 0x1234 mixes in 0x34 and
            // then 0x12. Splitting by value makes the result independent of the host's byte order.
            h = (h ^ (w & 0xFF)) * 0x100000001B3ull;
            h = (h ^ (w >> 8)) * 0x100000001B3ull;
        }
    return h;
}

}  // namespace

void handle_gl_texwin_batch(int id, const char *line) {
    reply_switch(id, "on", line, gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}

void handle_gl_wide_fast(int id, const char *line) {
    reply_switch(id, "on", line, gl_renderer_set_wide_fast, gl_renderer_get_wide_fast);
}

// The key is "mode" here, and the number reaches the setter as given, so values above 1 can be
// selected as well.
void handle_gl_ws_ablate(int id, const char *line) {
    reply_switch(id, "mode", line, gl_renderer_set_ws_ablate, gl_renderer_get_ws_ablate);
}

// Frame interpolation is not in the OpenGL renderer yet: its state is that of interpolation switched off.
void handle_gl_interp(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":0,\"suspended\":0,\"history\":0,\"host_hz\":0.000,"
                          "\"target_hz\":0.000,\"swaps\":0,\"source\":\"vblank\",\"flip_period\":0,\"captures\":0,"
                          "\"duplicates\":0}",
                          id);
}

void handle_gl_vram_diff(int id, const char *) {
    // The box starts inside out, with its minimum corner beyond VRAM and its maximum at -1, which
    // stands for "no differences". pos holds an x,y pair for each of up to eight samples.
    int32_t count = 0, bbox[4] = {1024, 512, -1, -1}, pos[16] = {};
    uint32_t values[8] = {};
    const int result = gl_renderer_vram_diff(&count, bbox, pos, values);
    // A positive result is one more than the number of samples: 1 means that the comparison ran
    // and returned none, 4 means three samples.
    if (result <= 0) return debug_reply_error(id, "GL pipeline inactive");
    // An entry such as [1023,511,"0xFFFF","0xFFFF"] takes 28 characters, so eight with their
    // commas need about 232 bytes.
    char samples[512];
    DebugJson text;
    debug_json_fixed(&text, samples, sizeof samples);
    // Each value packs two pixels, the framebuffer's word in the low half and the CPU's in the
    // high half: 0x7FFF001F prints as "0x001F","0x7FFF". The cap of eight matches the sizes of pos
    // and values.
    for (int i = 0; i < std::min(result - 1, 8); ++i)
        debug_json_fmt(&text, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", pos[2 * i], pos[2 * i + 1],
                       values[i] & 0xFFFF, values[i] >> 16);
    // With no mismatches the empty box is printed explicitly, whatever the comparison left in
    // bbox.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%d,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, count ? bbox[0] : 1024, count ? bbox[1] : 512, count ? bbox[2] : -1,
                          count ? bbox[3] : -1, [] {
                              // gl_renderer_diag() fills three outputs at once; the lambda
                              // supplies room for the two arrays and passes on just the dirty
                              // flag.
                              int dirty = 0;
                              int32_t uploads[5], pack[5];
                              gl_renderer_diag(&dirty, uploads, pack);
                              return dirty;
                          }(),
                          text.text);
}

void handle_gl_fbo_peek(int id, const char *line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    // The limits keep a request to 128 * 128 = 16384 words, which makes 65536 hex digits in the
    // reply. x and y are not clamped; a rectangle the renderer cannot read ends in the error reply
    // below.
    const int w = std::clamp(json_get_int(line, "w", 8), 1, 128), h = std::clamp(json_get_int(line, "h", 1), 1, 128);
    // The nothrow form returns null when memory runs out, so the client gets an error reply and no
    // exception passes through the command handler.
    std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[(size_t)w * h]);
    if (!words) return debug_reply_error(id, "alloc failed");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.get()))
        return debug_reply_error(id, "GL pipeline inactive or rect out of range");
    // Read after the peek, so the flag and the rectangles describe the state the peek left behind.
    int dirty = 0;
    int32_t pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
                   "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
                   id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1],
                   pack[2], pack[3], pack[4]);
    // Four digits per word with no separators: word i starts at digit 4 * i of the string.
    for (int i = 0; i < w * h; ++i) debug_json_fmt(reply, "%04x", words[i]);
    debug_json_raw(reply, "\"}", 2);
}

void handle_gl_coh_ring(int id, const char *line) {
    const uint64_t n = (uint64_t)std::clamp(json_get_int(line, "n", 200), 1, 8192);
    // A negative value, also the default, turns the frame filter off.
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    const size_t limit = (size_t)(n + 1) * 64 - 128;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (ull)total);
    const size_t start = reply->length;
    uint64_t listed = 0;
    // Goes from old to new over the last n events; with 50 recorded and n = 200 it starts at 0,
    // where an unsigned total - n would wrap. The frame filter works inside these n events and
    // does not reach further back to replace those it drops.
    for (uint64_t i = total > n ? total - n : 0; i < total && reply->length - start < limit; ++i) {
        GlCohEvent e{};
        // An event that can no longer be fetched is skipped. Its number is missing from the list,
        // so a client can see the gap.
        if (!gl_renderer_coh_get(i, &e) || (frame_min >= 0 && e.frame < (uint32_t)frame_min)) continue;
        // The comma depends on the events listed so far and not on i, since skipped events would
        // otherwise leave a comma at the front of the array.
        debug_json_fmt(reply, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", debug_comma(listed++), (ull)i, e.frame,
                       coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_present_ring(int id, const char *line) {
    // Indexed by the record's path number, so the order is part of the meaning; numbers from 4 up
    // print "?".
    static const char *const k_paths[] = {"blank", "native43", "wide", "canonical"};
    const uint64_t n = (uint64_t)std::clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = present_ring_total();
    // A budget of about 128 bytes per record. For n = 1 it is 96, still above zero, so the first
    // record is written. When the budget runs out the newest records are the ones left off, as the
    // list runs from old to new.
    const size_t limit = (size_t)n * 128 - 32;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (ull)total);
    const size_t start = reply->length;
    uint64_t listed = 0;
    for (uint64_t i = total > n ? total - n : 0; i < total && reply->length - start < limit; ++i) {
        PresentRingRecord r{};
        if (!present_ring_get(i, &r)) continue;
        // Clients read this array by position. The constant 0 in the ninth place keeps the later
        // fields where they are and must stay although no argument belongs to it.
        debug_json_fmt(reply, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u,%u]", debug_comma(listed++), (ull)i,
                       r.ws_frame, r.path < 4 ? k_paths[r.path] : "?", r.present_width, r.width, r.out_height,
                       r.ws_game_mode, r.ws_native43, r.frames_since_tag, r.nw_offset, r.ws_counter_a, r.ws_counter_b,
                       r.ws_flag);
    }
    debug_json_raw(reply, "]}", 2);
}

// "now_ms" is on the records' own clock: the newest record's time (0 when there is none).
void handle_gl_present_ring(int id, const char *line) {
    // Indexed by the record's kind; this numbering is separate from the path numbers in
    // handle_present_ring().
    static const char *const k_paths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const uint64_t n = (uint64_t)std::clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = gl_renderer_pres_total();
    GlPresRecord newest{};
    // The test keeps total - 1 from wrapping on an empty ring; newest then stays zeroed and
    // "now_ms" reads 0.
    if (total) gl_renderer_pres_get(total - 1, &newest);
    // For n = 1 this is 48, so the loop's length test still lets the first record in.
    const size_t limit = (size_t)n * 112 - 64;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, (ull)total, newest.ms);
    const size_t start = reply->length;
    uint64_t listed = 0;
    for (uint64_t i = total > n ? total - n : 0; i < total && reply->length - start < limit; ++i) {
        GlPresRecord r{};
        if (!gl_renderer_pres_get(i, &r)) continue;
        // The last group holds three colour values followed by surface_valid, which is a flag for
        // them and not a fourth channel.
        debug_json_fmt(reply, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                       debug_comma(listed++), (ull)i, r.frame, r.kind < 6 ? k_paths[r.kind] : "?", r.ms, r.sx, r.sy,
                       r.sw, r.sh, r.vx, r.vy, r.vw, r.vh, r.window_rgb[0], r.window_rgb[1], r.window_rgb[2],
                       r.gl_error, r.surface_rgb[0], r.surface_rgb[1], r.surface_rgb[2], r.surface_valid);
    }
    debug_json_raw(reply, "]}", 2);
}

// The render thread's report is the OpenGL render thread's; none is written in this build.

namespace {
// A report's members embedded after "ok" as they stand (braces dropped), or `fallback` when it wrote none.
void reply_with_members(int id, const char *text, int n, const char *fallback) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true", id);
    const char *members = text;
    // n serves as a yes or no; the length comes from the text itself. A result larger than the
    // buffer therefore does no harm, but the caller must have terminated the text.
    size_t length = n > 0 ? strlen(text) : 0;
    // The length is tested again before each brace is removed, so a text of "{" alone does not
    // read in front of its start. {"a":1} becomes "a":1, while {} becomes empty and takes the
    // fallback.
    if (length && members[0] == '{') ++members, --length;
    if (length && members[length - 1] == '}') --length;
    if (!length) members = fallback, length = strlen(fallback);
    // With an empty fallback as well, the comma is left out and the reply is just the id and "ok",
    // still valid JSON.
    if (length) {
        debug_json_raw(reply, ",", 1);
        debug_json_raw(reply, members, length);
    }
    debug_json_raw(reply, "}", 1);
}
}  // namespace

void handle_render_thread(int id, const char *) {
    char text[4096] = "";
    const int n = gl_renderer_render_thread_json(text, sizeof text);
    // reply_with_members() runs strlen() on the text, so the last byte is forced to zero whatever
    // the report wrote.
    text[sizeof text - 1] = 0;
    // The fallback is written without braces, because it is placed inside an object that is
    // already open.
    reply_with_members(id, text, n, "\"active\":0");
}

void handle_dynres(int id, const char *) {
    char text[2048] = "";
    const int n = psx_dynres_status_json(text, sizeof text);
    text[sizeof text - 1] = 0;
    // No fallback members: without a report the reply carries just the id and "ok".
    reply_with_members(id, text, n, "");
}

// Steps the renderer through a comma-separated list of scale levels and checks after each step
// that VRAM still has the contents it started with. The level is changed for real while this runs
// and is put back at the end.
void handle_dynres_check(int id, const char *line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return debug_reply_error(id, "need seq");
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    // With a ceiling below 2 there is no second level to step to, so the test stops before it
    // touches anything.
    if (stats.ceiling < 2) return debug_reply_error(id, "runtime scale steps are not available");
    // Has to be saved here, because stats is overwritten after every step.
    const int restored = stats.level;
    // The hash reads the CPU's view of VRAM; without this the reference could miss drawing that
    // still lives on the GPU and every later comparison would be against the wrong contents.
    gl_renderer_sync_cpu();
    const uint64_t hash0 = vram_hash();
    int mismatches = 0;
    char steps[4096];
    DebugJson list;
    debug_json_fixed(&list, steps, sizeof steps);
    int listed = 0;
    // strtok_r() writes into seq and skips empty items, so "1,,2" gives two steps. Stopping at
    // 3936 bytes leaves 160 of the 4096 for the entry being written, so a long list is cut between
    // entries.
    for (char *rest = nullptr, *token = strtok_r(seq, ",", &rest); token && list.length < 3936;
         token = strtok_r(nullptr, ",", &rest)) {
        // atoi() turns text that is not a number into 0, and that is passed on as the level.
        const int level = atoi(token);
        const int ok = gl_renderer_step_internal_scale_now(level);
        // Read again whether or not the step succeeded, so "level" is the one actually in force,
        // which may differ from "to".
        gl_renderer_dynres_stats(&stats);
        gl_renderer_sync_cpu();
        const bool same = vram_hash() == hash0;
        // Counts on a failed step too: the contents must be unchanged even if the level did not
        // move.
        mismatches += !same;
        debug_json_fmt(&list, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", listed++ ? "," : "",
                       level, ok, stats.level, same ? 1 : 0, stats.last_ms, stats.last_rects);
    }
    gl_renderer_step_internal_scale_now(restored);
    gl_renderer_sync_cpu();
    // The way back is checked like any other step, so "mismatches" can be one higher than the
    // number of entries with "same":0.
    mismatches += vram_hash() != hash0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}", id,
                          (ull)hash0, mismatches, restored, list.text);
}

void handle_dynres_force(int id, const char *line) {
    const int scale = json_get_int(line, "scale", -1);
    // A missing scale reads as -1 and is refused like any negative one; 0 is a valid request that
    // ends the forcing.
    if (scale < 0) return debug_reply_error(id, "need scale (0 releases)");
    const int level = psx_dynres_force(scale);
    // A negative level is the failure result, so the reply's level is zero or more.
    if (level < 0) return debug_reply_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale > 0 ? 1 : 0);
}

// The OpenGL renderer keeps no timing aggregates in this build.
void handle_frame_perf(int id, const char *) {
    debug_reply_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
}

void handle_vk_perf(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 60), 1, 4096);
    // Room for 512 bytes per requested frame plus 1024 for the rest: the default 60 gives 31744
    // bytes.
    const size_t size = (size_t)count * 512 + 1024;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return debug_reply_error(id, "alloc failed");
    // Makes the text a valid empty string before the call, so the test below works even if the
    // report writes nothing.
    text[0] = 0;
    const int n = vk_perf_json(text.get(), size, count);
    text[size - 1] = 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"vk_perf\":", id);
    // The report goes in as JSON and not as a quoted string; the word null takes its place when
    // there is none, so the member keeps a valid value.
    if (n > 0 && text[0]) debug_json_raw(reply, text.get(), strlen(text.get()));
    else debug_json_raw(reply, "null", 4);
    debug_json_raw(reply, "}", 1);
}

void handle_hd_textures(int id, const char *line) {
    GpuHdTexturesDiag diag{};
    // Taken before any change, because the pack path and the present dump setting are needed to
    // carry out the request.
    gpu_hd_textures_get_diag(&diag);
    const int replacements = json_get_int(line, "replacements", -1), dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    // -1 stands for "not given". With neither switch given and no reload asked for, the command
    // just reports.
    if (replacements != -1 || dump != -1 || reload) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return debug_reply_error(id, "replacements and dump must be 0 or 1");
        if (!diag.pack_path || !diag.pack_path[0])
            return debug_reply_error(id, "no texture pack is configured; enable the mod and click Play");
        char error[512] = "";
        bool ok = true;
        if (replacements == -1) {
            // The dump switch is applied before the reload, so it stays changed even when the
            // reload fails and an error is returned.
            if (dump >= 0) gpu_hd_textures_set_dump_enabled(dump);
            if (reload) ok = gpu_hd_textures_reload(error, sizeof error) != 0;
        } else {
            // pack_path points to storage this function does not own. The copy gives the configure
            // call a root that stays the same should that storage be rewritten while the new
            // settings are applied.
            char root[1024];
            snprintf(root, sizeof root, "%s", diag.pack_path);
            // Configuring sets both switches at once, so a dump value that was not given is filled
            // from the present state; otherwise changing replacements would also change dumping. A
            // reload request needs no extra call on this branch.
            ok = gpu_hd_textures_configure(root, replacements, dump >= 0 ? dump : diag.dumping, error, sizeof error) != 0;
        }
        if (!ok) {
            DebugJson *reply = debug_server_reply();
            debug_json_fmt(reply, "{\"id\":%d,\"ok\":false,\"error\":", id);
            debug_json_str(reply, error);
            debug_json_raw(reply, "}", 1);
            return;
        }
        // Fetched again so that the reply describes the settings after the change.
        gpu_hd_textures_get_diag(&diag);
    }
    // 1 is OpenGL, 2 is Vulkan and anything else is reported as software. Replacement is reported
    // as supported for OpenGL alone, whatever the switches say.
    const int32_t backend = gr_backend();
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"root\":", id);
    debug_json_str(reply, diag.pack_path ? diag.pack_path : "");
    debug_json_fmt(reply,
                   ",\"active\":%d,\"replacements\":%d,\"dump\":%s,\"format\":%d,\"backend\":\"%s\","
                   "\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
                   "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
                   "\"pending_dump_sources\":%llu,\"diagnostic\":",
                   diag.active, diag.replacements, diag.dumping ? "true" : "false", diag.format,
                   backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software", backend == 1 ? "true" : "false",
                   (ull)diag.replacement_count, (ull)diag.draw_queries, (ull)diag.matched_draws, (ull)diag.ready_draws,
                   (ull)diag.applied_draws, (ull)diag.dumped_textures, (ull)diag.pending_dump_sources);
    debug_json_str(reply, diag.diagnostic ? diag.diagnostic : "");
    debug_json_raw(reply, "}", 1);
}

// --- Render passes, frame generation, stereo pairs -------------------------------------------------------------
// Passes and pairs are entered only through the mod interface, which nothing calls; the statistics are the
// transaction's, and the renderer's refusal switch is the one thing a client sets.

namespace {

// The last value sent to the renderer; the statistics reply prints it as the status of passes and
// of local views.
int s_pass_refuse;

}  // namespace

void handle_render_pass_refuse(int id, const char *line) {
    // "on" defaults to 1, so the bare command turns refusal on; turning it off takes an explicit
    // 0. Any other number is reduced to 1.
    s_pass_refuse = json_get_int(line, "on", 1) != 0;
    gl_renderer_pass_force_refuse(s_pass_refuse);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%d}", id, s_pass_refuse, s_pass_refuse);
}

void handle_render_pass_dump(int id, const char *line) {
    char dir[400];
    if (!json_get_str(line, "path", dir, sizeof dir)) return debug_reply_error(id, "missing path");
    // A false result from arming is an error for a positive count only; with 0 or less the command
    // answers ok either way.
    const int count = json_get_int(line, "count", 1);
    // Into a subfolder of the dump folder only: a name that is not plain is refused, never shortened.
    if (!gl_renderer_pass_dump_arm(dir, count) && count > 0)
        return debug_reply_error(id, "path must be a plain folder name (no '/', no '..')");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_stats(int id, const char *) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    RenderPassGenDiag g{};
    gl_renderer_pass_diag(&g);
    uint64_t image_bytes = 0;
    const uint32_t textures = gl_renderer_pass_image_textures(&image_bytes);
    RenderPassPlanDiag a{};
    gl_renderer_pass_plan_diag(&a);
    // Holds a complete JSON value, either the word null or a string with its own quotes, which is
    // why the format below prints it through a bare %s. The text is not escaped and has to be
    // plain, at most 77 characters with the two quotes and the terminator.
    char failure[80] = "null";
    if (s.last_failure.failure) snprintf(failure, sizeof failure, "\"%s\"", s.last_failure.failure);
    // Twice the source size covers the worst case, in which every character needs a backslash.
    char detail[2 * sizeof s.last_abort_detail];
    size_t n = 0;
    // n + 2 < size leaves room for a backslash, the character and the final zero, so an escape is
    // not split at the end of the buffer.
    for (const char *c = s.last_abort_detail; *c && n + 2 < sizeof detail; ++c) {
        if (*c == '"' || *c == '\\') detail[n++] = '\\';
        detail[n++] = *c;
    }
    detail[n] = '\0';
    // Variadic arguments are not converted to fit the format, so each 64-bit counter is cast to
    // the exact type that %llu expects.
    const auto u = [](uint64_t v) { return (unsigned long long)v; };
    // Several JSON names differ from the fields behind them: "wanted" is phase_candidates,
    // "refused" is plans_cut, "passes" is committed, "aborted" is rollbacks and "discarded" is
    // declined. The "dropped" group follows dropped_writes[0] to [5] in order. Keep the format and
    // the argument list in step when changing either.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
        "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
        "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
        "\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":%llu,"
        "\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
        "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,"
        "\"frame_images\":%u,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%d,"
        "\"backups_reused\":%llu,\"pass_attempts\":%llu,"
        "\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,\"checkpoint_refused\":%llu,"
        "\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,\"local_status\":%d,"
        "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
        "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,"
        "\"frame_ms\":%.3f,\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%d,\"planned\":%d},\"last_failure\":%s,"
        "\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":0,\"pc\":\"0x00000000\",\"start\":\"0x00000000\","
        "\"stop\":\"0x00000000\",\"ra\":\"0x00000000\",\"after\":\"0x00000000\",\"insns\":0}}",
        id, u(s.plans), u(s.phases_planned), u(s.phase_candidates), u(s.plans_cut), u(s.committed), u(s.rollbacks),
        u(s.declined), u(s.watchdog_overruns), u(s.refused_vram_writes), u(s.unbalanced_aborts),
        u(s.device_read_faults), s.last_read_address, s.last_read_width, u(s.verifications), u(s.verify_mismatches),
        u(s.dropped_writes[0]), u(s.dropped_writes[1]), u(s.dropped_writes[2]), u(s.dropped_writes[3]),
        u(s.dropped_writes[4]), u(s.dropped_writes[5]), s.last_ms, s.smoothed_ms, s.smoothed_begin_ms,
        s.smoothed_callback_ms, s.smoothed_end_ms, s.smoothed_restore_ms, u(s.last_cycles), s.disabled,
        u(g.promotions), u(g.presents), u(g.blends), u(g.expired), u(g.late), u(g.unmatched), u(g.early), u(g.cost_us),
        u(g.cost_rewarms), g.current_images, u(gl_renderer_pass_journaled()), textures, u(image_bytes), s_pass_refuse,
        u(gl_renderer_pass_backups_reused()), u(s.attempts), u(s.argument_failures), u(s.status_refusals), u(s.begin_failures), u(s.checkpoint_failures),
        u(s.guest_spans), u(s.guest_spans_failed), u(s.committed_local_views), u(s.local_view_requests),
        s_pass_refuse, u(a.plans), u(a.frame), u(a.budget_starved), a.idle_ms, a.present_ms, a.pass_ms,
        a.present_cost2_ms, a.available_ms, a.window_ms, a.cost_ms, a.budget_ms, a.candidates, a.phases, failure,
        detail);
}

void handle_frame_gen(int id, const char *) {
    // The line runs close to 1 KiB with long reasons and counters: room for all of it.
    char text[2048];
    const int n = gl_renderer_frame_gen_json(text, sizeof text);
    // The text is placed inside an open object, so it has to be bare members without braces;
    // unlike reply_with_members(), nothing strips them here.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, n > 0 ? text : "\"enabled\":0");
}

void handle_stereo_dump(int id, const char *line) {
    char dir[400];
    if (!json_get_str(line, "path", dir, sizeof dir)) return debug_reply_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    // The upper limit equals the number of capture records that handle_stereo_stats() can list.
    if (count < 1 || count > 100) return debug_reply_error(id, "count must be 1..100");
    if (!gl_renderer_stereo_dump_arm(dir, count))
        return debug_reply_error(id, "path must be a plain folder name (no '/', no '..')");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_stereo_stats(int id, const char *) {
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    StereoPublishedDiag p{};
    gl_renderer_stereo_diag(&p);
    const auto u = [](uint64_t v) { return (unsigned long long)v; };
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,"
                   "\"shed\":%llu,\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,"
                   "\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
                   "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,\"last_failure\":",
                   id, u(s.attempts), u(s.pairs), u(s.refused), u(s.failed), u(s.shed),
                   psx_mod_render_stereo_status(), u(s.last_pair_id), u(s.last_guest_cycle), u(s.eye_cycles[0]),
                   u(s.eye_cycles[1]), u(s.eye_hashes[0]), u(s.eye_hashes[1]), s.eye_view[0][0], s.eye_view[0][1],
                   s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_eye);
    // A null reason is sent as an empty string, so the member stays a string for the client in
    // every case.
    debug_json_str(reply, s.last_failure ? s.last_failure : "");
    debug_json_fmt(reply, ",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":",
                   u(s.last_failed_attempt), s.last_failed_eye);
    debug_json_str(reply, s.last_failed_reason ? s.last_failed_reason : "");
    debug_json_fmt(reply,
                   ",\"retained_pair_id\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,"
                   "\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,"
                   "\"presents\":%llu},\"captures\":[",
                   u(s.retained_pair_id), s.last_pair_ms, s.avg_pair_ms, p.valid, u(p.pair_id), u(p.guest_cycle),
                   p.width, p.height, p.staged_mask, p.mode, u(p.presents));
    StereoCaptureRecord records[100];
    // The capacity is passed along with the array and has to match its size. A result of 0 leaves
    // "captures" an empty array.
    const int n = gl_renderer_stereo_capture_records(records, 100);
    for (int i = 0; i < n; ++i) {
        const StereoCaptureRecord &r = records[i];
        debug_json_fmt(reply,
                       "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
                       "\"view\":[[%d,%d,%d],[%d,%d,%d]]}",
                       i ? "," : "", u(r.pair_id), u(r.guest_cycle), r.width, r.height, r.view[0][0], r.view[0][1],
                       r.view[0][2], r.view[1][0], r.view[1][1], r.view[1][2]);
    }
    debug_json_raw(reply, "]}", 2);
}

// --- OpenXR --------------------------------------------------------------------------------------------------

namespace {

// Shared by the stats and control commands, so a control request answers with the full state as it
// is after the change.
void openxr_stats_json(DebugJson *json, int id) {
    OpenXrStats s{};
    psx_openxr_stats(&s);
    debug_json_fmt(json,
                   "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
                   "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":",
                   id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result);
    // A null stage is reported as "off".
    debug_json_str(json, s.stage ? s.stage : "off");
    // The number is the exact length of the literal, 11 characters here and 16 for the one below;
    // changing a key means counting again.
    debug_json_raw(json, ",\"runtime\":", 11);
    // The name is an array inside the local copy, so it can be terminated here before being read
    // as a string.
    s.runtime[sizeof s.runtime - 1] = 0;
    debug_json_str(json, s.runtime);
    debug_json_raw(json, ",\"last_failure\":", 16);
    debug_json_str(json, s.last_failure ? s.last_failure : "");
    debug_json_fmt(json,
                   ",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
                   "\"failures\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"units_per_meter\":%.6f,\"gl_version\":%llu,"
                   "\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,"
                   "\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,"
                   "\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
                   "\"quad_height_m\":%.6f,\"losses\":%llu}",
                   s.last_failure_result, (ull)s.view_flags, (ull)s.waits, (ull)s.submitted, (ull)s.empty,
                   (ull)s.failures, (ull)s.predicted_time, (double)s.ipd_m, s.units_per_meter, (ull)s.gl_version,
                   (ull)s.min_gl_version, (ull)s.max_gl_version, (long long)s.swapchain_format, s.submitted_layer,
                   (ull)s.quad_submitted, s.submitted_source, (ull)s.native_submitted, (ull)s.submitted_native_frame,
                   s.quad_distance_m, s.quad_width_m, s.quad_height_m, (ull)s.losses);
}

}  // namespace

void handle_openxr_stats(int id, const char *) { openxr_stats_json(debug_server_reply(), id); }

void handle_openxr_control(int id, const char *line) {
    // Done before the enable request is looked at, so a recenter in the same command takes effect
    // even if enabling is refused.
    if (json_get_int(line, "recenter", 0)) psx_openxr_recenter();
    // A missing or negative "enable" leaves the setting as it is, and then psx_openxr_enable() is
    // not called.
    if (const int enable = json_get_int(line, "enable", -1); enable >= 0 && !psx_openxr_enable(enable))
        return debug_reply_error(id, "OpenXR enable refused (not compiled or rendering)");
    openxr_stats_json(debug_server_reply(), id);
}

void handle_openxr_views(int id, const char *) {
    OpenXrStats s{};
    psx_openxr_stats(&s);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":%llu,"
                   "\"submitted_predicted_time\":%llu,\"eyes\":[",
                   id, (ull)s.predicted_time, (ull)s.submitted_pair_id, (ull)s.submitted_guest_cycle,
                   (ull)s.submitted_predicted_time);
    for (int eye = 0; eye < 2; ++eye) {
        const OpenXrEyePose &p = s.eye_pose[eye];
        // The sixteen words are laid out as nine for the rotation, three for the translation and
        // four for the projection. Going by the keys, the rotation has 12 fraction bits, so 4096
        // is 1.0, and the projection has 16, so 65536 is 1.0.
        const int32_t *w = s.eye_view[eye].words;
        debug_json_fmt(reply,
                       "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
                       "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
                       "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
                       eye ? "," : "", eye, (double)p.position_m[0], (double)p.position_m[1], (double)p.position_m[2],
                       (double)p.orientation_xyzw[0], (double)p.orientation_xyzw[1], (double)p.orientation_xyzw[2],
                       (double)p.orientation_xyzw[3], (double)s.fov_lrud[eye][0], (double)s.fov_lrud[eye][1],
                       (double)s.fov_lrud[eye][2], (double)s.fov_lrud[eye][3], w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                       w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_openxr_input(int id, const char *) {
    OpenXrInput in{};
    // The size is filled in before the call, since the structure carries its own size to the
    // function that fills it.
    in.size = sizeof in;
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],"
        "\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, (ull)in.sequence, in.synthetic, in.focused, in.active[0], in.active[1], (double)in.stick[0][0],
        (double)in.stick[0][1], (double)in.stick[1][0], (double)in.stick[1][1], (double)in.trigger[0],
        (double)in.trigger[1], (double)in.squeeze[0], (double)in.squeeze[1], in.trigger_active[0], in.trigger_active[1],
        in.squeeze_active[0], in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0],
        in.buttons_active[1], mod_controller_source_present(0) ? 1 : 0);
}

void handle_openxr_hands(int id, const char *) {
    OpenXrHands hands{};
    hands.size = 240;
    // Tested before any text is built, so a failure sends a single error reply.
    if (!psx_openxr_hands(&hands)) return debug_reply_error(id, "hand snapshot unavailable");
    char text[4096];
    DebugJson reply;
    // This reply is built in a local buffer and not in the server's, so it has to be handed over
    // by debug_server_send_line() at the end.
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply,
                   "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                   "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
                   "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
                   id, (ull)hands.sequence, hands.synthetic, hands.focused, hands.origin_valid, (ull)hands.predicted_time,
                   hands.age_ms, hands.origin_position_m[0], hands.origin_position_m[1], hands.origin_position_m[2],
                   hands.origin_orientation_xyzw[0], hands.origin_orientation_xyzw[1], hands.origin_orientation_xyzw[2],
                   hands.origin_orientation_xyzw[3]);
    for (int hand = 0; hand < 2; ++hand) {
        // Opens the inner array of one hand, with a comma before the second; the length argument
        // follows the literal chosen, 2 or 1. "pose" is thus indexed by hand first and then by k.
        debug_json_raw(&reply, hand ? ",[" : "[", hand ? 2 : 1);
        for (int k = 0; k < 2; ++k) {
            const OpenXrHandPose &p = hands.pose[hand][k];
            debug_json_fmt(&reply,
                           "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                           "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                           k ? "," : "", p.active, p.flags, (double)p.position_m[0], (double)p.position_m[1],
                           (double)p.position_m[2], (double)p.orientation_xyzw[0], (double)p.orientation_xyzw[1],
                           (double)p.orientation_xyzw[2], (double)p.orientation_xyzw[3]);
        }
        debug_json_raw(&reply, "]", 1);
    }
    debug_json_raw(&reply, "]}", 2);
    debug_server_send_line(reply.text);
}
