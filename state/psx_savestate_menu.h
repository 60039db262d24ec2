// state/psx_savestate_menu.h — the save-state menu's shown state.
#pragma once
#include <cstdint>

void psx_savestate_menu_set_state(int open, int slot);
