// launcher/two_player_binds.h — the generic keyboard store of two players (keybinds.ini, sections
// "player1" and "player2"): sixteen buttons each, a SNES pad's twelve plus l2, r2, l3 and r3. The binding
// manager uses it for every console without a store of its own. Buttons 0..15: a, b, x, y, l, r, start,
// select, up, down, left, right, l2, r2, l3, r3. Player 2 selects the second table, any other player the
// first. Changes stay in memory until mirselui_keybinds_save. UI thread only.
#pragma once
#include <cstdint>

inline constexpr int k_mirselui_buttons = 16;

// The file is "keybinds.ini" in the folder of `path` (through its last "/" or "\"), or in the working
// folder for a null path or one without a folder. A missing file is written from the table; a file that
// is there but cannot be read is left alone (-1). 0 once loaded or written.
int mirselui_keybinds_init(const char *path);
const int32_t (*mirselui_keybinds_get(void))[k_mirselui_buttons];
int mirselui_keybinds_button_count(void);
// "?" outside 0..15.
const char *mirselui_keybinds_button_name(int button);
int32_t mirselui_keybinds_get_button(int player, int button);
void mirselui_keybinds_set_button(int player, int button, int32_t scancode);
void mirselui_keybinds_reset_player(int player);
// Writes the whole file through a temporary file; 0, or -1 when it could not be written.
int mirselui_keybinds_save(void);
// The player's SNES button word (bit 0 up: r, l, x, a, right, left, down, up, start, select, y, b) from a
// keyboard state indexed by scancode (512 entries); 0 for a null state.
uint16_t mirselui_keybinds_read_player(const uint8_t *state, int player);
// The file init chose.
const char *mirselui_keybinds_path(void);
