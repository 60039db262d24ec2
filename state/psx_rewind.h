// state/psx_rewind.h — rewind's safe point.
#pragma once
#include <cstdint>

struct CPUState;

void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc);
