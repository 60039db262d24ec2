// state/psx_rewind.h — rewind's safe point.
#pragma once
#include <cstdint>

struct CPUState;

void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc);
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
int psx_rewind_enabled(void);
int psx_rewind_title_blocked(void);
