// A render pass's cost outside its callback: begin, checkpoint, restore and accounting around a callback that
// does nothing, on a booted machine with 2 MiB of RAM and a renderer that takes every pass without copying.
#include <benchmark/benchmark.h>

#include "render_passes/render_pass_transaction.h"
#include "tests/state/state_machine.h"

int gl_renderer_pass_unavailable(void) { return 0; }
int gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int, uint32_t, int) { return 1; }
void gl_renderer_pass_end(uint32_t, int) {}

namespace {

int drew(CPUState *, void *, uint32_t) { return 1; }

void BM_RenderPassOverhead(benchmark::State &state) {
    static CPUState cpu{};
    state_machine_boot(&cpu);
    render_pass_reset_session();
    const RenderPassRequest request{16, 0x8000, 0, 0, 320, 240};
    int committed = 0;
    for (auto _ : state) committed += render_transaction(&cpu, &request, drew, nullptr, k_render_pass_mode_phase);
    if (committed != int(state.iterations())) state.SkipWithError("a pass did not commit");
}
BENCHMARK(BM_RenderPassOverhead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
