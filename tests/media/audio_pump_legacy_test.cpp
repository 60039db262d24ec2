// The audio pump in legacy push mode: fade-in, host volume, the queue limit and underruns.
#include "core/psx_cycles.h"
#include "fakes/fakes.h"
#include "media/audio_pump.h"
#include "media/psx_sdl_audio.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace spu_test;

namespace {

// Legacy mode and SDL's dummy driver, before anything reads them.
const bool s_environment = [] {
    setenv("KORVALITH_AUDIO_LEGACY", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

class AudioPumpLegacy : public ::testing::Test {
protected:
    uint32_t device = 0;
    void SetUp() override
    {
        ASSERT_TRUE(s_environment);
        reset_enabled(0x8001);
        write(k_cd_l, 0x7FFF);
        write(k_cd_r, 0x7FFF);
        psx_cycle_count = 768;
        device = sdl_audio_output_open(48000, 180.0);
        ASSERT_NE(device, 0u);
        // Hold the stream so that the device thread cannot drain it while a test looks at the queue.
        psx_sdl_audio_lock(device);
        psx_sdl_audio_clear();
        g_audio_cycle_resync = 1;
        sdl_audio_pump(0);
        g_fake.record_samples = true;
        g_fake.taps[2] = FakeTap{};
        g_fake.events.clear();
    }
    void TearDown() override
    {
        psx_sdl_audio_unlock(device);
        sdl_audio_output_close();
    }
    // Queues CD frames of a constant value and pumps them through.
    void pump_constant(int16_t value, int frames)
    {
        std::vector<int16_t> cd(size_t(frames) * 2, value);
        spu_cd_audio_push(cd.data(), frames);
        psx_cycle_count += uint64_t(frames) * 768;
        sdl_audio_pump(0);
    }
};

TEST_F(AudioPumpLegacy, OpensAt44100AndQueuesWhatItRenders)
{
    int legacy = 0, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 1);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, 44100);
    pump_constant(1000, 100);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 400u);
    EXPECT_EQ(g_fake.taps[2].frames, 100u);
    double fill = 0;
    psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(fill, 400.0 / 176400.0 * 1000.0, 1e-9);
}

TEST_F(AudioPumpLegacy, FadeInRampsOverFortyMillisecondsAcrossPumps)
{
    pump_constant(10000, 10);
    const int16_t full = g_fake.taps[2].samples[0];
    ASSERT_GT(full, 9000);
    g_fake.taps[2] = FakeTap{};
    sdl_audio_begin_fadein();
    for (int i = 0; i < 3; ++i)
        pump_constant(10000, 1000);
    const std::vector<int16_t> &s = g_fake.taps[2].samples;
    ASSERT_EQ(s.size(), 6000u);
    struct Point {
        int frame;
        int16_t value;
    };
    const Point k_points[] = {{0, 0},
                              {1, int16_t(full * (1.0 / 1764))},
                              {882, int16_t(full * 0.5)},
                              {1000, int16_t(full * (1000.0 / 1764))},  // second pump continues the ramp
                              {1763, int16_t(full * (1763.0 / 1764))},
                              {1764, full},
                              {2999, full}};
    for (const Point &p : k_points) {
        EXPECT_EQ(s[size_t(p.frame) * 2], p.value) << p.frame;
        EXPECT_EQ(s[size_t(p.frame) * 2 + 1], p.value) << p.frame;
    }
}

TEST_F(AudioPumpLegacy, HostVolume)
{
    struct Case {
        int volume;
        int16_t in;
        int16_t out;
    };
    // CD input -3 reaches the volume stage as -3, 20000 as 19997 (two 0x7FFF factors).
    const Case k_cases[] = {{100, -3, -3}, {50, -3, -1}, {0, 20000, 0}, {33, 20000, 6599}};
    for (const Case &c : k_cases) {
        g_fake.volume = c.volume;
        g_fake.taps[2] = FakeTap{};
        psx_sdl_audio_clear();
        pump_constant(c.in, 4);
        ASSERT_EQ(g_fake.taps[2].samples.size(), 8u);
        EXPECT_EQ(g_fake.taps[2].samples[6], c.out) << c.volume;
    }
    g_fake.volume = 100;
}

TEST_F(AudioPumpLegacy, QueueLimitAndUnderruns)
{
    std::vector<uint8_t> filler(35281, 0);
    ASSERT_EQ(psx_sdl_audio_queue(device, filler.data(), 35280), 0);
    pump_constant(500, 10);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 35280u + 40);  // below the limit: queued
    EXPECT_EQ(fake_event_count(3), 0u);
    pump_constant(500, 10);  // 35320 bytes queued: rendered, not queued
    EXPECT_EQ(psx_sdl_audio_queued_size(), 35320u);
    ASSERT_EQ(fake_event_count(3), 1u);
    for (const FakeTraceEvent &e : g_fake.events) {
        if (e.type == 3) {
            EXPECT_EQ(e.a, 35320);
        }
    }

    // Once audio has been queued, finding the queue empty counts an underrun.
    const uint64_t before = g_legacy_underruns;
    psx_sdl_audio_clear();
    pump_constant(500, 10);
    EXPECT_EQ(g_legacy_underruns, before + 1);
    EXPECT_EQ(fake_event_count(4), 1u);
}

} // namespace
