// A guest program's run time as an overlay module against the same program interpreted and compiled into
// the image, in one run: the program placed in RAM as run-time code, its payload generated into a module
// unit and built with gcc and with tcc, then served through the interpreter's native-overlay seam (the
// main loop stays the dispatch fallback's). Reports each form's time a run and the ratios, from paired
// rounds (interpreted, module, compiled, then back), so the machine's speed changing falls on all alike.
#include "core/memory.h"
#include "interp/dirty_ram.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"
#include "tests/guest/compiled/overlay_module_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int k_paired_rounds = 15;

enum Form { Interpreted, Gcc, Tcc, Compiled, FormCount };
const char *const k_names[FormCount] = {"interpreted", "gcc module", "tcc module", "compiled"};

const GuestProgram &program_once()
{
    static const GuestProgram program = [] {
        GuestProgram p;
        std::string error;
        if (!guest_load_program(GUEST_EXE, &p, &error)) {
            std::fprintf(stderr, "FATAL: %s\n", error.c_str());
            std::exit(1);
        }
        return p;
    }();
    return program;
}

std::string s_modules[FormCount];

void build_modules_once()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    char pattern[] = "/tmp/overlay_module_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::string error;
    if (!overlay_build_module(program_once(), dir, OVERLAY_GCC, &s_modules[Gcc], &error) ||
        !overlay_build_module(program_once(), dir, OVERLAY_TCC, &s_modules[Tcc], &error)) {
        std::fprintf(stderr, "FATAL: %s\n", error.c_str());
        std::exit(1);
    }
}

// The program back at its start in RAM, on a machine already prepared for the form.
void restart(CPUState *ctx, const GuestProgram &program)
{
    std::memcpy(&g_psx_ram[program.load_address & 0x1FFFFFFFu], program.payload.data(), program.payload.size());
    std::memset(&g_psx_ram[k_ktest_block_address & 0x1FFFFF], 0, sizeof(KTestWords));
    ctx->gpr[29] = 0x801FFF00;
    ctx->gpr[28] = program.gp;
    ctx->gpr[31] = k_guest_exit_address;
    ctx->pc = program.entry;
}

// Seconds a run of `runs` runs of the form, after one untimed run, on a machine prepared once.
double seconds_per_run(Form form, int runs)
{
    const GuestProgram &program = program_once();
    CPUState ctx{};
    std::string error;
    if (form == Compiled)
        guest_prepare(&ctx, program);
    else
        guest_prepare_interpreted(&ctx, program);
    if ((form == Gcc || form == Tcc) && !overlay_module_open(s_modules[form], &error)) {
        std::fprintf(stderr, "FATAL: %s\n", error.c_str());
        std::exit(1);
    }
    auto once = [&] {
        restart(&ctx, program);
        const bool ok = form == Compiled ? guest_run(&ctx, 1'000'000'000, nullptr, &error)
                                         : guest_run_interpreted(&ctx, 1'000'000'000, nullptr, &error);
        if (!ok || guest_result_block().words[1] != 1) {
            std::fprintf(stderr, "FATAL: %s run: %s\n", k_names[form], error.c_str());
            std::exit(1);
        }
    };
    once();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        once();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    overlay_module_close();
    return seconds;
}

void BM_Form(benchmark::State &state)
{
    build_modules_once();
    const Form form = Form(state.range(0));
    double total = 0;
    for (auto _ : state)
        total += seconds_per_run(form, 4);
    state.counters["ms_per_run"] = total * 1000 / double(state.iterations());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report_paired(void)
{
    build_modules_once();
    std::vector<double> t[FormCount];
    for (int round = 0; round < k_paired_rounds; ++round) {
        double sum[FormCount] = {};
        for (int f = 0; f < FormCount; ++f)
            sum[f] += seconds_per_run(Form(f), f == Interpreted ? 1 : 4);
        for (int f = FormCount - 1; f >= 0; --f)
            sum[f] += seconds_per_run(Form(f), f == Interpreted ? 1 : 4);
        for (int f = 0; f < FormCount; ++f)
            t[f].push_back(sum[f] / 2);
    }
    for (int f = 0; f < FormCount; ++f)
        std::printf("%s: %s %.3f ms a run (median of %d paired rounds)\n", BENCH_NAME, k_names[f],
                    median(t[f]) * 1000, k_paired_rounds);
    std::printf("%s: gcc module %.1fx and tcc module %.1fx the interpreter; compiled image %.2fx the gcc module, "
                "%.2fx the tcc module\n",
                BENCH_NAME, median(t[Interpreted]) / median(t[Gcc]), median(t[Interpreted]) / median(t[Tcc]),
                median(t[Gcc]) / median(t[Compiled]), median(t[Tcc]) / median(t[Compiled]));
}

}  // namespace

BENCHMARK(BM_Form)->Name(BENCH_NAME "/interpreted")->Arg(Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form)->Name(BENCH_NAME "/gcc_module")->Arg(Gcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form)->Name(BENCH_NAME "/tcc_module")->Arg(Tcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form)->Name(BENCH_NAME "/compiled")->Arg(Compiled)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report_paired();
    benchmark::Shutdown();
    return 0;
}
