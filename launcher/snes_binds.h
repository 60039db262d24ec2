// launcher/snes_binds.h — the SNES gamepad bindings in config.ini: each of players 1 and 2 has a gamepad
// order (twelve gamepad button names, section "GamepadMap", keys "Controls" and "ControlsP2"), and each
// controller a remembered profile (section "Controller.<SDL GUID>": Controls, Deadzone, Name,
// NameCustom). Every operation reads the file again; every change goes through launcher_ini_kv_write.
// Player indices are 0 and 1 in the snes_* operations, players 1 and 2 in the launcher_binds_* ones, which
// do nothing for a profile other than "snes". The SNES instance of the input.ini gamepad store is
// kSnesPadSpec, used through pad_binds.h.
#pragma once
#include "launcher/launcher_model.h"
#include "launcher/pad_binds.h"

struct LauncherPad;

inline constexpr int k_snes_buttons = 12;
using SnesOrder = char[k_snes_buttons][48];

extern const PadBindSpec kSnesPadSpec;
// Controller-view row (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select) to gamepad order index.
extern const int kSnesUiToGamepadConfig[k_snes_buttons];

void snes_gamepad_read_config_order(int player_index, SnesOrder &order);
int snes_gamepad_write_config_order(int player_index, const SnesOrder &order);
int snes_gamepad_reset_player(int player_index);
// type 1: SDL gamepad button, 2: trigger axis (4, 5) in a direction of 0 or more, 0: unbound. -1 when
// nothing changed or the file could not be written.
int snes_gamepad_set_button(LauncherModel *model, int player_index, int row, int type, int code, int direction);
void snes_gamepad_label(const char *entry, char (&out)[32]);
// The row texts of a player from its gamepad order.
void snes_gamepad_fill_texts(LauncherModel *model, int player_index);
// One key of "Controller.<identifier>": 1 when the value found is non-empty.
int snes_profile_get(const char *identifier, const char *key, char *out, int size);

int launcher_binds_snes_profile_exists(const LauncherModel *model, int player);
int launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
int launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
int launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);
int launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);

// The input.ini store's button of a Controller-view row, -1 outside 0..11.
int mui_snes_pad_binds_index_from_ui(int row);
// The input.ini source name of a gamepad order entry ("Lb" -> "leftshoulder"); null when unknown.
const char *mui_snes_pad_binds_legacy_token(const char *name);
