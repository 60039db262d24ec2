// input/mod_pad_transform.h — a mod's pad transform: rewrites a player's captured pad (buttons, axes, pad
// type, NeGcon values) each frame. Invalid outputs never reach the pad (the neutral output instead,
// counted and reported).
#pragma once
#include <cstdint>

struct RAZOvePadFrame {
    uint32_t struct_size;  // 44
    uint32_t player;       // 0 or 1
    uint32_t buttons;
    uint32_t axis[4];
    uint32_t pad_type;
    uint32_t host_flags;  // 1 a gamepad is open, 2 it has a left trigger, 4 a right trigger
    uint32_t left_trigger;
    uint32_t right_trigger;  // 0..255
};

struct RAZOvePadOutput {
    uint32_t struct_size;  // 40
    uint32_t buttons;      // at most 0xFFFF
    uint32_t pad_type;     // 0..3, allowed by the descriptor
    uint32_t axis[4];
    uint32_t negcon_i;
    uint32_t negcon_ii;
    uint32_t negcon_l;  // all at most 255
};

// Fills the output; non-zero: the output is to be used.
using RAZOvePadTransformFn = int32_t (*)(const RAZOvePadFrame *frame, RAZOvePadOutput *out);

struct RAZOvePadTransform {
    uint32_t struct_size;    // 24
    uint32_t allowed_types;  // bit t allows pad type t; 1..15
    uint32_t initial_type;   // 0..3, allowed
    RAZOvePadTransformFn callback;
};

static_assert(sizeof(RAZOvePadFrame) == 44 && sizeof(RAZOvePadOutput) == 40 && sizeof(RAZOvePadTransform) == 24,
              "the mod records' sizes are part of the mod interface");

// The neutral output for a frame: nothing pressed, the frame's pad type, centred axes, NeGcon values 0.
RAZOvePadOutput mod_pad_transform_neutral_output(const RAZOvePadFrame &frame);

bool psx_mod_set_pad_transform(uint32_t player, const RAZOvePadTransform *desc);
void mod_pad_transform_reset(void);
int32_t mod_pad_transform_initial_type(uint32_t player);
bool mod_pad_transform_run(uint32_t player, const RAZOvePadFrame *frame, const RAZOvePadOutput *default_out,
                           RAZOvePadOutput *out);
