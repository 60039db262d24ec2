// core/memory.h — guest memory map (declarations the GPU uses).
#pragma once
#include <cstdint>

extern uint32_t g_psx_ram_size;

uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_gpu_packet_key(uint32_t address);
