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
