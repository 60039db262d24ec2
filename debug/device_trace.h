// debug/device_trace.h — every interrupt raised, with its source, while armed.
#pragma once
#include <cstdint>

struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
};

void device_trace_note(int source, int detail);
void device_trace_arm(int on);
int device_trace_is_armed(void);
void device_trace_reset(void);
uint64_t device_trace_total(void);
uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t count);
