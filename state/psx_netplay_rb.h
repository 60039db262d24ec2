// state/psx_netplay_rb.h — netplay rollback recovery of the scheduler loop.
#pragma once
#include <cstdint>

struct CPUState;

int psx_netplay_rb_recover_null_pc(CPUState *ctx, uint32_t *out_pc);
