// input/mod_controller_source.cpp — mod controller sources.
#include "input/mod_controller_source.h"

#include <cstdio>

namespace {

// Keeps one controller callback per player and turns its answers into checked pad states. The
// start of a frame drops both cached answers; the first sample after that runs the callback and
// caches the result, and later samples in the same frame get the copy. Removing a callback leaves
// a release pending, which the next sample delivers as one neutral state with the released flag
// set.
struct SourceSlot {
    RAZOveControllerSource source;
    bool release_pending;
    uint32_t bad_states;
    bool cache_valid;
    RAZOveControllerState cached;
    int32_t cached_released;
};

SourceSlot s_sources[2];

bool valid_state(const RAZOveControllerState &s)
{
    return s.struct_size == sizeof(RAZOveControllerState) && s.buttons <= 0xFFFF && s.left_x <= 255 &&
           s.left_y <= 255 && s.right_x <= 255 && s.right_y <= 255 && s.analog <= 1;
}

} // namespace

bool psx_mod_set_controller_source(uint32_t player, RAZOveControllerSource source)
{
    if (player > 1)
        return false;
    SourceSlot &s = s_sources[player];
    // Without this test, clearing an already empty slot would produce a release although no
    // callback had been removed. Installing a callback cancels a release that is still waiting.
    if (s.source || source)
        s.release_pending = source == nullptr;
    s.source = source;
    s.cache_valid = false;
    s.bad_states = 0;
    return true;
}

void mod_controller_source_reset(void)
{
    for (SourceSlot &s : s_sources) {
        if (s.source)
            s.release_pending = true;
        s.source = nullptr;
        s.cache_valid = false;
        s.bad_states = 0;
    }
}

void mod_controller_source_begin_frame(void)
{
    s_sources[0].cache_valid = false;
    s_sources[1].cache_valid = false;
}

bool mod_controller_source_present(uint32_t player)
{
    return player <= 1 && s_sources[player].source != nullptr;
}

bool mod_controller_source_sample(uint32_t player, RAZOveControllerState *state, int32_t *released)
{
    if (released)
        *released = 0;
    if (!state || player > 1)
        return false;
    SourceSlot &s = s_sources[player];
    if (s.cache_valid) {
        *state = s.cached;
        if (released)
            *released = s.cached_released;
        return true;
    }
    if (s.release_pending) {
        *state = k_controller_state_neutral;
        s.release_pending = false;
        if (released)
            *released = 1;
        s.cached = *state;
        // Caching the flag as well lets a second sample in the same frame see the release too.
        // From the next frame on, the empty slot answers false.
        s.cached_released = 1;
        s.cache_valid = true;
        return true;
    }
    if (!s.source)
        return false;
    *state = k_controller_state_neutral;
    // A zero answer still counts as a sample: the caller gets true and the neutral state, not the
    // false of an empty slot.
    if (s.source(state) != 0) {
        if (!valid_state(*state)) {
            // Reports the 1st, 601st, 1201st bad state and so on, so a callback that fails on each
            // frame does not flood the log.
            if (s.bad_states % 600 == 0)
                std::fprintf(stderr,
                             "korvalith: mod controller source (player %u) returned an invalid state (struct_size %u, "
                             "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                             "far)\n",
                             player, state->struct_size, unsigned(sizeof(RAZOveControllerState)), state->buttons,
                             state->left_x, state->left_y, state->right_x, state->right_y, state->analog,
                             s.bad_states + 1);
            ++s.bad_states;
            *state = k_controller_state_neutral;
        } else if (state->analog == 0) {
            state->left_x = state->left_y = state->right_x = state->right_y = 128;
        }
    } else {
        *state = k_controller_state_neutral;
    }
    s.cached = *state;
    s.cached_released = 0;
    s.cache_valid = true;
    return true;
}
