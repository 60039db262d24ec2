// host/sdl3/sdl3_layer.cpp — shared SDL3-shaped calls over SDL2.
#include "host/sdl3/sdl3_layer.h"

#include "host/sdl3/sdl3_internal.h"

#include <SDL.h>

namespace sdl3 {

bool SDL_InitSubSystem(SDL_InitFlags flags)
{
    // SDL3 numbers gamepad face buttons by position (south, east, ...); SDL2 swaps them by label on some
    // pads unless told not to.
    if (flags & (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) {
        ::SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
        sdl3_events_watch_devices();
    }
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
