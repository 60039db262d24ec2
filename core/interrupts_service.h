// core/interrupts_service.h — the vblank clock's part in the device service's answer for reads.
#pragma once
#include <cstdint>

// The span short of which advancing the vblank clock, and the scheduled events after it, only count:
// interrupts_vblank_counts_down(n) is n < this span (0 where a vblank is due or the serial port's
// progress mark has something new to note).
uint32_t interrupts_vblank_counts_down_span(void);
