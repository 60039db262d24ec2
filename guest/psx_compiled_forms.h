// guest/psx_compiled_forms.h — inline pieces shared by the generated instruction forms. Included after
// the declarations of the runtime entries they call (guest/psx_compiled.h).
#pragma once
#include <cstdint>

// The precise-slice offer at the head of a block, after the head has read the charge mode (or, on a fall
// from the block before, with the mode as carried): true when the slicer ran the block itself; an offer
// it declined reads the mode again. Always inlined: a copy left out of
// line takes the address of the caller's `blocked`, which then lives in memory through the whole function.
static inline __attribute__((always_inline)) bool psx_compiled_slice(CPUState *ctx, uint32_t address, uint32_t count,
                                                                     uint32_t force, uint64_t &blocked)
{
    if (__builtin_expect(g_psx_precise_slice == 0, 1))
        return false;
    if (psx_slice_block_impl(ctx, address, count, force) != 0)
        return true;
    blocked = psx_cyc_batch_blocked();
    return false;
}

// A game block entered on a road that offers it to the slicer after a runtime call (an edge whose check
// was not quiet, a resume while slicing is on): the charge mode read again, as it changes only inside
// runtime calls, then the offer. True when the slicer ran the block itself.
static inline __attribute__((always_inline)) bool psx_compiled_enter(CPUState *ctx, uint32_t address, uint32_t count,
                                                                     uint32_t force, uint64_t &blocked)
{
    blocked = psx_cyc_batch_blocked();
    return psx_compiled_slice(ctx, address, count, force, blocked);
}

// ADD and ADDI of the trapping images: the sum of the two signed operands leaves the 32-bit range.
static inline bool psx_compiled_add_overflows(uint32_t a, uint32_t b)
{
    const int64_t sum = int64_t(int32_t(a)) + int64_t(int32_t(b));
    return sum != int64_t(int32_t(uint32_t(sum)));
}

// HI and LO of the four multiplies and divides.
static inline void psx_compiled_mult_values(CPUState *ctx, uint32_t a, uint32_t b)
{
    const int64_t product = int64_t(int32_t(a)) * int64_t(int32_t(b));
    ctx->lo = uint32_t(product);
    ctx->hi = uint32_t(uint64_t(product) >> 32);
}

static inline void psx_compiled_multu_values(CPUState *ctx, uint32_t a, uint32_t b)
{
    const uint64_t product = uint64_t(a) * uint64_t(b);
    ctx->lo = uint32_t(product);
    ctx->hi = uint32_t(product >> 32);
}

// Division never traps: by zero and 0x80000000 / -1 give the console's results.
static inline void psx_compiled_div_values(CPUState *ctx, uint32_t a, uint32_t b)
{
    if (b == 0) {
        ctx->hi = a;
        ctx->lo = int32_t(a) < 0 ? 1u : 0xFFFFFFFFu;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = uint32_t(int32_t(a) / int32_t(b));
        ctx->hi = uint32_t(int32_t(a) % int32_t(b));
    }
}

static inline void psx_compiled_divu_values(CPUState *ctx, uint32_t a, uint32_t b)
{
    if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
    } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
    }
}

static inline void psx_compiled_mult(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b)
{
    psx_compiled_mult_values(ctx, a, b);
    psx_muldiv_set(ctx, psx_mult_latency_s(int32_t(a)));
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_multu(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b)
{
    psx_compiled_multu_values(ctx, a, b);
    psx_muldiv_set(ctx, psx_mult_latency_u(a));
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_div(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b)
{
    psx_compiled_div_values(ctx, a, b);
    psx_muldiv_set(ctx, 37);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

static inline void psx_compiled_divu(CPUState *ctx, uint32_t word, uint32_t a, uint32_t b)
{
    psx_compiled_divu_values(ctx, a, b);
    psx_muldiv_set(ctx, 37);
    psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

// SWL keeps the bytes above the address and puts the top bytes of the register into the rest.
static inline uint32_t psx_compiled_swl_merge(uint32_t address, uint32_t old, uint32_t value)
{
    const uint32_t shift = (address & 3) * 8;
    return (old & (0xFFFFFF00u << shift)) | (value >> (24 - shift));
}

// SWR keeps the bytes below the address and puts the low bytes of the register from it on.
static inline uint32_t psx_compiled_swr_merge(uint32_t address, uint32_t old, uint32_t value)
{
    const uint32_t shift = (address & 3) * 8;
    return (old & (0x00FFFFFFu >> (24 - shift))) | (value << shift);
}
