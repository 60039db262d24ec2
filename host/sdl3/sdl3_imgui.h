// host/sdl3/sdl3_imgui.h — Dear ImGui's platform backend for an SDL3-shaped window: the names of ImGui's
// SDL3 backend over the SDL2 backend that the ImGui package ships. Events arrive in SDL3's form and are
// handed on in SDL2's; nothing outside this folder sees SDL2.
#pragma once
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gl.h"

namespace sdl3 {

// Needs a current ImGui context; false when the backend refused the window.
bool ImGui_ImplSDL3_InitForOpenGL(SDL_Window *window, SDL_GLContext context);
void ImGui_ImplSDL3_Shutdown(void);
// Display size, time step, mouse and gamepad state for the next ImGui frame.
void ImGui_ImplSDL3_NewFrame(void);
// Feeds one event to ImGui; false for a type it cannot take.
bool ImGui_ImplSDL3_ProcessEvent(const SDL_Event *event);

} // namespace sdl3
