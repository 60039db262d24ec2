// tests/core/fakes/render_neighbours.cpp — weak doubles of what the debug commands read beyond the core.
#include "tests/core/fakes/render_neighbours.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/dynres.h"
#include "host/frontend.h"
#include "host/present.h"
#include "input/mod_controller_source.h"
#include "render_passes/psx_openxr.h"
#include "render_passes/render_pass_mod.h"
#include "texpacks/gpu_hd_textures.h"
#include "host/screenshot.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/interp_diag.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "widescreen/widescreen.h"

// Answers the debug commands' queries with canned or test-chosen state, so they can run with no
// GPU, window or interpreter behind them. Most getters read g_render_fake: a test fills its
// fields, runs a command, then checks what the setters and counters left there. Other functions
// return fixed figures or report "nothing there" by returning zero, often without touching the
// caller's buffers. A few switches and the OpenXR statistics live in file statics instead. The
// weak attribute lets a strong definition of the same symbol win at link time without a
// duplicate-symbol error.
#define WEAK __attribute__((weak))

// This object is not weak: the widescreen doubles read its nw_extra too, so a program linking
// those needs this definition as well.
FakeRender g_render_fake;
static OpenXrStats s_xr_stats;
void render_fake_reset(void) {
    // Assigning a fresh value brings back the default member initialisers and empties the
    // recording vectors. store_ring goes back to null without being freed, since the fake does not
    // own that array.
    g_render_fake = FakeRender{};
    s_xr_stats = OpenXrStats{};
#ifndef KORVALITH_FAKES_REAL_INTERP
    // The interpreter's own tables, when these stand in for them.
    g_disp_tail_seq = 0;
    // sizeof yields the size of the whole table here because the name is an array, not a pointer.
    // If either table became a pointer, only its first few bytes would be cleared.
    memset(g_disp_tail, 0, sizeof g_disp_tail);
    memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    g_dirty_ram_insn_log_count = 0;
#endif
}

// GPU core.
WEAK uint64_t gpu_get_gp0_count(void) { return 7; }
// The five counts add up to 1 + 2 + 3 + 0 + 1 = 7, the total that gpu_get_gp0_count returns, so
// change both together.
WEAK void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
    *nop = 1, *fill = 2, *draw = 3, *env = 0, *copy = 1;
}
// The array parameter is really a pointer, so nothing checks its length: the caller must supply
// room for six values.
WEAK void gpu_get_draw_area(int32_t out[6]) {
    const int32_t area[6] = {0, 0, 319, 239, 8, 16};
    std::copy(area, area + 6, out);
}
// The ranges span 0xC60 - 0x260 = 2560 horizontally and 256 - 16 = 240 vertically.
WEAK void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *h1, uint32_t *h2) {
    *x1 = 0x260, *x2 = 0xC60, *y1 = 16, *y2 = 256, *h1 = 1, *h2 = 0;
}
// The colour encodes the coordinates, so a test can tell which pixel was fetched. With display_y
// 256, x 300 and y 10, the row is 266: R is 300 & 0xFF = 44, G is 10 and B is 1.
WEAK void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b) {
    const uint32_t row = info->display_y + y;
    // One entry is added per pixel, not per distinct row: reading a 320-pixel line adds the same
    // row 320 times.
    g_render_fake.rows_asked.push_back(row);
    *r = (uint8_t)x, *g = (uint8_t)row, *b = (uint8_t)(row >> 8);
}
// Only the request is stored. pgxp_enabled does not follow until gpu_pgxp_rederive_enable runs.
WEAK void gpu_texture_correction_set(bool on) { g_render_fake.texture = on; }
WEAK bool gpu_texture_correction_enabled(void) { return g_render_fake.texture != 0; }
WEAK uint64_t gpu_texture_correction_hits(void) { return 0; }
WEAK void gpu_texture_correction_stats(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d, uint64_t *e) { *a = *b = *c = *d = *e = 0; }
WEAK void gpu_pgxp_rederive_enable(void) {
    ++g_render_fake.rederives;
    // Precision tracking is on when either correction wants it: texture 1 with geometry 0 gives 1,
    // and it drops to 0 only when both are off. The count above lets a test check that a command
    // asked for this after changing a setting.
    g_render_fake.pgxp_enabled = g_render_fake.texture || g_render_fake.geometry;
}

// Renderer backend.
WEAK int32_t gr_backend(void) { return g_render_fake.backend; }
WEAK int32_t gr_scale(void) { return g_render_fake.scale; }
WEAK int32_t gr_texture_filter(void) { return 0; }
WEAK bool gr_wide_supported(void) { return g_render_fake.wide_supported; }
// pitch is in bytes and is divided by 4 to step in 32-bit pixels: with a pitch of 1280, the pixel
// at x 5, y 2 is dst[2 * 320 + 5] = dst[645]. Pixels between w and the pitch are left as they
// were. The result is the pixel count.
WEAK int32_t gr_render_display(uint32_t *dst, int32_t pitch, int32_t, int32_t, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) dst[(size_t)y * (pitch / 4) + x] = 0x102030;
    return w * h;
}
// Returns the configured count without writing a pixel, so the caller's buffer keeps its earlier
// contents.
WEAK int32_t gr_render_display_hires(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return g_render_fake.hires_pixels;
}
// A positive nw_extra makes this answer with the requested height, and otherwise with 0. No pixels
// are written in either case.
WEAK int32_t gr_render_wide_display(uint32_t *, int32_t, int32_t, int32_t, int32_t h) {
    return g_render_fake.nw_extra > 0 ? h : 0;
}
WEAK int32_t gr_wide_dump_full(uint32_t *, int32_t capacity, int32_t *w, int32_t *h, int32_t) {
    // The product is taken in 64 bits so that large test dimensions cannot overflow before the
    // comparison. A 426 by 240 surface needs a capacity of at least 102240; an exact fit is
    // accepted. On refusal w and h stay unset, so the caller must check the result before using
    // them.
    if (!g_render_fake.wide_w || (int64_t)g_render_fake.wide_w * g_render_fake.wide_h > capacity) return 0;
    *w = g_render_fake.wide_w, *h = g_render_fake.wide_h;
    // This multiplication fits in 32 bits because the check above has already bounded it by
    // capacity.
    return *w * *h;
}
// Counted separately from the Vulkan sync below, so a test can see which renderer a command
// synchronised.
WEAK void gl_renderer_sync_cpu(void) { ++g_render_fake.gl_syncs; }
WEAK void vk_renderer_sync_cpu(void) { ++g_render_fake.vk_syncs; }
WEAK int32_t gl_renderer_read_display_hires(int32_t, int32_t, int32_t, int32_t, uint32_t *, int32_t, int32_t *, int32_t *) {
    return 0;
}
WEAK int gl_renderer_scale_info(GlScaleInfo *) { return 0; }
WEAK int32_t gl_renderer_get_swap_interval(void) { return 0; }

// Widescreen layer.
WEAK void gpu_vertical_split_debug(int32_t *split, int32_t *left, int32_t *right) { *split = 0, *left = *right = -1; }
// With nw_extra at 106 the presented width is 320 + 106 = 426; at 0 it is the plain 320.
WEAK int32_t ws_nw_present_width(void) { return 320 + g_render_fake.nw_extra; }
WEAK int32_t gpu_ws_netplay_local_viewport_width(void) { return 0; }
WEAK int32_t gpu_ws_netplay_local_viewport_base_x(void) { return 0; }
WEAK int32_t gpu_ws_precise_nclip_enabled(void) { return 0; }

// Host.
WEAK void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling) {
    *enabled = g_render_fake.dynres[0], *level = g_render_fake.dynres[1], *floor = g_render_fake.dynres[2];
    *ceiling = 0;
}
WEAK void psx_video_resolution_info(int *internal, int *reference, int *requested, int *hidpi, int *ww, int *wh,
                                    int *pw, int *ph) {
    *internal = 1, *reference = 240, *requested = 1, *hidpi = 0, *ww = *wh = *pw = *ph = 0;
}
// A refused, null or empty path returns 0 and leaves no record. An accepted path is copied into a
// string, so the caller's buffer may be reused afterwards.
WEAK int present_shot_request(const char *path) {
    if (g_render_fake.present_refused || !path || !*path) return 0;
    g_render_fake.present_requests.push_back(path);
    return 1;
}
// A request does not advance this number. The test moves present_seq and present_ok itself to play
// the part of a finished shot.
WEAK uint32_t present_shot_seq(void) { return g_render_fake.present_seq; }
WEAK int present_shot_ok(void) { return g_render_fake.present_ok; }

// Interpreter tables.
WEAK FntraceTailEntry g_disp_tail[k_fntrace_tail_size];
// Static storage starts at zero, so the interpreter tables read as empty even before the first
// reset. A strong definition replaces the storage itself, not just its initial value.
WEAK uint64_t g_disp_tail_seq;
WEAK DirtyRamPcEntry g_dirty_ram_pc_table[k_dirty_ram_pc_table_size];
WEAK uint64_t g_dirty_ram_native_handoffs;
WEAK int g_insn_log_frozen;
WEAK uint32_t g_insn_freeze_addr;
WEAK uint32_t g_insn_freeze_nth;
WEAK uint32_t g_insn_freeze_count;
WEAK DirtyRamInsnLog g_dirty_ram_insn_log;
WEAK uint64_t g_dirty_ram_insn_log_count;

// Geometry coprocessor: its diagnostic rings are compiled out.
WEAK uint64_t gte_get_exec_count(void) { return 0; }
WEAK uint64_t gte_rtp_ring_total(void) { return 0; }
WEAK uint64_t gte_latch_total(void) { return 0; }
WEAK uint64_t gte_intpl_ring_total(void) { return 0; }
// The comma expression writes a terminator and then yields 0, the length of an empty report. With
// a size of zero or less, out is not touched. The three dumps below work the same way.
WEAK int gte_rtp_ring_dump_json(char *out, int size, int) { return size > 0 ? (out[0] = 0, 0) : 0; }
WEAK int gte_latch_dump_json(char *out, int size, int) { return size > 0 ? (out[0] = 0, 0) : 0; }
WEAK int gte_intpl_ring_dump_json(char *out, int size, int) { return size > 0 ? (out[0] = 0, 0) : 0; }
WEAK int gte_fstat_dump_json(char *out, int size, int) { return size > 0 ? (out[0] = 0, 0) : 0; }
// The value is kept as given, so 2 reads back as 2. As with texture correction, pgxp_enabled
// changes only at the next rederive.
WEAK void gte_geometry_correction_set(int on) { g_render_fake.geometry = on; }
WEAK int gte_geometry_correction_enabled(void) { return g_render_fake.geometry; }
WEAK uint32_t gte_geometry_correction_hits(void) { return 0; }
WEAK void gte_geometry_correction_stats(uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d) { *a = *b = *c = *d = 0; }
WEAK void gte_nclip_exact_set_enabled(int on) { g_render_fake.nclip_exact = on; }
WEAK int gte_nclip_exact_enabled(void) { return g_render_fake.nclip_exact; }
WEAK void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
    *hits = g_render_fake.nclip_totals[0], *fallbacks = g_render_fake.nclip_totals[1];
    *disagreements = g_render_fake.nclip_totals[2];
}
// Copies the leading entries in table order, without sorting: five entries with a cap of 3 give
// the first three and return 3. cap must not be negative, because it would move the end of the
// copied range before its beginning.
static int copy_nclip(const std::vector<GteNclipStatEntry> &from, GteNclipStatEntry *out, int cap) {
    const int n = std::min(cap, (int)from.size());
    std::copy(from.begin(), from.begin() + n, out);
    return n;
}
WEAK int gte_nclip_func_stats(GteNclipStatEntry *out, int cap) { return copy_nclip(g_render_fake.nclip_funcs, out, cap); }
WEAK int gte_nclip_site_stats(GteNclipStatEntry *out, int cap) { return copy_nclip(g_render_fake.nclip_sites, out, cap); }
// Empties the per-function and per-site tables. The three figures in nclip_totals keep the values
// the test gave them.
WEAK void gte_nclip_stats_reset(void) {
    g_render_fake.nclip_funcs.clear();
    g_render_fake.nclip_sites.clear();
}

// Precision tracking.
WEAK int pgxp_enabled(void) { return g_render_fake.pgxp_enabled; }
// Reads the same field as pgxp_enabled, so the two answers agree here.
WEAK int pgxp_active(void) { return g_render_fake.pgxp_enabled; }
WEAK void pgxp_set_cpu_mode(int on) { g_render_fake.cpu_mode = on; }
WEAK int pgxp_cpu_mode(void) { return g_render_fake.cpu_mode; }
WEAK void pgxp_set_tolerance(float t) { g_render_fake.tolerance = t; }
WEAK float pgxp_tolerance(void) { return g_render_fake.tolerance; }
WEAK void pgxp_set_position_fallback(int on) { g_render_fake.position_fallback = on; }
WEAK int pgxp_position_fallback(void) { return g_render_fake.position_fallback; }
WEAK void pgxp_set_preserve_projection(int on) { g_render_fake.preserve_projection = on; }
WEAK int pgxp_preserve_projection(void) { return g_render_fake.preserve_projection; }
WEAK void pgxp_set_culling(int on) { g_render_fake.culling = on; }
WEAK int pgxp_culling(void) { return g_render_fake.culling; }
WEAK uint32_t pgxp_test_suppress_depth(void) { return 0; }
WEAK void pgxp_get_stats(PGXPStats *out) { *out = PGXPStats{}; }
// Looks up one tracked register. A refused lookup leaves all six outputs unwritten, so the caller
// must test the result first.
WEAK int pgxp_debug_shadow(int space, uint32_t key, int *live, uint32_t *value, uint32_t *flags, int32_t *x, int32_t *y,
                           uint16_t *z) {
    // Only space 1 is backed by data, and 34 is the length of the gpr array, so a larger gpr needs
    // this bound raised too. key is unsigned, so a negative argument wraps to a large value and is
    // refused as well.
    if (space != 1 || key >= 34) return 0;
    const PGXPValue &e = g_render_fake.gpr[key];
    *live = e.generation == 1, *value = e.value, *flags = e.flags, *x = e.x, *y = e.y, *z = e.z;
    // Success means the entry exists, not that it is live. An entry counts as live only when its
    // generation is exactly 1.
    return 1;
}
// The ring belongs to the test, which must supply k_pgxp_store_ring_size records and keep them
// alive while commands read them.
WEAK uint64_t pgxp_store_ring(PGXPStoreRecord **ring, uint32_t *capacity) {
    *ring = g_render_fake.store_ring;
    *capacity = g_render_fake.store_ring ? k_pgxp_store_ring_size : 0;
    // With no ring the total is 0 whatever store_seq holds, which matches the zero capacity and
    // keeps a reader from following the null pointer.
    return g_render_fake.store_ring ? g_render_fake.store_seq : 0;
}
// The capacity of 64 repeats the length of tri_ring in FakeRender; the two must change together or
// a reader would run past the array or miss entries.
WEAK uint64_t pgxp_tri_ring(GpuTriangleDetail **ring, uint32_t *capacity) {
    *ring = g_render_fake.tri_ring;
    *capacity = 64;
    return g_render_fake.tri_seq;
}
// The capacity of 16 is likewise tied to the length of miss_ring.
WEAK uint64_t pgxp_word_miss_ring(PGXPMissRecord **ring, uint32_t *capacity) {
    *ring = g_render_fake.miss_ring;
    *capacity = 16;
    return g_render_fake.miss_seq;
}

// OpenGL renderer without a context, Vulkan without a device.
static int s_texwin_batch, s_wide_fast, s_ws_ablate;
// This switch and the two after it are kept in file statics, outside g_render_fake.
// render_fake_reset leaves them alone, so a test that depends on one sets it first.
WEAK void gl_renderer_set_texture_window_batching(int on) { s_texwin_batch = on; }
WEAK int gl_renderer_get_texture_window_batching(void) { return s_texwin_batch; }
WEAK void gl_renderer_set_wide_fast(int on) { s_wide_fast = on; }
WEAK int gl_renderer_get_wide_fast(void) { return s_wide_fast; }
WEAK void gl_renderer_set_ws_ablate(int mode) { s_ws_ablate = mode; }
WEAK int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }
WEAK int gl_renderer_vram_diff(int32_t *, int32_t[4], int32_t[16], uint32_t[8]) { return 0; }
WEAK int gl_renderer_frame_gen_json(char *buf, int size) {
    if (size > 0) buf[0] = 0;
    return 0;
}
WEAK void gl_renderer_diag(int *dirty, int32_t uploads[5], int32_t pack[5]) {
    *dirty = 0;
    // Both arrays must hold five entries; the fills write all of them.
    std::fill(uploads, uploads + 5, 0);
    std::fill(pack, pack + 5, 0);
}
WEAK int gl_renderer_fbo_peek(int32_t, int32_t, int32_t, int32_t, uint16_t *) { return 0; }
WEAK void gl_renderer_pass_force_refuse(int) {}
// Checks the arguments without arming anything: a non-empty directory and a positive count give 1,
// anything else 0.
WEAK int gl_renderer_pass_dump_arm(const char *dir, int count) { return dir && dir[0] && count > 0; }
WEAK int gl_renderer_stereo_dump_arm(const char *dir, int count) { return dir && dir[0] && count > 0; }
WEAK void gl_renderer_pass_diag(RenderPassGenDiag *out) {
    if (out) *out = RenderPassGenDiag{};
}
WEAK uint32_t gl_renderer_pass_image_textures(uint64_t *bytes) {
    if (bytes) *bytes = 0;
    return 0;
}
WEAK uint64_t gl_renderer_pass_journaled(void) { return 0; }
WEAK void gl_renderer_pass_plan_diag(RenderPassPlanDiag *out) {
    if (out) *out = RenderPassPlanDiag{};
}
WEAK uint64_t gl_renderer_pass_backups_reused(void) { return 0; }
WEAK uint64_t gl_renderer_coh_total(void) { return 0; }
WEAK int gl_renderer_coh_get(uint64_t, GlCohEvent *) { return 0; }
WEAK uint64_t gl_renderer_pres_total(void) { return 0; }
WEAK int gl_renderer_pres_get(uint64_t, GlPresRecord *) { return 0; }
WEAK void gl_renderer_dynres_stats(GlDynresStats *stats) { *stats = GlDynresStats{}; }
WEAK int gl_renderer_step_internal_scale_now(int) { return 0; }
// size is unsigned here, so testing for non-zero is enough before writing the terminator.
WEAK int vk_perf_json(char *buffer, size_t size, int) { return size ? (buffer[0] = 0, 0) : 0; }

// Host presentation and dynamic resolution.
WEAK uint64_t present_ring_total(void) { return 0; }
WEAK int present_ring_get(uint64_t, PresentRingRecord *) { return 0; }
WEAK int gl_renderer_render_thread_json(char *buffer, int size) {
    // Passing the report through "%s" keeps percent signs in it from being read as formats. The
    // result is the full length even when the text was cut, so a value of size or more means
    // truncation. size must not be negative, since the cast would turn it into a huge bound.
    return std::snprintf(buffer, size_t(size), "%s", g_render_fake.render_thread_json.c_str());
}
WEAK int psx_dynres_status_json(char *buffer, size_t size) {
    // Enabled 1 at level 2 produces 23 characters, so the buffer needs 24 bytes with the
    // terminator.
    return snprintf(buffer, size, "{\"enabled\":%d,\"level\":%d}", g_render_fake.dynres[0], g_render_fake.dynres[1]);
}
// Returns -1 while dynamic resolution is off. Otherwise a non-zero level is echoed and 0 reports
// the current one: with dynres {1, 3, 0}, asking for 0 gives 3 and asking for 2 gives 2. Nothing
// is stored, so the level stays 3.
WEAK int psx_dynres_force(int level) { return g_render_fake.dynres[0] ? (level ? level : g_render_fake.dynres[1]) : -1; }

// Texture replacement without a pack.
WEAK void gpu_hd_textures_get_diag(GpuHdTexturesDiag *diag) { *diag = GpuHdTexturesDiag{"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0}; }
WEAK void gpu_hd_textures_set_dump_enabled(int) {}
WEAK int gpu_hd_textures_reload(char *, size_t) { return 0; }
WEAK int gpu_hd_textures_configure(const char *, int, int, char *, size_t) { return 0; }

// Render passes: the statistics as the fake holds them.
WEAK RenderPassStats *render_pass_get_stats(RenderPassStats *out) {
    // The caller's own pointer is handed back, so a null argument gives a null result.
    if (out) *out = g_render_fake.pass_stats;
    return out;
}

// Stereo pairs: none drawn, none published.
WEAK void render_stereo_get_stats(RenderStereoStats *out) {
    // The comma joins both assignments into one statement, so the null check guards both. The -1
    // must come second, or the clear would overwrite it.
    if (out) *out = RenderStereoStats{}, out->last_eye = -1;
}
WEAK int psx_mod_render_stereo_status(void) { return 1; }
WEAK void gl_renderer_stereo_diag(StereoPublishedDiag *out) {
    if (out) *out = StereoPublishedDiag{};
}
WEAK int gl_renderer_stereo_capture_records(StereoCaptureRecord *, int) { return 0; }

// OpenXR as a build without a runtime has it.
WEAK void psx_openxr_stats(OpenXrStats *out) { *out = s_xr_stats; }
WEAK void psx_openxr_recenter(void) {}
// Each call replaces the statistics, and psx_openxr_stats then reports the "not_compiled" stage.
// Turning it off succeeds with 1; turning it on fails with 0.
WEAK int psx_openxr_enable(int on) {
    s_xr_stats = OpenXrStats{};
    s_xr_stats.stage = "not_compiled";
    return on == 0;
}
WEAK void psx_openxr_input_snapshot(OpenXrInput *input) { *input = OpenXrInput{}; }
WEAK int psx_openxr_hands(OpenXrHands *hands) {
    // The caller fills in size before the call, as a check that both sides agree on the struct
    // layout. A mismatch returns 0 and leaves the struct as it was.
    if (!hands || hands->size != sizeof(OpenXrHands)) return 0;
    *hands = OpenXrHands{};
    // The clear above wiped size as well, so it is put back for the next call to pass the check.
    hands->size = sizeof(OpenXrHands);
    // The cleared value 0 would read as a fresh sample; the maximum marks the hand data as stale.
    hands->age_ms = UINT32_MAX;
    return 1;
}
WEAK bool mod_controller_source_present(uint32_t) { return false; }
