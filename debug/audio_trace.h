// debug/audio_trace.h — the audio event ring.
#pragma once
#include <cstdint>

struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_total;
    uint32_t frame;
    uint32_t type;
    int32_t a;
    uint32_t b;
};

void audio_trace_event(unsigned type, int a, uint32_t b);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent *out, unsigned count);

// The four audio taps (0 SPU output, 1 CD input, 2 host output, 3 the SPU's voices only).
void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);
// Counts count interleaved stereo 16-bit frames (left, right) into tap 0..3.
void audio_trace_pcm(int tap, const int16_t *frames, int count);

// Notes the host frame the following audio events belong to.
void audio_trace_note_frame(uint32_t frame);
