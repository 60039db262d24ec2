// interp/precise_slice.h — precise slicing as compiled game code meets it: the switch, read at the head of
// every block, and the offer of the block to the interpreter.
#pragma once
#include <cstdint>

struct CPUState;

extern int32_t g_psx_precise_slice;

// Non-zero when the interpreter ran the block (at least partly) and left the continuation in `pc`.
int psx_slice_block_impl(CPUState *ctx, uint32_t block_pc, uint32_t block_length, uint32_t force);
