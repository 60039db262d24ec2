// host/host_frame.h — the per-vblank host frame.
#pragma once
#include <cstdint>

// Host frame counter, advanced once per guest vblank.
extern uint64_t s_frame_count;
