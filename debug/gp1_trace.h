// debug/gp1_trace.h — the GPU's GP1 writes with the guest context of each, kept while the debug server
// runs (its ring is allocated zero-filled at the server's first start).
#pragma once
#include <cstdint>

inline constexpr uint32_t k_gp1_trace_capacity = 524288;

struct Gp1TraceRecord {
    uint64_t seq;
    uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
};

// The GPU calls this for each GP1 write; a test of one flag while the server is off.
void gp1_trace_note(uint32_t word);
// The server's start (allocates the ring once; false when it cannot be had) and stop.
bool gp1_trace_start(void);
void gp1_trace_stop(void);
// Null before the first start.
const Gp1TraceRecord *gp1_trace_ring(void);
uint64_t gp1_trace_total(void);
