// host/sdl3/sdl3_input_map.h — where SDL2 and SDL3 number things differently, and the one place that maps
// them. Event types: SDL2 folds every window (and display) event into one type with a sub-event code;
// SDL3 gives each its own type. Window flags: several bits moved. Gamepad buttons and axes: the same
// numbers, but SDL3 has five more buttons (MISC2..MISC6) that SDL2 never reports.
#pragma once
#include <cstdint>

namespace sdl3 {

// The SDL3 event type of an SDL2 event type and, for window and display events, its sub-event code;
// 0 when SDL3 has no such event.
uint32_t sdl3_event_type_from_sdl2(uint32_t sdl2_type, uint8_t sdl2_sub_event);
// The SDL2 type and sub-event code (0 when none) of an SDL3 event type; false when SDL2 has none.
bool sdl3_event_type_to_sdl2(uint32_t sdl3_type, uint32_t *sdl2_type, uint8_t *sdl2_sub_event);

uint64_t sdl3_window_flags_from_sdl2(uint32_t sdl2_flags);
uint32_t sdl3_window_flags_to_sdl2(uint64_t sdl3_flags);

// Gamepad buttons and axes: -1 when the other version has no such button or axis.
int32_t sdl3_gamepad_button_from_sdl2(int32_t sdl2_button);
int32_t sdl3_gamepad_button_to_sdl2(int32_t sdl3_button);
int32_t sdl3_gamepad_axis_from_sdl2(int32_t sdl2_axis);
int32_t sdl3_gamepad_axis_to_sdl2(int32_t sdl3_axis);

} // namespace sdl3
