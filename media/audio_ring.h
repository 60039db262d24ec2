// media/audio_ring.h — the resampling audio ring between the guest's 44,100 Hz frames and the host device:
// a polyphase windowed-sinc resampler with a drift controller that nudges the ratio (at most half a
// percent) to hold the buffered audio near a target latency, and a short gain ramp over dry spells.
// The record has no lock of its own: the caller holds the audio stream lock around push and pull.
#pragma once
#include <cstdint>

struct RabConfig {
    int32_t channels;
    double in_rate;
    double out_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double capacity_ms;
    double kp;
    double ki;
    double max_correction;
    double filter_ms;
    double slew_pct;
    double deadband_ms;
};

struct RabRing {
    RabConfig config;
    int32_t half_taps;
    float *table;
    float *ring;
    int64_t capacity;
    uint64_t write_index;
    double read_pos;
    double step;
    double err_filtered;
    double correction;
    double integral;
    double gain;
    int32_t primed;
    float held[2];
    uint64_t pushed, pulled, underruns, overflows;
    double fill_ms;
    double last_correction;
};

struct RabStats {
    uint64_t pushed, pulled, underruns, overflows;
    double fill_ms;
    double last_correction;
};

enum RabInitResult {
    RAB_OK = 0,
    RAB_NULL_ARGUMENT = 1,
    RAB_BAD_CHANNELS = 2,
    RAB_BAD_TAPS = 3,
    RAB_BAD_PHASES = 4,
    RAB_BAD_RATE = 5,
    RAB_NO_TABLE = 6,
    RAB_NO_RING = 7,
};

void   rab_config_defaults(RabConfig *config);
int    rab_init(RabRing *ring, const RabConfig *config);
void   rab_free(RabRing *ring);
void   rab_push(RabRing *ring, const int16_t *frames, int count);
void   rab_pull(RabRing *ring, int16_t *out, int count);
double rab_fill_ms(const RabRing *ring);
void   rab_get_stats(const RabRing *ring, RabStats *stats);
