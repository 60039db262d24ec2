// host/sdl3/sdl3_system.h — SDL3-shaped start and stop of SDL, hints, the base path and message boxes,
// over SDL2.
#pragma once
#include "host/sdl3/sdl3_layer.h"

#include <cstdint>

namespace sdl3 {

struct SDL_Window;

// Starts the subsystems; true on success.
bool SDL_Init(SDL_InitFlags flags);
void SDL_Quit(void);
// The subset of flags that is initialised (all initialised subsystems for 0).
SDL_InitFlags SDL_WasInit(SDL_InitFlags flags);

enum SDL_HintPriority { SDL_HINT_DEFAULT = 0, SDL_HINT_NORMAL = 1, SDL_HINT_OVERRIDE = 2 };
bool SDL_SetHint(const char *name, const char *value);
bool SDL_SetHintWithPriority(const char *name, const char *value, SDL_HintPriority priority);

// The folder of the executable with a trailing slash, or null; SDL3 owns the text (do not free it).
const char *SDL_GetBasePath(void);

using SDL_MessageBoxFlags = uint32_t;
constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_ERROR = 0x00000010u;
constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_WARNING = 0x00000020u;
constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_INFORMATION = 0x00000040u;
bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char *title, const char *message, SDL_Window *window);

// The program's own main is in use (SDL3 asks for it before SDL_Init).
void SDL_SetMainReady(void);
// The linked SDL's version as major * 1,000,000 + minor * 1,000 + patch, and its revision text.
int SDL_GetVersion(void);
const char *SDL_GetRevision(void);
// The name of the running video driver ("x11", "wayland", ...), or null before SDL_Init.
const char *SDL_GetCurrentVideoDriver(void);
// Opens a URL (a web page, or a file:// URL for a folder) with the desktop's handler; no shell runs.
bool SDL_OpenURL(const char *url);
bool SDL_SetClipboardText(const char *text);
// A copy of the clipboard text ("" when empty), freed with SDL_free.
char *SDL_GetClipboardText(void);
bool SDL_HasClipboardText(void);

} // namespace sdl3
