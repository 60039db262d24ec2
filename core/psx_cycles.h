// core/psx_cycles.h — the global guest cycle clock.
#pragma once
#include <cstdint>

// Guest CPU cycles since boot (33,868,800 per second).
extern uint64_t psx_cycle_count;
