// interp/precise_slice.h — precise slicing as compiled game code meets it: the switch, read at the head of
// every block, and the offer of the block to the interpreter.
#pragma once
#include <cstdint>

struct CPUState;

extern int32_t g_psx_precise_slice;

// Non-zero when the interpreter ran the block (at least partly) and left the continuation in `pc`.
int psx_slice_block_impl(CPUState *ctx, uint32_t block_pc, uint32_t block_length, uint32_t force);

void psx_precise_slice_init_from_env(void);
// Counters of precise slicing for the exit summary; each output optional.
void psx_precise_slice_summary(uint64_t *fired, uint64_t *irq_taken, uint64_t *dirty_insns, uint32_t *exit_pc,
                               uint32_t *reason, uint32_t *iteration, uint32_t *dispatchable, uint32_t *dirty,
                               uint32_t *in_text, uint32_t *want);
