// debug/dispatch_trace.h — whether the debug service traces dispatches. It keeps the word non-zero while
// it records them; the BIOS dispatcher calls debug_server_trace_dispatch only then.
#pragma once
#include <cstdint>

extern int32_t g_debug_dispatch_trace_active;
