// launcher/nes_binds.h — the NES runner's keybinds.ini: eight buttons for each of four players
// ("player1".."player4": up, down, left, right, a, b, start, select), the light-gun options ("zapper":
// mouse, crosshair) and twelve 3D-camera keys ("camera"). A new file also gets the runner's two gamepad
// sections, which the launcher never touches again. Codes are SDL scancodes, 0 unbound. A missing file is
// written whole; later changes go line by line through launcher_ini_kv_write. Changing operations return 0
// once the file holds the change, else -1. A null or empty path means "keybinds.ini". UI thread only.
#pragma once
#include <cstdint>

inline constexpr int k_nes_players = 4;
inline constexpr int k_nes_buttons = 8;
inline constexpr int k_nes_camera_actions = 12;

// Defaults, then the file; a file that is there but cannot be read is left alone (-1).
int mui_nes_binds_init(const char *path);
int32_t mui_nes_binds_get(const char *path, int player, int button);
int mui_nes_binds_set(const char *path, int player, int button, int32_t scancode);
int mui_nes_binds_reset(const char *path, int player);
void mui_nes_zapper_get(const char *path, int *mouse, int *crosshair);
int mui_nes_zapper_set(const char *path, int mouse, int crosshair);
int32_t mui_nes_camera_bind_get(const char *path, int action);
int mui_nes_camera_bind_set(const char *path, int action, int32_t scancode);
int mui_nes_camera_bind_reset(const char *path);
