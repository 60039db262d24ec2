// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core calls them.
#pragma once

int psx_mod_function_entry_active(void);

#include <cstdint>
struct CPUState;

// Function-entry hooks at the compiled game functions that carry the site: non-zero when a hook took
// the call, and then `pc` already holds the guest return address (r31).
int psx_mod_function_entry(CPUState *ctx, uint32_t address);

// Function-entry and instruction hooks are registered (non-zero) — the interpreter tests these first.
extern int g_psx_mod_function_entry_hooks;
extern int g_psx_mod_instruction_hooks;
// Runs the instruction hooks registered for pc before the instruction executes.
void psx_mod_instruction(CPUState *ctx, uint32_t pc, uint32_t word);
// Observes every guest dispatch.
void mod_runtime_on_dispatch(uint32_t target);
