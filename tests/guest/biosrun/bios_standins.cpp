// Stand-ins of the subsystems compiled code and the BIOS dispatcher call besides the core and its
// doubles: no precision tracking, no mod plug-ins, plain comparisons at cull sites, no slicing.
#include <cstdint>

#include "core/cpu_state.h"
#include "mods/mod_runtime.h"

int g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState *, uint32_t) { return 0; }
int psx_mod_function_entry(CPUState *, uint32_t) { return 0; }
int32_t g_psx_precise_slice;
int psx_slice_block_impl(CPUState *, uint32_t, uint32_t, uint32_t) { return 0; }
int psx_ws_cull_slti(int32_t value, int32_t imm) { return value < imm; }
int psx_ws_cull_bgez(int32_t value) { return value >= 0; }
int psx_ws_cull_bltz(int32_t value) { return value < 0; }
void pgxp_hook_load(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_store(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_alu(uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_muldiv(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_cop2(uint32_t, uint32_t, uint32_t) {}
