// debug/gpu_timeline.h — the GPU timeline ring.
#pragma once
#include <cstdint>

struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    uint8_t kind;
    uint32_t a;
    uint32_t b;
};

void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void gpu_timeline_set_frozen(int frozen);
uint64_t gpu_timeline_total(void);
int gpu_timeline_get(uint64_t n, GpuTimelineEvent *out);
// The kind's name ("?" for an unknown kind).
const char *gpu_timeline_kind_name(uint8_t kind);
