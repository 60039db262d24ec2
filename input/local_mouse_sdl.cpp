// input/local_mouse_sdl.cpp — the local mouse policy bound to SDL and the key-binding layer.
#include "input/local_mouse_sdl.h"

#include "input/host_pad_sampling.h"
#include "input/pad_external_input.h"
#include "input/psx_keybinds.h"

#include "core/psx_cycles.h"
#include "host/host_globals.h"
#include "host/host_osd.h"
#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_timer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"

#include <cstdio>

namespace {

// The window last passed to psx_local_mouse_begin(), null before that and after a clear. Focus,
// event matching and relative mouse mode all depend on it.
sdl3::SDL_Window *s_window;

bool hook_capture(void *, bool on)
{
    // Without a window a release counts as done and a capture as failed: on = false returns true,
    // on = true returns false.
    if (!s_window)
        return !on;
    return sdl3::SDL_SetWindowRelativeMouseMode(s_window, on);
}

void hook_suppress(void *, psx::MouseControl control)
{
    psx_keybinds_suppress_control(1, psx::mouse_control_code(control));
}

void hook_notice(void *, const char *text)
{
    host_osd_push(text, 2000);
}

// The single policy of the process, built together with its hooks on first use.
psx::LocalMousePolicy &policy(void)
{
    static psx::LocalMousePolicy instance(psx::LocalMouseHooks{nullptr, hook_capture, hook_suppress, hook_notice});
    return instance;
}

bool focused(void)
{
    if (!s_window || sdl3::SDL_GetKeyboardFocus() != s_window)
        return false;
    return !(sdl3::SDL_GetWindowFlags(s_window) & (sdl3::SDL_WINDOW_HIDDEN | sdl3::SDL_WINDOW_MINIMIZED));
}

// Whether a code is one of player 1's primary or second key bindings.
bool bound_for_player1(int32_t code)
{
    for (int32_t b = 0; b < k_keybinds_buttons; ++b)
        if (psx_keybinds_get_button(1, b) == code || psx_keybinds_get_button_alt(1, b) == code)
            return true;
    return false;
}

psx::LocalMouseHost host_now(bool live)
{
    // Starts from the stored host because the pad fields are filled in by pad_fold(). Built from
    // defaults, the pad would look invalid and the next update() would drop the capture.
    psx::LocalMouseHost host = policy().host();
    host.live = live;
    host.focused = focused();
    // Worked out afresh on each call, so a changed key binding takes effect with the next event or
    // frame.
    const uint32_t mode = policy().hold_mode();
    host.hold_bound = (mode == 1 && bound_for_player1(psx::mouse_control_code(psx::MouseControl::right))) ||
                      (mode == 2 && bound_for_player1(psx::mouse_control_code(psx::MouseControl::left_alt)));
    return host;
}

bool real_mouse(sdl3::SDL_MouseID which)
{
    // SDL marks mouse events it makes from touch or pen input with these ids; they must not steer
    // the stick.
    return which != sdl3::SDL_TOUCH_MOUSEID && which != sdl3::SDL_PEN_MOUSEID;
}

bool on_window(sdl3::SDL_WindowID id)
{
    return s_window && id == sdl3::SDL_GetWindowID(s_window);
}

// A control event with the key layer's suppression applied first.
bool control_event(uint64_t time, uint64_t now, psx::MouseControl control, bool down, bool repeat)
{
    const int32_t code = psx::mouse_control_code(control);
    // A release swallowed here never reaches the policy's control(). The button and key state
    // polled in psx_local_mouse_begin() ends the capture or hold instead.
    if (psx_keybinds_control_suppressed(1, code)) {
        if (!down)
            psx_keybinds_release_control(1, code);
        return true;
    }
    return policy().control(time, now, control, down, repeat);
}

bool event_without_policy(const sdl3::SDL_Event &e)
{
    int32_t code = 0;
    bool press = false;
    if (e.type == sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == sdl3::SDL_EVENT_MOUSE_BUTTON_UP) {
        // Button 3 gives 515, as in mouse_control_code(); a button outside 1 to 5 gives 0.
        code = e.button.button >= 1 && e.button.button <= 5 ? 512 + e.button.button : 0;
        press = e.button.down;
    } else if (e.type == sdl3::SDL_EVENT_KEY_DOWN || e.type == sdl3::SDL_EVENT_KEY_UP) {
        // The raw scancode serves as the key code: SDL numbers Escape 41 and Left Alt 226, the
        // values mouse_control_code() returns.
        code = e.key.scancode;
        press = e.key.down;
    }
    // Read before the release below, so the event that ends a suppression is itself still kept
    // from the game.
    const bool suppressed = psx_keybinds_control_suppressed(1, code);
    if (!press)
        psx_keybinds_release_control(1, code);
    return suppressed;
}

} // namespace

bool psx_mod_set_local_mouse_policy(const RAZOveMousePolicy *p)
{
    if (!policy().install(p)) {
        std::fprintf(stderr,
                     "korvalith: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is "
                     "already registered)\n",
                     p ? p->struct_size : 0u, unsigned(sizeof(RAZOveMousePolicy)));
        return false;
    }
    return true;
}

void psx_local_mouse_clear(void)
{
    // Must come before the window is forgotten: hook_capture() needs s_window to turn relative
    // mouse mode off.
    policy().clear();
    s_window = nullptr;
}

bool psx_local_mouse_installed(void)
{
    return policy().installed();
}

void psx_local_mouse_reset(void)
{
    if (policy().installed())
        policy().reset();
}

void psx_local_mouse_begin(sdl3::SDL_Window *window, bool live)
{
    psx::LocalMousePolicy &p = policy();
    if (!p.installed())
        return;
    // s_window has to be current before host_now(), which tests the focus against it. A change of
    // window also drops any capture or hold.
    if (window != s_window) {
        s_window = window;
        p.reset();
    }
    const psx::LocalMouseHost host = host_now(live);
    const uint32_t buttons = sdl3::SDL_GetMouseState(nullptr, nullptr);
    // Without focus the button is reported as held, so its polled state is not mistaken for a
    // release; update() ends the capture through the focus condition.
    const bool left = !host.focused || (buttons & sdl3::SDL_BUTTON_MASK(sdl3::SDL_BUTTON_LEFT));
    bool hold = false;
    if (p.hold_mode() == 1) {
        hold = buttons & sdl3::SDL_BUTTON_MASK(sdl3::SDL_BUTTON_RIGHT);
    } else if (p.hold_mode() == 2) {
        const bool *keys = sdl3::SDL_GetKeyboardState(nullptr);
        hold = keys && keys[sdl3::SDL_SCANCODE_LALT];
    }
    p.begin_frame(sdl3::SDL_GetTicksNS(), host, left, hold);
}

bool psx_local_mouse_event(const sdl3::SDL_Event &e)
{
    psx::LocalMousePolicy &p = policy();
    if (!p.installed())
        return event_without_policy(e);
    const uint64_t now = sdl3::SDL_GetTicksNS();
    // Brings focus and bindings up to date before the event is judged. Liveness is handed in once
    // per frame by psx_local_mouse_begin(), so its last value is reused here.
    p.update(now, host_now(p.host().live));
    switch (e.type) {
    case sdl3::SDL_EVENT_WINDOW_HIDDEN:
    case sdl3::SDL_EVENT_WINDOW_MINIMIZED:
    case sdl3::SDL_EVENT_WINDOW_FOCUS_LOST:
        // Resets at once instead of waiting for the next update to notice the lost focus.
        if (on_window(e.window.windowID))
            p.reset();
        return false;
    case sdl3::SDL_EVENT_MOUSE_REMOVED:
        p.reset();
        return false;
    case sdl3::SDL_EVENT_MOUSE_MOTION:
        if (real_mouse(e.motion.which) && on_window(e.motion.windowID))
            return p.motion(e.motion.timestamp, now, e.motion.xrel, e.motion.yrel);
        return false;
    case sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN:
    case sdl3::SDL_EVENT_MOUSE_BUTTON_UP:
        if (!real_mouse(e.button.which) || e.button.button < 1 || e.button.button > 5)
            return false;
        // Only a press has to be on the window. A release elsewhere must still get through to end
        // what the press began.
        if (e.button.down && !on_window(e.button.windowID))
            return false;
        // The cast relies on MouseControl using SDL's button numbers, with the range checked
        // above. Buttons do not auto-repeat, hence the false.
        return control_event(e.button.timestamp, now, psx::MouseControl(e.button.button), e.button.down, false);
    case sdl3::SDL_EVENT_KEY_DOWN:
    case sdl3::SDL_EVENT_KEY_UP:
        if (!on_window(e.key.windowID))
            return false;
        if (e.key.scancode == sdl3::SDL_SCANCODE_ESCAPE)
            return control_event(e.key.timestamp, now, psx::MouseControl::escape, e.key.down, e.key.repeat);
        if (e.key.scancode == sdl3::SDL_SCANCODE_LALT)
            return control_event(e.key.timestamp, now, psx::MouseControl::left_alt, e.key.down, e.key.repeat);
        return false;
    default:
        return false;
    }
}

void psx_local_mouse_pad(bool valid, bool analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y)
{
    // Hands the pad reading to the policy, which may write a new stick position through right_x
    // and right_y. With no policy installed both stay as they are.
    psx::LocalMousePolicy &p = policy();
    if (p.installed())
        p.pad_fold(sdl3::SDL_GetTicksNS(), valid, analog, buttons, right_x, right_y);
}

bool local_mouse_live(void)
{
    // Each entry after the first turns one host condition into 0 or 1; what they add up to is
    // decided by pad_ext_live().
    const uint32_t blockers[10] = {
        0,
        g_headless ? 1u : 0u,
        psx_netplay_active() ? 1u : 0u,
        psx_netplay_is_resimulating() ? 1u : 0u,
        psx_selfcheck_input_locked() ? 1u : 0u,
        psx_selfcheck_resim_active() ? 1u : 0u,
        g_psx_render_pass_active ? 1u : 0u,
        savestate_menu_open ? 1u : 0u,
        psx_rewind_is_open() ? 1u : 0u,
        pad_ext_guard_active(nullptr) ? 1u : 0u,
    };
    return pad_ext_live(blockers);
}
