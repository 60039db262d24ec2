// host/sdl3/sdl3_video.cpp — SDL3-shaped windows over SDL2.
#include "host/sdl3/sdl3_video.h"

#include "host/sdl3/sdl3_input_map.h"

#include <SDL.h>

namespace sdl3 {

namespace {

::SDL_Window *raw(SDL_Window *w)
{
    // The layer's SDL_Window is only a distinct name for SDL2's pointer, so it can be cast back
    // but not dereferenced.
    return reinterpret_cast<::SDL_Window *>(w);
}

} // namespace

SDL_Window *SDL_CreateWindow(const char *title, int w, int h, SDL_WindowFlags flags)
{
    ::SDL_Window *window = ::SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              w, h, sdl3_window_flags_to_sdl2(flags));
    // A null from SDL2 stays null through the cast, which is how the caller sees a failure.
    return reinterpret_cast<SDL_Window *>(window);
}

void SDL_DestroyWindow(SDL_Window *window)
{
    if (window)
        ::SDL_DestroyWindow(raw(window));
}

SDL_WindowFlags SDL_GetWindowFlags(SDL_Window *window)
{
    if (!window)
        return 0;
    SDL_WindowFlags flags = sdl3_window_flags_from_sdl2(::SDL_GetWindowFlags(raw(window)));
    // SDL2's relative mode belongs to the mouse, not to a window: report it on the focused window.
    if (::SDL_GetRelativeMouseMode() && ::SDL_GetMouseFocus() == raw(window))
        flags |= SDL_WINDOW_MOUSE_RELATIVE_MODE;
    return flags;
}

SDL_WindowID SDL_GetWindowID(SDL_Window *window)
{
    // SDL2 gives no window the id 0, so it can stand for no window.
    return window ? ::SDL_GetWindowID(raw(window)) : 0;
}

SDL_Window *SDL_GetWindowFromID(SDL_WindowID id)
{
    // The result is null when no window has the id, for example when an event outlives its window,
    // so check it before use.
    return reinterpret_cast<SDL_Window *>(::SDL_GetWindowFromID(id));
}

bool SDL_SetWindowTitle(SDL_Window *window, const char *title)
{
    if (!window)
        return false;
    ::SDL_SetWindowTitle(raw(window), title ? title : "");
    return true;
}

const char *SDL_GetWindowTitle(SDL_Window *window)
{
    // A null window gives an empty text instead of null, so the result can be printed directly.
    return window ? ::SDL_GetWindowTitle(raw(window)) : "";
}

} // namespace sdl3
