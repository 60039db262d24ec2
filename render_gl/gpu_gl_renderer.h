// render_gl/gpu_gl_renderer.h — the OpenGL renderer: its backend table (reached by the GPU core through the
// gr_* forwarders), the context and presentation entry points the host shell calls, and the diagnostics.
//
// The backend is a dual rasteriser: GL draws every primitive into a copy of VRAM at the internal scale
// (1x..32x), the software rasteriser keeps the exact 1x copy the guest reads. Which one draws a primitive,
// and when GL-drawn pixels are read back into the software copy, is the backend's coherence rule. Messages
// go to standard output and begin with "korvalith: GL ". Main (emulation) thread only.
#pragma once
#include <cstdint>

struct psx_gpu_backend;

const psx_gpu_backend *gl_backend_get(void);
bool gl_renderer_texture_banks_supported(void);
int  gl_renderer_select_texture_bank(uint32_t bank);
int  gl_renderer_select_texture_bank_live_clut(uint32_t bank);
void gl_renderer_note_wide_triangle_recovery(int flag);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
int  gl_renderer_frame_generation(void);
void gl_renderer_fg_source(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                           const int32_t xs[3], const int32_t ys[3]);

// Backdrop stretch in wide surfaces: on/off (initially 1) and the factor in percent (0 = derived); whether
// backdrops are told by the widescreen layer's classifier (initially 1) or by position, within the
// tolerance in columns (initially 24).
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
extern int g_ws_bd_phase_mode;
extern int g_ws_bd_phase_thresh;

// ---- Context, presentation and settings, as the host shell uses them ----
namespace sdl3 {
struct SDL_Window;
}
int  gl_renderer_init_context(sdl3::SDL_Window *window);  // 1 when the GL pipeline is ready
void gl_renderer_shutdown(void);
// A w x h image of 0xAARRGGBB pixels (B, G, R, A bytes), rows top first; active_w (1 <= active_w < w) shows
// only the left columns.
void gl_renderer_present(const uint32_t *frame, int32_t width, int32_t height, int smooth, int keep43, int active_w);
void gl_renderer_present_vram(int32_t x, int32_t y, int32_t width, int32_t height, int smooth, int force_4_3);
// A native-wide surface of the framebuffer at column x; 0 when it has none (the host presents another way).
int  gl_renderer_present_wide_fbo(int32_t x, int32_t y, int32_t height, int smooth);
void gl_renderer_present_blank(void);
int  gl_renderer_present_hold_last(void);
void gl_renderer_invalidate_present(void);

void  gl_renderer_set_display_aspect(int32_t num, int32_t den);
// 1 when it narrowed the ratio so a native-wide image of a base_w-wide 4:3 centre fits the GPU's limit.
int   gl_renderer_fit_wide_aspect(int32_t base_w, int32_t *num, int32_t *den);
// Scanlines on or off with a strength (stored clamped to 0..1); returns the stored strength.
float gl_renderer_set_scanlines(int on, float strength);
int   gl_renderer_get_scanlines(float *strength);
void  gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void  gl_renderer_set_fmv_filter(int32_t mode);
// A w x h RGBA8 image (rows top first) drawn behind the picture's margins; null or an empty size removes it.
int   gl_renderer_set_bezel(const uint8_t *rgba, int32_t w, int32_t h);
int   gl_renderer_has_bezel(void);
void  gl_renderer_set_swap_interval(int32_t interval);
int32_t gl_renderer_get_swap_interval(void);
void gl_renderer_set_present_thread(int want, int32_t slots);
void gl_renderer_set_texture_window_batching(int on);
int  gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_wide_fast(int on);
int  gl_renderer_get_wide_fast(void);

// Coherence: the software copy of VRAM against the GL copy.
void gl_renderer_set_cpu_auth_dual(int on);
int  gl_renderer_cpu_auth_dual(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_restage_vram_after_savestate(void);
// HD-texture mode: the texture packs are asked about every textured draw; from the first replacement drawn
// until the mode ends the software copy draws every primitive and is the 1x truth.
void gl_renderer_set_hd_texture_mode(int on);
void gl_renderer_clear_hd_texture_cache(void);

// Projected triangles (clip-space x, y, w before the divide; texel u, v; colour 0..1).
struct GlProjectedVertex {
    double x, y, w, u, v, r, g, b;
};
struct GlProjectedTriangle {
    GlProjectedVertex v[3];
};
int gl_renderer_projective_supported(void);
int gl_renderer_draw_projected_triangle(const GlProjectedTriangle *triangle, uint16_t tpage, uint16_t clut_x,
                                        uint16_t clut_y, int raw, int semi, int perspective);

// Render thread: GL work recorded on this thread and executed on its own, with a limit of frames in
// flight (clamped to 1..8). Start: 1 when running (also when it already ran), 0 when the state does not allow
// it. The boundary is called once per guest frame; sync takes the GL context back to this thread until the
// next boundary (reason: a literal, kept in the statistics). The JSON is members without braces.
int  gl_renderer_render_thread_start(int32_t frames);
void gl_renderer_render_thread_stop(void);
int  gl_renderer_render_thread_active(void);
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_render_thread_sync(const char *reason);
int  gl_renderer_render_thread_json(char *buf, int size);
int  gl_renderer_present_thread_json(char *buf, int size);
int  gl_renderer_present_thread_active(void);
// Frame cost measured on the render thread: switching returns the previous setting; the costs are six
// running totals: frames, cost_ns (per frame the larger of processor and GPU time), cpu_ns, gpu_ns,
// gpu_frames, dropped windows. PSX_DYNRES_GPU_TIMER=0 turns the GPU timer queries off.
int  gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(uint64_t out[6]);
// Present thread, frame interpolation and generation (not in this module yet).
void gl_renderer_set_interpolation(int mode, int blend, double host_hz, int32_t target_fps, double guest_hz);
void gl_renderer_set_interpolation_source(int32_t source);
void gl_renderer_set_interpolation_blend(int32_t mode);
void gl_renderer_set_interpolation_suspended(int on);
int  gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz, double *target_hz,
                                    uint64_t *swaps);
void gl_renderer_interpolation_source_diag(int *flip_aware, uint32_t *cadence, uint64_t *captures,
                                           uint64_t *duplicates);
// The clock that paces the interpolated presents (null: the performance counter and SDL's sleep).
struct GlInterpolationClock {
    uint64_t (*now)(void);
    uint64_t (*frequency)(void);
    void (*sleep)(uint32_t ms);
};
void gl_renderer_interpolation_set_clock(const GlInterpolationClock *clock);
// The blend weights of the latest interpolated presents, oldest first; the count copied (at most 64).
int  gl_renderer_interpolation_weights(float *out, int capacity);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
// Keeps frame generation from generating for `seconds` (the reason shows in its diagnostics).
void gl_renderer_frame_gen_hold(const char *reason, double seconds);
// Frame generation's diagnostics: JSON members without braces; the formatted length.
int  gl_renderer_frame_gen_json(char *buf, int size);

// ---- Internal scale and dynamic resolution ----
struct GlScaleInfo {
    int32_t requested_scale, effective_scale, max_scale, max_dim, clamp_reason, alloc_retries, budget_mib;
    int32_t fbo_w, fbo_h, window_w, window_h, hr_scale, windowed;
    int32_t hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h, hires_window_grows, hires_window_tiles,
        hires_window_mib, alloc_scale;
};
int gl_renderer_scale_info(GlScaleInfo *info);

// Returns the stored wish without a context; with one, the ceiling when it could be switched on.
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_request_internal_scale(int level);
int gl_renderer_step_internal_scale_now(int level);

struct GlDynresStats {
    int32_t  level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t  last_from, last_to;
    double   last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t  last_rects;
    uint64_t hr_reallocs, wide_reallocs;
};
void gl_renderer_dynres_stats(GlDynresStats *stats);

// Host timing ledger (performance-counter ticks or counts).
struct GlHostLedger {
    uint64_t interp_sleep_ticks, pass_cost_ticks, interp_present_ticks, swap_ticks, interp_presents, swaps;
};
void gl_renderer_host_ledger(GlHostLedger *ledger);

// ---- Captures ----
// Displayed VRAM area at the output scale as B, G, R, A pixels (alpha 255), rows of pitch bytes; falls back to
// the software rasteriser when GL cannot serve it. Returns the pixels written.
int32_t gl_renderer_capture_display_hires(uint32_t *dst, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h);
// The same, tightly packed, without a fallback; 0 on any failure.
int32_t gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *dst, int32_t capacity,
                                       int32_t *out_w, int32_t *out_h);

// ---- Diagnostics ----
// The widescreen backdrop figures of the frame last presented: stretches applied, primitives drawn, the
// clear column (-999999 none), and the wide surface then current (cur 0: none; its base, width, centre offset).
extern uint64_t g_bdg_applied, g_bdg_prims;
extern int32_t  g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
struct GlUploadDiag {
    uint64_t flushes, rects, pixels, convert_ticks, upload_ticks, draw_ticks;
};
struct GlBatchDiag {
    uint64_t total, reason[7];
};
struct GlCohEvent {
    uint32_t frame;
    uint8_t  kind;
    int16_t  x0, y0, x1, y1;
};
struct GlPresRecord {
    uint32_t frame, ms;
    uint8_t  kind;
    uint8_t  window_rgb[3];
    uint16_t gl_error;
    int16_t  sx, sy, sw, sh, vx, vy, vw, vh;
    uint8_t  surface_rgb[3];
    uint8_t  surface_valid;
};

void     gl_renderer_runtime_diag(GlUploadDiag *counters);
void     gl_renderer_batch_diag(GlBatchDiag *diag);
void     gl_renderer_diag(int *gpu_dirty, int32_t uploads[5], int32_t pack[5]);
void     gl_renderer_perf_prim_split(double *fraction);
uint64_t gl_renderer_coh_total(void);
int      gl_renderer_coh_get(uint64_t n, GlCohEvent *out);
int      gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
// The same read, recorded for the render thread while it runs: 1 when done or recorded, 0 when refused or
// not recorded. dst must stay alive until gl_renderer_render_thread_sync, which it is written before.
int      gl_renderer_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
// Compares the whole GL copy with the software copy: 0 when unavailable, else 1 + the samples stored
// (at most 8: pos as x, y pairs; val as software << 16 | GL). bbox: min x, min y, max x, max y.
int      gl_renderer_vram_diff(int32_t *count, int32_t bbox[4], int32_t pos[16], uint32_t val[8]);
uint64_t gl_renderer_pres_total(void);
int      gl_renderer_pres_get(uint64_t seq, GlPresRecord *record);
void     gl_renderer_present_probe_reset(void);
void     gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int32_t *forced);
int      gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h);
void     gl_renderer_set_ws_ablate(int mode);
int      gl_renderer_get_ws_ablate(void);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
