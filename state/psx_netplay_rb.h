// state/psx_netplay_rb.h — netplay rollback recovery of the scheduler loop, and the rollback layer's
// sticky block address read by the GPU's deferred present.
#pragma once
#include <cstdint>

struct CPUState;

int psx_netplay_rb_recover_null_pc(CPUState *ctx, uint32_t *out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
