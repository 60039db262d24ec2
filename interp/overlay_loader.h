// interp/overlay_loader.h — the native overlay loader, as the guest machine core calls it.
#pragma once
#include <cstdint>

// Installed while code of a natively loaded overlay module runs; flushes its locally counted cycles.
extern void (*g_overlay_flush_pending_cycles)(void);

// True while the shadow-diff check re-runs an overlay block against the interpreter.
int psx_overlay_shadow_diff_active(void);

void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
uint32_t overlay_loader_get_inprogress(void);
uint32_t overlay_loader_native_inprogress(void);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(uint32_t *active, int *registered, int *checked, char *cache_dir,
                               int cache_dir_size, char *game_id, int game_id_size, uint32_t *checked_list,
                               int max_checked, int *checked_count, uint32_t *last_crc,
                               uint32_t *file_found);
void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *reserved,
                                 uint64_t *disp_native, uint64_t *disp_interp, uint64_t *stale_blocked,
                                 uint32_t *last_write_pc, uint32_t *last_write_addr,
                                 uint32_t *last_write_size, uint32_t *dlls, uint32_t *revalidations);
