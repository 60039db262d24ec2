// host/host_frame.h — the host frame counter (declaration the GPU uses).
#pragma once
#include <cstdint>

// Count of per-vblank host callbacks; the GPU and widescreen layer use its low 32 bits as the frame.
extern uint64_t s_frame_count;
