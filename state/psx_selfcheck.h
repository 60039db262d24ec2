// state/psx_selfcheck.h — the determinism self-check's safe point.
#pragma once
#include <cstdint>

struct CPUState;

void psx_selfcheck_poll(CPUState *ctx, uint32_t resume_pc);
int psx_selfcheck_enabled(void);
