// host/host_pause_loops.h — the host's save-state menu state and the input guard armed when a menu closes.
#pragma once
#include <cstdint>

extern bool savestate_menu_open;
extern int32_t savestate_menu_slot;       // 0..11
extern int32_t savestate_menu_open_key;   // the key code that opened the menu, 0 when none
extern bool savestate_menu_ignore_toggle_release;
// SDL milliseconds; 0 = no guard. Armed to now + 90 and now + 700.
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
