// tests/guest/compiled/compiled_standins.cpp — stand-ins of the subsystems compiled game code calls besides
// the core, for the runs without the interpreter.
#include "tests/guest/compiled/guest_harness.h"

#include "debug/debug_server.h"
#include "gte/pgxp.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

// Stand-ins of the subsystems compiled game code calls besides the core: precision reports only
// recorded, plain comparisons at cull sites, no mod hooks, and a slicer that only counts what it is offered.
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

// Precision tracking stand-in: every out-of-line report is folded into a digest (with the store PC a
// store report sees); the register shadows the in-line paths write live here.
GuestPgxpLog g_guest_pgxp_log;
uint32_t g_pgxp_gen = 1;
PGXPValue g_pgxp_gpr[34];
PGXPScalar g_pgxp_gpr_s[34];
PGXPValue *g_pgxp_ram = nullptr;
int g_pgxp_plain = 1;
PGXPValue g_pgxp_gte[32];
PGXPScalar g_pgxp_gte_s[32];
PGXPStoreRecord *g_pgxp_store_ring = nullptr;
uint64_t g_pgxp_store_seq = 0;

namespace {

void note_report(uint32_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3 = 0, uint32_t w4 = 0)
{
    uint64_t h = g_guest_pgxp_log.digest ? g_guest_pgxp_log.digest : 1469598103934665603ull;
    for (const uint32_t w : {kind, w0, w1, w2, w3, w4})
        h = (h ^ w) * 1099511628211ull;
    g_guest_pgxp_log.digest = h;
    ++g_guest_pgxp_log.count;
}

} // namespace

void pgxp_hook_load(uint32_t i, uint32_t a, uint32_t v) { note_report(1, i, a, v); }
void pgxp_hook_store(uint32_t i, uint32_t a, uint32_t v) { note_report(2, i, a, v, g_debug_last_store_pc); }
void pgxp_hook_alu(uint32_t i, uint32_t r, uint32_t a, uint32_t b) { note_report(3, i, r, a, b); }
void pgxp_hook_muldiv(uint32_t i, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) { note_report(4, i, hi, lo, a, b); }
void pgxp_hook_cop2(uint32_t i, uint32_t v, uint32_t a) { note_report(5, i, v, a); }
void pgxp_copy_register(uint32_t target, uint32_t source, uint32_t value) { note_report(6, target, source, value); }
// The in-line ALU forms hand this the instructions the hook would have had: recorded as the hook.
void pgxp_bitwise_precise(uint32_t i, uint32_t r, uint32_t a, uint32_t b) { note_report(3, i, r, a, b); }
// The in-line forms' lean entries, with the fields they are given.
void pgxp_bitwise_register(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t r, uint32_t a, uint32_t b)
{
    note_report(7, rd | rs << 5 | rt << 10, r, a, b);
}
void pgxp_bitwise_immediate(uint32_t op, uint32_t rt, uint32_t rs, uint32_t r, uint32_t a, uint32_t b)
{
    note_report(8, op | rt << 6 | rs << 11, r, a, b);
}
void pgxp_store_ram_word(uint32_t rt, uint32_t a, uint32_t v) { note_report(9, rt, a, v, g_debug_last_store_pc); }
