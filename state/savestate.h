// state/savestate.h — save-state safe point.
#pragma once
#include <cstdint>

struct CPUState;

void savestate_poll(CPUState *ctx, uint32_t resume_pc);
// The disc number in state file names (0 or less: no token).
void savestate_set_disc_scope(int disc_number);
