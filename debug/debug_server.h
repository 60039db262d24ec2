// debug/debug_server.h — shared diagnostic globals (declarations the GTE uses).
#pragma once
#include <cstdint>

// Guest PC of the interpreter's most recent store; 0 when none.
extern uint32_t g_debug_last_store_pc;
