// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core calls them.
#pragma once

int psx_mod_function_entry_active(void);

#include <cstdint>
struct CPUState;

// Function-entry hooks at the compiled game functions that carry the site: non-zero when a hook took
// the call, and then `pc` already holds the guest return address (r31).
int psx_mod_function_entry(CPUState *ctx, uint32_t address);
