// debug/parity_trace.h — dispatches and thread yields with the current thread and six watched words.
#pragma once
#include <cstdint>

struct CPUState;

struct ParityTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;  // 0 dispatch, 1 changethread, 2 rfe, 3 yield, 4 save, 5 restore, 6 trigger
    uint64_t cycle;
    uint32_t cur_tcb;
    uint32_t pc, ra, sp;
    uint32_t epc, state;  // the watched thread's saved EPC and state word
    uint32_t target;
    uint32_t w[6];     // watched words now
    uint32_t wwpc[6];  // their last writes: pc, cycle, frame, current thread
    uint64_t wwcy[6];
    uint32_t wwf[6];
    uint32_t wwt[6];
};
inline constexpr uint32_t k_parity_trace_size = 131072;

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
// Copies the newest min(count, total, ring size) records, oldest first; returns how many.
uint32_t parity_trace_get(ParityTraceRecord *out, uint32_t count);
const char *parity_kind_str(uint32_t kind);
