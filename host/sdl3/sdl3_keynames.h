// host/sdl3/sdl3_keynames.h — SDL3-shaped key code names over SDL2 (the key codes themselves are equal in
// both versions).
#pragma once
#include "host/sdl3/sdl3_keyboard.h"

namespace sdl3 {

// The key code of a key name (any letter case); 0 (SDLK_UNKNOWN) when SDL knows no such key.
SDL_Keycode SDL_GetKeyFromName(const char *name);
// SDL's name of a key code; "" when it has none.
const char *SDL_GetKeyName(SDL_Keycode key);

} // namespace sdl3
