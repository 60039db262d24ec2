// host/sdl3/sdl3_mouse.h — SDL3-shaped mouse queries over SDL2. SDL2's relative mode is process-wide; the
// window argument only has to name an existing window.
#pragma once
#include <cstdint>

namespace sdl3 {

struct SDL_Window;

using SDL_MouseID = uint32_t;
using SDL_MouseButtonFlags = uint32_t;

constexpr SDL_MouseID SDL_TOUCH_MOUSEID = 0xFFFFFFFFu;
constexpr SDL_MouseID SDL_PEN_MOUSEID = 0xFFFFFFFEu;

constexpr uint8_t SDL_BUTTON_LEFT = 1;
constexpr uint8_t SDL_BUTTON_MIDDLE = 2;
constexpr uint8_t SDL_BUTTON_RIGHT = 3;
constexpr uint8_t SDL_BUTTON_X1 = 4;
constexpr uint8_t SDL_BUTTON_X2 = 5;
constexpr SDL_MouseButtonFlags SDL_BUTTON_MASK(uint32_t button) { return 1u << (button - 1u); }

// The button state (bit b - 1 for button b); x and y (optional) receive the position in the focus window.
SDL_MouseButtonFlags SDL_GetMouseState(float *x, float *y);
bool SDL_SetWindowRelativeMouseMode(SDL_Window *window, bool enabled);
bool SDL_GetWindowRelativeMouseMode(SDL_Window *window);
// The button state with the position on the desktop.
SDL_MouseButtonFlags SDL_GetGlobalMouseState(float *x, float *y);
void SDL_WarpMouseInWindow(SDL_Window *window, float x, float y);

// Headless runs and tests: SDL_GetMouseState reports these buttons instead of SDL's (a negative value goes
// back to SDL's). Not an SDL call.
void sdl3_override_mouse_buttons(int64_t buttons);

} // namespace sdl3
