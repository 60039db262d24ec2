// Stand-ins for the parts of the interpreter subsystem not in the build yet: the autocapture scheduler (never
// capturing on its own) and data shards (never recording).
#include "host/absent/absent.h"

#include "interp/data_shards.h"
#include "interp/overlay_capture.h"

KORVALITH_ABSENT int32_t g_ds_recording;
KORVALITH_ABSENT void ds_note_read(uint32_t, uint32_t) {}
KORVALITH_ABSENT void ds_note_write(uint32_t, uint32_t) {}
KORVALITH_ABSENT void ds_note_dma_write(void) {}
KORVALITH_ABSENT void ds_note_thread_switch(void) {}

KORVALITH_ABSENT void overlay_autocapture_set_enabled(int) {}
KORVALITH_ABSENT void overlay_autocapture_tick(void) {}
KORVALITH_ABSENT void overlay_autocapture_shutdown(void) {}
