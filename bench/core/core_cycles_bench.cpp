// The per-instruction costs of compiled guest code: the cycle step, the RAM word load fast path, a check
// point with nothing pending, and one device service.
#include <benchmark/benchmark.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_service.h"
#include "guest/psx_compiled_check.h"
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

// Inside a compiled function: the step adds to the batch; one flush per thousand instructions. Each kernel
// runs out of line, so callgrind reports its instructions per call (divide by k_ops for one operation).
[[gnu::noipa]] void step_kernel(CPUState *ctx) {
    for (int i = 0; i < k_ops; i += 4) {
        psx_cyc_step(ctx, 0x00000060);  // addu v1, v0, v1 style: two registers
        psx_cyc_step(ctx, 0x20000000);  // addiu sp, sp, -32
        psx_cyc_step(ctx, 0x80000000);
        psx_cyc_step(ctx, 0x00000010);
    }
    psx_cyc_batch_flush();
}

void BM_CycStep(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) step_kernel(ctx);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_CycStep);

// The form compiled code has: straight-line blocks of steps and register updates, a flush at each block's
// end. Reports ns per step, the flush included. Registers are written as ctx->gpr[N], as generated code
// writes them (a plain uint32_t pointer would tell the compiler the writes may reach the clock's globals).
[[gnu::noipa]] void block_kernel(CPUState *ctx) {
    for (int b = 0; b < k_ops / 16; ++b) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            psx_cyc_step(ctx, 0x0000000Cu);  // addu v1, v0, v1
            ctx->gpr[3] = ctx->gpr[2] + ctx->gpr[3];
            psx_cyc_step(ctx, 0x20000000u);  // addiu sp, sp, -32
            ctx->gpr[29] -= 32;
            psx_cyc_step(ctx, 0x00000030u);  // sll a1, a0, 2
            ctx->gpr[5] = ctx->gpr[4] << 2;
            psx_cyc_step(ctx, 0x000000C0u);  // xor a3, a2, a3
            ctx->gpr[7] ^= ctx->gpr[6];
        }
        psx_cyc_batch_flush();
    }
}

void BM_CycStepBlock(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) block_kernel(ctx);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_CycStepBlock);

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
[[gnu::noipa]] uint32_t load_kernel(CPUState *ctx) {
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; ++i) sum += psx_cyc_load_word(ctx, 0x80010800u + 4u * (uint32_t)(i & 255), 2, 0x10);
    return sum;
}

void BM_LoadWordFast(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += load_kernel(ctx);
        psx_cyc_batch_flush();
    }
    benchmark::DoNotOptimize(sum);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordFast);

// Back-to-back loads into two registers in turn (lw s0; lw s1; ...): each load drops the other's counter,
// so the fields it leaves name a register read back from the load before it.
[[gnu::noipa]] uint32_t load_pair_kernel(CPUState *ctx) {
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; i += 2) {
        sum += psx_cyc_load_word(ctx, 0x80010800u + 4u * (uint32_t)(i & 255), 16, 0x20000000);  // lw s0, n(sp)
        sum += psx_cyc_load_word(ctx, 0x80010804u + 4u * (uint32_t)(i & 255), 17, 0x20000000);  // lw s1, n+4(sp)
    }
    return sum;
}

void BM_LoadWordPair(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += load_pair_kernel(ctx);
        psx_cyc_batch_flush();
    }
    benchmark::DoNotOptimize(sum);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordPair);

// The other plain shape, a load after a non-load: each load is followed by the step that commits it (its
// window then runs into the next load). Reports ns per load, that step included.
[[gnu::noipa]] uint32_t load_after_step_kernel(CPUState *ctx) {
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; ++i) {
        sum += psx_cyc_load_word(ctx, 0x80010800u + 4u * (uint32_t)(i & 255), 2, 0x10);
        psx_cyc_step(ctx, 0x00000020u);  // addiu a1, a1, 1
    }
    return sum;
}

void BM_LoadWordAfterStep(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += load_after_step_kernel(ctx);
        psx_cyc_batch_flush();
    }
    benchmark::DoNotOptimize(sum);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordAfterStep);

// Loads in the form compiled code has them: a block of four word loads, each followed by an instruction
// that uses the loaded register (ending its window) and two more, a flush at the block's end. Reports ns
// per load, the three steps after it and the flush included.
[[gnu::noipa]] void load_block_kernel(CPUState *ctx) {
    for (int b = 0; b < k_ops / 4; ++b) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            ctx->gpr[3] = psx_cyc_load_word(ctx, ctx->gpr[4] + 0x800u + 4u * (uint32_t)k, 3, 0x10);  // lw v1, 0x800(a0)
            psx_cyc_step(ctx, 0x0000000Cu);                                           // addu v0, v0, v1
            ctx->gpr[2] += ctx->gpr[3];
            psx_cyc_step(ctx, 0x00000010u);  // addiu a0, a0, 4
            ctx->gpr[4] += 4;
            psx_cyc_step(ctx, 0x00000060u);  // or a1, a1, a2
            ctx->gpr[5] |= ctx->gpr[6];
        }
        ctx->gpr[4] = 0x80010000u;
        psx_cyc_batch_flush();
    }
}

void BM_LoadWordBlock(benchmark::State &state) {
    CPUState *ctx = booted();
    ++g_psx_cyc_bb_defer;
    ctx->gpr[4] = 0x80010000u;
    for (auto _ : state) load_block_kernel(ctx);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordBlock);

void BM_LoadWordFastNoDelay(benchmark::State &state) {
    CPUState *ctx = booted();
    psx_load_delay_set(0);
    uint32_t sum = 0;
    for (auto _ : state) sum += load_kernel(ctx);
    benchmark::DoNotOptimize(sum);
    psx_load_delay_set(1);
    per_op(state, k_ops);
}
BENCHMARK(BM_LoadWordFastNoDelay);

// A branch of compiled code: flush the batch, then the check point, with no interrupt pending.
[[gnu::noipa]] void check_point_kernel(CPUState *ctx) {
    for (int i = 0; i < k_ops; ++i) {
        psx_cyc_step(ctx, 0x4);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(ctx, 0x80010000u + 8u * (uint32_t)(i & 15));
    }
}

void BM_CheckPointNothingPending(benchmark::State &state) {
    CPUState *ctx = booted();
    ctx->cop0[PSX_COP0_SR] = 0x401;
    i_mask = 0;  // vblanks still set I_STAT bits, but nothing is pending and enabled
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) check_point_kernel(ctx);
    g_psx_cyc_bb_defer = 0;
    per_op(state, k_ops);
}
BENCHMARK(BM_CheckPointNothingPending);

// The same branch in compiled code's own form: the flush with the batch and the check point's quiet test
// in line, the rest out of line.
[[gnu::noipa]] void compiled_check_point_kernel(CPUState *ctx) {
    for (int i = 0; i < k_ops; ++i) {
        psx_cyc_step(ctx, 0x4);
        psx_compiled_flush();
        psx_compiled_check(ctx, 0x80010000u + 8u * (uint32_t)(i & 15));
    }
}

// Check points with idle skip on and SR as given, outside or inside a delivery. Inside, the vblank clock
// starts over each round: a handler ends within a frame, so no vblank comes due while it is held.
void idle_on_check_points(benchmark::State &state, uint32_t sr, uint32_t in_exception,
                          void (*kernel)(CPUState *) = check_point_kernel) {
    CPUState *ctx = booted();
    ctx->cop0[PSX_COP0_SR] = sr;
    i_mask = 0;
    const int32_t idle = g_idle_skip_enabled;
    g_idle_skip_enabled = 1;
    g_irq_in_exception = in_exception;
    psx_irq_held_update();
    ++g_psx_cyc_bb_defer;
    for (auto _ : state) {
        if (in_exception) interrupts_set_cycles_since_vblank(0);
        kernel(ctx);
    }
    g_psx_cyc_bb_defer = 0;
    g_irq_in_exception = 0;
    g_idle_skip_enabled = idle;
    psx_irq_held_update();
    per_op(state, k_ops);
}

// The same with idle skip on: each check point is a new place for the idle note, which starts over there.
void BM_CheckPointIdleOn(benchmark::State &state) { idle_on_check_points(state, 0x401, 0); }
BENCHMARK(BM_CheckPointIdleOn);

// The BIOS's interrupt handler: inside a delivery with interrupts disabled (SR.IEc clear), idle skip on,
// each check point counts its entry and ends.
void BM_CheckPointInDisabledHandler(benchmark::State &state) { idle_on_check_points(state, 0x400, 1); }
BENCHMARK(BM_CheckPointInDisabledHandler);

// Compiled code's check points with idle skip on: the in-line test leaves for the out-of-line road, where
// the idle note starts over at each new place.
void BM_CompiledCheckPointIdleOn(benchmark::State &state) {
    idle_on_check_points(state, 0x401, 0, compiled_check_point_kernel);
}
BENCHMARK(BM_CompiledCheckPointIdleOn);

// The BIOS's spin loop (32-cycle passes counting a register down, touching no memory and no I/O), run to
// its end by its back edge's check point after the flush, 31 passes a loop: in the main flow, and inside the interrupt
// handler with interrupts off and the vblank pending (as the pad exchange runs it), idle skip on. Reports
// ns per pass.
[[gnu::noipa]] void spin_loop_kernel(CPUState *ctx) {
    for (int i = 0; i < k_ops; i += 31) {
        ctx->gpr[4] = 31;
        do {
            // addiu, 29 nops, bnez and its slot: each its own step, as the BIOS's compiled form has them.
#pragma GCC unroll 32
            for (int k = 0; k < 32; ++k) psx_cyc_step(ctx, k == 0 ? 0x10u : 0x0u);
            psx_cyc_batch_flush();
            --ctx->gpr[4];
            psx_check_interrupts_at(ctx, ctx->gpr[4] ? 0x00005B08u : 0x00005B8Cu);
        } while (ctx->gpr[4] != 0);
    }
}

void spin_loops(benchmark::State &state, uint32_t sr, uint32_t in_exception, uint32_t pending) {
    CPUState *ctx = booted();
    ctx->cop0[PSX_COP0_SR] = sr;
    i_mask = 1;
    const int32_t idle = g_idle_skip_enabled;
    g_idle_skip_enabled = 1;
    g_irq_in_exception = in_exception;
    psx_irq_held_update();
    for (auto _ : state) {
        interrupts_set_cycles_since_vblank(0);  // no vblank comes due in the run
        i_stat = pending;
        spin_loop_kernel(ctx);
    }
    g_irq_in_exception = 0;
    g_idle_skip_enabled = idle;
    psx_irq_held_update();
    i_stat = 0;
    per_op(state, k_ops / 31 * 31);
}

void BM_SpinLoop(benchmark::State &state) { spin_loops(state, 0x401, 0, 0); }
BENCHMARK(BM_SpinLoop);

void BM_SpinLoopInDisabledHandler(benchmark::State &state) { spin_loops(state, 0x400, 1, 1); }
BENCHMARK(BM_SpinLoopInDisabledHandler);

// The instruction cache's miss road: fetches alternating between two lines of one index, each a refill
// (from words 0 to 3 in turn), charged as cycles. Reports ns per fetch.
[[gnu::noipa]] void icache_miss_kernel(CPUState *ctx) {
    for (int i = 0; i < k_ops; i += 2) {
        const uint32_t word = (uint32_t)i & 0xCu;
        psx_icache_fetch(ctx, 0x80010100u + word);
        psx_icache_fetch(ctx, 0x80011100u + word);
    }
}

void BM_IcacheMiss(benchmark::State &state) {
    CPUState *ctx = booted();
    psx_icache_reset();
    for (auto _ : state) icache_miss_kernel(ctx);
    per_op(state, k_ops);
}
BENCHMARK(BM_IcacheMiss);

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

// An I/O status register polled in a loop (I_STAT here): every read commits the cycles charged since the
// last one and brings every device to that cycle first. Reports ns per read, the charge included.
[[gnu::noipa]] uint32_t io_poll_kernel(uint32_t address) {
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; ++i) {
        psx_cyc_charge(12);
        sum += psx_read_word(address);
    }
    return sum;
}

void BM_IoStatusPoll(benchmark::State &state) {
    booted();
    uint32_t sum = 0;
    for (auto _ : state) sum += io_poll_kernel(0x1F801070u);
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_IoStatusPoll);

// The serial status polled in a loop: with the drive only counting down (arg 1) a read finds the devices
// as a service would leave them and leaves them there; with the drive busy (arg 0) every read services
// them.
void BM_SerialStatusPoll(benchmark::State &state) {
    booted();
    g_fake.cdrom_counts_down = state.range(0) != 0;
    uint32_t sum = 0;
    for (auto _ : state) sum += io_poll_kernel(0x1F801044u);
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_SerialStatusPoll)->Arg(0)->Arg(1);

// A guest poll of an I/O register as compiled code makes it: the load through the runtime helper (the
// register's access time, the load delay, the read), then the two instructions that test the value and
// branch back. Arg 0: a DMA channel's control word with the channel busy (MDEC out, waiting on its
// device); arg 1: the serial port's status halfword. The drive only counts down, so that each read finds
// the devices as a service would leave them. Reports ns per poll.
template <bool Half>
[[gnu::noipa]] uint32_t guest_poll_kernel(CPUState *ctx, uint32_t address) {
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; ++i) {
        sum += Half ? psx_cyc_load_half(ctx, address, 2u, 1u << 4) : psx_cyc_load_word(ctx, address, 2u, 1u << 4);
        psx_cyc_step(ctx, 0x4u);  // andi v0, v0, mask
        psx_cyc_step(ctx, 0x4u);  // beq v0, zero, poll
    }
    psx_cyc_bb_defer_end();
    return sum;
}

void BM_GuestIoPoll(benchmark::State &state) {
    CPUState *ctx = booted();
    g_fake.cdrom_counts_down = true;
    g_fake.mdec_read_ready = false;
    psx_write_word(0x1F8010F0u, 0x08888888u);  // every channel enabled
    psx_write_word(0x1F801090u, 0x80009000u);  // MDEC out: 4 words, started
    psx_write_word(0x1F801094u, 0x00010004u);
    psx_write_word(0x1F801098u, 0x01000200u);
    const bool serial = state.range(0) != 0;
    uint32_t sum = 0;
    for (auto _ : state)
        sum += serial ? guest_poll_kernel<true>(ctx, 0x1F801044u) : guest_poll_kernel<false>(ctx, 0x1F801098u);
    benchmark::DoNotOptimize(sum);
    if (!serial && (psx_read_word(0x1F801098u) & 0x01000000u) == 0) state.SkipWithError("the channel finished");
    per_op(state, k_ops);
}
BENCHMARK(BM_GuestIoPoll)->Arg(0)->Arg(1);

// The drive's response wait as compiled code makes it, interrupts off: the index byte stored through the
// context's byte store (the window's byte road, a write: the devices brought to it and its event asked
// again), then the interrupt port's byte loaded through the runtime helper, tested and branched on. The
// drive only counts down, so that the load finds the devices where the store left them. Reports ns per
// pass (one store and one load).
[[gnu::noipa]] uint32_t drive_wait_kernel(CPUState *ctx) {
    ++g_psx_cyc_bb_defer;
    uint32_t sum = 0;
    for (int i = 0; i < k_ops; ++i) {
        psx_cyc_step(ctx, 0x4u);  // addiu v1, zero, 1
        psx_cyc_step(ctx, 0xCu);  // sb v1, 0x1800(v0)
        ctx->write8(0xBF801800u, 1u);
        sum += psx_cyc_load_byte(ctx, 0xBF801803u, 3u, 0x4u);
        psx_cyc_step(ctx, 0x8u);  // andi v1, v1, 7
        psx_cyc_step(ctx, 0x9u);  // beq v1, zero, wait
    }
    psx_cyc_bb_defer_end();
    return sum;
}

void BM_DriveResponseWait(benchmark::State &state) {
    CPUState *ctx = booted();
    g_fake.cdrom_counts_down = true;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += drive_wait_kernel(ctx);
        g_fake.cdrom_writes.clear();  // the stand-in drive keeps every write
    }
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_DriveResponseWait);

// The serial status poll with the port's event every 16 cycles: most reads' timing reaches the service
// point, so the device service runs first and the read finds the devices at its own clock. Reports ns per
// poll, the services included.
void BM_GuestIoPollAtServices(benchmark::State &state) {
    CPUState *ctx = booted();
    g_fake.cdrom_counts_down = true;
    g_fake.sio_distance = 16;
    g_fake.sio_period = 16;
    uint32_t sum = 0;
    for (auto _ : state) sum += guest_poll_kernel<true>(ctx, 0x1F801044u);
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_GuestIoPollAtServices);

// The MDEC output channel started on a transfer of `words` words, as many waiting in the MDEC.
void start_mdec_out(uint32_t words) {
    g_fake.mdec_out.assign(words, 0xE0u);
    psx_write_word(0x1F801090u, 0x80100000u);
    psx_write_word(0x1F801094u, 0x00010000u | words);
    psx_write_word(0x1F801098u, 0x01000200u);
}

// The same poll of a DMA channel's control word while the MDEC output channel runs, a word each 14 cycles:
// the devices are serviced between reads (and at some), so most reads find the devices' clock moved on
// since the read before. Reports ns per poll, the services and the channel's words included.
void BM_GuestIoPollRunningChannel(benchmark::State &state) {
    CPUState *ctx = booted();
    g_fake.cdrom_counts_down = true;
    g_fake.mdec_read_ready = true;
    psx_write_word(0x1F8010F0u, 0x08888888u);
    constexpr uint32_t k_words = k_ops;  // more than a run of polls takes
    uint32_t sum = 0;
    for (auto _ : state) {
        start_mdec_out(k_words);
        sum += guest_poll_kernel<false>(ctx, 0x1F801098u);
        if ((psx_read_word(0x1F801098u) & 0x01000000u) == 0) state.SkipWithError("the channel finished");
        psx_write_word(0x1F801098u, 0);
    }
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_GuestIoPollRunningChannel);

// The MDEC output channel's control register polled while the channel runs, as a movie player waits for a
// column: a word each 14 cycles, a read each 5. Reports ns per read, the charge, the services and the
// channel's words included; each run of reads is one transfer of as many words as it takes.
void BM_MdecOutChannelPoll(benchmark::State &state) {
    booted();
    g_fake.cdrom_counts_down = true;
    g_fake.mdec_read_ready = true;
    psx_write_word(0x1F8010F0u, 0x08888888u);
    constexpr uint32_t k_words = k_ops * 5 / 14 + 1;
    uint32_t sum = 0;
    for (auto _ : state) {
        start_mdec_out(k_words);
        for (int i = 0; i < k_ops; ++i) {
            psx_cyc_charge(5);
            sum += psx_read_word(0x1F801098u);
        }
        psx_write_word(0x1F801098u, 0);
    }
    benchmark::DoNotOptimize(sum);
    per_op(state, k_ops);
}
BENCHMARK(BM_MdecOutChannelPoll);

// The clock's own services between the MDEC output channel's words (a word each 14 cycles, a service each
// 7), as a movie's transfer has them, the serial port, the timers and the drive only counting down far from
// any event of theirs. Reports ns per service, the channel's words included.
[[gnu::noipa]] void word_services_kernel(void) {
    for (int i = 0; i < k_ops; ++i) {
        psx_cycle_count += 7;
        psx_devices_service_to_now();
    }
}

void BM_ServicesBetweenDmaWords(benchmark::State &state) {
    booted();
    g_fake.cdrom_counts_down = true;
    g_fake.mdec_read_ready = true;
    psx_write_word(0x1F8010F0u, 0x08888888u);
    constexpr uint32_t k_words = k_ops * 7 / 14 + 1;
    for (auto _ : state) {
        start_mdec_out(k_words);
        word_services_kernel();
        if ((psx_read_word(0x1F801098u) & 0x01000000u) == 0) state.SkipWithError("the channel finished");
        psx_write_word(0x1F801098u, 0);
    }
    per_op(state, k_ops);
}
BENCHMARK(BM_ServicesBetweenDmaWords);

// One device service over a capped step with every device idle (timers, DMA, vblank, SIO, CD-ROM, SPU).
[[gnu::noipa]] void service_kernel(void) {
    psx_cycle_count += k_psx_service_cap;
    psx_devices_service_to_now();
}

void BM_DeviceService(benchmark::State &state) {
    booted();
    for (auto _ : state) service_kernel();
    per_op(state, 1);
}
BENCHMARK(BM_DeviceService);

}  // namespace

BENCHMARK_MAIN();
