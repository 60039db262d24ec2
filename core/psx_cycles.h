// core/psx_cycles.h — the global guest cycle clock and the unit interlocks (declarations the GTE uses).
#pragma once
#include <cstdint>

struct CPUState;

// Busy time in cycles of a GTE command word, by its low six bits.
uint32_t psx_gte_cmd_latency(uint32_t command);
// Commits batched cycles and marks the GTE busy for `latency` more cycles.
void psx_gte_set(CPUState *ctx, uint32_t latency);
