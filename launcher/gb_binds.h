// launcher/gb_binds.h — the Game Boy runner's runtime_prefs.ini as far as the launcher edits it: a primary
// and a secondary keyboard key (slots 0 and 1) for each of the eight buttons (up, down, left, right, a, b,
// start, select), lines "keyboard.<button>.<slot>=key:<scancode>" or "=none" wherever they stand in the
// file. One key drives at most one slot. A change rewrites the sixteen lines through a temporary file and
// keeps every other line. Changing operations return 0 once the file holds the change, else -1 (bad
// arguments, a mouse code, or a failed write). A null path skips the writes. UI thread only.
#pragma once
#include <cstdint>

inline constexpr int k_gb_actions = 8;

// Defaults, the file, then one key per slot (memory only).
int mui_gb_binds_init(const char *path);
int32_t mui_gb_binds_get_slot(const char *path, int action, int slot);
int32_t mui_gb_binds_get(const char *path, int action);
// A non-zero scancode is first taken from every other slot that holds it.
int mui_gb_binds_set_slot(const char *path, int action, int slot, int32_t scancode);
int mui_gb_binds_set(const char *path, int action, int32_t scancode);
int mui_gb_binds_reset(const char *path);
