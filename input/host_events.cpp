// input/host_events.cpp — host events, hotkeys and gamepad shortcuts.
#include "input/host_events.h"

#include "input/local_mouse_sdl.h"
#include "input/player_devices.h"

#include "debug/crash_trace.h"
#include "disc/cdrom.h"
#include "host/host_frame.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "host/sdl3/sdl3_events.h"
#include "render_gl/gpu_gl_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns SDL events and gamepad state into host actions. The event drain offers each event to the
// local mouse first, then handles quitting, hot-plug and key-downs, where the first matching
// action wins. Gamepad shortcuts are polled separately through numeric codes. The fast-forward
// factor and the FPS readout take their start values from the environment on first use and then
// live in file-level state. The numbers below are the action ids handed to the host keymap.
enum HostAction : uint32_t {
    k_action_fullscreen = 0,
    k_action_volume_up = 2,
    k_action_volume_down = 3,
    k_action_display_perf = 4,
    k_action_rewind = 5,
    k_action_savestate_menu = 6,
    k_action_scanlines = 7,
    k_action_turbo_toggle = 8,
    k_action_capture_mark = 9,
};

// Back is the modifier of the gamepad shortcuts, so that ordinary play does not trigger them.
constexpr int32_t k_back_button = 4;
// Roughly half of the axis range of 32767.
constexpr int32_t k_axis_threshold = 16000;

int32_t s_fast_forward_multiplier = -2;  // -2 not yet read, -1 unpaced
int32_t s_fps_telemetry_enabled = -1;    // -1 not yet decided

void decide_fps_telemetry(void)
{
    if (s_fps_telemetry_enabled >= 0)
        return;
    const char *v = std::getenv("PSX_FPS_TELEMETRY");
    // Unset, empty and exactly "0" mean off; any other text, even "no", means on.
    s_fps_telemetry_enabled = v && *v && std::strcmp(v, "0") != 0 ? 1 : 0;
}

void cd_reinsert(void)
{
    std::fputs("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n", stdout);
    debug_force_cd_reinsert();
    host_osd_push("CD reinsert", 1500);
}

void toggle_savestate_menu(int32_t key)
{
    // The rewind panel and this menu are not opened on top of each other.
    if (psx_rewind_is_open())
        return;
    if (savestate_menu_open) {
        savestate_menu_open = false;
        psx_savestate_menu_set_state(0, savestate_menu_slot);
        host_osd_push("Save states closed", 800);
    } else {
        savestate_menu_open = true;
        psx_savestate_menu_set_state(1, savestate_menu_slot);
        // Stored on opening only; closing leaves the old key in place.
        savestate_menu_open_key = key;
    }
}

void toggle_fps_readout(void)
{
    // Settles the -1 state first: being nonzero, -1 would count as on and the first toggle would
    // switch the readout off.
    decide_fps_telemetry();
    s_fps_telemetry_enabled = s_fps_telemetry_enabled ? 0 : 1;
    const bool on = s_fps_telemetry_enabled != 0;
    host_fps_telemetry_restart(!on);
    if (on) {
        host_osd_push("FPS readout on", 1500);
    } else {
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    }
}

void toggle_scanlines(void)
{
    g_video_scanlines = g_video_scanlines ? 0 : 1;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    host_osd_push(g_video_scanlines ? "Scanlines on" : "Scanlines off", 1200);
}

void toggle_fullscreen(void)
{
    const bool fullscreen = sdl_window && (sdl3::SDL_GetWindowFlags(sdl_window) & sdl3::SDL_WINDOW_FULLSCREEN);
    // Leaving full screen asks for 0. Entering uses the configured mode when positive, else 1, so
    // a setting of 0 still lets the hotkey work.
    const uint32_t target = fullscreen ? 0u : g_fullscreen > 0 ? uint32_t(g_fullscreen) : 1u;
    const bool ok = psx_window_fullscreen_set(sdl_window, target) == 0;
    host_osd_push(!ok ? "Fullscreen change failed" : fullscreen ? "Windowed" : "Fullscreen", 1500);
}

// One key-down; false when a netplay soft exit has started.
bool key_down(const sdl3::SDL_KeyboardEvent &k)
{
    const int32_t key = int32_t(k.key);
    const auto match = [&](uint32_t action) {
        return host_keymap_match_event(action, key, k.scancode, k.mod) != 0;
    };
    const bool escape = k.key == sdl3::SDLK_ESCAPE;
    // Fixed keys, tested by key code and not looked up in the keymap.
    const bool ctrl_c = k.key == sdl3::SDLK_C && (k.mod & sdl3::SDL_KMOD_CTRL);
    // Comes before the repeat test and the keymap, so during netplay Escape leaves the session
    // even if it is bound to an action.
    if (escape && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    // A held key repeats volume steps and the disc reinsert only. Toggles ignore repeats, since
    // holding the key would flip them back and forth.
    if (k.repeat) {
        if (ctrl_c)
            cd_reinsert();
        else if (match(k_action_volume_up))
            host_volume_adjust(5);
        else if (match(k_action_volume_down))
            host_volume_adjust(-5);
        return true;
    }
    // The order is the priority: a key bound to two actions runs the earlier one. Rewind and the
    // save-state menu reset the local mouse first because they take over from the game.
    if (match(k_action_rewind)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    } else if (match(k_action_savestate_menu)) {
        psx_local_mouse_reset();
        toggle_savestate_menu(key);
    } else if (ctrl_c) {
        cd_reinsert();
    } else if (match(k_action_turbo_toggle)) {
        fast_forward_toggle_flip();
    } else if (match(k_action_capture_mark)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (match(k_action_display_perf)) {
        toggle_fps_readout();
    } else if (match(k_action_scanlines)) {
        toggle_scanlines();
    } else if (match(k_action_volume_up)) {
        host_volume_adjust(5);
    } else if (match(k_action_volume_down)) {
        host_volume_adjust(-5);
    } else if (match(k_action_fullscreen)) {
        toggle_fullscreen();
    }
    return true;
}

// The range check lets callers pass raw bit numbers; a button SDL does not define reads as not
// pressed.
bool pad_button_down(sdl3::SDL_Gamepad *g, int32_t button)
{
    return button >= 0 && button < sdl3::SDL_GAMEPAD_BUTTON_COUNT &&
           sdl3::SDL_GetGamepadButton(g, sdl3::SDL_GamepadButton(button));
}

} // namespace

bool drain_host_events(void)
{
    sdl3::SDL_Event e;
    while (sdl3::SDL_PollEvent(&e)) {
        // Events the local mouse takes never reach the hotkeys.
        if (psx_local_mouse_event(e))
            continue;
        switch (e.type) {
        case sdl3::SDL_EVENT_QUIT:
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            // The origin is recorded before the teardown starts. std::exit does not return, so the
            // case cannot run on into the next one.
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        case sdl3::SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case sdl3::SDL_EVENT_GAMEPAD_REMOVED:
            player_devices_gamepad_removed(int32_t(e.gdevice.which));
            break;
        case sdl3::SDL_EVENT_KEY_DOWN:
            if (!key_down(e.key))
                return false;
            // A key that opened the save-state menu or the rewind panel leaves the keys typed after it
            // in the queue for that pause loop, however slow this frame was.
            if (savestate_menu_open || psx_rewind_is_open())
                return true;
            break;
        default:
            break;
        }
    }
    return true;
}

bool hotkey_shortcut_down(int32_t index, int32_t code)
{
    // Shortcuts listen to the first player's gamepad alone.
    sdl3::SDL_Gamepad *g = g_players[0].gamepad;
    if (code <= 0 || !g)
        return false;
    if (code < 1000) {
        if (!pad_button_down(g, k_back_button))
            return false;
        if (code >= 100 && code <= 111) {
            // Two codes share an axis: 102 and 103 both give axis 1, 102 for its negative side and
            // 103 for its positive side.
            const int16_t v = sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis((code - 100) / 2));
            return (code & 1) ? v > k_axis_threshold : v < -k_axis_threshold;
        }
        if (code >= 1 && code <= 26)
            return pad_button_down(g, code - 1);
        return false;
    }
    // An empty mask would pass the chord loop below without any button held.
    if (code == 1000)
        return false;
    const uint32_t mask = uint32_t(code - 1000);
    // True for a single button: 1004 gives mask 4, which is button 2. 1003 gives mask 3, buttons 0
    // and 1, and skips this block because a real chord needs no Back.
    if ((mask & (mask - 1)) == 0) {
        // A lone button still needs Back unless the bit for this shortcut index is set; rewind
        // must also be enabled and not blocked at the title.
        bool direct = index >= 0 && index < 32 && ((g_direct_shortcut_allowed >> index) & 1u);
        if (direct && index == k_shortcut_rewind)
            direct = psx_rewind_enabled() && !psx_rewind_title_blocked();
        if (!direct && !pad_button_down(g, k_back_button))
            return false;
    }
    // Every button in the mask must be down; other buttons may be held as well.
    for (int32_t b = 0; b < 32; ++b)
        if (((mask >> b) & 1u) && !pad_button_down(g, b))
            return false;
    return true;
}

int32_t manual_fast_forward_multiplier(void)
{
    // -2 marks "not read", because -1 is already a real answer.
    if (s_fast_forward_multiplier != -2)
        return s_fast_forward_multiplier;
    const char *v = std::getenv("PSX_FAST_FORWARD_SPEED");
    int32_t speed = 4;
    if (v && *v) {
        if (std::strcmp(v, "max") == 0 || std::strcmp(v, "MAX") == 0 || std::strcmp(v, "0") == 0) {
            speed = -1;
        } else {
            // At most two characters, all digits, keeps atoi in range. "8" gives 8, while "1",
            // "17" and "4x" keep the default of 4.
            bool digits = std::strlen(v) <= 2;
            for (const char *c = v; *c; ++c)
                digits = digits && std::isdigit(static_cast<unsigned char>(*c));
            const int n = digits ? std::atoi(v) : 0;
            if (n >= 2 && n <= 16)
                speed = n;
        }
    }
    s_fast_forward_multiplier = speed;
    return speed;
}

void fast_forward_toggle_flip(void)
{
    const bool was_on = g_manual_turbo_latched;
    // The latch flips before the message is built; the speed is looked up only when switching on.
    g_manual_turbo_latched = !was_on;
    if (was_on) {
        host_osd_push("Fast forward: off", 900);
        return;
    }
    const int32_t speed = manual_fast_forward_multiplier();
    char text[64];
    if (speed < 0)
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else
        std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", speed);
    host_osd_push(text, 900);
}

bool host_events_fps_readout_on(void)
{
    // Needed before the test, since the undecided -1 would read as on.
    decide_fps_telemetry();
    return s_fps_telemetry_enabled != 0;
}
