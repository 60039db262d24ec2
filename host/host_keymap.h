// host/host_keymap.h — the host hotkey map.
#pragma once
#include <cstdint>

// Actions: 0 Fullscreen, 1 Turbo, 2 VolumeUp, 3 VolumeDown, 4 DisplayPerf, 5 Rewind, 6 SaveStateMenu,
// 7 Scanlines, 8 TurboToggle, 9 CaptureMark. Non-zero when a binding of the action matches the key event.
int host_keymap_match_event(uint32_t action, int32_t key, int32_t scancode, uint32_t modifiers);
