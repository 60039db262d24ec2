// host/sdl3/sdl3_video.h — SDL3-shaped windows over SDL2: creation, flags, ids and the title. SDL3 window
// flags are 64-bit and numbered differently from SDL2's; sdl3_input_map.h holds the map.
#pragma once
#include "host/sdl3/sdl3_layer.h"

#include <cstdint>

namespace sdl3 {

// Opaque to callers: the pointers are SDL2 windows under another type.
struct SDL_Window;
using SDL_WindowID = uint32_t;
using SDL_WindowFlags = uint64_t;

// The bit is the same in SDL2, so unlike the window flags below it is passed on without
// translation.
constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x00000020u;

// These bits must go through the map before they reach SDL2. For example, 0x4 means occluded here
// but shown in SDL2, so an untranslated value would be accepted and mean something else.
constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x0000000000000001ull;
constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x0000000000000002ull;
constexpr SDL_WindowFlags SDL_WINDOW_OCCLUDED = 0x0000000000000004ull;
constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x0000000000000008ull;
constexpr SDL_WindowFlags SDL_WINDOW_BORDERLESS = 0x0000000000000010ull;
constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x0000000000000020ull;
constexpr SDL_WindowFlags SDL_WINDOW_MINIMIZED = 0x0000000000000040ull;
constexpr SDL_WindowFlags SDL_WINDOW_MAXIMIZED = 0x0000000000000080ull;
constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_GRABBED = 0x0000000000000100ull;
constexpr SDL_WindowFlags SDL_WINDOW_INPUT_FOCUS = 0x0000000000000200ull;
constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_FOCUS = 0x0000000000000400ull;
constexpr SDL_WindowFlags SDL_WINDOW_EXTERNAL = 0x0000000000000800ull;
constexpr SDL_WindowFlags SDL_WINDOW_MODAL = 0x0000000000001000ull;
// With this flag the size in pixels can exceed the window size: 800 by 600 at a scale of 2 has
// 1600 by 1200 pixels to draw.
constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x0000000000002000ull;
constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_CAPTURE = 0x0000000000004000ull;
// SDL_GetWindowFlags adds this bit itself, while relative mode is on and the mouse focus is on the
// window asked about.
constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_RELATIVE_MODE = 0x0000000000008000ull;
constexpr SDL_WindowFlags SDL_WINDOW_ALWAYS_ON_TOP = 0x0000000000010000ull;
constexpr SDL_WindowFlags SDL_WINDOW_UTILITY = 0x0000000000020000ull;
constexpr SDL_WindowFlags SDL_WINDOW_TOOLTIP = 0x0000000000040000ull;
constexpr SDL_WindowFlags SDL_WINDOW_POPUP_MENU = 0x0000000000080000ull;
constexpr SDL_WindowFlags SDL_WINDOW_KEYBOARD_GRABBED = 0x0000000000100000ull;
// The numbering jumps from bit 20 to bit 28 here, so these values do not follow on from the
// previous one.
constexpr SDL_WindowFlags SDL_WINDOW_VULKAN = 0x0000000010000000ull;
constexpr SDL_WindowFlags SDL_WINDOW_METAL = 0x0000000020000000ull;
constexpr SDL_WindowFlags SDL_WINDOW_TRANSPARENT = 0x0000000040000000ull;
constexpr SDL_WindowFlags SDL_WINDOW_NOT_FOCUSABLE = 0x0000000080000000ull;

// A window of that size, shown unless SDL_WINDOW_HIDDEN is given; null on failure.
SDL_Window *SDL_CreateWindow(const char *title, int w, int h, SDL_WindowFlags flags);
// Null is ignored. Renderers and graphics surfaces made on the window have to be destroyed before
// it.
void SDL_DestroyWindow(SDL_Window *window);
// Gives 0 for a null window.
SDL_WindowFlags SDL_GetWindowFlags(SDL_Window *window);
SDL_WindowID SDL_GetWindowID(SDL_Window *window);
SDL_Window *SDL_GetWindowFromID(SDL_WindowID id);
// A null title is set as an empty one; false is returned only for a null window.
bool SDL_SetWindowTitle(SDL_Window *window, const char *title);
// The text is borrowed, so copy it if it has to outlast a title change or the window.
const char *SDL_GetWindowTitle(SDL_Window *window);

} // namespace sdl3
