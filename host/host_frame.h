// host/host_frame.h — the host frame counter (declaration the GTE uses).
#pragma once
#include <cstdint>

// Count of per-vblank host callbacks; the GTE uses its low 32 bits as a frame stamp.
extern uint64_t s_frame_count;
