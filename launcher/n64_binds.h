// launcher/n64_binds.h — the N64 bindings: input.cfg (two slots per N64 input for the keyboard, device 0,
// and for every gamepad, device 1) and the N64 instance of the input.ini gamepad store (kN64PadSpec,
// used through pad_binds.h). Inputs 0..17: A, B, Z, START, the D-pad, L, R, the C buttons and the stick
// directions. Every input.cfg change rewrites the whole file through a temporary file; changing
// operations return 0 once the file holds the change, else -1 (bad arguments, or a failed write: memory
// keeps the change). A null or empty path means "input.cfg". UI thread only.
#pragma once
#include <cstdint>

#include "launcher/pad_binds.h"

inline constexpr int k_n64_inputs = 18;

// Binding kinds: 0 none, 1 key, 2 gamepad button, 3 axis+, 4 axis-, 5 joystick button, 6 joyaxis+, 7 joyaxis-.
extern const PadBindSpec kN64PadSpec;

int mui_n64_binds_init(const char *path);
void mui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *code);
int mui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code);
int mui_n64_binds_reset_device(const char *path, int device);
void mui_n64_binds_label(int kind, int code, char *out, int size);
// The controller-view label of an input ("C-Up").
const char *mui_n64_input_label(int input);
