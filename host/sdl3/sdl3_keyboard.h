// host/sdl3/sdl3_keyboard.h — SDL3-shaped keyboard queries over SDL2. Scancodes are the USB usage numbers
// both versions share; key codes and modifier bits are equal too.
#pragma once
#include <cstdint>

namespace sdl3 {

struct SDL_Window;

using SDL_Scancode = int32_t;
using SDL_Keycode = uint32_t;
using SDL_Keymod = uint16_t;
using SDL_KeyboardID = uint32_t;

constexpr SDL_Scancode SDL_SCANCODE_UNKNOWN = 0;
constexpr SDL_Scancode SDL_SCANCODE_A = 4;
constexpr SDL_Scancode SDL_SCANCODE_C = 6;
constexpr SDL_Scancode SDL_SCANCODE_L = 15;
constexpr SDL_Scancode SDL_SCANCODE_RETURN = 40;
constexpr SDL_Scancode SDL_SCANCODE_ESCAPE = 41;
constexpr SDL_Scancode SDL_SCANCODE_BACKSPACE = 42;
constexpr SDL_Scancode SDL_SCANCODE_TAB = 43;
constexpr SDL_Scancode SDL_SCANCODE_SPACE = 44;
constexpr SDL_Scancode SDL_SCANCODE_KP_ENTER = 88;
constexpr SDL_Scancode SDL_SCANCODE_LCTRL = 224;
constexpr SDL_Scancode SDL_SCANCODE_LSHIFT = 225;
constexpr SDL_Scancode SDL_SCANCODE_LALT = 226;
constexpr SDL_Scancode SDL_SCANCODE_RCTRL = 228;
constexpr SDL_Scancode SDL_SCANCODE_RSHIFT = 229;
constexpr SDL_Scancode SDL_SCANCODE_RALT = 230;
constexpr int SDL_SCANCODE_COUNT = 512;

constexpr SDL_Keycode SDLK_SCANCODE_MASK = 1u << 30;
constexpr SDL_Keycode SDLK_ESCAPE = 0x1Bu;
constexpr SDL_Keycode SDLK_C = 0x63u;

constexpr SDL_Keymod SDL_KMOD_NONE = 0x0000u;
constexpr SDL_Keymod SDL_KMOD_LSHIFT = 0x0001u;
constexpr SDL_Keymod SDL_KMOD_RSHIFT = 0x0002u;
constexpr SDL_Keymod SDL_KMOD_LEVEL5 = 0x0004u;
constexpr SDL_Keymod SDL_KMOD_LCTRL = 0x0040u;
constexpr SDL_Keymod SDL_KMOD_RCTRL = 0x0080u;
constexpr SDL_Keymod SDL_KMOD_LALT = 0x0100u;
constexpr SDL_Keymod SDL_KMOD_RALT = 0x0200u;
constexpr SDL_Keymod SDL_KMOD_LGUI = 0x0400u;
constexpr SDL_Keymod SDL_KMOD_RGUI = 0x0800u;
constexpr SDL_Keymod SDL_KMOD_NUM = 0x1000u;
constexpr SDL_Keymod SDL_KMOD_CAPS = 0x2000u;
constexpr SDL_Keymod SDL_KMOD_MODE = 0x4000u;
constexpr SDL_Keymod SDL_KMOD_SCROLL = 0x8000u;
constexpr SDL_Keymod SDL_KMOD_CTRL = SDL_KMOD_LCTRL | SDL_KMOD_RCTRL;
constexpr SDL_Keymod SDL_KMOD_SHIFT = SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT;
constexpr SDL_Keymod SDL_KMOD_ALT = SDL_KMOD_LALT | SDL_KMOD_RALT;

// SDL_SCANCODE_COUNT flags indexed by scancode, owned by SDL; numkeys (optional) receives the count.
const bool *SDL_GetKeyboardState(int *numkeys);
SDL_Keymod SDL_GetModState(void);
// SDL's name of a scancode; "" when it has none.
const char *SDL_GetScancodeName(SDL_Scancode scancode);
// The scancode of a name (any letter case); SDL_SCANCODE_UNKNOWN when none fits.
SDL_Scancode SDL_GetScancodeFromName(const char *name);
SDL_Window *SDL_GetKeyboardFocus(void);
// The scancode that produces the key (modstate, optional, receives the modifiers it needs: none here).
SDL_Scancode SDL_GetScancodeFromKey(SDL_Keycode key, SDL_Keymod *modstate);
// Text input events for the window (SDL2 keeps one process-wide switch).
bool SDL_StartTextInput(SDL_Window *window);
bool SDL_StopTextInput(SDL_Window *window);
bool SDL_TextInputActive(SDL_Window *window);

// Headless runs and tests: SDL_GetKeyboardState reports this array of SDL_SCANCODE_COUNT flags instead of
// SDL's own (null goes back to SDL's). Not an SDL call.
void sdl3_override_keyboard_state(const bool *keys);
// Headless runs and tests: SDL_GetKeyboardFocus reports this window (null goes back to SDL's). Not an SDL
// call.
void sdl3_override_keyboard_focus(SDL_Window *window);

} // namespace sdl3
