// input/pad_external_input.h — the per-port pad resolver: combines the local capture, a mod controller
// source, a mod pad transform and the local mouse into one pad record. It reaches the host only through
// the operations record, so it knows nothing of SDL.
#pragma once
#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "input/psx_pad_apply.h"

#include <cstdint>

// The resolver's host operations; user is passed first to each. capture_local, mouse_reset and mouse_fold
// are always needed, source_release and source_resolve when source_sample is given; the others are
// optional.
struct PadExtOps {
    void *user;
    bool (*guard_active)(void *user);
    bool (*capture_local)(void *user, int32_t player, PsxNetPad *pad, bool guarded);
    bool (*source_sample)(void *user, int32_t player, RAZOveControllerState *state, int32_t *released);
    void (*source_release)(void *user, int32_t player, PsxNetPad *pad);
    void (*source_resolve)(void *user, int32_t player, const RAZOveControllerState *state, bool guarded,
                           PsxNetPad *pad);
    void (*mouse_reset)(void *user);
    void (*mouse_fold)(void *user, bool valid, uint32_t type, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);
    void (*host_extras)(void *user, int32_t player, uint32_t *flags, uint32_t *left_trigger, uint32_t *right_trigger);
    bool (*pad_transform)(void *user, int32_t player, const RAZOvePadFrame *frame, const RAZOvePadOutput *default_out,
                          RAZOvePadOutput *out);
    bool (*host_pad)(void *user, int32_t player, uint16_t *buttons, uint8_t axes[4]);
};

// false: the port keeps its previous state (no input, or an incomplete operations record).
bool pad_ext_resolve(const PadExtOps *ops, int32_t player, PsxNetPad *pad);
// True when all ten blocker flags are 0 (the first is always 0).
bool pad_ext_live(const uint32_t blockers[10]);
