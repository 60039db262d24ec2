// debug/audio_trace.h — the audio trace ring.
#pragma once
#include <cstdint>

void audio_trace_event(unsigned type, int a, uint32_t b);
