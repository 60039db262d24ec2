// debug/latency_ring.h — the input-to-present latency ring.
#pragma once

void latency_ring_frame_begin(void);
// 1 after pacing, 2 before and 3 after the SDL present.
void latency_ring_mark(int stage);
void latency_ring_restamp_input(void);
void latency_ring_set_present_mode(int mode);
void latency_ring_set_backend(const char *name);
