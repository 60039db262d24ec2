// debug/context_trace.h — the thread-event, restore and probe traces: what the core reports through
// debug_server_log_thread_event and debug_server_log_restore_event, and the compiled BIOS through
// debug_server_log_probe, with the registers, the TCBs and the interrupt state of that moment. Recorded only while the debug server runs; read by its commands and the
// freeze dump.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_context_trace_capacity = 65536;

struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind, current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc;
    uint32_t func, store_pc, ra, sp, a[4], s[4], sr, epc;
    uint32_t saved_a[4], saved_s[4], saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
};

struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a[4], s0, s1, sr, epc;
    uint32_t istat, imask, frame;
    uint8_t in_exc;
};

struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a[4], sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

// Thread-event and restore kind names; "unknown" for any other kind.
const char *context_trace_thread_kind_name(uint32_t kind);
const char *context_trace_restore_kind_name(uint32_t kind);

// Records ever made; record of sequence s sits in slot s mod the capacity.
uint64_t context_trace_thread_total(void);
uint64_t context_trace_restore_total(void);
const ThreadTraceRecord &context_trace_thread_at(uint64_t seq);
const RestoreTraceRecord &context_trace_restore_at(uint64_t seq);
uint64_t context_trace_probe_total(void);
const ProbeTraceRecord &context_trace_probe_at(uint64_t seq);
void context_trace_thread_clear(void);
void context_trace_probe_clear(void);
void context_trace_restore_clear(void);
