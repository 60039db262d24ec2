// launcher/genesis_binds.h — the Genesis runner's settings.ini as far as the launcher edits it: sections
// "input.p1".."input.p4", each with a key line ("key.<Button> = <scancode>") and a pad line
// ("pad.<Button> = button:<n> | axis:<n>:<+|-> | none") for the twelve buttons of a six-button pad (Up,
// Down, Left, Right, A, B, C, Start, X, Y, Z, Mode). A change rewrites only the changed player's 24 lines,
// through a temporary file, and keeps every other line. Changing operations return 0 once the file holds
// the change, else -1. A null or empty path means "settings.ini". UI thread only.
#pragma once
#include <cstdint>

inline constexpr int k_genesis_players = 4;
inline constexpr int k_genesis_buttons = 12;

int mui_genesis_binds_init(const char *path);
int32_t mui_genesis_binds_get_key(const char *path, int player, int button);
// kind 0 unbound, 1 SDL gamepad button, 2 SDL gamepad axis (direction -1 or +1).
void mui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction);
int mui_genesis_binds_set_key(const char *path, int player, int button, int32_t scancode);
int mui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction);
int mui_genesis_binds_reset(const char *path, int player);
void genesis_pad_label(int kind, int index, int direction, char (&out)[32]);
