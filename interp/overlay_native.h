// interp/overlay_native.h — what native module code calls of the dispatcher through the runtime table
// (interp/overlay_module.h): a nested guest call, the interrupt check points, the cycle charge and the
// report of an entry a module cannot serve; and the table itself. Kept apart from overlay_loader.h, which
// every compiled unit includes.
#pragma once
#include <cstdint>

struct CPUState;

void overlay_dispatch_call_probed(CPUState *ctx, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState *ctx);
void overlay_ci_at_wrapper(CPUState *ctx, uint32_t resume_pc);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState *ctx, uint32_t owner, uint32_t address);

// The runtime table, filled again at every call of overlay_loader_callbacks.
extern void *psx_overlay_callbacks[];
