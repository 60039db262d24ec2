// host/host_frame.h — the host frame counter.
#pragma once
#include <cstdint>

// Count of host frames, advanced once per guest vblank by the host frame callback.
extern uint64_t s_frame_count;
