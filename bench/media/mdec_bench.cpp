// MDEC decoding throughput in macroblocks per second (15-bit and 24-bit colour), and the resampling ring.
#include "media/audio_ring.h"
#include "media/mdec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Movie-like input: per block a DC word and a handful of AC words, then the end code.
std::vector<uint32_t> make_movie(int macroblocks, uint32_t seed)
{
    // A fixed seed gives the same movie on each run, so timings compare like with like.
    std::mt19937 rng(seed);
    std::vector<uint16_t> h;
    for (int mb = 0; mb < macroblocks; ++mb)
        for (int b = 0; b < 6; ++b) {
            // Quantiser scale 8 sits in the top six bits and a random 10-bit DC value below: DC
            // 0x155 gives 0x2155.
            h.push_back(uint16_t((8u << 10) | (rng() & 0x3FF)));
            const int ac = int(rng() % 12);
            // At most 11 AC words follow, each skipping 0 to 2 zeros and placing one value. They
            // advance 33 positions at most, so a block never runs past its 63 AC places.
            for (int k = 0; k < ac; ++k)
                h.push_back(uint16_t(((rng() % 3) << 10) | (rng() % 64)));
            h.push_back(0xFE00);
        }
    // Two halfwords make one word. An odd count is padded with another end code, or the division
    // below would drop the last block's own.
    if (h.size() & 1)
        h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = h[i * 2] | (uint32_t(h[i * 2 + 1]) << 16);
    return w;
}

void load_tables()
{
    mdec_init();
    // Bit 0 asks for both quantiser tables, so exactly 32 words must follow: 64 luma bytes, then
    // 64 chroma bytes. The loop's bytes climb from 8 to 39.
    mdec_write(0x1F801820, 0x40000001u);
    for (int i = 0; i < 32; ++i)
        mdec_write(0x1F801820, 0x08080808u + uint32_t(i) * 0x01010101u);
    // A cosine matrix (scaled by 2^14, as the guest loads it).
    mdec_write(0x1F801820, 0x60000000u);
    for (int i = 0; i < 32; ++i) {
        uint16_t pair[2];
        for (int h = 0; h < 2; ++h) {
            // Row u is the frequency and column x the sample: i = 4, h = 1 gives idx 9, so u = 1
            // and x = 1.
            const int idx = i * 2 + h, u = idx / 8, x = idx % 8;
            const double v = (u == 0 ? 0.353553 : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
            // The step through int16_t keeps negative entries defined; a negative double converted
            // straight to uint16_t would not be.
            pair[h] = uint16_t(int16_t(v * 32767.0));
        }
        mdec_write(0x1F801820, pair[0] | (uint32_t(pair[1]) << 16));
    }
}

void decode(benchmark::State &state, uint32_t depth)
{
    load_tables();
    const int macroblocks = 300;  // a 320x240 frame
    const std::vector<uint32_t> movie = make_movie(macroblocks, 7);
    // Sized for 24-bit colour, 16 x 16 x 3 = 768 bytes a macroblock; 15-bit output needs only 512
    // of them.
    std::vector<uint32_t> out(macroblocks * 768 / 4);
    for (auto _ : state) {
        // The top bits select decoding, depth (2 for 24-bit, 3 for 15-bit) goes in bits 27 and 28,
        // and the low 16 bits hold the input word count. 1800 blocks of at most 13 halfwords make
        // 11,700 words, so the count cannot spill into the depth.
        mdec_write(0x1F801820, 0x20000000u | (depth << 27) | uint32_t(movie.size()));
        mdec_dma_write_words(movie.data(), uint32_t(movie.size()));
        benchmark::DoNotOptimize(mdec_dma_read_words(out.data(), uint32_t(out.size())));
    }
    state.counters["macroblocks_per_s"] =
        benchmark::Counter(double(state.iterations()) * macroblocks, benchmark::Counter::kIsRate);
}

void BM_MdecDecode15Bit(benchmark::State &state)
{
    decode(state, 3);
}
BENCHMARK(BM_MdecDecode15Bit);

void BM_MdecDecode24Bit(benchmark::State &state)
{
    decode(state, 2);
}
BENCHMARK(BM_MdecDecode24Bit);

// As the DMA feeds a movie frame: input a few words at a time, the output read as it becomes ready.
void BM_MdecDecode15BitInRuns(benchmark::State &state)
{
    load_tables();
    const int macroblocks = 300;
    const std::vector<uint32_t> movie = make_movie(macroblocks, 7);
    std::vector<uint32_t> out(macroblocks * 512 / 4 + 64);
    const uint32_t run = uint32_t(state.range(0));
    for (auto _ : state) {
        mdec_write(0x1F801820, 0x20000000u | (3u << 27) | uint32_t(movie.size()));
        uint32_t read = 0;
        for (uint32_t at = 0; at < movie.size();) {
            // The position moves by what the decoder accepted, not by what was offered, so a
            // refused word is offered again after the output below is drained.
            at += mdec_dma_write_words(movie.data() + at, std::min<uint32_t>(run, uint32_t(movie.size()) - at));
            while (read < out.size() && mdec_dma_read_ready())
                out[read++] = mdec_dma_read_word();
        }
        // Collects what is still pending once the input has run out, limited to the room left in
        // the buffer.
        read += mdec_dma_read_words(out.data() + read, uint32_t(out.size()) - read);
        benchmark::DoNotOptimize(read);
    }
    state.counters["input_words_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(movie.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecDecode15BitInRuns)->Arg(1)->Arg(4);

void BM_ResamplingRingPull48k(benchmark::State &state)
{
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100;
    RabRing ring{};
    rab_init(&ring, &c);
    std::vector<int16_t> in(441 * 2, 1000), out(480 * 2);
    // 20 pushes of 441 frames put 200 ms of sound in the ring before timing.
    for (int i = 0; i < 20; ++i)
        rab_push(&ring, in.data(), 441);
    ring.primed = 1;
    for (auto _ : state) {
        // 441 frames at 44.1 kHz and 480 at 48 kHz both last 10 ms, so input and output keep pace
        // however many iterations run.
        rab_push(&ring, in.data(), 441);
        rab_pull(&ring, out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * 480, benchmark::Counter::kIsRate);
    rab_free(&ring);
}
BENCHMARK(BM_ResamplingRingPull48k);

} // namespace

BENCHMARK_MAIN();
