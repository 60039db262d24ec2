// launcher/launcher_binds_consoles.h — inside the binding manager: the consoles other than the PS1
// (launcher_binds.cpp keeps the PS1 side and calls these for every other profile, or for none). Players
// are 1-based, rows are the Controller view's rows of the console.
#pragma once
#include <cstdint>

#include "launcher/launcher_model.h"

// The display text of a keyboard code: its SDL name, "Mouse1".."Mouse5", or "(unbound)".
void launcher_binds_key_text(int32_t code, char (&out)[32]);
// The status of a store change; sets or clears model->binds_error.
int launcher_binds_note_write(LauncherModel *m, int status, const char *file);
// A gamepad's name when it has none of its own: "Controller …" and the identifier's last 8 characters; the
// whole of a shorter one; "Controller" for none.
void launcher_binds_fallback_pad_label(const char *guid, char (&out)[64]);
// The path of input.ini beside the keyboard file.
const char *launcher_binds_input_ini(void);

void consoles_binds_load(LauncherModel *m);
void consoles_binds_refresh(LauncherModel *m);
int consoles_binds_set_button(LauncherModel *m, int player, int row, int slot, int key);
int consoles_binds_set_pad_button(LauncherModel *m, int player, int row, int type, int code, int direction);
int consoles_binds_reset_player(LauncherModel *m, int player);
