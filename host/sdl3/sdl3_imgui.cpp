// host/sdl3/sdl3_imgui.cpp — ImGui's SDL3 backend calls over the packaged SDL2 backend.
#include "host/sdl3/sdl3_imgui.h"

#include "host/sdl3/sdl3_internal.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

namespace sdl3 {

// Forwards ImGui's platform calls to the SDL2 backend, translating each event to SDL2's form
// first.
bool ImGui_ImplSDL3_InitForOpenGL(SDL_Window *window, SDL_GLContext context)
{
    return ImGui_ImplSDL2_InitForOpenGL(reinterpret_cast<::SDL_Window *>(window), context);
}

void ImGui_ImplSDL3_Shutdown(void)
{
    ImGui_ImplSDL2_Shutdown();
}

void ImGui_ImplSDL3_NewFrame(void)
{
    ImGui_ImplSDL2_NewFrame();
}

bool ImGui_ImplSDL3_ProcessEvent(const SDL_Event *event)
{
    ::SDL_Event e;
    if (!event || !sdl3_event_to_sdl2(*event, &e))
        return false;
    // The backend's own result is dropped, so true means the event was converted and delivered,
    // not that ImGui used it.
    ImGui_ImplSDL2_ProcessEvent(&e);
    return true;
}

} // namespace sdl3
