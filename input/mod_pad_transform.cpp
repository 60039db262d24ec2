// input/mod_pad_transform.cpp — mod pad transforms.
#include "input/mod_pad_transform.h"

#include <cstdio>

namespace {

// Keeps one validated transform descriptor per player and runs its callback on that player's pad
// frame. The callback works on a private copy of the default output, and the result is passed on
// only when the callback accepts it and the ranges and pad type check out. Removing an active
// transform leaves a release pending, so the next run hands out one neutral output before the slot
// goes back to answering false.
struct TransformSlot {
    RAZOvePadTransform desc;
    bool active;
    bool release_pending;
    uint32_t bad_frames;
};

TransformSlot s_transforms[2];

bool valid_output(const RAZOvePadOutput &o, uint32_t allowed)
{
    // The type limit is tested before the shift, which keeps the shift count within 0..3. With
    // allowed types 6, type 2 passes (6 >> 2 is 1, low bit set) and type 3 fails (6 >> 3 is 0).
    if (o.struct_size != sizeof(RAZOvePadOutput) || o.buttons > 0xFFFF || o.pad_type > 3 ||
        !((allowed >> o.pad_type) & 1u))
        return false;
    const uint32_t rest[7] = {o.axis[0], o.axis[1], o.axis[2], o.axis[3], o.negcon_i, o.negcon_ii, o.negcon_l};
    for (uint32_t v : rest)
        if (v > 255)
            return false;
    return true;
}

} // namespace

RAZOvePadOutput mod_pad_transform_neutral_output(const RAZOvePadFrame &frame)
{
    return RAZOvePadOutput{sizeof(RAZOvePadOutput), 0xFFFF, frame.pad_type, {128, 128, 128, 128}, 0, 0, 0};
}

bool psx_mod_set_pad_transform(uint32_t player, const RAZOvePadTransform *desc)
{
    if (player > 1)
        return false;
    TransformSlot &t = s_transforms[player];
    if (!desc) {
        if (t.active)
            t.release_pending = true;
        t.active = false;
        t.desc = RAZOvePadTransform{};
        return true;
    }
    const bool ok = desc->struct_size == sizeof(RAZOvePadTransform) && desc->callback && desc->allowed_types >= 1 &&
                    desc->allowed_types <= 15 && desc->initial_type <= 3 &&
                    ((desc->allowed_types >> desc->initial_type) & 1u);
    // A rejected descriptor changes nothing in the slot, so a transform accepted earlier keeps
    // running.
    if (!ok) {
        std::fprintf(stderr,
                     "korvalith: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     player, desc->struct_size, unsigned(sizeof(RAZOvePadTransform)), desc->callback ? "set" : "NULL",
                     desc->allowed_types, desc->initial_type);
        return false;
    }
    t.desc = *desc;
    t.active = true;
    t.release_pending = false;
    t.bad_frames = 0;
    return true;
}

void mod_pad_transform_reset(void)
{
    for (TransformSlot &t : s_transforms) {
        if (t.active)
            t.release_pending = true;
        t.active = false;
        t.bad_frames = 0;
        t.desc = RAZOvePadTransform{};
    }
}

int32_t mod_pad_transform_initial_type(uint32_t player)
{
    // -1 means that no transform is active, which callers must keep apart from the valid type 0.
    return player <= 1 && s_transforms[player].active ? int32_t(s_transforms[player].desc.initial_type) : -1;
}

bool mod_pad_transform_run(uint32_t player, const RAZOvePadFrame *frame, const RAZOvePadOutput *default_out,
                           RAZOvePadOutput *out)
{
    if (!out || !frame || player > 1)
        return false;
    TransformSlot &t = s_transforms[player];
    // Clearing the flag before returning limits the neutral output to a single run; the run after
    // it finds no active transform and returns false.
    if (t.release_pending && !t.active) {
        t.release_pending = false;
        *out = mod_pad_transform_neutral_output(*frame);
        return true;
    }
    if (!t.active)
        return false;
    RAZOvePadOutput work =
        default_out ? *default_out
                    : RAZOvePadOutput{sizeof(RAZOvePadOutput),
                                      frame->buttons,
                                      frame->pad_type,
                                      {frame->axis[0], frame->axis[1], frame->axis[2], frame->axis[3]},
                                      0,
                                      0,
                                      0};
    // The callback may write to its record and then answer 0. Restoring this copy discards such
    // partial writes, so declining gives exactly the default output.
    const RAZOvePadOutput before = work;
    if (t.desc.callback(frame, &work) == 0) {
        *out = before;
        return true;
    }
    if (valid_output(work, t.desc.allowed_types)) {
        *out = work;
        return true;
    }
    if (t.bad_frames % 600 == 0)
        std::fprintf(stderr,
                     "korvalith: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     player, work.struct_size, work.pad_type, work.buttons, t.bad_frames + 1);
    ++t.bad_frames;
    *out = mod_pad_transform_neutral_output(*frame);
    return true;
}
