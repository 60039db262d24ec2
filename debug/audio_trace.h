// debug/audio_trace.h — counters of four audio taps and a ring of audio events.
#pragma once
#include <cstdint>

void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);
// Counts count interleaved stereo 16-bit frames (left, right) into tap 0..3.
void audio_trace_pcm(int tap, const int16_t *frames, int count);
void audio_trace_event(unsigned type, int a, uint32_t b);
