// core/memory_internal.h — storage and helpers shared by the memory map's translation units.
#pragma once
#include <cstdint>

#include "core/memory.h"

extern uint8_t g_psx_scratchpad[k_psx_scratchpad_bytes + k_psx_array_pad];
extern uint8_t g_psx_bios_rom[k_psx_bios_bytes + k_psx_array_pad];
extern uint8_t g_psx_mod_memory[k_psx_mod_memory_bytes + k_psx_array_pad];
extern uint8_t g_psx_mod_gpu_dma_memory[k_psx_mod_gpu_dma_bytes + k_psx_array_pad];
extern uint32_t g_psx_mod_memory_used;
extern uint32_t g_psx_mod_gpu_dma_used;
extern uint32_t g_psx_cache_ctrl;

// I/O registers kept by the memory core itself.
extern uint32_t g_psx_mem_ctrl[16];
extern uint32_t g_psx_ram_size_reg;

// Physical address as the map sees it: KUSEG/KSEG0/KSEG1 alias, and RAM mirrors fold when bits 23..28 of
// the virtual address are clear.
static inline uint32_t psx_mem_phys(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0) phys &= g_psx_ram_mask;
    return phys;
}

static inline uint32_t psx_mem_load(const uint8_t *p, uint32_t width) {
    switch (width) {
    case 1: return p[0];
    case 2: return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    default: return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
}

static inline void psx_mem_store(uint8_t *p, uint32_t value, uint32_t width) {
    p[0] = (uint8_t)value;
    if (width >= 2) p[1] = (uint8_t)(value >> 8);
    if (width == 4) {
        p[2] = (uint8_t)(value >> 16);
        p[3] = (uint8_t)(value >> 24);
    }
}

// Code tracking on a RAM store (dirty pages, bless verdicts, text-modified bits, executed marks, overlay
// watch), before the bytes are stored.
void memory_code_note_ram_store(uint32_t physical, uint32_t value, uint32_t width);
// The I/O window decode of the raw read and write paths.
uint32_t memory_io_read(uint32_t physical, uint32_t width);
void memory_io_write(uint32_t physical, uint32_t value, uint32_t width);
// Resets bless and the I/O registers at memory_init.
void memory_io_reset(void);
