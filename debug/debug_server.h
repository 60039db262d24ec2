// debug/debug_server.h — shared diagnostic globals (declarations the GPU uses).
#pragma once
#include <cstdint>

struct CPUState;

extern CPUState *debug_cpu_ptr;
extern uint32_t  g_debug_current_func_addr;
extern int32_t   g_exec_phase;
