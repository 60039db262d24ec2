// core/memory.h — guest memory map (declarations the GTE and precision tracking use).
#pragma once
#include <cstdint>

extern uint32_t g_psx_ram_mask;  // g_psx_ram_size - 1

// 1 when [address, address + length) lies inside the used part of the mod GPU-DMA arena.
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
