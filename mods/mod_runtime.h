// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core and the GPU call them.
#pragma once
#include <cstdint>

int psx_mod_function_entry_active(void);

// Guest vblanks seen since start, counted whether or not mods are active.
extern "C" uint64_t g_mod_vblanks;

// Once per guest vblank, before the vblank interrupt: counts it and runs active plug-ins' callbacks.
void mod_runtime_on_vblank(void);
