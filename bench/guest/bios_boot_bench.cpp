// The compiled OpenBIOS from the reset vector, headless on the real core: to the shell's first frame
// (the first vblank after the shell is entered), and on through the shell's 90 frames to the disc boot.
// Reports guest cycles, guest milliseconds and the host time per boot.
#include "tests/guest/biosrun/bios_machine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double k_console_hz = 33868800.0;

void run(benchmark::State &state, bool through_the_shell)
{
    uint64_t cycles = 0;
    for (auto _ : state) {
        CPUState ctx{};
        BiosRunOptions o;
        o.stop_at_shell_frame = !through_the_shell;
        o.stop_at_boot_disc = through_the_shell;
        o.max_vblanks = 400;
        const BiosRunResult r = bios_run(&ctx, o);
        cycles = through_the_shell ? r.boot_disc_cycle : r.shell_frame_cycle;
        if (!cycles) {
            std::fprintf(stderr, "FATAL: the boot did not get there (%u vblanks)\n", r.vblanks);
            std::exit(1);
        }
    }
    state.counters["guest_cycles"] = double(cycles);
    state.counters["guest_ms"] = double(cycles) * 1000.0 / k_console_hz;
}

void BM_BiosBootToShellFrame(benchmark::State &state) { run(state, false); }
void BM_BiosBootThroughShell(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_BiosBootToShellFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BiosBootThroughShell)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
