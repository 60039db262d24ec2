// Stand-ins while frame generation and the renderer's pass planning are not in the build: no frame is
// generated, and no pass cost is kept.
#include "host/absent/absent.h"

#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"

KORVALITH_ABSENT int gl_renderer_frame_generation(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_fg_source(const int32_t[3], const int32_t[3][3], const int32_t[3], const int32_t[3],
                                            const int32_t[3]) {}
KORVALITH_ABSENT void gl_renderer_set_frame_generation(int) {}
KORVALITH_ABSENT void gl_renderer_frame_gen_configure(double, double) {}
KORVALITH_ABSENT void gl_renderer_frame_gen_hold(const char *, double) {}

// The planner and the present servicing of pass images are not in the build.
KORVALITH_ABSENT void gl_renderer_pass_note_cost(uint64_t) {}
KORVALITH_ABSENT void gl_renderer_pass_service_presents(void) {}
