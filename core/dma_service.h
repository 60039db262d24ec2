// core/dma_service.h — the DMA's part in the device service's stepping, beside its advance and event query.
#pragma once
#include <cstdint>

#include "core/dma_gpu_ll.h"

// The whole step that ends on the DMA's event `event` cycles on (the clock already at its end), where one
// advance does what the step's two parts (all but the last cycle, then the last) do; the next event then,
// as dma_cycles_to_internal_event() answers it, or 0 (nothing advanced) where the two parts are needed.
uint32_t dma_advance_event_step(uint32_t event);

// The GPU's linked-list walk, kept by the DMA's own code; others only read it (a walk under way: `active`).
extern DmaGpuLinkedList g_dma_gpu_walk;
