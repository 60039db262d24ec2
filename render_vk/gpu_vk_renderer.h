// render_vk/gpu_vk_renderer.h — the Vulkan renderer: the GPU core's "vulkan" backend table and the host's
// entry points (bring-up on an SDL window, per-vblank presentation, state-load restaging, shutdown).
#pragma once

#include <cstddef>
#include <cstdint>

struct psx_gpu_backend;

// The table, whether or not the context is up.
const psx_gpu_backend *vk_backend_get(void);

// ---- Context and presentation, as the host shell uses them ----
namespace sdl3 {
struct SDL_Window;
}
int  vk_renderer_init_context(sdl3::SDL_Window *window);  // non-zero on success
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int32_t swap_interval);
void vk_renderer_set_display_aspect(int32_t num, int32_t den);
void vk_renderer_present_vram(int32_t x, int32_t y, int32_t width, int32_t height, int smooth, int native_wide);
int  vk_renderer_present_wide(int32_t x, int32_t y, int32_t height, int smooth);
void vk_renderer_present_cpu(const uint32_t *frame, int32_t width, int32_t height, int flags, int native43);
void vk_renderer_present_blank(void);
void vk_renderer_restage_vram_after_savestate(void);
// Brings GPU drawing back into the GPU core's VRAM before the host reads it itself.
void vk_renderer_sync_cpu(void);
// The newest frame statistics (at most max_count, 256 kept) as a JSON array; the length written.
int vk_perf_json(char *buffer, size_t size, int max_count);
