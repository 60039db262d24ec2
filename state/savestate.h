// state/savestate.h — save-state safe point.
#pragma once
#include <cstdint>

struct CPUState;

void savestate_poll(CPUState *ctx, uint32_t resume_pc);
