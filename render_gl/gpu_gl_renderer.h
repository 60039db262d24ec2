// render_gl/gpu_gl_renderer.h — OpenGL renderer entry points (declarations the GPU uses).
#pragma once
#include <cstdint>

struct psx_gpu_backend;

const psx_gpu_backend *gl_backend_get(void);
bool gl_renderer_texture_banks_supported(void);
int  gl_renderer_select_texture_bank(uint32_t bank);
int  gl_renderer_select_texture_bank_live_clut(uint32_t bank);
void gl_renderer_note_wide_triangle_recovery(int flag);
int  gl_renderer_frame_generation(void);
void gl_renderer_fg_source(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                           const int32_t xs[3], const int32_t ys[3]);

// Backdrop stretch in wide surfaces: on/off (initially 1) and the factor in percent (0 = derived).
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;

// Scanlines on or off with a strength (stored clamped to 0..1); returns the stored strength.
float gl_renderer_set_scanlines(int on, float strength);

// ---- Context, presentation and settings, as the host shell uses them ----
namespace sdl3 {
struct SDL_Window;
}
int  gl_renderer_init_context(sdl3::SDL_Window *window);  // non-zero on success
void gl_renderer_shutdown(void);
void gl_renderer_present(const uint32_t *frame, int32_t width, int32_t height, int smooth, int keep43, int flags);
void gl_renderer_present_vram(int32_t x, int32_t y, int32_t width, int32_t height, int smooth, int native_wide);
int  gl_renderer_present_wide_fbo(int32_t x, int32_t y, int32_t height, int smooth);
void gl_renderer_present_blank(void);
int  gl_renderer_present_hold_last(void);
// The presenter's counters since the last take or reset, for the post-load probe: swaps, presents it
// skipped and dirty-rectangle marks; and whether the rectangle it presents last is dirty.
void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skips, uint64_t *dirty_marks);
void gl_renderer_present_probe_reset(void);
int  gl_renderer_present_rect_dirty(void);
void gl_renderer_set_display_aspect(int32_t num, int32_t den);
void gl_renderer_fit_wide_aspect(int32_t surface_width, int32_t *num, int32_t *den);
void gl_renderer_set_fmv_filter(int32_t mode);
void gl_renderer_set_swap_interval(int32_t interval);
void gl_renderer_set_present_thread(int want, int32_t slots);
void gl_renderer_set_texture_window_batching(int on);
void gl_renderer_set_wide_fast(int on);
void gl_renderer_set_cpu_auth_dual(int on);
int  gl_renderer_cpu_auth_dual(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
int  gl_renderer_render_thread_start(int32_t frames);  // 0 when not eligible
void gl_renderer_render_thread_frame_boundary(void);
void gl_renderer_set_dynamic_resolution(int on);
void gl_renderer_set_interpolation(int mode, int blend, double host_hz, int32_t target_fps, double guest_hz);
void gl_renderer_set_interpolation_source(int32_t source);
void gl_renderer_set_interpolation_blend(int32_t mode);
void gl_renderer_set_interpolation_suspended(int on);
int  gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
