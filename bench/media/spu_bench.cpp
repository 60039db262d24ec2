// SPU mixing cost: 24 looping voices with reverb, per emulated second (the rate is the multiple of real
// time), with and without the shadow mix.
#include "media/spu.h"
#include "media/spu_shadow.h"
#include "tools/adpcm_encode/adpcm_codec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

void write(uint32_t a, uint32_t v)
{
    spu_write(a, v);
}

void set_up_scene(bool key_on = true)
{
    spu_init();
    // A looping two-tone sample, 100 blocks.
    std::vector<int16_t> s(28 * 100);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(9000 * std::sin(double(i) * 0.071) + 4000 * std::sin(double(i) * 0.53));
    AdpcmSpuOptions loop;
    loop.loop = true;
    const std::vector<uint8_t> blocks = adpcm_encode_spu(s.data(), s.size(), loop);
    std::memcpy(spu_get_ram_ptr() + 0x1000, blocks.data(), blocks.size());
    write(0x1F801DAA, 0x8000 | 0x80 | 0x01);  // enabled, reverb writes, CD input
    write(0x1F801D80, 0x3FFF);
    write(0x1F801D82, 0x3FFF);
    for (int v = 0; v < 24; ++v) {
        const uint32_t base = 0x1F801C00 + uint32_t(v) * 16;
        write(base + 0, 0x0800 + uint32_t(v) * 16);
        write(base + 2, 0x0800);
        write(base + 4, 0x0800 + uint32_t(v) * 0x90);  // a spread of pitches, some above 0x1000
        write(base + 6, 0x1000 / 8);
        write(base + 8, 0x00FF);
        write(base + 10, 0x1FC0);
    }
    write(0x1F801D98, 0xFFFF);
    write(0x1F801D9A, 0x00FF);
    // A hall-like reverb set.
    const uint16_t rev[] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
                            0x0904, 0x0876, 0x0BB8, 0x074C, 0x0B1D, 0x06D3, 0x0A3D, 0x0596, 0x09C7, 0x0529,
                            0x08E3, 0x04E9, 0x07A4, 0x0424, 0x06CA, 0x03A0, 0x0333, 0x0227, 0x8000, 0x8000};
    write(0x1F801DA2, 0xE000);
    write(0x1F801D84, 0x3000);
    write(0x1F801D86, 0x3000);
    for (uint32_t i = 0; i < 30; ++i)
        write(0x1F801DC0 + 2 * i, rev[i]);
    if (key_on) {
        write(0x1F801D88, 0xFFFF);
        write(0x1F801D8A, 0x00FF);
    }
}

void run_second(benchmark::State &state)
{
    static int16_t frames[2048 * 2];
    for (auto _ : state) {
        for (int done = 0; done < 44100;) {
            const int n = std::min(2048, 44100 - done);
            spu_render(frames, n);
            done += n;
        }
        benchmark::DoNotOptimize(frames);
    }
    SpuDebugInfo info;
    spu_debug_info(&info);
    state.counters["voices_active"] = double(__builtin_popcount(info.active_mask));
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Spu24VoicesReverbPerEmulatedSecond(benchmark::State &state)
{
    spu_shadow_set_enabled(0);
    set_up_scene();
    run_second(state);
}
BENCHMARK(BM_Spu24VoicesReverbPerEmulatedSecond)->Unit(benchmark::kMillisecond);

void BM_Spu24VoicesReverbShadowPerEmulatedSecond(benchmark::State &state)
{
    spu_shadow_set_enabled(1);
    set_up_scene();
    run_second(state);
    spu_shadow_set_enabled(0);
}
BENCHMARK(BM_Spu24VoicesReverbShadowPerEmulatedSecond)->Unit(benchmark::kMillisecond);

// The demo's shape: no voice playing, CD input heard and sent to the reverb, one video frame (735 sound
// frames) per call, the CD sectors' samples pushed as they arrive.
void BM_SpuCdReverbNoVoicesPerEmulatedSecond(benchmark::State &state)
{
    spu_shadow_set_enabled(0);
    set_up_scene(false);
    write(0x1F801DAA, 0x8000 | 0x80 | 0x04 | 0x01);  // CD input with its reverb send
    write(0x1F801DB0, 0x4000);
    write(0x1F801DB2, 0x4000);
    static int16_t cd[735 * 2], frames[735 * 2];
    for (int i = 0; i < 735; ++i) {
        cd[2 * i] = int16_t(7000 * std::sin(double(i) * 0.05));
        cd[2 * i + 1] = int16_t(5000 * std::sin(double(i) * 0.031));
    }
    for (auto _ : state) {
        for (int call = 0; call < 60; ++call) {
            spu_cd_audio_push(cd, 735);
            spu_render(frames, 735);
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpuCdReverbNoVoicesPerEmulatedSecond)->Unit(benchmark::kMillisecond);

// The mid-frame pump's case: one frame per call.
void BM_SpuSingleFrameRenders(benchmark::State &state)
{
    spu_shadow_set_enabled(0);
    set_up_scene();
    int16_t frame[2];
    for (auto _ : state) {
        spu_render(frame, 1);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpuSingleFrameRenders);

} // namespace

BENCHMARK_MAIN();
