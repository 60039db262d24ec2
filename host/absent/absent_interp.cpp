// Stand-ins for the parts of the interpreter subsystem not in the build yet: native overlay dispatch
// (nothing runs natively, every candidate check says no), overlay capture and runtime compilation (nothing
// is captured or compiled) and data shards (never recording).
#include "host/absent/absent.h"

#include "core/cpu_state.h"
#include "interp/autocompile.h"
#include "interp/data_shards.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_native.h"

#include <cstdio>
#include <initializer_list>

KORVALITH_ABSENT int32_t g_ds_recording;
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

KORVALITH_ABSENT void (*g_overlay_flush_pending_cycles)(void);
KORVALITH_ABSENT int psx_overlay_shadow_diff_active(void) { return 0; }
KORVALITH_ABSENT void overlay_loader_active_write_check(uint32_t, uint32_t) {}
KORVALITH_ABSENT void overlay_loader_shadow_escape_fixup(uint64_t) {}
KORVALITH_ABSENT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
KORVALITH_ABSENT int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
KORVALITH_ABSENT uint32_t overlay_loader_get_inprogress(void) { return 0; }
KORVALITH_ABSENT uint32_t overlay_loader_native_inprogress(void) { return 0; }
KORVALITH_ABSENT int overlay_loader_dispatch(CPUState *, uint32_t) { return 0; }
KORVALITH_ABSENT int overlay_loader_call_native(CPUState *, uint32_t) { return 0; }
KORVALITH_ABSENT int overlay_fp_enabled(void) { return 0; }
KORVALITH_ABSENT void overlay_regs_snap(OverlayRegSnapshot *, const CPUState *) {}
KORVALITH_ABSENT void overlay_fp_log(uint32_t, const OverlayRegSnapshot *, const CPUState *, int) {}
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

// The loader is not built: no compiler is offered, and the dispatcher's services of the runtime table are
// never called, since no module loads.
KORVALITH_ABSENT int autocompile_toolchain_available(void) { return 0; }
KORVALITH_ABSENT void overlay_dispatch_call_probed(CPUState *, uint32_t, uint32_t) {}
KORVALITH_ABSENT void overlay_ci_wrapper(CPUState *) {}
KORVALITH_ABSENT void overlay_ci_at_wrapper(CPUState *, uint32_t) {}
KORVALITH_ABSENT void overlay_cpu_charge(uint32_t) {}
KORVALITH_ABSENT void psx_native_bad_entry(CPUState *, uint32_t, uint32_t) {}
