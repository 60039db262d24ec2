// core/psx_fiber.h — BIOS threads: register copies to and from a thread control block, and the fiber
// scheduler used when the HLE thread scheduler is off.
#pragma once
#include <cstdint>

struct CPUState;
struct PsxFiber;

void psx_save_context_to_tcb(CPUState *ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *ctx, uint32_t tcb);

// The change-thread service on fibers (HLE scheduler off): the syscall's result, 0 or 1.
int psx_fiber_thread_switch(CPUState *ctx, uint32_t current_tcb, uint32_t target_tcb);

PsxFiber *psx_fiber_current(void);
void psx_fiber_switch(PsxFiber *fiber);
