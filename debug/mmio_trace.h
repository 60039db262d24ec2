// debug/mmio_trace.h — whether the debug service traces I/O port accesses. It keeps the word non-zero
// while it records them; the I/O window calls debug_server_trace_mmio_read/write only then.
#pragma once
#include <cstdint>

extern int32_t g_debug_mmio_trace_active;
