// core/interrupts.h — the interrupt controller (I_STAT / I_MASK) and the interrupt raise every device uses.
#pragma once
#include <cstdint>

extern uint32_t i_stat;
extern uint32_t i_mask;

// Sets bit n of I_STAT and mirrors pending-and-enabled into the CPU Cause register; source is noted in the
// device trace.
void psx_irq_raise(int32_t n, int32_t source);
uint32_t interrupts_get_cycles_since_vblank(void);
