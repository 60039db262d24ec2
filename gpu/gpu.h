// gpu/gpu.h — the GPU ports and vblank step, as the guest machine core calls them.
#pragma once
#include <cstdint>

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t size);
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);
