// core/interrupts.h — the interrupt controller.
#pragma once
#include <cstdint>

extern uint32_t i_stat;
extern uint32_t i_mask;

// Sets I_STAT bit n and refreshes the CPU's interrupt-pending bit; `source` is kept for the trace.
void psx_irq_raise(int n, int source);
uint32_t interrupts_get_cycles_since_vblank(void);
