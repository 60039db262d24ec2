// Stand-ins while the interpreter, overlays and runtime compilation are not in the build: no RAM code
// runs (an address nothing compiled covers ends in the unknown-dispatch report), nothing is captured or
// compiled, and the game counts as started only when the dispatch path says so.
#include "host/absent/absent.h"

#include "core/cpu_state.h"
#include "interp/autocompile.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "interp/draw_distance.h"
#include "interp/fntrace.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_loader.h"
#include "interp/precise_slice.h"

KORVALITH_ABSENT uint32_t g_dirty_safe_resume_pc;
KORVALITH_ABSENT int32_t g_cosim_dirty_pump_site;
KORVALITH_ABSENT uint32_t g_dirty_interp_active;
KORVALITH_ABSENT int32_t g_call_unit_depth;
KORVALITH_ABSENT int32_t g_exec_phase;
KORVALITH_ABSENT int32_t g_precise_mode;
KORVALITH_ABSENT uint32_t g_dirty_ram_exec_page_bitmap[64];
KORVALITH_ABSENT uint8_t g_dirty_ram_exec_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
KORVALITH_ABSENT uint8_t g_dirty_ram_dispatch_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
KORVALITH_ABSENT uint8_t g_dirty_ram_dispatch_seg_bitmap[3][k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
KORVALITH_ABSENT uint32_t g_text_image_lo;
KORVALITH_ABSENT uint32_t g_overlay_region_floor = 0x98000;
KORVALITH_ABSENT DirtyRamBlockLog g_dirty_ram_block_log;
KORVALITH_ABSENT uint64_t g_dirty_ram_block_log_seq;
KORVALITH_ABSENT uint64_t g_dirty_ram_unsupported_midblock;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_pc;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_insn;
KORVALITH_ABSENT const char *g_dirty_ram_last_unsupported_reason;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_entry;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_entry_ra;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_entry_sp;
KORVALITH_ABSENT uint32_t g_dirty_ram_last_unsupported_insns;
KORVALITH_ABSENT uint64_t g_dirty_ram_blocks_run;
KORVALITH_ABSENT uint64_t g_dirty_ram_insns_run;
KORVALITH_ABSENT uint64_t g_dirty_pump_count;
KORVALITH_ABSENT uint64_t g_dirty_pump_max_gap_insns;
KORVALITH_ABSENT int32_t g_ls_mode;
KORVALITH_ABSENT int32_t g_ls_replay_active;
KORVALITH_ABSENT int32_t g_ls_suppress_record;
KORVALITH_ABSENT int32_t g_ds_recording;
KORVALITH_ABSENT void (*g_overlay_flush_pending_cycles)(void);
KORVALITH_ABSENT uint32_t g_psx_recent_fn[64];
KORVALITH_ABSENT uint32_t g_psx_recent_fn_i;
KORVALITH_ABSENT uint32_t g_psx_recursion_func;
KORVALITH_ABSENT FntraceEntry g_fntrace_ring[k_fntrace_ring_entries];
KORVALITH_ABSENT uint64_t g_fntrace_seq;

KORVALITH_ABSENT int dirty_ram_dispatch(CPUState *, uint32_t, uint32_t) { return 0; }
KORVALITH_ABSENT void dirty_ram_ld_delay_discard(void) {}
KORVALITH_ABSENT void dirty_ram_irq_ambient_resync_after_restore(void) {}
KORVALITH_ABSENT int dirty_ram_re954_json(char *buffer, int size) { if (buffer && size > 0) buffer[0] = 0; return 0; }
KORVALITH_ABSENT int dirty_ram_xprobe_json(char *buffer, int size) { if (buffer && size > 0) buffer[0] = 0; return 0; }
KORVALITH_ABSENT uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
KORVALITH_ABSENT void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
KORVALITH_ABSENT void ls_shadow_record_unreplayable(void) {}
KORVALITH_ABSENT void ls_note_exception_entry(void) {}
KORVALITH_ABSENT void ds_note_read(uint32_t, uint32_t) {}
KORVALITH_ABSENT void ds_note_write(uint32_t, uint32_t) {}
KORVALITH_ABSENT void ds_note_dma_write(void) {}
KORVALITH_ABSENT void ds_note_thread_switch(void) {}
KORVALITH_ABSENT const char *autocompile_degraded_reason(void) { return nullptr; }
KORVALITH_ABSENT void autocompile_shutdown(void) {}
KORVALITH_ABSENT void overlay_capture_before_dma(uint32_t, uint32_t) {}
KORVALITH_ABSENT void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}
KORVALITH_ABSENT void overlay_autocapture_tick(void) {}
KORVALITH_ABSENT void overlay_autocapture_shutdown(void) {}
KORVALITH_ABSENT void overlay_capture_wait_pending(void) {}
KORVALITH_ABSENT void overlay_capture_write_json(void) {}
KORVALITH_ABSENT int psx_overlay_shadow_diff_active(void) { return 0; }
KORVALITH_ABSENT void overlay_loader_note_code_write(void) {}
KORVALITH_ABSENT void overlay_loader_active_write_check(uint32_t, uint32_t) {}
KORVALITH_ABSENT void overlay_loader_resync_validation_after_restore(void) {}
KORVALITH_ABSENT void overlay_loader_shadow_escape_fixup(uint64_t) {}
KORVALITH_ABSENT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
KORVALITH_ABSENT int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
KORVALITH_ABSENT uint32_t overlay_loader_get_inprogress(void) { return 0; }
KORVALITH_ABSENT uint32_t overlay_loader_native_inprogress(void) { return 0; }
KORVALITH_ABSENT int overlay_loader_load_frozen(void) { return 0; }
KORVALITH_ABSENT int overlay_loader_registered_count(void) { return 0; }
KORVALITH_ABSENT void overlay_loader_get_status(uint32_t *active, int *registered, int *checked, char *cache_dir,
                                                int cache_dir_size, char *game_id, int game_id_size, uint32_t *,
                                                int, int *checked_count, uint32_t *last_crc, uint32_t *file_found)
{
    if (active) *active = 0;
    if (registered) *registered = 0;
    if (checked) *checked = 0;
    if (cache_dir && cache_dir_size > 0) cache_dir[0] = 0;
    if (game_id && game_id_size > 0) game_id[0] = 0;
    if (checked_count) *checked_count = 0;
    if (last_crc) *last_crc = 0;
    if (file_found) *file_found = 0;
}
KORVALITH_ABSENT void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *reserved,
                                                  uint64_t *disp_native, uint64_t *disp_interp, uint64_t *stale,
                                                  uint32_t *last_write_pc, uint32_t *last_write_addr,
                                                  uint32_t *last_write_size, uint32_t *dlls, uint32_t *revalidations)
{
    for (uint32_t *p : {loads, invalidations, reserved, last_write_pc, last_write_addr, last_write_size, dlls,
                        revalidations})
        if (p) *p = 0;
    for (uint64_t *p : {disp_native, disp_interp, stale})
        if (p) *p = 0;
}
KORVALITH_ABSENT int fntrace_is_game_started(void) { return 0; }
KORVALITH_ABSENT void fntrace_record(CPUState *, uint32_t) {}
KORVALITH_ABSENT void fntrace_set_game_range(uint32_t, uint32_t) {}
KORVALITH_ABSENT void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {}
KORVALITH_ABSENT uint64_t psx_segment_miss_total(void) { return 0; }
KORVALITH_ABSENT uint32_t psx_segment_miss_unique(void) { return 0; }
KORVALITH_ABSENT int psx_segment_miss_summary(uint32_t *, uint32_t *, uint64_t *, uint32_t *, int) { return 0; }
KORVALITH_ABSENT const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }
KORVALITH_ABSENT void psx_precise_slice_init_from_env(void) {}
KORVALITH_ABSENT void psx_precise_slice_summary(uint64_t *fired, uint64_t *irq, uint64_t *dirty, uint32_t *exit_pc,
                                                uint32_t *reason, uint32_t *iteration, uint32_t *dispatchable,
                                                uint32_t *dirty_flag, uint32_t *in_text, uint32_t *want)
{
    for (uint64_t *p : {fired, irq, dirty})
        if (p) *p = 0;
    for (uint32_t *p : {exit_pc, reason, iteration, dispatchable, dirty_flag, in_text, want})
        if (p) *p = 0;
}
KORVALITH_ABSENT void psx_draw_distance_set_clamp_sites(const KorvalithV4::DrawDistanceClampSite *, int32_t) {}

// Precise slicing is never switched on without the interpreter.
KORVALITH_ABSENT int32_t g_psx_precise_slice;
KORVALITH_ABSENT int psx_slice_block_impl(CPUState *, uint32_t, uint32_t, uint32_t) { return 0; }
