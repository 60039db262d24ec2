// host/window_icon.h — the program's icon ("korvalith.png" beside the executable), found once per
// process and applied to SDL windows.
#pragma once

namespace sdl3 {
struct SDL_Window;
}

// The cached icon path, empty when none was found; valid for the whole run.
const char *psx_window_icon_path(const char *argv0);
// Sets the icon on the window; silent on every failure.
void psx_apply_window_icon(sdl3::SDL_Window *window, const char *argv0);
// Forgets the cached search (tests).
void psx_window_icon_reset(void);
