// debug/latency_ring.h — the input-to-present latency ring: one record per host frame with the times of its
// input sample, the end of pacing and the start and end of its buffer swap.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint64_t k_latency_ring_size = 4096;

void latency_ring_frame_begin(void);
// 1 after pacing, 2 before and 3 after the SDL present.
void latency_ring_mark(int stage);
void latency_ring_restamp_input(void);
void latency_ring_set_present_mode(int mode);
void latency_ring_set_backend(const char *name);
// The summary object over the last `window` frames (240 when <= 0): backend, present mode, frames begun and
// the frame period, input-to-swap, swap and input-to-paced statistics. Characters written.
int latency_ring_summary_json(char *buffer, size_t size, int window);
// The raw array of the last `count` frames (120 when <= 0), times in microseconds from the first listed
// frame's input (-1.0 for a mark not stamped). Characters written.
int latency_ring_dump_json(char *buffer, size_t size, int count);
// The clock the marks read: ticks and ticks per second (the monotonic clock in nanoseconds unless set;
// null restores it).
void latency_ring_set_clock(uint64_t (*ticks)(void), uint64_t frequency);
