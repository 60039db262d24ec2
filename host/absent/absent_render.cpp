// Stand-ins while frame interpolation and generation and the render passes are not in the build: no frame
// is interpolated or generated, and no render pass is open.
#include "host/absent/absent.h"

#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass.h"

KORVALITH_ABSENT int gl_renderer_frame_generation(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_fg_source(const int32_t[3], const int32_t[3][3], const int32_t[3], const int32_t[3],
                                            const int32_t[3]) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation(int, int, double, int32_t, double) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_source(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_blend(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_suspended(int) {}
KORVALITH_ABSENT int gl_renderer_interpolation_owns_cadence(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_set_frame_generation(int) {}
KORVALITH_ABSENT void gl_renderer_frame_gen_configure(double, double) {}

// No render pass is ever open, so every device read is allowed.
KORVALITH_ABSENT int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }
KORVALITH_ABSENT int psx_mod_local_view_scope(void) { return 0; }
