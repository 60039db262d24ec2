// launcher/psx_binds.h — the PS1 keyboard bindings of five players (keybinds.ini, the file the game reads at
// start): a primary and an alternate code per pad input. Codes: 0 unbound, 1..511 an SDL scancode,
// 513..517 mouse buttons 1..5. Players 0..4, inputs 0..23 in the launcher's button order (up, down, left,
// right, triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start, select, then the stick
// directions). Every change rewrites the whole file through a temporary file; changing operations return
// 0 once the file holds the change, else -1 (bad indices, or a failed write: the tables keep the change).
#pragma once
#include <cstdint>

inline constexpr int k_psx_binds_players = 5;
inline constexpr int k_psx_binds_inputs = 24;

// Loads the tables from the file; writes it when it is missing or sets no input at all.
int mui_psx_binds_init(const char *path);
int32_t mui_psx_binds_get(const char *path, int player, int input);
int mui_psx_binds_set(const char *path, int player, int input, int32_t code);
// slot 1: the alternate; any other slot: the primary. A code set in one slot leaves the other.
int32_t mui_psx_binds_get_slot(const char *path, int player, int input, int slot);
int mui_psx_binds_set_slot(const char *path, int player, int input, int slot, int32_t code);
int mui_psx_binds_save(const char *path);
// The player's primaries back to the defaults, the alternates cleared.
int mui_psx_binds_reset(const char *path, int player);
