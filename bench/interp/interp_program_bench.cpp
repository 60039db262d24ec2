// Speed of the interpreter against compiled game code on the same guest program, in one run: the program
// interpreted as run-time code through the dispatch fallback, then compiled through the game dispatch,
// both on the real core (cycle accounting, load delays, check points; precision tracking off). Reports
// guest instructions per second, the multiple of the console's 33.8688 MHz, and the compiled/interpreted
// ratio. The ratio comes from paired rounds after the two benchmarks: each round times both back to back,
// so the machine's speed changing between rounds falls on both alike. Also reports the resident memory
// with the function-trace ring allocated.
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double k_console_hz = 33868800.0;
constexpr int k_paired_rounds = 25;

double s_seconds_per_run[2];  // 0 interpreted, 1 compiled
uint64_t s_instructions;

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
    std::memset(&g_psx_ram[k_ktest_block_address & 0x1FFFFF], 0, sizeof(KTestWords));
    ctx->gpr[29] = 0x801FFF00;
    ctx->gpr[28] = program.gp;
    ctx->gpr[31] = k_guest_exit_address;
    ctx->pc = program.entry;
}

template <bool Compiled>
void run_or_die(CPUState *ctx)
{
    std::string error;
    const bool ok = Compiled ? guest_run(ctx, 1'000'000'000, nullptr, &error)
                             : guest_run_interpreted(ctx, 1'000'000'000, nullptr, &error);
    if (!ok) {
        std::fprintf(stderr, "FATAL: %s\n", error.c_str());
        std::exit(1);
    }
}

const GuestProgram &program_once()
{
    static const GuestProgram program = load_or_die();
    return program;
}

template <bool Compiled>
void prepare(CPUState *ctx, const GuestProgram &program)
{
    if (Compiled)
        guest_prepare(ctx, program);
    else
        guest_prepare_interpreted(ctx, program);
}

template <bool Compiled>
void BM_Program(benchmark::State &state)
{
    const GuestProgram &program = program_once();
    CPUState ctx{};
    prepare<Compiled>(&ctx, program);
    if (!Compiled) {
        // One counted run: every interpreted instruction, delay slots included.
        const uint64_t before = g_dirty_ram_insns_run;
        restart(&ctx, program);
        run_or_die<false>(&ctx);
        s_instructions = g_dirty_ram_insns_run - before;
    }
    if (guest_result_block().words[1] != 1 && !Compiled) {
        state.SkipWithError("the program failed its own checks");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        restart(&ctx, program);
        run_or_die<Compiled>(&ctx);
    }
    const double runs = double(state.iterations());
    s_seconds_per_run[Compiled] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    if (guest_result_block().words[1] != 1) {
        state.SkipWithError("the program failed its own checks");
        return;
    }
    const double n = double(s_instructions);
    state.counters["guest_instructions_per_run"] = n;
    state.counters["guest_ips"] = benchmark::Counter(n * runs, benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(n * runs / k_console_hz, benchmark::Counter::kIsRate);
}

// Seconds a run over `runs` runs after one untimed run, from a fresh start in that mode.
template <bool Compiled>
double seconds_per_run(int runs)
{
    const GuestProgram &program = program_once();
    CPUState ctx{};
    prepare<Compiled>(&ctx, program);
    restart(&ctx, program);
    run_or_die<Compiled>(&ctx);
    const uint64_t interpreted_before = g_dirty_ram_insns_run;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) {
        restart(&ctx, program);
        run_or_die<Compiled>(&ctx);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    if (guest_result_block().words[1] != 1) {
        std::fprintf(stderr, "FATAL: the program failed its own checks in a paired round\n");
        std::exit(1);
    }
    const uint64_t interpreted = g_dirty_ram_insns_run - interpreted_before;
    const uint64_t expected = Compiled ? 0 : s_instructions * runs;
    if (interpreted != expected) {
        std::fprintf(stderr, "FATAL: a paired round interpreted %llu guest instructions, not %llu\n",
                     (unsigned long long)interpreted, (unsigned long long)expected);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of interpreted, compiled, compiled, interpreted, each part about as long as the others; a round's
// ratio is its interpreted time a run over its compiled time a run.
void report_paired_ratio(void)
{
    const int compiled_runs = std::max(1, int(s_seconds_per_run[0] / s_seconds_per_run[1] + 0.5));
    std::vector<double> ratios, interpreted, compiled;
    for (int round = 0; round < k_paired_rounds; round++) {
        const double i0 = seconds_per_run<false>(1);
        const double c0 = seconds_per_run<true>(compiled_runs);
        const double c1 = seconds_per_run<true>(compiled_runs);
        const double i1 = seconds_per_run<false>(1);
        interpreted.push_back((i0 + i1) / 2);
        compiled.push_back((c0 + c1) / 2);
        ratios.push_back(interpreted.back() / compiled.back());
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double n = double(s_instructions);
    std::printf("%s: compiled is %.1fx the interpreter (median of %d paired rounds, %.1fx to %.1fx; %.0f vs %.0f "
                "guest instructions per second)\n",
                BENCH_NAME, median(ratios), k_paired_rounds, *low, *high, n / median(compiled),
                n / median(interpreted));
}

long resident_kib(void)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

BENCHMARK(BM_Program<false>)->Name(BENCH_NAME "/interpreted")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program<true>)->Name(BENCH_NAME "/compiled")->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const long before = resident_kib();
    if (fntrace_init() != 0)
        std::fprintf(stderr, "function-trace ring: allocation failed\n");
    std::printf("resident memory: %ld KiB before, %ld KiB after allocating the function-trace ring (%zu MB of "
                "address space)\n",
                before, resident_kib(), size_t(k_fntrace_ring_size) * sizeof(FntraceEntry) / 1000000);
    benchmark::RunSpecifiedBenchmarks();
    if (s_seconds_per_run[0] > 0 && s_seconds_per_run[1] > 0) {
        std::printf("%s: the two benchmarks' own times give %.1fx\n", BENCH_NAME,
                    s_seconds_per_run[0] / s_seconds_per_run[1]);
        report_paired_ratio();
    }
    std::printf("resident memory at exit: %ld KiB\n", resident_kib());
    benchmark::Shutdown();
    return 0;
}
