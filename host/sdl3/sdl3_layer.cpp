// host/sdl3/sdl3_layer.cpp — shared SDL3-shaped calls over SDL2.
#include "host/sdl3/sdl3_layer.h"

#include <SDL.h>

namespace sdl3 {

bool SDL_InitSubSystem(SDL_InitFlags flags)
{
    return ::SDL_InitSubSystem(flags) == 0;
}

void SDL_QuitSubSystem(SDL_InitFlags flags)
{
    ::SDL_QuitSubSystem(flags);
}

const char *SDL_GetError(void)
{
    return ::SDL_GetError();
}

} // namespace sdl3
