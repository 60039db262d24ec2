// debug/audio_trace.h — counters of four audio taps and a ring of audio events, for the debug server.
#pragma once
#include <cstdint>

struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_total;  // tap 0's frame count when the event was written
    uint32_t frame;       // the last noted host frame
    uint32_t type;
    int32_t a;
    uint32_t b;
};

// Event types (the audio pump, the SPU, the drive and the DMA write them).
enum : unsigned {
    k_audio_event_reg = 1,
    k_audio_event_render = 2,  // b: the host queue's fill
    k_audio_event_skip = 3,
    k_audio_event_underrun = 4,
    k_audio_event_mute = 5,
    k_audio_event_unmute = 6,
    k_audio_event_cd_push = 7,
    k_audio_event_dma = 8,
    k_audio_event_xa_zero = 9,
    k_audio_event_sink_drop = 10,
};

inline constexpr int k_audio_taps = 4;
inline constexpr uint64_t k_audio_event_ring = 524288;

struct AudioTraceStats {
    struct Tap {
        uint64_t total;    // stereo frames seen
        uint64_t nonzero;  // frames with a non-zero sample
        uint64_t audible;  // frames whose larger absolute sample exceeds 256
        int32_t peak;      // the largest absolute sample (32768 for -32768)
    } taps[k_audio_taps];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;  // 0 while no render event was seen
    uint64_t mutes, unmutes;
    uint64_t events_total;
};

void audio_trace_event(unsigned type, int a, uint32_t b);
uint64_t audio_trace_events_total(void);
// The newest min(count, written, ring) events, oldest first; the number copied.
uint32_t audio_trace_events_get(AudioTraceEvent *out, unsigned count);

// The four audio taps (0 SPU output, 1 CD input, 2 host output, 3 the SPU's voices only). Zeroes the taps,
// the events and the counters.
void audio_trace_init(void);
// Sets a tap's sample rate (44100 at start; 0 is ignored).
void audio_trace_set_tap_rate(int tap, int rate);
int audio_trace_tap_rate(int tap);  // 44100 outside 0..3
// Counts count interleaved stereo 16-bit frames (left, right) into tap 0..3. The host output tap is counted
// on the audio callback thread.
void audio_trace_pcm(int tap, const int16_t *frames, int count);
uint64_t audio_trace_tap_total(int tap);  // 0 outside 0..3
void audio_trace_get_stats(AudioTraceStats *out);
// No samples are recorded in this build: always -1.
int64_t audio_trace_dump_wav(int tap, const char *path, int64_t start);

// Notes the host frame the following audio events belong to.
void audio_trace_note_frame(uint32_t frame);
