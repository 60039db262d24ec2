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
