// media/audio_ring.cpp — resampling audio ring with drift control.
#include "media/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Blackman window: 1 at u = 0, falling to 0 at both ends. The negated test also sends NaN to 0.
double window(double u)
{
    if (!(u > -1.0 && u < 1.0))
        return 0.0;
    return 0.42 - 0.5 * std::cos(M_PI * (u + 1.0)) + 0.08 * std::cos(2.0 * M_PI * (u + 1.0));
}

// Moves value by at most limit per call and stops exactly at target, so the gain and the drift
// correction cannot overshoot.
double approach(double value, double target, double limit)
{
    if (value < target)
        return std::min(value + limit, target);
    return std::max(value - limit, target);
}

// Full scale is asymmetric: 1.0 scales to 32768 and is clamped to 32767, while -1.0 maps exactly
// to -32768.
int16_t to_sample(double v)
{
    const double scaled = std::clamp(v * 32768.0, -32768.0, 32767.0);
    return int16_t(std::nearbyint(scaled));
}

} // namespace

void rab_config_defaults(RabConfig *config)
{
    if (!config)
        return;
    config->channels = 2;
    config->in_rate = 48000.0;
    config->out_rate = 48000.0;
    config->taps = 32;
    config->phases = 512;
    config->target_ms = 180.0;
    config->capacity_ms = 280.0;
    // With ki at 0 the controller is purely proportional. A settled relative error of 0.25 (225 ms
    // buffered against 180) gives 0.02 * 0.25 = 0.005, which is just the correction limit.
    config->kp = 0.02;
    config->ki = 0.0;
    config->max_correction = 0.005;
    config->filter_ms = 75.0;
    config->slew_pct = 0.75;
    config->deadband_ms = 1.0;
}

// A rejected configuration leaves the record untouched. Past the checks the record is zeroed
// without freeing anything, so a ring already in use must go through rab_free first.
int rab_init(RabRing *ring, const RabConfig *config)
{
    if (!ring || !config)
        return RAB_NULL_ARGUMENT;
    if (config->channels != 1 && config->channels != 2)
        return RAB_BAD_CHANNELS;
    // The count must be even because the filter is split into two equal halves around the read
    // position.
    if (config->taps < 4 || (config->taps & 1))
        return RAB_BAD_TAPS;
    if (config->phases < 16)
        return RAB_BAD_PHASES;
    if (!(config->in_rate > 0.0) || !(config->out_rate > 0.0))
        return RAB_BAD_RATE;

    std::memset(ring, 0, sizeof *ring);
    ring->config = *config;
    ring->half_taps = config->taps / 2;
    const size_t table_entries = size_t(config->phases) * size_t(config->taps);
    ring->table = static_cast<float *>(std::malloc(table_entries * sizeof(float)));
    if (!ring->table)
        return RAB_NO_TABLE;

    // Cutoff as a fraction of the input's Nyquist frequency, lowered when the output rate is
    // smaller to limit aliasing: 48000 to 44100 gives 0.91875 * 0.92 = 0.845.
    const double cutoff = config->out_rate < config->in_rate ? (config->out_rate / config->in_rate) * 0.92 : 0.92;
    for (int p = 0; p < config->phases; ++p) {
        float *row = ring->table + size_t(p) * size_t(config->taps);
        double sum = 0.0;
        for (int t = 0; t < config->taps; ++t) {
            // Distance of tap t from the read position at phase p. With 32 taps and phase 0, x
            // runs from -15 to 16; rab_pull must start its frames at the same offset.
            const double x = double(1 - ring->half_taps + t) - double(p) / double(config->phases);
            const double w = window(x / ring->half_taps);
            const double arg = x * cutoff;
            const double s = std::fabs(arg) < 1e-9 ? cutoff : std::sin(M_PI * arg) / (M_PI * arg) * cutoff;
            row[t] = float(s * w);
            sum += row[t];
        }
        // Each row is scaled to sum to 1, otherwise the level would vary with the phase.
        if (sum > 1e-12) {
            const float inverse = float(1.0 / sum);
            for (int t = 0; t < config->taps; ++t)
                row[t] *= inverse;
        }
    }

    const double span_ms = std::max(40.0 + config->target_ms, config->capacity_ms);
    ring->capacity = int64_t(std::floor(span_ms * config->in_rate / 1000.0)) + config->taps + 2;
    ring->ring = static_cast<float *>(std::calloc(size_t(ring->capacity) * size_t(config->channels), sizeof(float)));
    if (!ring->ring) {
        std::free(ring->table);
        ring->table = nullptr;
        return RAB_NO_RING;
    }
    // The first position whose filter starts at frame 0: with 32 taps, 15 - 16 + 1 = 0.
    ring->read_pos = ring->half_taps - 1;
    ring->step = config->in_rate / config->out_rate;
    return RAB_OK;
}

void rab_free(RabRing *ring)
{
    if (!ring)
        return;
    std::free(ring->table);
    std::free(ring->ring);
    ring->table = nullptr;
    ring->ring = nullptr;
}

void rab_push(RabRing *ring, const int16_t *frames, int count)
{
    if (!ring || !ring->ring || !frames || count <= 0)
        return;
    const int channels = ring->config.channels;
    for (int f = 0; f < count; ++f) {
        const uint64_t index = ring->write_index + uint64_t(f);
        // When full, the read position gives up one frame for each new one, so the oldest audio is
        // lost and overflows counts frames, not calls.
        if (double(index) - ring->read_pos >= double(ring->capacity - 1)) {
            ring->read_pos += 1.0;
            ++ring->overflows;
        }
        float *slot = ring->ring + size_t(index % uint64_t(ring->capacity)) * size_t(channels);
        for (int c = 0; c < channels; ++c)
            slot[c] = float(frames[f * channels + c]) * (1.0f / 32768.0f);
    }
    ring->write_index += uint64_t(count);
    ring->pushed += uint64_t(count);
}

void rab_pull(RabRing *ring, int16_t *out, int count)
{
    if (!ring || !out || count <= 0)
        return;
    const RabConfig &cfg = ring->config;
    const int channels = cfg.channels;
    if (!ring->ring || !ring->table) {
        std::memset(out, 0, size_t(count) * size_t(channels) * sizeof(int16_t));
        return;
    }

    // Drift control, once per call.
    const double fill = std::max(0.0, double(ring->write_index) - ring->read_pos) * 1000.0 / cfg.in_rate;
    ring->fill_ms = fill;
    // Playback holds back until the target is first reached. This latch is not cleared here, so a
    // later dry spell resumes without refilling to the target.
    if (!ring->primed && fill >= cfg.target_ms)
        ring->primed = 1;
    const double dt_ms = std::clamp(double(count) * 1000.0 / cfg.out_rate, 0.1, 100.0);
    const double dt = dt_ms / 1000.0;
    double error = 0.0;
    if (!(fill > cfg.target_ms - cfg.deadband_ms && fill < cfg.target_ms + cfg.deadband_ms))
        error = (fill - cfg.target_ms) / cfg.target_ms;
    // Low-pass whose weight follows the call's length: 512 frames at 48000 Hz last 10.67 ms,
    // giving 10.67 / 85.67 = 0.125 with a 75 ms filter.
    ring->err_filtered += (dt_ms / (cfg.filter_ms + dt_ms)) * (error - ring->err_filtered);
    const double p = cfg.kp * ring->err_filtered + ring->integral;
    // The integral stops growing while the output is past its limit in the same direction as the
    // error, so it has no excess to unwind later.
    const bool wound_up = (p > cfg.max_correction && ring->err_filtered >= 0) ||
                          (p < -cfg.max_correction && ring->err_filtered <= 0);
    if (!wound_up)
        ring->integral = std::clamp(ring->integral + cfg.ki * dt * ring->err_filtered, -cfg.max_correction,
                                    cfg.max_correction);
    const double wanted = std::clamp(p, -cfg.max_correction, cfg.max_correction);
    // The slew limit keeps pitch changes gradual: 0.75 percent per second allows 0.00008 in a
    // 10.67 ms call.
    ring->correction = approach(ring->correction, wanted, (cfg.slew_pct / 100.0) * dt);
    ring->last_correction = ring->correction;
    // A ring that is too full gives a positive correction, a larger step and so faster draining.
    ring->step = (cfg.in_rate / cfg.out_rate) * (1.0 + ring->correction);
    // Gain change per output frame for a full fade in 3 ms, which is 144 frames at 48000 Hz.
    const double ramp = 1.0 / (cfg.out_rate * 0.003);

    const double write_index = double(ring->write_index);
    const int half = ring->half_taps;
    const int taps = cfg.taps;
    for (int f = 0; f < count; ++f) {
        double target_gain = 0.0;
        if (ring->primed) {
            const double floor_pos = std::floor(ring->read_pos);
            const int64_t i = int64_t(floor_pos);
            // The last tap needs frame i + half, which is not written yet. The read position stays
            // put, and the held sample fades out instead of cutting off; underruns counts output
            // frames.
            if (double(i + half) >= write_index) {
                ++ring->underruns;
            } else if (i - half >= -1) {
                int phase = int((ring->read_pos - floor_pos) * cfg.phases);
                phase = std::min(phase, cfg.phases - 1);
                const float *coef = ring->table + size_t(phase) * size_t(taps);
                const int64_t first = i - half + 1;
                for (int c = 0; c < channels; ++c) {
                    float sum = 0.0f;
                    for (int t = 0; t < taps; ++t) {
                        const int64_t k = (first + t) % ring->capacity;
                        sum += ring->ring[size_t(k) * size_t(channels) + size_t(c)] * coef[t];
                    }
                    ring->held[c] = sum;
                }
                ring->read_pos += ring->step;
                target_gain = 1.0;
            }
        }
        ring->gain = approach(ring->gain, target_gain, ramp);
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = to_sample(double(ring->held[c]) * ring->gain);
    }
    // Silent and underrun frames count as pulled too.
    ring->pulled += uint64_t(count);
}

// Measures the fill now, unlike the fill_ms statistic, which dates from the last pull. A fresh
// ring's read position lies ahead of its write index, so the negative result is reported as 0.
double rab_fill_ms(const RabRing *ring)
{
    if (!ring)
        return 0.0;
    const double fill = (double(ring->write_index) - ring->read_pos) * 1000.0 / ring->config.in_rate;
    return fill < 0.0 ? 0.0 : fill;
}

void rab_get_stats(const RabRing *ring, RabStats *stats)
{
    if (!ring || !stats)
        return;
    stats->pushed = ring->pushed;
    stats->pulled = ring->pulled;
    stats->underruns = ring->underruns;
    stats->overflows = ring->overflows;
    stats->fill_ms = ring->fill_ms;
    stats->last_correction = ring->last_correction;
}
