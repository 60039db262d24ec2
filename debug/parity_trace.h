// debug/parity_trace.h — dispatches and thread yields with the current thread and six watched words.
#pragma once
#include <cstdint>

struct CPUState;

// Non-zero while armed (read by the inline store paths, which leave every store to the full path then).
extern int32_t g_parity_trace_armed;

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t *watch, int watch_count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_reset(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState *ctx, uint32_t address), CPUState *ctx);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc);
