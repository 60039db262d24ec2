// Stand-ins while the OpenGL and Vulkan renderers and the render passes are not in the build: neither
// backend table exists, every context fails to start (the host falls back to the software renderer), and
// no render pass is open.
#include "host/absent/absent.h"

#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass.h"
#include "render_vk/gpu_vk_renderer.h"

KORVALITH_ABSENT int g_ws_bd_stretch_on = 1;
KORVALITH_ABSENT int g_ws_bd_stretch_pct;

KORVALITH_ABSENT const psx_gpu_backend *gl_backend_get(void) { return nullptr; }
KORVALITH_ABSENT bool gl_renderer_texture_banks_supported(void) { return false; }
KORVALITH_ABSENT int gl_renderer_select_texture_bank(uint32_t) { return 0; }
KORVALITH_ABSENT int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
KORVALITH_ABSENT void gl_renderer_note_wide_triangle_recovery(int) {}
KORVALITH_ABSENT int gl_renderer_frame_generation(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_fg_source(const int32_t[3], const int32_t[3][3], const int32_t[3], const int32_t[3],
                                            const int32_t[3]) {}
KORVALITH_ABSENT float gl_renderer_set_scanlines(int, float strength)
{
    return strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
}
KORVALITH_ABSENT int gl_renderer_init_context(sdl3::SDL_Window *) { return 0; }
KORVALITH_ABSENT void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skips, uint64_t *dirty_marks)
{
    if (swaps) *swaps = 0;
    if (skips) *skips = 0;
    if (dirty_marks) *dirty_marks = 0;
}
KORVALITH_ABSENT void gl_renderer_present_probe_reset(void) {}
KORVALITH_ABSENT int gl_renderer_present_rect_dirty(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_shutdown(void) {}
KORVALITH_ABSENT void gl_renderer_present(const uint32_t *, int32_t, int32_t, int, int, int) {}
KORVALITH_ABSENT void gl_renderer_present_vram(int32_t, int32_t, int32_t, int32_t, int, int) {}
KORVALITH_ABSENT int gl_renderer_present_wide_fbo(int32_t, int32_t, int32_t, int) { return 0; }
KORVALITH_ABSENT void gl_renderer_present_blank(void) {}
KORVALITH_ABSENT int gl_renderer_present_hold_last(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_set_display_aspect(int32_t, int32_t) {}
KORVALITH_ABSENT void gl_renderer_fit_wide_aspect(int32_t, int32_t *, int32_t *) {}
KORVALITH_ABSENT void gl_renderer_set_fmv_filter(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_swap_interval(int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_present_thread(int, int32_t) {}
KORVALITH_ABSENT void gl_renderer_set_texture_window_batching(int) {}
KORVALITH_ABSENT void gl_renderer_set_wide_fast(int) {}
KORVALITH_ABSENT void gl_renderer_set_cpu_auth_dual(int) {}
KORVALITH_ABSENT int gl_renderer_cpu_auth_dual(void) { return 0; }
KORVALITH_ABSENT void gl_renderer_sync_cpu(void) {}
KORVALITH_ABSENT void gl_renderer_flush_cpu_uploads(void) {}
KORVALITH_ABSENT void gl_renderer_restage_vram_after_savestate(void) {}
KORVALITH_ABSENT void gl_renderer_invalidate_present(void) {}
KORVALITH_ABSENT int gl_renderer_render_thread_start(int32_t) { return 0; }
KORVALITH_ABSENT void gl_renderer_render_thread_frame_boundary(void) {}
KORVALITH_ABSENT void gl_renderer_set_dynamic_resolution(int) {}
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
