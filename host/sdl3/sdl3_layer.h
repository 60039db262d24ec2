// host/sdl3/sdl3_layer.h — the one SDL3-shaped host layer of the program, implemented over SDL2.
// Callers include only these headers (never SDL2's): names and semantics are SDL3's, in namespace sdl3,
// so that a move to SDL3 itself is a change of this layer alone. This file holds what every part of the
// layer shares; the audio calls are in sdl3_audio.h.
#pragma once
#include <cstdint>

namespace sdl3 {

using SDL_InitFlags = uint32_t;

constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x00000010u;

// Initialises subsystems; true on success (SDL3's convention).
bool SDL_InitSubSystem(SDL_InitFlags flags);
void SDL_QuitSubSystem(SDL_InitFlags flags);
// The last error message of the calling thread.
const char *SDL_GetError(void);

} // namespace sdl3
