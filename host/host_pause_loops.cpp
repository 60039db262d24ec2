// The save-state menu's and the rewind browser's host loops: while either is open the guest stands still
// inside the vblank, and the loop polls events and the pad, re-presents the last picture with the menu over
// it and keeps the freeze watchdog fed.
#include "host/host_pause_loops.h"

#include "debug/crash_trace.h"
#include "debug/freeze_heartbeat.h"
#include "debug/starvation_ring.h"
#include "host/host_globals.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/shutdown.h"
#include "host/present.h"
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_timer.h"
#include "input/host_events.h"
#include "input/local_mouse_sdl.h"
#include "input/player_devices.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Key codes of the keys the loops read (SDL's: printable keys are their character, the rest scancode | 1<<30).
constexpr uint32_t k_key_return = 0x0D, k_key_space = 0x20, k_key_backspace = 0x08, k_key_escape = 0x1B;
constexpr uint32_t k_key_minus = '-', k_key_equals = '=', k_key_l = 'l', k_key_s = 's';
constexpr uint32_t k_key_right = 0x4000004F, k_key_left = 0x40000050, k_key_down = 0x40000051,
                   k_key_up = 0x40000052, k_key_kp_enter = 0x40000058;
// About half of the axis range of 32767, so a resting stick does not navigate.
constexpr int16_t k_stick_threshold = 16000;
// Repeat interval while a direction is held, about six slots a second.
constexpr uint64_t k_step_ms = 160;

// The menu's pad navigation.
struct MenuNav {
    // Levels seen by the previous poll; a press counts only where the new level is set and the old
    // one is not.
    bool load, save, cancel, toggle;
    int direction;
    uint64_t last_step;
} s_nav;

uint64_t now_ms(void) { return sdl3::SDL_GetTicks(); }

void arm_input_guard(void)
{
    // The tick is cut to 32 bits, so both bounds wrap after about 49.7 days.
    const uint32_t now = uint32_t(now_ms());
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
}

// Each pause loop calls this before its first pass and loop_end after its last, since the paused
// flag stays set until loop_end clears it. Only the quit event skips loop_end, because the process
// exits there.
void loop_begin(void)
{
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
}

// Arms the guard from the moment the loop ends, whichever way the menu was closed. After a load
// this replaces the earlier bounds set by savestate_menu_submit.
void loop_end(void)
{
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    arm_input_guard();
}

// Clearing the flag is what ends the pause loop, which tests it before each event and each pass.
// The selected slot is kept.
void close_menu(void)
{
    savestate_menu_open = false;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    host_osd_push("Save states closed", 800);
}

void select_slot(int slot)
{
    // Adding the count before the second remainder handles negatives, since C++ remainders keep
    // the sign: with 12 slots, -1 becomes 11 and 12 becomes 0.
    savestate_menu_slot = (slot % k_savestate_slots + k_savestate_slots) % k_savestate_slots;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

// Quit, gamepad hot-plug; true when the event was one of these.
bool common_event(const sdl3::SDL_Event &e)
{
    switch (e.type) {
    case sdl3::SDL_EVENT_QUIT:
        psx_crash_trace_set_exit_origin("sdl_window_close");
        shutdown_runtime();
        // Does not return, so control cannot run on into the gamepad case.
        std::exit(0);
    case sdl3::SDL_EVENT_GAMEPAD_ADDED:
        refresh_player_devices();
        return true;
    case sdl3::SDL_EVENT_GAMEPAD_REMOVED:
        player_devices_gamepad_removed(int32_t(e.gdevice.which));
        return true;
    default:
        return false;
    }
}

void menu_key_down(const sdl3::SDL_KeyboardEvent &k)
{
    const uint32_t key = k.key;
    // The key that opened the menu is ignored until its release is seen by the loop. Otherwise it
    // could match the menu hotkey below and close the menu it had just opened.
    if (k.repeat || (savestate_menu_open_key && int32_t(key) == savestate_menu_open_key))
        return;
    // The number row maps in order to slots 0 to 11: 1 to 9, then 0, minus and equals. These tests
    // come before the configurable hotkey, so a hotkey bound to one of these keys selects a slot
    // here instead of closing the menu.
    if (key >= '1' && key <= '9') {
        select_slot(int(key - '1'));
    } else if (key == '0') {
        select_slot(9);
    } else if (key == k_key_minus) {
        select_slot(10);
    } else if (key == k_key_equals) {
        select_slot(11);
    } else if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, int32_t(key), k.scancode, k.mod) ||
               key == k_key_escape || key == k_key_backspace) {
        close_menu();
    } else if (key == k_key_right || key == k_key_down) {
        select_slot(savestate_menu_slot + 1);
    } else if (key == k_key_left || key == k_key_up) {
        select_slot(savestate_menu_slot - 1);
    } else if (key == k_key_return || key == k_key_kp_enter || key == k_key_space) {
        // Shift turns the confirm keys from load into save.
        savestate_menu_submit((k.mod & sdl3::SDL_KMOD_SHIFT) != 0);
    } else if (key == k_key_l) {
        savestate_menu_submit(0);
    } else if (key == k_key_s) {
        savestate_menu_submit(1);
    }
}

bool button(sdl3::SDL_Gamepad *g, sdl3::SDL_GamepadButton b) { return sdl3::SDL_GetGamepadButton(g, b); }

// Reads the first player's gamepad as levels once per loop pass and derives presses by comparing
// with s_nav. Without a gamepad s_nav stays as it was.
void savestate_menu_poll_nav(void)
{
    sdl3::SDL_Gamepad *g = g_players[0].gamepad;
    if (!g)
        return;
    const int16_t x = sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFTX);
    const bool prev = button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_LEFT) || button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_UP) ||
                      x < -k_stick_threshold;
    const bool next = button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_RIGHT) ||
                      button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_DOWN) || x > k_stick_threshold;
    const bool load = button(g, sdl3::SDL_GAMEPAD_BUTTON_SOUTH);
    const bool save = button(g, sdl3::SDL_GAMEPAD_BUTTON_WEST);
    const bool toggle = hotkey_shortcut_down(k_shortcut_savestate_menu, g_hotkey_pad_save_state_menu);
    // s_nav starts zeroed, so a shortcut still held from opening the menu would look like a fresh
    // press and close it. The ignore flag masks it until one poll sees the shortcut released; the
    // next press then cancels.
    if (!toggle)
        savestate_menu_ignore_toggle_release = false;
    const bool cancel = button(g, sdl3::SDL_GAMEPAD_BUTTON_EAST) ||
                        (toggle && !s_nav.toggle && !savestate_menu_ignore_toggle_release);
    const int direction = prev ? -1 : next ? 1 : 0;
    const uint64_t now = now_ms();
    // A new direction steps at once, a held one every 160 ms: held from 1000, it steps at 1000 and
    // again at the first poll from 1160 on. Letting go resets the direction, so quick taps are not
    // delayed.
    if (direction && (direction != s_nav.direction || now - s_nav.last_step >= k_step_ms)) {
        select_slot(savestate_menu_slot + direction);
        s_nav.last_step = now;
    }
    s_nav.direction = direction;
    // Edges must be taken before the stored levels are overwritten below, or no press would be
    // detected.
    const bool load_edge = load && !s_nav.load, save_edge = save && !s_nav.save, cancel_edge = cancel && !s_nav.cancel;
    s_nav.load = load;
    s_nav.save = save;
    s_nav.cancel = cancel;
    s_nav.toggle = toggle;
    // At most one action per poll, with save ahead of load and load ahead of cancel.
    if (save_edge)
        savestate_menu_submit(1);
    else if (load_edge)
        savestate_menu_submit(0);
    else if (cancel_edge)
        close_menu();
}

// Combines keyboard, pad word and gamepad into four held levels. Unlike the save-state menu, no
// edges are kept here; the time goes along with the levels to psx_rewind_nav_held.
void rewind_poll_nav(uint64_t now)
{
    const bool *keys = sdl3::SDL_GetKeyboardState(nullptr);
    const auto key = [&](sdl3::SDL_Scancode s) { return keys && keys[s]; };
    constexpr sdl3::SDL_Scancode k_right = 79, k_left = 80;
    sdl3::SDL_Gamepad *g = g_players[0].gamepad;
    const int32_t word = pad_buttons_for(g_players[0], 1, true);
    // The pad word is active low, so a clear bit means pressed: 0xFF7F has bit 7 clear and reads
    // as left. A negative word counts as nothing pressed.
    const auto pad = [&](int bit) { return word >= 0 && !(word & (1 << bit)); };
    bool left = key(k_left) || pad(7), right = key(k_right) || pad(5);
    bool confirm = key(sdl3::SDL_SCANCODE_RETURN) || key(sdl3::SDL_SCANCODE_SPACE) || pad(14);
    bool cancel = key(sdl3::SDL_SCANCODE_ESCAPE) || key(sdl3::SDL_SCANCODE_BACKSPACE) || pad(0) || pad(2) || pad(13);
    // Read directly as well, which adds the left stick and the physical buttons to what the pad
    // word reports.
    if (g) {
        const int16_t x = sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFTX);
        left = left || button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_LEFT) || x < -k_stick_threshold;
        right = right || button(g, sdl3::SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > k_stick_threshold;
        confirm = confirm || button(g, sdl3::SDL_GAMEPAD_BUTTON_SOUTH);
        cancel = cancel || button(g, sdl3::SDL_GAMEPAD_BUTTON_EAST) || button(g, sdl3::SDL_GAMEPAD_BUTTON_BACK) ||
                 button(g, sdl3::SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    }
    psx_rewind_nav_held(left, right, confirm, cancel, now);
}

}  // namespace

// Shared by the keyboard and pad paths. It only places a request; a refused one leaves the menu
// open so another slot can be chosen.
void savestate_menu_submit(int save)
{
    const int slot = savestate_menu_slot;
    bool accepted = false;
    if (save) {
        // In netplay only the host may save or load; another player gets a message and the menu
        // stays open.
        if (psx_netplay_active()) {
            if (psx_netplay_is_host())
                accepted = psx_netplay_request_save(slot) != 0;
            else
                host_osd_push("Save states are host-only in netplay", 1500);
        } else {
            accepted = savestate_request_save(slot) != 0;
        }
    } else {
        // Checked before the mouse reset and the guard, so choosing an empty slot changes nothing
        // but the message. Slots count from 0 inside and from 1 on screen: slot 0 shows as "Slot 1
        // is empty".
        if (!savestate_slot_exists(slot)) {
            char text[48];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return;
        }
        psx_local_mouse_reset();
        arm_input_guard();
        if (psx_netplay_active()) {
            if (psx_netplay_is_host())
                accepted = psx_netplay_request_load(slot) != 0;
            else
                host_osd_push("Save states are host-only in netplay", 1500);
        } else {
            accepted = savestate_request_load(slot) != 0;
        }
    }
    if (accepted && savestate_menu_open) {
        savestate_menu_open = false;
        psx_savestate_menu_set_state(0, savestate_menu_slot);
    }
}

void rewind_pause_present(void)
{
    // Runs before any drawing and for both menus, since both loops present through here.
    psx_rewind_present_tick(now_ms());
    // 1 selects OpenGL and 2 Vulkan; otherwise the SDL renderer is used if there is one.
    if (g_video_renderer == 1) {
        gl_renderer_present_hold_last();
    } else if (g_video_renderer == 2) {
        vk_renderer_present_blank();
    } else if (sdl_renderer) {
        // SDL does not keep the back buffer's contents after a present, so the whole frame is
        // rebuilt each time: black, the last picture, then the overlays. With no picture to hold,
        // the overlays stand on black.
        sdl3::SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
        sdl3::SDL_RenderClear(sdl_renderer);
        float src[4], dst[4];
        if (sdl_texture && present_hold_rects(src, dst)) {
            const sdl3::SDL_FRect s{src[0], src[1], src[2], src[3]}, d{dst[0], dst[1], dst[2], dst[3]};
            sdl3::SDL_RenderTexture(sdl_renderer, sdl_texture, &s, &d);
        }
        host_osd_draw_sdl(sdl_renderer);
        sdl3::SDL_RenderPresent(sdl_renderer);
    }
}

void savestate_menu_host_pause_loop(void)
{
    loop_begin();
    s_nav = MenuNav{};
    while (savestate_menu_open) {
        sdl3::SDL_Event e;
        // The flag is tested before each poll because an event may close the menu; events behind
        // it stay queued for whoever polls next.
        while (savestate_menu_open && sdl3::SDL_PollEvent(&e)) {
            if (psx_local_mouse_event(e) || common_event(e))
                continue;
            if (e.type == sdl3::SDL_EVENT_KEY_UP && savestate_menu_open_key &&
                int32_t(e.key.key) == savestate_menu_open_key)
                savestate_menu_open_key = 0;
            else if (e.type == sdl3::SDL_EVENT_KEY_DOWN)
                menu_key_down(e.key);
        }
        // An event above may have closed the menu, and a pad press must not then move the slot or
        // submit.
        if (savestate_menu_open)
            savestate_menu_poll_nav();
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        // Limits the loop to about 125 passes a second.
        sdl3::SDL_Delay(8);
    }
    loop_end();
}

void rewind_host_pause_loop(void)
{
    loop_begin();
    while (psx_rewind_is_open()) {
        // Headless runs take no events and present nothing; only navigation and the watchdog are
        // served.
        if (g_headless) {
            rewind_poll_nav(now_ms());
            starvation_watchdog_heartbeat();
            sdl3::SDL_Delay(1);
            continue;
        }
        sdl3::SDL_Event e;
        bool drained = true;
        // Any event taken marks the pass as not drained, even one consumed by the mouse or common
        // handlers.
        while (psx_rewind_is_open() && sdl3::SDL_PollEvent(&e)) {
            drained = false;
            if (psx_local_mouse_event(e) || common_event(e))
                continue;
            if (e.type == sdl3::SDL_EVENT_KEY_DOWN && !e.key.repeat &&
                host_keymap_match_event(HOST_KEY_REWIND, int32_t(e.key.key), e.key.scancode, e.key.mod))
                psx_rewind_toggle();
        }
        // Navigation and presenting wait for a pass that found the queue empty. With three events
        // queued, the first pass takes them all and the second polls and draws. If the hotkey
        // closed the browser, the loop ends without another poll.
        if (drained) {
            rewind_poll_nav(now_ms());
            rewind_pause_present();
            starvation_watchdog_heartbeat();
            sdl3::SDL_Delay(8);
        }
    }
    loop_end();
}
