// core/psx_guest_cycle_scale.h — the guest cycle scale: with a factor N every cycle the guest CPU charges
// counts as 1/N of a clock cycle, while the devices keep the unscaled clock. The live factor is published
// to the charge paths as a 16.16 reciprocal (g_psx_gcs_recip_q16, core/psx_cycles.h).
#pragma once
#include <cstdint>

struct PsxGuestCycleScaleSnapshot {
    uint32_t frac;
    uint32_t gate_open;
    uint32_t ram_gate_open;
};

void psx_guest_cycle_scale_set(uint32_t factor);
void psx_guest_cycle_scale_set_gated(int32_t gated);
void psx_guest_cycle_scale_gate_open(int32_t open);
void psx_mod_set_guest_cycle_scale_gate(int32_t open);
void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t address, uint32_t size));
int32_t psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);
uint32_t psx_guest_cycle_scale_config(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
