// host/sdl3/sdl3_keynames.cpp — key code names over SDL2.
#include "host/sdl3/sdl3_keynames.h"

#include <SDL.h>

namespace sdl3 {

SDL_Keycode SDL_GetKeyFromName(const char *name)
{
    if (!name || !*name)
        return 0;
    return SDL_Keycode(::SDL_GetKeyFromName(name));
}

const char *SDL_GetKeyName(SDL_Keycode key)
{
    const char *name = ::SDL_GetKeyName(::SDL_Keycode(key));
    return name ? name : "";
}

} // namespace sdl3
