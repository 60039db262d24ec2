// core/host_frame_count.h — the host's frame count (host/ defines it and advances it once per presented
// frame); the core reads it, never writes it, for the frame fields of its diagnostic records.
#pragma once
#include <cstdint>

extern uint64_t s_frame_count;
