// interp/overlay_loader.h — the native overlay loader, as the guest machine core calls it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/interp_services.h"  // what the core calls of the loader

// True while the shadow-diff check re-runs an overlay block against the interpreter.
int psx_overlay_shadow_diff_active(void);

uint32_t overlay_loader_get_inprogress(void);
uint32_t overlay_loader_native_inprogress(void);
int overlay_loader_load_frozen(void);
// While frozen (non-zero), no overlay module is compiled or loaded: the self-check's replays must see the
// same code as the recording.
void overlay_loader_set_load_freeze(int frozen);
// Forgets the addresses a lookup found no module for, so the next dispatch asks again.
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(uint32_t *active, int *registered, int *checked, char *cache_dir,
                               int cache_dir_size, char *game_id, int game_id_size, uint32_t *checked_list,
                               int max_checked, int *checked_count, uint32_t *last_crc,
                               uint32_t *file_found);
void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *reserved,
                                 uint64_t *disp_native, uint64_t *disp_interp, uint64_t *stale_blocked,
                                 uint32_t *last_write_pc, uint32_t *last_write_addr,
                                 uint32_t *last_write_size, uint32_t *dlls, uint32_t *revalidations);

struct CPUState;

// Native overlay dispatch: 1 when a loaded module ran the address.
int overlay_loader_dispatch(CPUState *ctx, uint32_t address);
// A guest call served by a native overlay function; 1 when it ran.
int overlay_loader_call_native(CPUState *ctx, uint32_t address);
// 1 when the loader is active and the address is an exact overlay entry.
int overlay_loader_is_candidate(uint32_t address);
// The CRC of the resident overlay covering the address; *out receives its flag.
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t *out);

// Register fingerprint log of overlay calls.
struct OverlayRegSnapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};
int overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegSnapshot *snapshot, const CPUState *ctx);
void overlay_fp_log(uint32_t address, const OverlayRegSnapshot *input, const CPUState *ctx, int native);

// The overlay loader's services that BIOS modules use: the architecture/ABI tag of cache paths, the
// callback table handed to natively loaded code, and the POSIX library loader.
const char *overlay_loader_arch_abi(void);
const void *overlay_loader_callbacks(void);
void *psx_overlay_posix_library_open(const char *path, char *error, size_t error_size);
void *psx_overlay_posix_library_symbol(void *handle, const char *name);
void psx_overlay_posix_library_close(void *handle);
