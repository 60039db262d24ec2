// interp/fntrace.h — the function trace on the dispatch path, and the segment-miss notes.
#pragma once
#include <cstdint>

struct CPUState;

void fntrace_record(CPUState *ctx, uint32_t address);
int fntrace_is_game_started(void);

extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;

void psx_segment_miss_record_kind(uint32_t address, uint32_t expected_home, uint32_t r31, uint32_t r29,
                                  uint32_t frame, int kind);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int max);
const char *psx_segment_miss_kind_name(uint32_t kind);

// The armed-call trace ring: 2^22 entries, index = sequence & 0x3FFFFF.
struct FntraceEntry {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};
inline constexpr uint32_t k_fntrace_ring_entries = 1u << 22;
extern FntraceEntry g_fntrace_ring[k_fntrace_ring_entries];
extern uint64_t g_fntrace_seq;
// The game's entry: game-start detection waits for a dispatch to it (the range argument is ignored).
void fntrace_set_game_range(uint32_t entry, uint32_t range);
