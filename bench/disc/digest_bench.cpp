// CRC-32 and SHA-256 throughput over a 256 MiB buffer.
#include "disc/digest.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times both digests over one shared pseudo-random buffer, which the first benchmark to run fills
// before its timing loop starts and later ones reuse.
const std::vector<uint8_t> &buffer()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(256u << 20);
        uint32_t x = 1;
        for (auto &b : v) {
            // The arithmetic wraps modulo 2^32, and the fixed start value gives the same bytes on
            // every run. From x = 1 the first step yields 1015568748, whose top byte is 60.
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return v;
    }();
    return data;
}

void BM_Crc32(benchmark::State &state)
{
    const auto &data = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Sha256(benchmark::State &state)
{
    const auto &data = buffer();
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

} // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
