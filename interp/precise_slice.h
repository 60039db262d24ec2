// interp/precise_slice.h — precise slicing: a compiled block that an event falls inside is run by the
// interpreter one instruction at a time, with an interrupt check around every instruction.
#pragma once
#include <cstdint>

struct CPUState;

extern int32_t g_psx_precise_slice;  // read at the head of every compiled block

// Non-zero when the interpreter ran the block (at least partly) and left the continuation in `pc`.
int psx_slice_block_impl(CPUState *ctx, uint32_t block_pc, uint32_t block_length, uint32_t force);
void psx_precise_slice_init_from_env(void);

extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;  // 1 hand-back, 2 unsupported, 3 bail, 4 step limit
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_want;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;

// Test access: forgets the settings read on first use.
void psx_precise_slice_reset_for_tests(void);
