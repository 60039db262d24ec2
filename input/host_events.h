// input/host_events.h — what each polled SDL event does in the host frame: quitting, gamepad hot-plug and the
// keyboard hotkeys of the host keymap; the gamepad shortcut codes; the locked fast-forward toggle.
#pragma once
#include <cstdint>

// Gamepad shortcut indices (the first argument of hotkey_shortcut_down).
enum HotkeyShortcut : int32_t {
    k_shortcut_rewind = 0,
    k_shortcut_savestate_menu = 1,
    k_shortcut_fast_forward = 2,
    k_shortcut_fast_forward_toggle = 3,
};

// Polls until the queue is empty (true), or returns false once it has started a netplay soft exit. A quit
// outside netplay does not return.
bool drain_host_events(void);
// Codes: 1..26 a button (code - 1) with Back; 100..111 an axis (code - 100) / 2 beyond 16000 (odd
// positive, even negative) with Back; above 1000 a chord of buttons (code - 1000 is their bit mask).
bool hotkey_shortcut_down(int32_t index, int32_t code);
void fast_forward_toggle_flip(void);
// The fast-forward factor from PSX_FAST_FORWARD_SPEED, read once: 2..16, -1 for unpaced (default 4).
int32_t manual_fast_forward_multiplier(void);
// Whether the FPS readout is on (PSX_FPS_TELEMETRY until the first DisplayPerf toggle).
bool host_events_fps_readout_on(void);
