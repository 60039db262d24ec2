// host/sdl3/sdl3_vulkan.cpp — Vulkan loader and surface calls over SDL2.
#include "host/sdl3/sdl3_vulkan.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <vector>

namespace sdl3 {

namespace {
// SDL2 fills a caller's array; SDL3 hands out one it keeps, which this stands in for.
std::vector<const char *> s_instance_extensions;
}

// SDL2 counts successful loads, so each needs its own SDL_Vulkan_UnloadLibrary.
bool SDL_Vulkan_LoadLibrary(const char *path)
{
    return ::SDL_Vulkan_LoadLibrary(path) == 0;
}

void SDL_Vulkan_UnloadLibrary(void)
{
    // An array returned earlier by SDL_Vulkan_GetInstanceExtensions must not be used after this.
    s_instance_extensions.clear();
    ::SDL_Vulkan_UnloadLibrary();
}

PFN_vkGetInstanceProcAddr SDL_Vulkan_GetVkGetInstanceProcAddr(void)
{
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(::SDL_Vulkan_GetVkGetInstanceProcAddr());
}

const char *const *SDL_Vulkan_GetInstanceExtensions(uint32_t *count)
{
    unsigned int n = 0;
    // SDL2 is asked twice: with a null array it only reports the count, and the second call fills
    // an array of that size.
    if (!::SDL_Vulkan_GetInstanceExtensions(nullptr, &n, nullptr))
        return nullptr;
    // The entries must exist before the second call writes through data(). This also overwrites or
    // moves an array handed out earlier, so callers should fetch it again and not keep two.
    s_instance_extensions.assign(n, nullptr);
    if (!::SDL_Vulkan_GetInstanceExtensions(nullptr, &n, s_instance_extensions.data()))
        return nullptr;
    s_instance_extensions.resize(n);
    if (count)
        *count = n;
    return s_instance_extensions.data();
}

bool SDL_Vulkan_CreateSurface(SDL_Window *window, VkInstance instance, const VkAllocationCallbacks *allocator,
                              VkSurfaceKHR *surface)
{
    // SDL2's call has no parameter for an allocator, so a non-null one is refused with an error
    // instead of being silently dropped.
    if (!window || !instance || !surface || allocator) {
        ::SDL_SetError(allocator ? "allocation callbacks are not supported" : "no window or instance");
        return false;
    }
    return ::SDL_Vulkan_CreateSurface(reinterpret_cast<::SDL_Window *>(window), instance, surface) == SDL_TRUE;
}

} // namespace sdl3
