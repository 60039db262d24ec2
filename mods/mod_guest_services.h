// mods/mod_guest_services.h — plug-in services that run guest code and upload blocks into guest RAM, sound
// RAM and VRAM. Ranges are checked whole before anything is touched.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
// Calls guest code at `function` with a0..a3 until it returns to `return_address`; every register is
// restored afterwards and the guest's v0 returned.
uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The same costing no guest time unless it ran past `limit` cycles (0: no limit); `overran` tells which.
uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t limit, int *overran);
int psx_mod_host_write_ram(uint32_t address, const void *data, uint32_t length);
int psx_mod_dma_write_ram(uint32_t address, const void *data, uint32_t length, int tag);
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t length, int stop_transfer);
// Mod GPU-DMA memory for texture packets, registered as one of the 16 texture arenas (mods/mod_texture_banks.h).
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address);
}
