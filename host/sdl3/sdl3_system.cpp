// host/sdl3/sdl3_system.cpp — SDL3-shaped start, hints, base path and message boxes over SDL2.
#include "host/sdl3/sdl3_system.h"

#include <SDL.h>

namespace sdl3 {

bool SDL_Init(SDL_InitFlags flags)
{
    // The SDL3 flags used here share SDL2's bit values (video 0x20, audio 0x10, gamepad 0x2000).
    return ::SDL_Init(flags) == 0;
}

void SDL_Quit(void)
{
    ::SDL_Quit();
}

SDL_InitFlags SDL_WasInit(SDL_InitFlags flags)
{
    return ::SDL_WasInit(flags);
}

bool SDL_SetHint(const char *name, const char *value)
{
    return ::SDL_SetHint(name, value) == SDL_TRUE;
}

bool SDL_SetHintWithPriority(const char *name, const char *value, SDL_HintPriority priority)
{
    const ::SDL_HintPriority p = priority == SDL_HINT_OVERRIDE ? ::SDL_HINT_OVERRIDE
                                 : priority == SDL_HINT_NORMAL ? ::SDL_HINT_NORMAL
                                                               : ::SDL_HINT_DEFAULT;
    return ::SDL_SetHintWithPriority(name, value, p) == SDL_TRUE;
}

const char *SDL_GetBasePath(void)
{
    // SDL3 caches the text for the life of the process; SDL2 hands out a new copy each time.
    static char *s_cached = nullptr;
    if (!s_cached)
        s_cached = ::SDL_GetBasePath();
    return s_cached;
}

bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char *title, const char *message, SDL_Window *window)
{
    return ::SDL_ShowSimpleMessageBox(flags, title ? title : "", message ? message : "",
                                      reinterpret_cast<::SDL_Window *>(window)) == 0;
}

void SDL_SetMainReady(void)
{
    ::SDL_SetMainReady();
}

int SDL_GetVersion(void)
{
    ::SDL_version v;
    ::SDL_GetVersion(&v);
    return v.major * 1000000 + v.minor * 1000 + v.patch;
}

const char *SDL_GetRevision(void)
{
    return ::SDL_GetRevision();
}

const char *SDL_GetCurrentVideoDriver(void)
{
    return ::SDL_GetCurrentVideoDriver();
}

bool SDL_OpenURL(const char *url)
{
    return url && ::SDL_OpenURL(url) == 0;
}

bool SDL_SetClipboardText(const char *text)
{
    return ::SDL_SetClipboardText(text ? text : "") == 0;
}

char *SDL_GetClipboardText(void)
{
    return ::SDL_GetClipboardText();
}

bool SDL_HasClipboardText(void)
{
    return ::SDL_HasClipboardText() == SDL_TRUE;
}

} // namespace sdl3
