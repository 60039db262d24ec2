// host/sdl3/sdl3_keyboard.cpp — SDL3-shaped keyboard, mouse and time queries over SDL2.
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_mouse.h"
#include "host/sdl3/sdl3_timer.h"

#include <SDL.h>

// Answers keyboard, mouse, text input and clock queries from SDL2, converting types on the way.
// Three file-wide overrides, set by the sdl3_override functions, take precedence over SDL2's
// keyboard state, mouse buttons and keyboard focus until they are cleared. They are plain
// variables without locking.
static_assert(sizeof(bool) == sizeof(Uint8), "SDL2's key state bytes are read as bools");

namespace sdl3 {

namespace {

const bool *s_keyboard_override = nullptr;
// Negative means no override, so that 0 can stand for "no buttons held".
int64_t s_mouse_override = -1;
SDL_Window *s_focus_override = nullptr;

} // namespace

const bool *SDL_GetKeyboardState(int *numkeys)
{
    if (numkeys)
        *numkeys = SDL_SCANCODE_COUNT;
    if (s_keyboard_override)
        return s_keyboard_override;
    int n = 0;
    const Uint8 *state = ::SDL_GetKeyboardState(&n);
    // A shorter SDL2 array is refused with null, since callers may index up to 511. The count has
    // already been written by then, so check the pointer.
    return n >= SDL_SCANCODE_COUNT ? reinterpret_cast<const bool *>(state) : nullptr;
}

void sdl3_override_keyboard_state(const bool *keys)
{
    // Only the pointer is kept: the array must outlive the override, and later changes to it show
    // up at once.
    s_keyboard_override = keys;
}

SDL_Keymod SDL_GetModState(void)
{
    return SDL_Keymod(::SDL_GetModState());
}

const char *SDL_GetScancodeName(SDL_Scancode scancode)
{
    if (scancode <= 0 || scancode >= SDL_SCANCODE_COUNT)
        return "";
    const char *name = ::SDL_GetScancodeName(::SDL_Scancode(scancode));
    return name ? name : "";
}

SDL_Scancode SDL_GetScancodeFromName(const char *name)
{
    if (!name || !*name)
        return SDL_SCANCODE_UNKNOWN;
    return SDL_Scancode(::SDL_GetScancodeFromName(name));
}

SDL_Window *SDL_GetKeyboardFocus(void)
{
    if (s_focus_override)
        return s_focus_override;
    return reinterpret_cast<SDL_Window *>(::SDL_GetKeyboardFocus());
}

void sdl3_override_keyboard_focus(SDL_Window *window)
{
    s_focus_override = window;
}

SDL_MouseButtonFlags SDL_GetMouseState(float *x, float *y)
{
    int ix = 0, iy = 0;
    Uint32 buttons = ::SDL_GetMouseState(&ix, &iy);
    if (x)
        *x = float(ix);
    if (y)
        *y = float(iy);
    // Only the buttons are overridden; the position above still comes from SDL2.
    if (s_mouse_override >= 0)
        return SDL_MouseButtonFlags(s_mouse_override);
    return buttons;
}

void sdl3_override_mouse_buttons(int64_t buttons)
{
    s_mouse_override = buttons < 0 ? -1 : buttons;
}

bool SDL_SetWindowRelativeMouseMode(SDL_Window *window, bool enabled)
{
    if (!window)
        return false;
    // SDL2's relative mode is process-wide, so the window is only checked for null and does not
    // limit the effect.
    return ::SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool SDL_GetWindowRelativeMouseMode(SDL_Window *window)
{
    return window && ::SDL_GetRelativeMouseMode();
}

uint64_t SDL_GetTicks(void)
{
    // The 64-bit clock avoids the wrap after about 49 days of SDL2's 32-bit tick count.
    return ::SDL_GetTicks64();
}

uint64_t SDL_GetTicksNS(void)
{
    // SDL2 stamps events in whole milliseconds of this clock; nanoseconds keep that grain.
    return ::SDL_GetTicks64() * 1000000ull;
}

uint64_t SDL_GetPerformanceCounter(void)
{
    return ::SDL_GetPerformanceCounter();
}

uint64_t SDL_GetPerformanceFrequency(void)
{
    return ::SDL_GetPerformanceFrequency();
}

void SDL_Delay(uint32_t ms)
{
    ::SDL_Delay(ms);
}

SDL_Scancode SDL_GetScancodeFromKey(SDL_Keycode key, SDL_Keymod *modstate)
{
    // SDL2's lookup reports no modifiers, so the output is cleared rather than left unset.
    if (modstate)
        *modstate = SDL_KMOD_NONE;
    return SDL_Scancode(::SDL_GetScancodeFromKey(::SDL_Keycode(key)));
}

bool SDL_StartTextInput(SDL_Window *)
{
    ::SDL_StartTextInput();
    return true;
}

bool SDL_StopTextInput(SDL_Window *)
{
    ::SDL_StopTextInput();
    return true;
}

bool SDL_TextInputActive(SDL_Window *)
{
    return ::SDL_IsTextInputActive() == SDL_TRUE;
}

SDL_MouseButtonFlags SDL_GetGlobalMouseState(float *x, float *y)
{
    int ix = 0, iy = 0;
    // The button override is not consulted here, unlike in SDL_GetMouseState.
    const Uint32 buttons = ::SDL_GetGlobalMouseState(&ix, &iy);
    if (x)
        *x = float(ix);
    if (y)
        *y = float(iy);
    return buttons;
}

void SDL_WarpMouseInWindow(SDL_Window *window, float x, float y)
{
    ::SDL_WarpMouseInWindow(reinterpret_cast<::SDL_Window *>(window), int(x), int(y));
}

} // namespace sdl3
