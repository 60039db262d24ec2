// core/interrupts_internal.h — state shared by the check point and the vblank scheduling.
#pragma once
#include <cstdint>

#include "core/interrupts.h"

extern int32_t g_irq_dispatch_count;      // full-path checks outside exceptions since the last vblank
extern uint32_t g_cycles_since_vblank;
extern uint32_t g_last_sio_seq_seen;
extern uint64_t g_last_sio_progress_cycle;

void interrupts_vblank_reset(void);
