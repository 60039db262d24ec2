// Stand-ins while the renderer's pass planning is not in the build: no pass cost is kept, and no pass image
// is presented between real frames.
#include "host/absent/absent.h"

#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"

KORVALITH_ABSENT void gl_renderer_pass_note_cost(uint64_t) {}
KORVALITH_ABSENT void gl_renderer_pass_service_presents(void) {}
