// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core and the GPU call them.
#pragma once
#include <cstdint>

int psx_mod_function_entry_active(void);

// Guest vblanks seen since start, counted whether or not mods are active.
extern "C" uint64_t g_mod_vblanks;

// Once per guest vblank, before the vblank interrupt: counts it and runs active plug-ins' callbacks.
void mod_runtime_on_vblank(void);

struct CPUState;

// Function-entry hooks at the compiled game functions that carry the site: non-zero when a hook took
// the call, and then `pc` already holds the guest return address (r31).
int psx_mod_function_entry(CPUState *ctx, uint32_t address);
