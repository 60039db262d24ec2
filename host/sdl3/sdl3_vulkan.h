// host/sdl3/sdl3_vulkan.h — SDL3-shaped Vulkan calls over SDL2: the loader, its instance-level entry
// point, the instance extensions a window surface needs, and the surface itself.
#pragma once
#include <cstdint>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

namespace sdl3 {

struct SDL_Window;

// Loads the system's Vulkan loader (path null: the default); false when none is found.
bool SDL_Vulkan_LoadLibrary(const char *path);
void SDL_Vulkan_UnloadLibrary(void);
// The loader's vkGetInstanceProcAddr, or null before a successful load.
PFN_vkGetInstanceProcAddr SDL_Vulkan_GetVkGetInstanceProcAddr(void);
// The instance extensions a surface needs, valid until the library is unloaded; null on failure.
const char *const *SDL_Vulkan_GetInstanceExtensions(uint32_t *count);
// A surface on the window (created with SDL_WINDOW_VULKAN) for the instance.
bool SDL_Vulkan_CreateSurface(SDL_Window *window, VkInstance instance, const VkAllocationCallbacks *allocator,
                              VkSurfaceKHR *surface);

} // namespace sdl3
