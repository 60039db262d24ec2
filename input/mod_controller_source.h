// input/mod_controller_source.h — a mod's controller source: a callback that replaces a player's host input
// with a state the mod computes. It is asked at most once per guest frame; invalid states never reach the
// pad (they become the neutral state, counted and reported).
#pragma once
#include <cstdint>

struct RAZOveControllerState {
    uint32_t struct_size;  // 28
    uint32_t buttons;      // active low, at most 0xFFFF
    uint32_t left_x;
    uint32_t left_y;
    uint32_t right_x;
    uint32_t right_y;      // each at most 255
    uint32_t analog;       // 0 or 1
};

inline constexpr RAZOveControllerState k_controller_state_neutral = {28, 0xFFFF, 128, 128, 128, 128, 1};

// Finds the neutral state in the record; answers non-zero when it filled in a state to use.
using RAZOveControllerSource = int32_t (*)(RAZOveControllerState *state);

bool psx_mod_set_controller_source(uint32_t player, RAZOveControllerSource source);
void mod_controller_source_reset(void);
void mod_controller_source_begin_frame(void);
bool mod_controller_source_present(uint32_t player);
// released (optional) is set to 1 for the one neutral state delivered after a source was removed.
bool mod_controller_source_sample(uint32_t player, RAZOveControllerState *state, int32_t *released);
