// The frame blend and flash guard filters on 1920 x 1080 frames.
#include "launcher/launcher_flash_guard.h"
#include "launcher/launcher_frame_blend.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int k_w = 1920, k_h = 1080;

std::vector<uint32_t> pattern(uint32_t seed) {
    std::vector<uint32_t> f(size_t(k_w) * k_h);
    uint32_t x = seed;
    for (uint32_t &p : f) p = x = x * 1664525u + 1013904223u;
    return f;
}

void BM_FrameBlend1080p(benchmark::State &state) {
    MirselFrameBlend *blend = mirsel_frame_blend_create();
    auto a = pattern(1), b = pattern(2), work = a;
    mirsel_frame_blend_apply(blend, work.data(), k_w, k_h, k_w * 4);
    bool odd = false;
    for (auto _ : state) {
        state.PauseTiming();
        work = odd ? a : b;  // a fresh frame, as the host hands one over
        odd = !odd;
        state.ResumeTiming();
        benchmark::DoNotOptimize(mirsel_frame_blend_apply(blend, work.data(), k_w, k_h, k_w * 4));
    }
    mirsel_frame_blend_destroy(blend);
}

// A frame that passes (mean within the limit) and one that is eased (a flash is being held).
void BM_FlashGuard1080p(benchmark::State &state) {
    const bool eased = state.range(0) != 0;
    MirselFlashGuard *guard = mirsel_flash_guard_create();
    std::vector<uint32_t> dark(size_t(k_w) * k_h, 0xFF101010u), light(size_t(k_w) * k_h, 0xFFF0F0F0u);
    std::vector<uint32_t> work = dark;
    mirsel_flash_guard_apply(guard, work.data(), k_w, k_h, k_w * 4);
    bool odd = false;
    for (auto _ : state) {
        state.PauseTiming();
        work = eased && odd ? light : dark;
        odd = !odd;
        state.ResumeTiming();
        benchmark::DoNotOptimize(mirsel_flash_guard_apply(guard, work.data(), k_w, k_h, k_w * 4));
    }
    mirsel_flash_guard_destroy(guard);
}
}  // namespace

BENCHMARK(BM_FrameBlend1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashGuard1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
