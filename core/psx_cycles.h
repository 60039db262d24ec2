// core/psx_cycles.h — the global guest cycle clock.
#pragma once
#include <cstdint>

// Guest CPU cycles since reset (768 cycles per 44.1 kHz audio frame).
extern uint64_t psx_cycle_count;

// Registers the function the SPU sample event calls at every multiple of 768 cycles while SPU interrupts
// are enabled.
void psx_set_midframe_audio_pump(void (*pump)(void));
