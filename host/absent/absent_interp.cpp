// Stand-ins for the parts of the interpreter subsystem not in the build yet: overlay capture and runtime
// compilation (nothing is captured or compiled) and data shards (never recording).
#include "host/absent/absent.h"

#include "interp/autocompile.h"
#include "interp/data_shards.h"
#include "interp/overlay_capture.h"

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

// Runtime compilation is not built: no compiler is offered.
KORVALITH_ABSENT int autocompile_toolchain_available(void) { return 0; }
