// Stand-ins while the Vulkan renderer, the OpenGL render and present threads, frame interpolation and
// generation, and the render passes are not in the build: the Vulkan table does not exist and its context
// fails to start (the host falls back), the OpenGL backend renders on the emulation thread only, no frame
// is interpolated or generated, and no render pass is open.
#include "host/absent/absent.h"

#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass.h"
#include "render_vk/gpu_vk_renderer.h"

KORVALITH_ABSENT int gl_renderer_frame_generation(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_fg_source(const int32_t[3], const int32_t[3][3], const int32_t[3], const int32_t[3],
                                            const int32_t[3]) {}
KORVALITH_ABSENT void gl_renderer_set_present_thread(int, int32_t) {}
KORVALITH_ABSENT int gl_renderer_render_thread_start(int32_t) { return 0; }
KORVALITH_ABSENT void gl_renderer_render_thread_frame_boundary(void) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation(int, int, double, int32_t, double) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_source(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_blend(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_interpolation_suspended(int) {}
KORVALITH_ABSENT int gl_renderer_interpolation_owns_cadence(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_set_frame_generation(int) {}
KORVALITH_ABSENT void gl_renderer_frame_gen_configure(double, double) {}

KORVALITH_ABSENT const psx_gpu_backend *vk_backend_get(void) { return nullptr; }
KORVALITH_ABSENT int vk_renderer_init_context(sdl3::SDL_Window *) { return 0; }
KORVALITH_ABSENT void vk_renderer_shutdown(void) {}
KORVALITH_ABSENT void vk_renderer_set_present_mode(int32_t) {}
KORVALITH_ABSENT void vk_renderer_set_display_aspect(int32_t, int32_t) {}
KORVALITH_ABSENT void vk_renderer_present_vram(int32_t, int32_t, int32_t, int32_t, int, int) {}
KORVALITH_ABSENT int vk_renderer_present_wide(int32_t, int32_t, int32_t, int) { return 0; }
KORVALITH_ABSENT void vk_renderer_present_cpu(const uint32_t *, int32_t, int32_t, int, int) {}
KORVALITH_ABSENT void vk_renderer_present_blank(void) {}
KORVALITH_ABSENT void vk_renderer_restage_vram_after_savestate(void) {}

// Outside a render pass every store goes to the machine itself.
KORVALITH_ABSENT int32_t render_pass_store_to(const RenderPassStoreContext *, uint32_t, uint32_t, uint32_t) { return -1; }
KORVALITH_ABSENT int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }
KORVALITH_ABSENT int psx_mod_local_view_scope(void) { return 0; }
KORVALITH_ABSENT void psx_projection_reset_session(void) {}
