// debug/debug_input.h — input the debug commands inject, read by the pad code (no caller in this build).
// Each getter is meant to be read once per sampled frame: timed presses and route steps count down there.
#pragma once
#include <cstdint>

// Port 1 / port 2 buttons to force (pad word, 0xFFFF = nothing pressed), or -1.
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
// 1 and the four stick bytes (lx, ly, rx, ry from the low byte up) when the sticks are forced, else 0.
int debug_server_get_axis_override(int *axes);
// 1 and the host-side pad layer when it is on (each pointer may be null), else 0.
int debug_server_get_host_pad(uint16_t *buttons, uint8_t *axes, uint8_t *lt, uint8_t *rt);
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_get_pad_type_override(void);
int debug_server_turbo_enabled(void);
