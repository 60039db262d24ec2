// The per-instruction costs of compiled guest code: the cycle step, the RAM word load fast path, a check
// point with nothing pending, and one device service.
#include <benchmark/benchmark.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "tests/core/fakes/neighbours.h"

namespace {

constexpr int k_ops = 1000;

CPUState *booted(void) {
    static CPUState ctx;
    fake_reset();
    test_boot(&ctx);
    return &ctx;
}

void per_op(benchmark::State &state, int ops) {
    state.counters["per_op"] =
        benchmark::Counter((double)state.iterations() * ops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Inside a compiled function: the step adds to the batch; one flush per thousand instructions.
void BM_CycStep(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) {
        for (int i = 0; i < k_ops; i += 4) {
            psx_cyc_step(ctx, 0x00000060);  // addu v1, v0, v1 style: two registers
            psx_cyc_step(ctx, 0x20000000);  // addiu sp, sp, -32
            psx_cyc_step(ctx, 0x80000000);
            psx_cyc_step(ctx, 0x00000010);
        }
        psx_cyc_batch_flush();
    }
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_CycStep);

// Outside compiled functions (interpreter-style charging): the batch limit is tested every step.
void BM_CycStepUndeferred(benchmark::State &state) {
    CPUState *ctx = booted();
    for (auto _ : state) {
        for (int i = 0; i < k_ops; ++i) psx_cyc_step(ctx, 0x00000060);
    }
    per_op(state, k_ops);
}
BENCHMARK(BM_CycStepUndeferred);

// The RAM word load with its load-delay timing. The words sit away from the context's bytes in the
// low twelve address bits, so the loop does not measure 4 KiB store/load aliasing of a fixed layout.
void BM_LoadWordFast(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_ops; ++i) sum += psx_cyc_load_word(ctx, 0x80010800u + 4u * (uint32_t)(i & 255), 2, 0x10);
        psx_cyc_batch_flush();
    }
    benchmark::DoNotOptimize(sum);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordFast);

void BM_LoadWordFastNoDelay(benchmark::State &state) {
    CPUState *ctx = booted();
    g_psx_load_delay = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_ops; ++i) sum += psx_cyc_load_word(ctx, 0x80010800u + 4u * (uint32_t)(i & 255), 2, 0x10);
    }
    benchmark::DoNotOptimize(sum);
    g_psx_load_delay = 1;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordFastNoDelay);

// A branch of compiled code: flush the batch, then the check point, with no interrupt pending.
void BM_CheckPointNothingPending(benchmark::State &state) {
    CPUState *ctx = booted();
    ctx->cop0[PSX_COP0_SR] = 0x401;
    i_mask = 0;  // vblanks still set I_STAT bits, but nothing is pending and enabled
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) {
        for (int i = 0; i < k_ops; ++i) {
            psx_cyc_step(ctx, 0x4);
            psx_cyc_batch_flush();
            psx_check_interrupts_at(ctx, 0x80010000u + 8u * (uint32_t)(i & 15));
        }
    }
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_CheckPointNothingPending);

// A CRC-32 inner loop (lbu, addiu, xor, andi, sll, addu, lw, srl, bne, xor) written as the generator
// emits it, without the precision hooks: instruction fetches, the steps, a byte and a word load, the flush
// and the check point of the loop branch. Reports ns per guest instruction.
[[gnu::noipa]] void crc_loop(CPUState *ctx, uint32_t bytes) {
    ++g_psx_cyc_bb_defer;
    ctx->gpr[5] = ctx->gpr[4] + bytes;
L_loop:
    psx_icache_fetch(ctx, 0x800100B4u);
    ctx->gpr[3] = psx_cyc_load_byte(ctx, ctx->gpr[4], 3u, 0x10u) & 0xFFu;
    psx_cyc_step(ctx, 0x10u);
    ctx->gpr[4] = ctx->gpr[4] + 1;
    psx_cyc_step(ctx, 0xCu);
    ctx->gpr[3] = ctx->gpr[3] ^ ctx->gpr[2];
    psx_icache_fetch(ctx, 0x800100C0u);
    psx_cyc_step(ctx, 0x8u);
    ctx->gpr[3] = ctx->gpr[3] & 0xFFu;
    psx_cyc_step(ctx, 0x8u);
    ctx->gpr[3] = ctx->gpr[3] << 2;
    psx_cyc_step(ctx, 0x48u);
    ctx->gpr[3] = ctx->gpr[6] + ctx->gpr[3];
    ctx->gpr[3] = psx_cyc_load_word(ctx, ctx->gpr[3], 3u, 0x8u);
    psx_icache_fetch(ctx, 0x800100D0u);
    psx_cyc_step(ctx, 0x4u);
    ctx->gpr[2] = ctx->gpr[2] >> 8;
    psx_cyc_step(ctx, 0x30u);
    {
        const uint32_t x = ctx->gpr[4], y = ctx->gpr[5];
        psx_cyc_step(ctx, 0xCu);
        ctx->gpr[2] = ctx->gpr[3] ^ ctx->gpr[2];
        psx_cyc_batch_flush();
        if (x != y) {
            psx_check_interrupts_at(ctx, 0x800100B4u);
            goto L_loop;
        }
        psx_check_interrupts_at(ctx, 0x800100DCu);
    }
    psx_cyc_bb_defer_end();
}

void BM_CompiledLoop(benchmark::State &state) {
    CPUState *ctx = booted();
    ctx->cop0[PSX_COP0_SR] = 0x401;
    i_mask = 0;
    constexpr uint32_t k_bytes = 100;
    for (auto _ : state) {
        ctx->gpr[4] = 0x80020000u;  // the message
        ctx->gpr[6] = 0x80030000u;  // the table
        ctx->gpr[2] = 0xFFFFFFFFu;
        crc_loop(ctx, k_bytes);
        benchmark::DoNotOptimize(ctx->gpr[2]);
    }
    per_op(state, (int)k_bytes * 10);
}
BENCHMARK(BM_CompiledLoop);

// One device service over a capped step with every device idle (timers, DMA, vblank, SIO, CD-ROM, SPU).
void BM_DeviceService(benchmark::State &state) {
    booted();
    for (auto _ : state) {
        psx_cycle_count += k_psx_service_cap;
        psx_devices_service_to_now();
    }
    per_op(state, 1);
}
BENCHMARK(BM_DeviceService);

}  // namespace

BENCHMARK_MAIN();
