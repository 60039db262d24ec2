// guest/psx_bios_backend.cpp — the registry of compiled BIOS backends and activation of one of them.
#include "guest/psx_bios_backend.h"

#include <cstring>

#include "core/bios_hle.h"
#include "core/kernel_bless.h"

// Keeps the known backends in one fixed table and publishes the chosen one through the globals
// below. append() fills the table from slot 0, and lookups scan the slots below
// psx_bios_registry_count. They read each image without a null test because append() refuses a
// backend that has none.
const psx_bios_backend *psx_bios_registry[k_psx_bios_registry_capacity];
uint32_t psx_bios_registry_count;
const psx_bios_backend *psx_bios_active;
struct psx_bios_image psx_bios_image;
const uint32_t (*psx_bios_kernel_bodies)[3];
uint32_t psx_bios_kernel_body_count;
const uint32_t (*psx_bios_kernel_patch_ranges)[2];
uint32_t psx_bios_kernel_patch_range_count;
int32_t g_psx_cps_mode;

int32_t g_psx_dispatch_depth;
int32_t g_psx_call_bail;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
uint64_t g_psx_bail_flattened;
uint64_t g_psx_bail_anomaly;
uint64_t g_dispatch_static_hits;
int (*g_psx_bios_hle_hook)(CPUState *ctx, uint32_t physical_address);

namespace {

bool s_seeded;

bool append(const psx_bios_backend *backend) {
    if (!backend || !backend->image) return false;
    // A repeated pointer counts as success and takes no slot. This holds even when the table is
    // full, because the capacity test comes after.
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return true;
    if (psx_bios_registry_count >= k_psx_bios_registry_capacity) return false;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return true;
}

// The built-in backends join after whatever was registered before the first registry operation.
void seed(void) {
    if (s_seeded) return;
    s_seeded = true;
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i) append(psx_bios_builtin_registry[i]);
}

// Runs seed() during static initialisation. The calls in the registry functions cover a
// constructor in another unit that gets there earlier.
struct SeedAtStartup {
    SeedAtStartup() { seed(); }
} s_seed_at_startup;

}  // namespace

int psx_bios_register(const psx_bios_backend *backend) {
    seed();
    return append(backend) ? 1 : 0;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const psx_bios_backend *psx_bios_find(const char *image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        // An id may be null and is then skipped; among equal ids the one registered first wins.
        const char *id = psx_bios_registry[i]->image->image_id;
        if (id && strcmp(id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const psx_bios_backend *psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// Returns 0 for a null backend or image before touching any global, so the earlier activation
// stays whole. The image record is copied, but the two kernel tables are borrowed and must outlive
// the activation.
int psx_bios_activate(const psx_bios_backend *backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    // The dispatcher keeps a yes of the kernel bless together with its epoch, so a new number
    // voids the answers kept under the previous image.
    ++g_psx_kernel_bless_epoch;
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_dispatch(CPUState *ctx, uint32_t address) {
    // A backend may be active with null entries, as the retail slot is; the call then returns with
    // ctx unchanged.
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, address);
}

void psx_dispatch_call(CPUState *ctx, uint32_t address, uint32_t return_address) {
    if (psx_bios_active && psx_bios_active->dispatch_call) psx_bios_active->dispatch_call(ctx, address, return_address);
}
