// Stand-ins while the renderer's side of render passes is not in the build: no render pass is open.
#include "host/absent/absent.h"

#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"

// The renderer takes no render pass: every kind answers "not ready" and every begin refuses.
KORVALITH_ABSENT int gl_renderer_pass_unavailable(void) { return 1; }
KORVALITH_ABSENT int gl_renderer_local_view_unavailable(void) { return 1; }
KORVALITH_ABSENT int gl_renderer_stereo_unavailable(void) { return 1; }
KORVALITH_ABSENT int gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int, uint32_t, int) { return 0; }
KORVALITH_ABSENT void gl_renderer_pass_end(uint32_t, int) {}
KORVALITH_ABSENT int gl_renderer_local_view_begin(int32_t, int32_t, int32_t, int32_t) { return 0; }
KORVALITH_ABSENT int gl_renderer_local_view_end(int) { return 0; }
KORVALITH_ABSENT int gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int) { return 0; }
KORVALITH_ABSENT int gl_renderer_stereo_end(int, int) { return 0; }
KORVALITH_ABSENT void gl_renderer_stereo_reset(void) {}
KORVALITH_ABSENT void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out) {
    if (!out) return;
    *out = RenderPassBeginDiag{};
    out->reason = "gl_status";
    out->code = 1;
}
KORVALITH_ABSENT uint64_t gl_renderer_pass_leaks(void) { return 0; }
KORVALITH_ABSENT int gl_renderer_pass_verify_vram(void) { return 1; }
KORVALITH_ABSENT void gl_renderer_pass_note_cost(uint64_t) {}
KORVALITH_ABSENT void gl_renderer_pass_service_presents(void) {}
KORVALITH_ABSENT void gl_renderer_pass_set_flip_shown(int) {}
