// launcher/launcher_input.h — up to eight gamepads kept open for the launcher's own needs (menu
// navigation, binding capture, motion data), reported by each poll. Main thread only.
#pragma once
#include <cstdint>

struct LauncherPad {
    int32_t id;  // SDL joystick instance id
    char name[64];
    char guid[40];
    int32_t has_motion;  // 1 when a gyro sample was read this poll
    float gyro_z;
};

// Reports of the connected gamepads (at most capacity, at most 8); opens new ones, closes vanished ones.
int launcher_input_poll(LauncherPad *out, int capacity, int want_motion);
// Bit b set while SDL gamepad button b (0..25) is held; 0 when that gamepad is not open.
uint32_t launcher_input_gamepad_button_mask(int instance_id);
// 1 when the gamepad is not open, or holds no button and every axis lies within -7,999..7,999.
int launcher_input_gamepad_at_rest(int instance_id);
// SDL gamepad axis `axis` (0..5) of that gamepad; 0 when it is not open.
int launcher_input_gamepad_axis(int instance_id, int axis);
void launcher_input_shutdown(void);
