// The audio pump in pull mode: cycle accounting, stalls, re-bases, the turbo sink, the gate, and the
// whole output path through SDL's disk driver (checked with sox).
#include "core/psx_cycles.h"
#include "fakes/fakes.h"
#include "media/audio_pump.h"
#include "media/spu.h"
#include "spu_test_util.h"
#include "tools/adpcm_encode/adpcm_codec.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace spu_test;

namespace {

uint64_t rendered()
{
    SpuDebugInfo info;
    spu_debug_info(&info);
    return info.render_frames;
}

class AudioPump : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_enabled();
        psx_cycle_count = 768 * 1000;
        g_audio_cycle_resync = 1;
        sdl_audio_pump(0);  // re-base on the current count
        g_fake.events.clear();
    }
};

TEST_F(AudioPump, TurnsElapsedCyclesIntoFrames)
{
    struct Step {
        uint64_t advance;
        uint64_t frames;
    };
    const Step k_steps[] = {
        {767, 0},           // less than a frame
        {1, 1},             // the carried 767 cycles and one more
        {768 * 10 + 5, 10},
        {763, 1},           // 5 + 763 = 768
        {768 * 2048, 2048},
        {2000000, 2048},    // a stall: one buffer, the rest dropped (carry 0)
        {767, 0},
        {1, 1},
    };
    for (const Step &s : k_steps) {
        const uint64_t before = rendered();
        psx_cycle_count += s.advance;
        sdl_audio_pump(0);
        EXPECT_EQ(rendered() - before, s.frames) << s.advance;
    }
    EXPECT_EQ(fake_event_count(2), 6u);  // one pump event per run that rendered
    EXPECT_EQ(g_fake.events.back().a, 1);
}

TEST_F(AudioPump, ResyncRebasesWithoutRendering)
{
    psx_cycle_count += 768 * 500;
    g_audio_cycle_resync = 1;
    sdl_audio_pump(0);
    EXPECT_EQ(rendered(), 0u);
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);  // no device: the next pull-mode pump re-bases its underruns
    psx_cycle_count += 768 * 3;
    sdl_audio_pump(0);
    EXPECT_EQ(rendered(), 3u);
}

TEST_F(AudioPump, TurboSinkAndGate)
{
    const uint64_t sink = g_turbo_audio_sink_frames;
    psx_cycle_count += 768 * 3000;  // more than one chunk: capped at 2048
    sdl_audio_pump(1);
    EXPECT_EQ(g_turbo_audio_sink_frames - sink, 2048u);
    EXPECT_EQ(fake_event_count(10), 1u);

    struct Case {
        int gate;
        uint64_t frames;
        uint64_t sunk;
    };
    const Case k_cases[] = {{SDL_AUDIO_GATE_MUTED, 0, 0}, {SDL_AUDIO_GATE_TURBO_SINK, 7, 7}, {SDL_AUDIO_GATE_PUMP, 7, 0}};
    for (const Case &c : k_cases) {
        sdl_audio_set_gate(c.gate);
        const uint64_t before = rendered(), sunk_before = g_turbo_audio_sink_frames;
        psx_cycle_count += 768 * 7;
        sdl_audio_pump_midframe();
        EXPECT_EQ(rendered() - before, c.frames) << c.gate;
        EXPECT_EQ(g_turbo_audio_sink_frames - sunk_before, c.sunk) << c.gate;
        if (c.gate == SDL_AUDIO_GATE_MUTED) {
            g_audio_cycle_resync = 1;  // muted time is not owed later
            sdl_audio_pump(0);
        }
    }
    sdl_audio_set_gate(SDL_AUDIO_GATE_PUMP);
}

TEST(AudioLegacySwitch, ValueRule)
{
    struct Case {
        const char *value;
        bool legacy;
    };
    const Case k_cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false},
                            {"1", true},      {"yes", true}, {"false", true}};
    for (const Case &c : k_cases)
        EXPECT_EQ(audio_legacy_value_selects(c.value), c.legacy) << (c.value ? c.value : "(unset)");
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

double sox_value(const std::string &stat, const char *key)
{
    const size_t at = stat.find(key);
    if (at == std::string::npos)
        return NAN;
    const size_t colon = stat.find(':', at);
    return std::atof(stat.c_str() + colon + 1);
}

// A looping 1 kHz tone on voice 0 (ADPCM at 44,100 Hz, pitch 0x1000).
void start_tone()
{
    const size_t n = 44100 / 1000 * 28;  // 28 periods: a whole number of blocks and of periods
    std::vector<int16_t> tone(n);
    for (size_t i = 0; i < n; ++i)
        tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0)));
    AdpcmSpuOptions loop;
    loop.loop = true;
    const std::vector<uint8_t> blocks = adpcm_encode_spu(tone.data(), tone.size(), loop);
    std::memcpy(spu_get_ram_ptr() + 0x4000, blocks.data(), blocks.size());
    setup_voice(0, 0x4000);
    write(voice_reg(0, 0), 0x3FFF);
    write(voice_reg(0, 2), 0x3FFF);
    key_on(1);
}

TEST(AudioOutput, ToneReachesTheDeviceThroughTheRing)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    char tmpl[] = "/tmp/audio_pump_test.XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string raw = (dir / "device.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    reset_enabled();
    start_tone();
    psx_cycle_count = 0;
    const uint32_t device = sdl_audio_output_open(48000, 100.0);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(sdl_audio_device_id(), device);
    EXPECT_EQ(g_fake.pump, &sdl_audio_pump_midframe);
    EXPECT_EQ(g_audio_host_rate, 48000);
    EXPECT_EQ(g_fake.tap_rates[2], 48000);
    EXPECT_GE(g_fake.trace_inits, 1);

    // Guest time runs at the real pace: 10 ms of cycles every 10 ms, for 1.5 s.
    const auto start = std::chrono::steady_clock::now();
    for (int step = 1; step <= 150; ++step) {
        psx_cycle_count = uint64_t(step) * 768 * 441;
        sdl_audio_pump(0);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * step));
    }
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = -1, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate), 1);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_DOUBLE_EQ(target, 100.0);
    EXPECT_GT(fill, 50.0);
    EXPECT_EQ(overflows, 0u);
    sdl_audio_output_close();
    EXPECT_EQ(sdl_audio_device_id(), 0u);
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // The device wrote signed 16-bit stereo at 48 kHz: skip the priming silence and measure the tone.
    ASSERT_TRUE(std::filesystem::exists(raw));
    ASSERT_GT(std::filesystem::file_size(raw), 48000u * 4 / 2);
    const std::string stat =
        run("sox -t raw -r 48000 -e signed -b 16 -c 2 '" + raw + "' -n remix 1 trim 0.4 0.8 stat 2>&1");
    const double freq = sox_value(stat, "Rough   frequency");
    const double rms = sox_value(stat, "RMS     amplitude");
    EXPECT_NEAR(freq, 1000.0, 15.0) << stat;
    // Voice at full envelope, volumes 0x3FFF: about 12000 * 0.996^2 peak, RMS peak / sqrt(2).
    EXPECT_NEAR(rms, 12000.0 * 0.99 / std::sqrt(2.0) / 32768.0, 0.02) << stat;
    std::filesystem::remove_all(dir);
}

} // namespace
