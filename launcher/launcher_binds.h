// launcher/launcher_binds.h — the binding manager: the launcher's one entry to the binding stores behind
// the controller and settings pages. It loads the active console's stores, fills the model's display texts
// (key_text, key_alt_text, pad_text, hotkey_text) and writes every change to its file at once: PS1 keys to
// keybinds.ini, gamepad sources to input.ini beside it, hotkey chords to config.ini's KeyMap section. The
// other consoles' stores: snes_binds.h with two_player_binds.h (also "gba" and any other profile),
// n64_binds.h, nes_binds.h, genesis_binds.h, gb_binds.h.
// Players are 1-based here. Changing operations return 0 once the file holds the change, else -1 with the
// words in model->binds_error (a failed write, or a refused hotkey key); they do nothing for a missing
// model, another console or an out-of-range player or button.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

struct LauncherPad;

// Keeps the two paths (null or empty: "config.ini", "keybinds.ini"; the texts must outlive the launcher),
// loads the stores and fills every display text.
void launcher_binds_load(LauncherModel *model, const char *config_ini_path, const char *keybinds_path);
// The two paths launcher_binds_load kept.
const char *launcher_binds_config_path(void);
const char *launcher_binds_keybinds_path(void);
// Fills the display texts of players 1..8 again.
void launcher_binds_refresh(LauncherModel *model);
// Every frame, with the connected gamepads: a gamepad player without a device gets a free pad (or, with none
// connected, a free remembered profile); its open-device id and name follow the pad. One pad never feeds
// two players: with every pad held, a further gamepad player stays without a device.
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPad *pads, int count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPad *pads, int count);
// As the launcher closes for the game: completes the devices and writes every gamepad player's profile,
// connected or not, to input.ini.
int launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPad *pads, int count);
// Gives gamepad players without a name their profile's name, or a label made from the identifier.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
// The Controller view's profile operations. apply takes a 0-based player (a pad just picked: its stored name
// and deadzone); the others take players 1..8.
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player);
int launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
int launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
int launcher_binds_save_psx_keyboard(LauncherModel *model, int player);
// Forgets the player's pad; every player on that pad goes back to the keyboard.
int launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
// key: 0 unbound, an SDL scancode, or 513..517 for mouse buttons 1..5. slot 1 is the alternate.
int launcher_binds_set_button(LauncherModel *model, int player, int button, int key);
int launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int key);
// N64: one input.cfg binding of the player's device (the keyboard for kind 1, else the gamepad when the
// player is on one); kinds as in n64_binds.h.
int launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code);
// kind 1: SDL gamepad button `index`; kind 2: axis `index` in the sign of direction; 0: unbound. Only for a
// player with a gamepad identifier.
int launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int index, int direction);
// A gamepad player's profile, or else the player's keys, back to the defaults.
int launcher_binds_reset_player(LauncherModel *model, int player);
// NES 3D-camera keys (actions 0..11, scancode 0 unbinds), kept in the NES keybinds.ini.
void launcher_binds_refresh_camera(LauncherModel *model);
int launcher_binds_set_camera(LauncherModel *model, int action, int scancode);
int launcher_binds_reset_camera(LauncherModel *model);
// The chord of an SDL key code and modifier state (key code 0 unbinds); works without a console profile.
int launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers);
// The NES light-gun options, written to the NES keybinds.ini for any profile.
int launcher_binds_set_zapper(int mouse_aim, int crosshair);
// N64 gamepad profiles in input.ini (players 1..8, "n64" only).
int launcher_binds_save_n64_gamepad(LauncherModel *model, int player);
int launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name);
int launcher_binds_delete_n64_gamepad(LauncherModel *model, int player);
// Sets `key = value` in the section of an INI file (a commented-out key line is replaced, else the line
// goes after the section's last line; a missing section is appended), keeping every other line.
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value,
                          char *error = nullptr, size_t error_size = 0);
