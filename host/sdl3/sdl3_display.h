// host/sdl3/sdl3_display.h — SDL3-shaped displays and window geometry over SDL2: display ids and modes,
// window size, position, pixel density, fullscreen and the cursor. SDL3 display ids are SDL2's display
// index plus 1 (0 means none).
#pragma once
#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_video.h"

#include <cstdint>

namespace sdl3 {

using SDL_DisplayID = uint32_t;

struct SDL_DisplayMode {
    SDL_DisplayID displayID;
    SDL_PixelFormat format;
    int w, h;
    float pixel_density;
    float refresh_rate;  // 0 when unknown
};

SDL_DisplayID SDL_GetPrimaryDisplay(void);
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window *window);
// Null when the display has no such mode. SDL3 owns the returned record.
const SDL_DisplayMode *SDL_GetCurrentDisplayMode(SDL_DisplayID display);
const SDL_DisplayMode *SDL_GetDesktopDisplayMode(SDL_DisplayID display);
bool SDL_GetDisplayBounds(SDL_DisplayID display, SDL_Rect *rect);
bool SDL_GetDisplayUsableBounds(SDL_DisplayID display, SDL_Rect *rect);
bool SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID display, int w, int h, float refresh_rate,
                                         bool include_high_density_modes, SDL_DisplayMode *closest);

bool SDL_GetWindowSize(SDL_Window *window, int *w, int *h);
bool SDL_GetWindowSizeInPixels(SDL_Window *window, int *w, int *h);
bool SDL_SetWindowSize(SDL_Window *window, int w, int h);
bool SDL_GetWindowPosition(SDL_Window *window, int *x, int *y);
bool SDL_SetWindowPosition(SDL_Window *window, int x, int y);
float SDL_GetWindowPixelDensity(SDL_Window *window);
// Content scale times pixel density; SDL2 reports no content scale, so this is the pixel density.
float SDL_GetWindowDisplayScale(SDL_Window *window);
// The decoration sizes around the window; false (all 0) when the window system does not tell.
bool SDL_GetWindowBordersSize(SDL_Window *window, int *top, int *left, int *bottom, int *right);
bool SDL_SetWindowBordered(SDL_Window *window, bool bordered);
bool SDL_SetWindowResizable(SDL_Window *window, bool resizable);
bool SDL_RestoreWindow(SDL_Window *window);
bool SDL_MaximizeWindow(SDL_Window *window);
bool SDL_SyncWindow(SDL_Window *window);
// Null mode: borderless desktop fullscreen; otherwise that exclusive mode.
bool SDL_SetWindowFullscreenMode(SDL_Window *window, const SDL_DisplayMode *mode);
bool SDL_SetWindowFullscreen(SDL_Window *window, bool fullscreen);

bool SDL_ShowCursor(void);
bool SDL_HideCursor(void);
bool SDL_CursorVisible(void);

} // namespace sdl3
