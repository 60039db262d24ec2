/* The module header built as C, as a module's compiler sees it: its view of the context's layout. */
#include "interp/overlay_module.h"

#include <stddef.h>

size_t overlay_module_c_context_size(void) { return sizeof(CPUState); }
size_t overlay_module_c_offset_pc(void) { return offsetof(CPUState, pc); }
size_t overlay_module_c_offset_read32(void) { return offsetof(CPUState, read32); }
size_t overlay_module_c_offset_load_stall(void) { return offsetof(CPUState, load_stall); }
size_t overlay_module_c_offset_pending_load_latency(void) { return offsetof(CPUState, pending_load_latency); }
int overlay_module_c_slot_count(void) { return OVERLAY_SLOT_COUNT; }
