// host/host_keymap.h — keyboard keys of the host functions (fullscreen, turbo, volume, rewind, ...), read
// once at start-up from the "KeyMap" section of config.ini. Each action has up to four bindings, each a
// key with an exact set of modifier groups (Shift, Ctrl, Alt). Main thread only.
#pragma once
#include <cstdint>

enum HostKeyAction : int {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
};
inline constexpr int k_host_key_action_count = 10;

// Replaces the whole map from the file (null, empty or unreadable: defaults only).
void host_keymap_load(const char *path);
// 1 when a binding of the action matches the key code, or (scancode > 0) the scancode, with exactly the
// binding's modifier groups.
int host_keymap_match_event(uint32_t action, int32_t keycode, int32_t scancode, uint32_t modifiers);
int host_keymap_match(int action, int32_t keycode, uint32_t modifiers);
// 1 when a binding's key is held in the keyboard state (indexed by scancode) with matching modifiers.
int host_keymap_down(int action, const bool *keyboard_state, uint32_t modifiers);
// The first binding's label ("Ctrl+Alt+Shift+X"), empty when unbound; returns the buffer.
const char *host_keymap_label(int action, char *buffer, int size);
// The number of bindings of an action (0 outside 0..9).
int host_keymap_binding_count(int action);
