// debug/debug_server.h — diagnostic globals kept by the dispatch and store paths.
#pragma once
#include <cstdint>

extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
