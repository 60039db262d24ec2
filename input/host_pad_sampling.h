// input/host_pad_sampling.h — once per guest frame, the host's devices become one pad per controller port:
// the per-frame sampling loop, the host operations the pad resolver uses, the capture of one player's pad
// from its device, its key bindings and (developer input) every gamepad, the forced word of the
// determinism self-check, a mod's controller-presentation policy, and the exclusive capture of netplay.
#pragma once
#include "input/pad_external_input.h"
#include "input/player_devices.h"
#include "input/psx_pad_apply.h"

#include <cstdint>

// Which inputs take part in one capture.
struct PadSources {
    uint8_t device;       // the player has an input kind other than none
    uint8_t keyboard;     // the player's key bindings (always set)
    uint8_t any_gamepad;  // developer input: every connected gamepad drives player 1
};

struct RAZOveControllerPolicyInput {
    uint32_t struct_size;  // 48
    uint32_t player_number;
    uint32_t player_index;
    uint32_t configured_mode;  // 1 analog, 2 digital
    uint32_t current_mode;
    uint32_t stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t axis[4];
};
static_assert(sizeof(RAZOveControllerPolicyInput) == 48, "the policy record's size is part of the mod interface");

// Answers the mode to present: 1 analog, 2 digital.
using RAZOveControllerPolicy = uint32_t (*)(const RAZOveControllerPolicyInput *input);

struct ModControllerPolicy {
    RAZOveControllerPolicy callback;
    uint32_t current_mode;
    uint32_t config_capable;
};

extern ModControllerPolicy g_mod_controller_policy[2];
extern int32_t g_mod_controller_mode_override[2];  // -1 none, else 1 or 2

// Start-up and every return to the launcher: no overrides, no policies.
void controller_policy_reset(void);

void sample_pad_into_sio(void);
void apply_input_override_to_sio(int32_t buttons);
bool capture_pad_slot_view(int32_t slot, PsxNetPad *pad, bool guarded, bool want_sticks);
bool capture_pad_slot_exclusive(int32_t slot, PsxNetPad *pad);
int32_t controller_policy_resolve_mode(int32_t index, int32_t player_number, int32_t mode, const PadSources &sources,
                                       const PlayerInput &player, uint16_t buttons, const uint8_t axes[4]);
int32_t assert_sio_pad_profile(int32_t slot, bool force_connected);
int32_t effective_player_mode_for_sio(const PlayerInput &player);
bool netplay_sdl_start_held(int32_t slot);

bool psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
bool psx_mod_set_controller_presentation_policy(uint32_t player, RAZOveControllerPolicy callback,
                                                uint32_t initial_mode, bool config_capable);
bool psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);
int16_t p1_host_axis_value(void *user, int32_t axis);

// The host operations handed to pad_ext_resolve (user data is always null).
bool pad_ext_guard_active(void *user);
bool pad_ext_capture_local(void *user, int32_t slot, PsxNetPad *pad, bool guarded);
bool pad_ext_source_sample(void *user, int32_t slot, RAZOveControllerState *state, int32_t *released);
void pad_ext_source_release(void *user, int32_t slot, PsxNetPad *pad);
void pad_ext_source_resolve(void *user, int32_t slot, const RAZOveControllerState *state, bool guarded, PsxNetPad *pad);
void pad_ext_mouse_reset(void *user);
void pad_ext_mouse_fold(void *user, bool valid, uint32_t analog_type, uint16_t buttons, uint8_t *right_x,
                        uint8_t *right_y);
void pad_ext_host_extras(void *user, int32_t slot, uint32_t *flags, uint32_t *left_trigger, uint32_t *right_trigger);
bool pad_ext_pad_transform(void *user, int32_t slot, const RAZOvePadFrame *frame, const RAZOvePadOutput *default_out,
                           RAZOvePadOutput *out);
bool pad_ext_host_pad(void *user, int32_t slot, uint16_t *buttons, uint8_t axes[4]);
extern const PadExtOps g_host_pad_ext_ops;

// A raw trigger value as a byte: 0 for 0 or below, 255 for 32767, else (raw * 255 + 16383) / 32767.
uint8_t pad_trigger_byte(int32_t raw);
