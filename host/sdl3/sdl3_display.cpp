// host/sdl3/sdl3_display.cpp — displays and window geometry over SDL2.
#include "host/sdl3/sdl3_display.h"

#include <SDL.h>

namespace sdl3 {

namespace {

::SDL_Window *raw(SDL_Window *w) { return reinterpret_cast<::SDL_Window *>(w); }

// Turns a display id into SDL2's index, with a negative result for ids that name no display. With
// two displays, id 2 gives index 1 and id 3 gives -1. The count is asked for on each call, so
// displays plugged in or removed are taken into account.
int index_of(SDL_DisplayID display)
{
    const int count = ::SDL_GetNumVideoDisplays();
    if (display == 0 || int(display) > count)
        return -1;
    return int(display) - 1;
}

// Translates an SDL2 mode into the SDL3 shape. It has no failure case; the constant true lets a
// caller return its result directly. SDL2 modes carry no density, so 1.0 is reported.
bool fill(SDL_DisplayID display, const ::SDL_DisplayMode &m, SDL_DisplayMode *out)
{
    out->displayID = display;
    out->format = SDL_PixelFormat(m.format);
    out->w = m.w;
    out->h = m.h;
    out->pixel_density = 1.0f;
    out->refresh_rate = float(m.refresh_rate);
    return true;
}

// The mode used when a window goes fullscreen: exclusive (with SDL2's window display mode) or desktop.
struct FullscreenChoice {
    // Compared with other window pointers but never dereferenced here.
    SDL_Window *window;
    bool exclusive;
};
// One slot for the whole program: choosing a mode for a second window replaces the choice
// remembered for the first.
FullscreenChoice s_choice{nullptr, false};

// Backs the pointer SDL_GetCurrentDisplayMode returns. The next successful call overwrites it,
// even for another display, so copy the record if it must last. The desktop mode has its own
// record, so one of each can be held at once.
SDL_DisplayMode s_current_mode;
SDL_DisplayMode s_desktop_mode;

} // namespace

SDL_DisplayID SDL_GetPrimaryDisplay(void)
{
    return ::SDL_GetNumVideoDisplays() > 0 ? 1u : 0u;
}

SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window *window)
{
    if (!window)
        return 0;
    const int index = ::SDL_GetWindowDisplayIndex(raw(window));
    // SDL2 reports failure as a negative index, which becomes id 0, meaning no display.
    return index < 0 ? 0u : SDL_DisplayID(index + 1);
}

const SDL_DisplayMode *SDL_GetCurrentDisplayMode(SDL_DisplayID display)
{
    ::SDL_DisplayMode m;
    const int index = index_of(display);
    // The index is tested first, so SDL2 is not asked about a display that does not exist, and the
    // shared record keeps its old contents on failure.
    if (index < 0 || ::SDL_GetCurrentDisplayMode(index, &m) != 0)
        return nullptr;
    fill(display, m, &s_current_mode);
    return &s_current_mode;
}

const SDL_DisplayMode *SDL_GetDesktopDisplayMode(SDL_DisplayID display)
{
    ::SDL_DisplayMode m;
    const int index = index_of(display);
    if (index < 0 || ::SDL_GetDesktopDisplayMode(index, &m) != 0)
        return nullptr;
    fill(display, m, &s_desktop_mode);
    return &s_desktop_mode;
}

bool SDL_GetDisplayBounds(SDL_DisplayID display, SDL_Rect *rect)
{
    ::SDL_Rect r;
    const int index = index_of(display);
    // The caller's rectangle is written only after SDL2 succeeds, so on failure it keeps what it
    // held.
    if (index < 0 || !rect || ::SDL_GetDisplayBounds(index, &r) != 0)
        return false;
    *rect = SDL_Rect{r.x, r.y, r.w, r.h};
    return true;
}

bool SDL_GetDisplayUsableBounds(SDL_DisplayID display, SDL_Rect *rect)
{
    ::SDL_Rect r;
    const int index = index_of(display);
    if (index < 0 || !rect || ::SDL_GetDisplayUsableBounds(index, &r) != 0)
        return false;
    *rect = SDL_Rect{r.x, r.y, r.w, r.h};
    return true;
}

// The high-density flag is unnamed because it has no effect here. The format wanted stays 0, which
// leaves that choice to SDL2.
bool SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID display, int w, int h, float refresh_rate, bool,
                                         SDL_DisplayMode *closest)
{
    const int index = index_of(display);
    if (index < 0 || !closest)
        return false;
    ::SDL_DisplayMode want{};
    want.w = w;
    want.h = h;
    // SDL2 holds refresh rates as whole hertz, so the rate is rounded to the nearest: 59.94 asks
    // for 60, where plain truncation would ask for 59.
    want.refresh_rate = int(refresh_rate + 0.5f);
    ::SDL_DisplayMode got;
    // SDL2 returns a null pointer when no mode is large enough for the size wanted.
    if (!::SDL_GetClosestDisplayMode(index, &want, &got))
        return false;
    return fill(display, got, closest);
}

bool SDL_GetWindowSize(SDL_Window *window, int *w, int *h)
{
    // Starting from 0 gives a null window defined outputs: both sizes are written as 0 and the
    // result is false. Either output pointer may be null.
    int ww = 0, hh = 0;
    if (window)
        ::SDL_GetWindowSize(raw(window), &ww, &hh);
    if (w)
        *w = ww;
    if (h)
        *h = hh;
    return window != nullptr;
}

bool SDL_GetWindowSizeInPixels(SDL_Window *window, int *w, int *h)
{
    int ww = 0, hh = 0;
    if (window) {
        // The drawable size is what a renderer or GL context sees; without one it equals the window size.
        if (::SDL_GetWindowFlags(raw(window)) & SDL_WINDOW_OPENGL)
            ::SDL_GL_GetDrawableSize(raw(window), &ww, &hh);
        else
            ::SDL_GetWindowSizeInPixels(raw(window), &ww, &hh);
    }
    if (w)
        *w = ww;
    if (h)
        *h = hh;
    return window != nullptr;
}

bool SDL_SetWindowSize(SDL_Window *window, int w, int h)
{
    // Sizes of 0 or less are refused here, before SDL2 sees them.
    if (!window || w <= 0 || h <= 0)
        return false;
    ::SDL_SetWindowSize(raw(window), w, h);
    return true;
}

bool SDL_GetWindowPosition(SDL_Window *window, int *x, int *y)
{
    int px = 0, py = 0;
    if (window)
        ::SDL_GetWindowPosition(raw(window), &px, &py);
    if (x)
        *x = px;
    if (y)
        *y = py;
    return window != nullptr;
}

bool SDL_SetWindowPosition(SDL_Window *window, int x, int y)
{
    if (!window)
        return false;
    ::SDL_SetWindowPosition(raw(window), x, y);
    return true;
}

float SDL_GetWindowPixelDensity(SDL_Window *window)
{
    if (!window)
        return 0.0f;
    int w = 0, h = 0, pw = 0, ph = 0;
    ::SDL_GetWindowSize(raw(window), &w, &h);
    ::SDL_GetWindowSizeInPixels(raw(window), &pw, &ph);
    // Pixels per window unit, taken from the widths alone: 1600 pixels across an 800-unit window
    // give 2.0. A width of 0 yields 1.0 in place of a division by zero, while a null window has
    // already returned 0.
    return w > 0 ? float(pw) / float(w) : 1.0f;
}

bool SDL_SetWindowBordered(SDL_Window *window, bool bordered)
{
    if (!window)
        return false;
    ::SDL_SetWindowBordered(raw(window), bordered ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool SDL_SetWindowResizable(SDL_Window *window, bool resizable)
{
    if (!window)
        return false;
    ::SDL_SetWindowResizable(raw(window), resizable ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool SDL_RestoreWindow(SDL_Window *window)
{
    if (!window)
        return false;
    ::SDL_RestoreWindow(raw(window));
    return true;
}

bool SDL_MaximizeWindow(SDL_Window *window)
{
    if (!window)
        return false;
    ::SDL_MaximizeWindow(raw(window));
    return true;
}

bool SDL_SyncWindow(SDL_Window *window)
{
    // SDL2 applies window changes at once; pumping lets the window manager's answer arrive.
    if (!window)
        return false;
    ::SDL_PumpEvents();
    return true;
}

// Records the choice without switching the window to fullscreen itself; SDL_SetWindowFullscreen
// reads it later. Call this first, because a later change of mode kind does not alter the flags
// already given to SDL2.
bool SDL_SetWindowFullscreenMode(SDL_Window *window, const SDL_DisplayMode *mode)
{
    if (!window)
        return false;
    s_choice.window = window;
    s_choice.exclusive = mode != nullptr;
    // Desktop fullscreen does not use the window's display mode, so SDL2's stored mode is left
    // alone.
    if (!mode)
        return true;
    ::SDL_DisplayMode m{};
    m.format = Uint32(mode->format);
    m.w = mode->w;
    m.h = mode->h;
    m.refresh_rate = int(mode->refresh_rate + 0.5f);
    return ::SDL_SetWindowDisplayMode(raw(window), &m) == 0;
}

bool SDL_SetWindowFullscreen(SDL_Window *window, bool fullscreen)
{
    if (!window)
        return false;
    Uint32 flags = 0;
    // Exclusive fullscreen needs a remembered choice for this very window. A window that was never
    // given a mode, or whose choice another window has since replaced, gets desktop fullscreen.
    // Flags of 0 return it to windowed.
    if (fullscreen)
        flags = (s_choice.window == window && s_choice.exclusive) ? Uint32(::SDL_WINDOW_FULLSCREEN)
                                                                 : Uint32(::SDL_WINDOW_FULLSCREEN_DESKTOP);
    return ::SDL_SetWindowFullscreen(raw(window), flags) == 0;
}

bool SDL_ShowCursor(void)
{
    // SDL2 answers with the cursor state, or a negative number on error, so 0 and above count as
    // success.
    return ::SDL_ShowCursor(SDL_ENABLE) >= 0;
}

bool SDL_HideCursor(void)
{
    return ::SDL_ShowCursor(SDL_DISABLE) >= 0;
}

bool SDL_CursorVisible(void)
{
    // The query value reads the state without changing it.
    return ::SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

float SDL_GetWindowDisplayScale(SDL_Window *window)
{
    return SDL_GetWindowPixelDensity(window);
}

bool SDL_GetWindowBordersSize(SDL_Window *window, int *top, int *left, int *bottom, int *right)
{
    int t = 0, l = 0, b = 0, r = 0;
    // A null window stops the test before SDL2 is called and takes the same path as a failed
    // query.
    const bool ok = window && ::SDL_GetWindowBordersSize(raw(window), &t, &l, &b, &r) == 0;
    // Resets all four, so a failed call cannot pass on sizes that were partly filled in.
    if (!ok)
        t = l = b = r = 0;
    if (top)
        *top = t;
    if (left)
        *left = l;
    if (bottom)
        *bottom = b;
    if (right)
        *right = r;
    return ok;
}

} // namespace sdl3
