// input/pad_external_input.cpp — the pad resolver.
#include "input/pad_external_input.h"

namespace {

// Builds one player's pad record in a fixed order: a controller source or the local capture first,
// then the pad transform, then the mouse for player 0. A delivered release ends the work early,
// before the transform and the mouse fold. While the guard is active the transform is still asked,
// but just its pad type is used and the controls are set to rest. The two axis helpers lay out the
// four axis bytes for the type the transform chose.
void axes_for_type(PsxNetPad *pad, const RAZOvePadOutput &o)
{
    if (o.pad_type == 3) {
        pad->axis[0] = uint8_t(o.axis[0]);
        pad->axis[1] = uint8_t(o.negcon_l);
        pad->axis[2] = uint8_t(o.negcon_i);
        pad->axis[3] = uint8_t(o.negcon_ii);
    } else if (o.pad_type == 1 || o.pad_type == 2) {
        for (int i = 0; i < 4; ++i)
            pad->axis[i] = uint8_t(o.axis[i]);
    } else {
        for (uint8_t &a : pad->axis)
            a = 0x80;
    }
}

void neutral_axes_for_type(PsxNetPad *pad, uint32_t type)
{
    pad->axis[0] = 0x80;
    // Type 3 keeps NeGcon values in axes 1 to 3, where 0 means not pressed; 0x80 there would read
    // as half pressed. Axis 0 is centred for each type.
    const uint8_t rest = type == 3 ? 0 : 0x80;
    pad->axis[1] = pad->axis[2] = pad->axis[3] = rest;
}

} // namespace

bool pad_ext_live(const uint32_t blockers[10])
{
    if (!blockers)
        return false;
    for (int i = 0; i < 10; ++i)
        if (blockers[i])
            return false;
    return true;
}

bool pad_ext_resolve(const PadExtOps *ops, int32_t player, PsxNetPad *pad)
{
    if (!ops || !pad || !ops->capture_local || !ops->mouse_reset || !ops->mouse_fold)
        return false;
    // A sampler without its two companions is refused up front, because both are called below
    // without a further check.
    if (ops->source_sample && (!ops->source_release || !ops->source_resolve))
        return false;
    void *user = ops->user;
    const bool guarded = ops->guard_active && ops->guard_active(user);
    bool from_source = false;
    RAZOveControllerState state{};
    int32_t released = 0;
    if (ops->source_sample && ops->source_sample(user, player, &state, &released)) {
        if (released) {
            ops->source_release(user, player, pad);
            if (player == 0)
                ops->mouse_reset(user);
            return true;
        }
        PsxNetPad local = k_psx_net_pad_neutral;
        const bool captured = ops->capture_local(user, player, &local, guarded);
        // Buttons are active low, so AND joins the presses of both sides: 0xBFFF from the source
        // and 0xFFF7 from the local pad give 0xBFF7, with both buttons held. A failed capture
        // contributes 0xFFFF, which changes nothing.
        pad->buttons = uint16_t(state.buttons & (captured ? local.buttons : 0xFFFFu));
        ops->source_resolve(user, player, &state, guarded, pad);
        from_source = true;
    } else if (!ops->capture_local(user, player, pad, guarded)) {
        if (player == 0)
            ops->mouse_reset(user);
        return false;
    }
    if (ops->pad_transform) {
        RAZOvePadFrame frame{sizeof(RAZOvePadFrame), uint32_t(player), pad->buttons,
                             {pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]},
                             pad->type, 0, 0, 0};
        const RAZOvePadOutput default_out{sizeof(RAZOvePadOutput), pad->buttons, pad->type,
                                          {pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]},
                                          0, 0, 0};
        // Only the frame shown to the transform takes the host pad's reading. The default output
        // keeps the values already in the pad record, so a transform that declines does not bring
        // the host reading in.
        if (pad->type == 0 && !from_source && !guarded && ops->host_pad) {
            uint16_t buttons = 0xFFFF;
            uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
            if (ops->host_pad(user, player, &buttons, axes)) {
                frame.buttons = buttons;
                for (int i = 0; i < 4; ++i)
                    frame.axis[i] = axes[i];
            }
        }
        if (ops->host_extras)
            ops->host_extras(user, player, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
        RAZOvePadOutput out = default_out;
        if (guarded) {
            frame.left_trigger = 0;
            frame.right_trigger = 0;
            if (ops->pad_transform(user, player, &frame, &default_out, &out)) {
                pad->buttons = 0xFFFF;
                pad->type = uint8_t(out.pad_type);
                neutral_axes_for_type(pad, out.pad_type);
            } else {
                if (player == 0)
                    ops->mouse_reset(user);
                return true;
            }
        } else if (ops->pad_transform(user, player, &frame, &default_out, &out)) {
            pad->buttons = uint16_t(out.buttons);
            pad->type = uint8_t(out.pad_type);
            axes_for_type(pad, out);
        }
    }
    if (player == 0) {
        if (guarded || pad->type == 3)
            ops->mouse_reset(user);
        else
            ops->mouse_fold(user, pad->valid != 0, pad->type, pad->buttons, &pad->axis[2], &pad->axis[3]);
    }
    return true;
}
