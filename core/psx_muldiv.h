// core/psx_muldiv.h — multiply/divide and GTE interlocks: a result's ready cycle is kept in the context, and
// an instruction that needs it before then waits, charged to the clock.
#pragma once
#include <cstdint>

struct CPUState;

// The multiplier's time by the size of its operand (a signed one by its magnitude's bits).
static inline uint32_t psx_mult_latency_u(uint32_t operand)
{
    return operand < 0x800u ? 7u : operand < 0x100000u ? 10u : 14u;
}
static inline uint32_t psx_mult_latency_s(int32_t operand)
{
    return psx_mult_latency_u(uint32_t(operand ^ (operand >> 31)));
}
void psx_muldiv_set(CPUState *ctx, uint32_t latency);
void psx_muldiv_stall(CPUState *ctx);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState *ctx, uint32_t latency);
void psx_gte_stall(CPUState *ctx);
void psx_gte_read(CPUState *ctx, uint32_t target);
