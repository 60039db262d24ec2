// Resampling audio ring: building, priming, drift control, overflow and underrun, and a 1 kHz sine
// resampled from 44.1 to 48 kHz.
#include "media/audio_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

RabConfig output_config(double out_rate = 48000.0)
{
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    return c;
}

struct Ring {
    RabRing r{};
    explicit Ring(const RabConfig &c) { EXPECT_EQ(rab_init(&r, &c), 0); }
    ~Ring() { rab_free(&r); }
};

std::vector<int16_t> sine_frames(size_t frames, double freq, double rate, double amplitude, size_t offset = 0)
{
    std::vector<int16_t> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t(std::lround(amplitude * std::sin(2 * M_PI * freq * double(i + offset) / rate)));
        v[i * 2] = v[i * 2 + 1] = s;
    }
    return v;
}

TEST(AudioRing, InitChecksItsConfiguration)
{
    struct Case {
        const char *what;
        void (*change)(RabConfig &);
        int result;
    };
    const Case k_cases[] = {
        {"defaults", [](RabConfig &) {}, 0},
        {"mono", [](RabConfig &c) { c.channels = 1; }, 0},
        {"three channels", [](RabConfig &c) { c.channels = 3; }, 2},
        {"odd taps", [](RabConfig &c) { c.taps = 31; }, 3},
        {"two taps", [](RabConfig &c) { c.taps = 2; }, 3},
        {"eight phases", [](RabConfig &c) { c.phases = 8; }, 4},
        {"zero input rate", [](RabConfig &c) { c.in_rate = 0; }, 5},
        {"negative output rate", [](RabConfig &c) { c.out_rate = -1; }, 5},
    };
    for (const Case &c : k_cases) {
        RabConfig config;
        rab_config_defaults(&config);
        c.change(config);
        RabRing ring{};
        EXPECT_EQ(rab_init(&ring, &config), c.result) << c.what;
        rab_free(&ring);
    }
    RabConfig config;
    rab_config_defaults(&config);
    EXPECT_EQ(rab_init(nullptr, &config), 1);
    RabRing ring{};
    EXPECT_EQ(rab_init(&ring, nullptr), 1);
    rab_free(nullptr);

    Ring out(output_config());
    EXPECT_EQ(out.r.capacity, 12382);
    EXPECT_EQ(out.r.half_taps, 16);
    EXPECT_DOUBLE_EQ(out.r.read_pos, 15.0);
    // Every phase of the filter sums to one.
    for (int p = 0; p < 512; p += 37) {
        double sum = 0;
        for (int t = 0; t < 32; ++t)
            sum += out.r.table[p * 32 + t];
        EXPECT_NEAR(sum, 1.0, 1e-5) << p;
    }
}

TEST(AudioRing, SilentUntilPrimedThenRampsUp)
{
    Ring ring(output_config());
    const std::vector<int16_t> loud(8000 * 2, 16384);
    rab_push(&ring.r, loud.data(), 7938 + 15 - 1);
    std::vector<int16_t> out(480 * 2);
    rab_pull(&ring.r, out.data(), 480);
    EXPECT_FALSE(ring.r.primed);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    rab_push(&ring.r, loud.data(), 1);  // fill reaches 180 ms
    rab_pull(&ring.r, out.data(), 480);
    EXPECT_TRUE(ring.r.primed);
    // 3 ms at 48 kHz: 144 frames from silence to full level.
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[0], 400);
    EXPECT_LT(out[142 * 2], 16384);
    EXPECT_EQ(out[150 * 2], 16384);
    EXPECT_EQ(out[479 * 2 + 1], 16384);
}

TEST(AudioRing, FilterFactorOfOnePull)
{
    Ring ring(output_config());
    std::vector<int16_t> frames(9000 * 2, 0);
    // 180 ms + 5 ms of fill (plus the reader's 15-frame start).
    rab_push(&ring.r, frames.data(), int(std::lround(185 * 44.1)) + 15);
    std::vector<int16_t> out(480 * 2);
    rab_pull(&ring.r, out.data(), 480);  // dt = 10 ms
    const double error = (ring.r.fill_ms - 180.0) / 180.0;
    EXPECT_NEAR(ring.r.err_filtered, error * 10.0 / 85.0, 1e-12);
    // The correction may move 0.75 % of the ratio per second: 0.000075 in 10 ms.
    EXPECT_NEAR(ring.r.correction, std::min(0.000075, 0.02 * ring.r.err_filtered), 1e-12);
}

TEST(AudioRing, DriftTable)
{
    // Fill held at target + offset: the correction settles at kp * error (limited to 0.5 %).
    struct Case {
        double offset_ms;
        double settled;
    };
    const Case k_cases[] = {
        {0.5, 0.0},                    // inside the dead band
        {5.0, 0.02 * 5.0 / 180.0},     // about 0.00056
        {-5.0, -0.02 * 5.0 / 180.0},
        {20.0, 0.02 * 20.0 / 180.0},
        {-60.0, -0.005},               // kp * 0.33 is past the limit
        {100.0, 0.005},                // kp * 0.56 is past the limit
    };
    for (const Case &c : k_cases) {
        Ring ring(output_config());
        const double want_fill_frames = (180.0 + c.offset_ms) * 44.1;
        std::vector<int16_t> zeros(20000 * 2, 0);
        rab_push(&ring.r, zeros.data(), int(want_fill_frames) + 15);
        ring.r.primed = 1;
        std::vector<int16_t> out(480 * 2);
        double max_step = 0;
        double previous = 0;
        for (int pull = 0; pull < 400; ++pull) {  // four seconds
            rab_pull(&ring.r, out.data(), 480);
            max_step = std::max(max_step, std::fabs(ring.r.correction - previous));
            previous = ring.r.correction;
            // Top the ring back up to the wanted fill.
            const double fill_frames = double(ring.r.write_index) - ring.r.read_pos;
            const int top_up = int(std::lround(want_fill_frames - fill_frames));
            if (top_up > 0)
                rab_push(&ring.r, zeros.data(), top_up);
        }
        EXPECT_NEAR(ring.r.last_correction, c.settled, 2e-5) << c.offset_ms;
        EXPECT_LE(max_step, 0.0075 * 0.01 + 1e-12) << c.offset_ms;
        RabStats stats;
        rab_get_stats(&ring.r, &stats);
        EXPECT_EQ(stats.pulled, 400u * 480);
        EXPECT_EQ(stats.underruns, 0u);
        EXPECT_NEAR(stats.fill_ms, 180.0 + c.offset_ms, 0.1) << c.offset_ms;
    }
}

TEST(AudioRing, OverflowDropsTheOldestAndUnderrunHoldsTheLast)
{
    Ring ring(output_config());
    std::vector<int16_t> frames(13000 * 2);
    for (size_t i = 0; i < 13000; ++i)
        frames[i * 2] = frames[i * 2 + 1] = int16_t(i);
    rab_push(&ring.r, frames.data(), 13000);
    RabStats stats;
    rab_get_stats(&ring.r, &stats);
    // The reader starts 15 frames in; the ring keeps capacity - 1 frames ahead of it.
    EXPECT_EQ(stats.overflows, 13000u - (12382u - 1u + 15u));
    EXPECT_EQ(stats.pushed, 13000u);
    EXPECT_NEAR(rab_fill_ms(&ring.r), (12382 - 1) / 44.1, 1e-9);

    // Dry ring: after the data runs out the last sample is held while the gain falls, and each frame counts.
    Ring dry(output_config());
    const std::vector<int16_t> loud(9000 * 2, 10000);
    rab_push(&dry.r, loud.data(), 7938 + 15 + 100);
    std::vector<int16_t> out(9200 * 2);
    rab_pull(&dry.r, out.data(), 9200);
    rab_get_stats(&dry.r, &stats);
    EXPECT_GT(stats.underruns, 0u);
    EXPECT_EQ(out[(9200 - 1) * 2], 0);  // ramped down to silence
    // Refilled, it plays again without waiting to prime.
    rab_push(&dry.r, loud.data(), 2000);
    std::vector<int16_t> again(480 * 2);
    rab_pull(&dry.r, again.data(), 480);
    EXPECT_EQ(again[479 * 2], 10000);
}

// Level (RMS) and the strongest frequency of a block, by a scan of the spectrum around f0.
double rms(const std::vector<int16_t> &v, size_t from, size_t frames)
{
    double s = 0;
    for (size_t i = from; i < from + frames; ++i)
        s += double(v[i * 2]) * v[i * 2];
    return std::sqrt(s / double(frames));
}

double goertzel(const std::vector<int16_t> &v, size_t from, size_t frames, double freq, double rate)
{
    const double k = 2 * std::cos(2 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + frames; ++i) {
        const double s = v[i * 2] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(AudioRing, OneKilohertzSineKeepsLevelAndFrequency)
{
    Ring ring(output_config(48000.0));
    // Real-time cadence: 441 frames in and 480 out every 10 ms, for six seconds.
    std::vector<int16_t> out;
    size_t offset = 0;
    std::vector<int16_t> block(480 * 2);
    for (int step = 0; step < 600; ++step) {
        const std::vector<int16_t> in = sine_frames(441, 1000.0, 44100.0, 16000.0, offset);
        offset += 441;
        rab_push(&ring.r, in.data(), 441);
        rab_pull(&ring.r, block.data(), 480);
        out.insert(out.end(), block.begin(), block.end());
    }
    // Analyse the last two seconds, well after priming.
    const size_t from = out.size() / 2 - 96000, frames = 96000;
    const double level = rms(out, from, frames);
    EXPECT_NEAR(20 * std::log10(level / (16000.0 / std::sqrt(2.0))), 0.0, 0.05);  // within 0.05 dB
    double best_f = 0, best_p = 0;
    for (double f = 990.0; f <= 1010.0; f += 0.25) {
        const double p = goertzel(out, from, frames, f, 48000.0);
        if (p > best_p) {
            best_p = p;
            best_f = f;
        }
    }
    EXPECT_NEAR(best_f, 1000.0, 1.0);
    // Nothing else of note: the signal's energy sits at 1 kHz (the peak's RMS against the whole RMS).
    const double peak_rms = std::sqrt(2.0 * best_p) / double(frames);
    EXPECT_GT(peak_rms / level, 0.95);
    RabStats stats;
    rab_get_stats(&ring.r, &stats);
    EXPECT_EQ(stats.overflows, 0u);
    EXPECT_EQ(stats.underruns, 0u);
}

} // namespace
