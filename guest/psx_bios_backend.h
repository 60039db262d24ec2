// guest/psx_bios_backend.h — the registry of compiled BIOS backends, the active image, and the dispatch
// entries that forward to the active backend.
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
    const uint32_t (*kernel_bodies)[3];  // entry, body start, body end (exclusive); sorted by entry
    uint32_t kernel_body_count;
    const uint32_t (*kernel_patch_ranges)[2];  // start, end (exclusive); sorted
    uint32_t kernel_patch_range_count;
};

inline constexpr uint32_t k_psx_bios_registry_capacity = 8;
inline constexpr uint32_t k_psx_scph1001_crc32 = 0x37157331;

// The built-in backends, in order; defined by the units that link the compiled images (an executable
// without compiled BIOS code defines an empty list).
extern const psx_bios_backend *const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;

extern const psx_bios_backend *psx_bios_registry[k_psx_bios_registry_capacity];
extern uint32_t psx_bios_registry_count;

// Set by activation. The copy shares its name with the record type, so after this point the type is
// spelled `struct psx_bios_image`.
extern const psx_bios_backend *psx_bios_active;
extern psx_bios_image psx_bios_image;
extern const uint32_t (*psx_bios_kernel_bodies)[3];
extern uint32_t psx_bios_kernel_body_count;
extern const uint32_t (*psx_bios_kernel_patch_ranges)[2];
extern uint32_t psx_bios_kernel_patch_range_count;

// Set by the compiled units: guest calls return to the dispatcher instead of nesting.
extern int32_t g_psx_cps_mode;

int psx_bios_register(const psx_bios_backend *backend);
uint32_t psx_bios_registry_seeded_count(void);
const psx_bios_backend *psx_bios_find(const char *image_id);
const psx_bios_backend *psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const psx_bios_backend *backend);

// Forward to the active backend; nothing happens without one.
void psx_dispatch(CPUState *ctx, uint32_t address);
void psx_dispatch_call(CPUState *ctx, uint32_t address, uint32_t return_address);

// Dispatcher state shared by every dispatch unit.
extern int32_t g_psx_dispatch_depth;
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_dispatch_static_hits;
extern int (*g_psx_bios_hle_hook)(CPUState *ctx, uint32_t physical_address);
