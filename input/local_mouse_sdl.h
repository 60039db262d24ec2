// input/local_mouse_sdl.h — binds the local mouse policy to SDL: the window, its focus, mouse and key events,
// relative mouse mode, and the key-binding layer's suppression of claimed controls. Without an installed
// policy only the filter that keeps a suppressed key or button from the game until its release is active.
#pragma once
#include "input/local_mouse_policy.h"

#include <cstdint>

namespace sdl3 {
struct SDL_Window;
union SDL_Event;
} // namespace sdl3

bool psx_mod_set_local_mouse_policy(const RAZOveMousePolicy *policy);
void psx_local_mouse_clear(void);
bool psx_local_mouse_installed(void);
void psx_local_mouse_reset(void);
void psx_local_mouse_begin(sdl3::SDL_Window *window, bool live);
// True when the event is consumed.
bool psx_local_mouse_event(const sdl3::SDL_Event &event);
void psx_local_mouse_pad(bool valid, bool analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);
// Whether the host lets the local mouse drive the pad this frame.
bool local_mouse_live(void);
