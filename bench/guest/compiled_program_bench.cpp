// Speed of compiled game code: a guest program run again and again through the game dispatch on the real
// core (cycle accounting, load delays, instruction cache, check points all on; precision tracking off).
// Reports guest instructions per second and the ratio to the console's 33.8688 MHz.
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "interp/precise_slice.h"
#include "tests/guest/compiled/guest_harness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double k_console_hz = 33868800.0;

GuestProgram load_or_die()
{
    GuestProgram program;
    std::string error;
    if (!guest_load_program(GUEST_EXE, &program, &error)) {
        std::fprintf(stderr, "FATAL: %s\n", error.c_str());
        std::exit(1);
    }
    return program;
}

void restart(CPUState *ctx, const GuestProgram &program)
{
    std::memcpy(&g_psx_ram[program.load_address & 0x1FFFFFFFu], program.payload.data(), program.payload.size());
    ctx->gpr[29] = 0x801FFF00;
    ctx->gpr[28] = program.gp;
    ctx->gpr[31] = k_guest_exit_address;
    ctx->pc = program.entry;
}

void run_or_die(CPUState *ctx)
{
    std::string error;
    if (!guest_run(ctx, 1'000'000'000, nullptr, &error)) {
        std::fprintf(stderr, "FATAL: %s\n", error.c_str());
        std::exit(1);
    }
}

void BM_CompiledProgram(benchmark::State &state)
{
    static const GuestProgram program = load_or_die();
    CPUState ctx{};
    guest_prepare(&ctx, program);

    // One counted run: with slicing on, the slicer stand-in is offered every block and adds up its
    // instructions, and declines each, so the compiled code runs as usual.
    g_psx_precise_slice = 1;
    psx_irq_slice_update(1);
    g_guest_sliced_instructions = 0;
    restart(&ctx, program);
    run_or_die(&ctx);
    const uint64_t instructions = g_guest_sliced_instructions;
    g_psx_precise_slice = 0;
    psx_irq_slice_update(0);
    if (guest_result_block().words[1] != 1) {
        state.SkipWithError("the program failed its own checks");
        return;
    }

    const uint64_t cycles_before = psx_get_cycle_count();
    for (auto _ : state) {
        restart(&ctx, program);
        run_or_die(&ctx);
    }
    const double runs = double(state.iterations());
    state.counters["guest_instructions_per_run"] = double(instructions);
    state.counters["guest_ips"] = benchmark::Counter(double(instructions) * runs, benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(instructions) * runs / k_console_hz, benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_run"] = double(psx_get_cycle_count() - cycles_before) / runs;
}

} // namespace

BENCHMARK(BM_CompiledProgram)->Name(BENCH_NAME)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
