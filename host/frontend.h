// host/frontend.h — the small functions that steer the host frame from outside: save-state callbacks,
// setters that mods and enhancements call for presentation and timing, and status getters. They only store
// values (or forward them to a renderer); the frame reads them at its next vblank.
#pragma once
#include <cstdint>

// Save-state callbacks.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char *message);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

// Presentation and timing setters; each rejects out-of-range values with a message and returns 0.
int psx_smooth_60fps_set(int on);
void psx_video_set_scanlines(int on, double strength);
int psx_video_get_scanlines(double *strength);
int psx_mod_set_texture_filter(int mode);
int psx_mod_allow_direct_shortcut(uint32_t index);
void psx_mod_set_rewind_blocked(int on);
int psx_mod_set_widescreen_hud_size(int size);
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char *path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);
int psx_debug_window_size(int w, int h);

// Status getters.
void debug_get_fmv_config(int *auto_skip, uint32_t *table, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path);
void psx_video_resolution_info(int *internal, int *reference_lines, int *requested_scale, int *hidpi, int *win_w,
                               int *win_h, int *px_w, int *px_h);
