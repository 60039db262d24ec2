// host/host_diag.h — host-side diagnostics read by the run report and the freeze dump.
#pragma once
#include <cstdint>

// Writes the host stack profile object and returns its length.
int stack_profile_json(char *buffer, int size);

extern uint32_t g_present_slow_count;
extern uint32_t g_present_vsync_disabled;
