// launcher/launcher_binds.h — the binding stores behind the controller and settings pages: the key and pad
// bindings, the hotkeys and the INI files they live in, with the display names they give the model.
#pragma once
#include "launcher/launcher_model.h"

struct LauncherPad;

void launcher_binds_load(LauncherModel *model, const char *config_ini_path, const char *keybinds_path);
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPad *pads, int count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPad *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPad *pads, int count);
void launcher_binds_set_button(LauncherModel *model, int player, int button, int key);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int key);
void launcher_binds_set_field(LauncherModel *model, int player, int button, int field, int kind, int value);
void launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int index, int direction);
void launcher_binds_set_camera(LauncherModel *model, int slot, int key);
void launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers);
void launcher_binds_set_zapper(int mouse_aim, int crosshair);
void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);
