// debug/gpu_timeline.h — GPU event timeline ring (declarations the GPU uses).
#pragma once
#include <cstdint>

void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
