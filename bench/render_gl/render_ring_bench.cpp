// Render ring throughput: 64-byte records through the ring to a consumer that does nothing with them.
#include "render_gl/render_thread.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The empty callbacks leave the cost of the ring itself: the benchmark thread reserves, fills and
// commits records, closing a frame after every 4,096.
void null_exec(void *, const RenderRingRecord *, const void *) {}
void null_ctx(void *, int) {}

void BM_RingThroughput64(benchmark::State &state)
{
    const RenderThreadConfig config{32u << 20, 2, null_exec, null_ctx, nullptr, nullptr};
    if (!rt_start(&config)) {
        state.SkipWithError("rt_start failed");
        return;
    }
    // Subtracting the header keeps the whole record at 64 bytes, which the byte count below relies
    // on.
    constexpr uint32_t k_payload = 64 - sizeof(RenderRingRecord);
    constexpr int k_per_frame = 4096;
    uint8_t source[k_payload] = {1, 2, 3};
    for (auto _ : state) {
        for (int i = 0; i < k_per_frame; ++i) {
            void *p = rt_cmd_begin(1, 0, k_payload);
            std::memcpy(p, source, k_payload);
            rt_cmd_commit();
        }
        rt_frame_end();
    }
    // Draining comes after the timed loop, so waiting for the last records is not measured.
    rt_drain();
    rt_stop();
    state.SetBytesProcessed(int64_t(state.iterations()) * k_per_frame * 64);
}
BENCHMARK(BM_RingThroughput64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
