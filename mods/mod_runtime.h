// mods/mod_runtime.h — the mod runtime's vblank hook (the part the GPU calls).
#pragma once
#include <cstdint>

// Guest vblanks seen since start, counted whether or not mods are active.
extern "C" uint64_t g_mod_vblanks;

// Once per guest vblank, before the vblank interrupt: counts it and runs active plug-ins' callbacks.
void mod_runtime_on_vblank(void);
