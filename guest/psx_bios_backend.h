// guest/psx_bios_backend.h — BIOS backend records and the backend registry.
#pragma once
#include <cstdint>

struct CPUState;

struct psx_bios_image {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char *sha256;
    const char *image_id;
    uint32_t bundled;
};

struct psx_bios_backend {
    const psx_bios_image *image;
    void (*dispatch)(CPUState *ctx, uint32_t address);
    void (*dispatch_call)(CPUState *ctx, uint32_t address, uint32_t return_address);
    const uint32_t (*kernel_bodies)[3];
    uint32_t kernel_body_count;
    const uint32_t (*kernel_patch_ranges)[2];
    uint32_t kernel_patch_range_count;
};

extern const psx_bios_backend *psx_bios_registry[8];
extern uint32_t psx_bios_registry_count;

uint32_t psx_bios_registry_seeded_count(void);
const psx_bios_backend *psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const psx_bios_backend *backend);
