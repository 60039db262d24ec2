// interp/ls_shadow.h — lockstep: every guest memory access of one execution is recorded, and a second
// execution of the same code is replayed against the recording (shadow runs of overlay functions,
// function and block lockstep of compiled code against the interpreter).
#pragma once
#include <cstdint>

#include "core/interp_services.h"  // the modes and the hooks the core calls

struct CPUState;

struct LsTraceEntry {
    uint8_t kind;  // 0 read, 1 write
    uint8_t size;  // 1, 2 or 4
    uint8_t unused[2];
    uint32_t address;
    uint32_t value;
};
inline constexpr uint32_t k_ls_trace_capacity = 65536;

// The memory accessors' hooks (ls_read_hook, ls_write_hook) are in core/interp_services.h.
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Shadow runs.
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t *out_count, int *out_saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t *out_position, int *out_kind, uint32_t *out_pc, uint32_t *out_address,
                         uint32_t *out_expected, uint32_t *out_actual);
void ls_shadow_abort(void);

// Function and block lockstep.
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_enter(uint32_t entry, CPUState *ctx);
void ls_func_exit(uint32_t entry, CPUState *ctx, int handled);
void ls_at_leader(uint32_t block, CPUState *ctx);
int ls_get_diverge_json(char *buffer, int size);
int ls_get_func_json(char *buffer, int size);

// Test access.
uint32_t ls_trace_count(void);
const LsTraceEntry *ls_trace_entries(void);
void ls_reset_for_tests(void);
