// core/interrupts.h — interrupt controller and exception state (declarations the GPU uses).
#pragma once
#include <cstdint>

void     psx_irq_raise(uint32_t irq, uint32_t source);
bool     psx_get_in_exception(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
