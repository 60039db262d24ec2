// host/host_pause_loops.h — the save-state menu and rewind pause loops of the host frame, the menu state they
// keep, and the input guard armed when a menu closes.
#pragma once
#include <cstdint>

extern bool savestate_menu_open;
extern int32_t savestate_menu_slot;       // 0..11
extern int32_t savestate_menu_open_key;   // the key code that opened the menu, 0 when none
extern bool savestate_menu_ignore_toggle_release;
// SDL milliseconds; 0 = no guard. Armed to now + 90 and now + 700.
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;

// The loops themselves: each runs inside the vblank that opened its menu, until the menu closes.
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
// Saves (non-zero) or loads the selected slot; an accepted request closes the menu.
void savestate_menu_submit(int save);
// One re-present of the frozen picture with the menus over it.
void rewind_pause_present(void);
