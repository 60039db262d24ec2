// host/host_globals.h — process-wide switches of the host shell read by other subsystems.
#pragma once
#include <cstdint>

extern bool g_headless;
extern bool g_hidden_window;
// Host frames so far: incremented first in every vblank callback.
extern uint64_t s_frame_count;
