// tests/guest/compiled/compiled_standins.cpp — stand-ins of the subsystems compiled game code calls besides
// the core, for the runs without the interpreter.
#include "tests/guest/compiled/guest_harness.h"

#include "gte/pgxp.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

// Stand-ins of the subsystems compiled game code calls besides the core: no precision tracking, plain
// comparisons at cull sites, no mod hooks, and a slicer that only counts what it is offered.
int32_t g_psx_precise_slice;
uint64_t g_guest_sliced_blocks;
uint64_t g_guest_sliced_instructions;
int psx_slice_block_impl(CPUState *, uint32_t, uint32_t count, uint32_t)
{
    ++g_guest_sliced_blocks;
    g_guest_sliced_instructions += count;
    return 0;
}
int psx_mod_function_entry(CPUState *, uint32_t) { return 0; }
int psx_ws_cull_slti(int32_t value, int32_t imm) { return value < imm; }
int psx_ws_cull_bgez(int32_t value) { return value >= 0; }
int psx_ws_cull_bltz(int32_t value) { return value < 0; }
void pgxp_hook_load(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_store(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_alu(uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_muldiv(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_cop2(uint32_t, uint32_t, uint32_t) {}
