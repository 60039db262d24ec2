// input/psx_keybinds.h — keyboard and mouse bindings of up to five players (keybinds.ini): which pad buttons
// the held keys press, where key-bound stick directions push the sticks, and a per-player list of controls
// another feature has claimed, ignored until they have been released once.
//
// Binding codes: 0 unbound, 1..511 an SDL scancode, 513..517 mouse buttons 1..5 (left, middle, right,
// side 1, side 2). Buttons 0..23 in the fixed order up, down, left, right, cross, circle, square,
// triangle, l1, r1, l2, r2, l3, r3, start, select, ls_up, ls_down, ls_left, ls_right, rs_up, rs_down,
// rs_left, rs_right. Players are numbered 1..5.
#pragma once
#include <cstdint>

inline constexpr int32_t k_keybinds_players = 5;
inline constexpr int32_t k_keybinds_buttons = 24;
inline constexpr int32_t k_keybinds_mouse_first = 513;  // mouse button 1
inline constexpr int32_t k_keybinds_code_count = 518;

// Derives the file from path (a directory, or a file whose folder is used), then reads it, or writes the
// default file when there is none.
void psx_keybinds_init(const char *path);
// keys: the SDL keyboard state (512 flags by scancode). The active-low word; -1 for nothing held.
int32_t psx_keybinds_pad_word(const uint8_t *keys, int32_t player);
void psx_keybinds_sticks(const uint8_t *keys, int32_t player, uint8_t axes[4]);
bool psx_keybinds_dpad_active(const uint8_t *keys, int32_t player);
// Copies the 512-byte keyboard state for the host's hotkeys with player 1's suppressed keys released.
void psx_keybinds_host_keys(const uint8_t *src, uint8_t *dst);
void psx_keybinds_suppress_control(int32_t player, int32_t code);
void psx_keybinds_release_control(int32_t player, int32_t code);
bool psx_keybinds_control_suppressed(int32_t player, int32_t code);
int32_t psx_keybinds_get_button(int32_t player, int32_t button);
int32_t psx_keybinds_get_button_alt(int32_t player, int32_t button);

const int32_t (*psx_keybinds_get(void))[k_keybinds_buttons];
int32_t psx_keybinds_button_count(void);
const char *psx_keybinds_button_name(int32_t i);
const char *psx_keybinds_button_label(int32_t i);
void psx_keybinds_set_button(int32_t player, int32_t button, int32_t code);
void psx_keybinds_set_button_alt(int32_t player, int32_t button, int32_t code);
void psx_keybinds_reset_player(int32_t player);
void psx_keybinds_save(void);

// The derived file path ("" before psx_keybinds_init).
const char *psx_keybinds_path(void);
// A binding name ("X", "Mouse1", "lmb", "None", ...) to its code; 0 when nothing matches.
int32_t psx_keybinds_code_from_name(const char *name);
