// What the BIOS module tests take in place of the overlay runtime: the runtime table's entries that a
// BIOS module calls, on the runtime's own functions, and no compiler found on the PATH.
#include <cstdio>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_icache.h"
#include "core/psx_cycles.h"
#include "core/psx_muldiv.h"
#include "core/traps.h"
#include "interp/autocompile.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_module.h"

namespace {

void charge(uint32_t cycles) { psx_advance_cycles(cycles); }
void check_at(CPUState *ctx, uint32_t resume)
{
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, resume);
}
uint32_t latency_s(int32_t v) { return psx_mult_latency_s(v); }
uint32_t latency_u(uint32_t v) { return psx_mult_latency_u(v); }
// A BIOS module serves every entry it has a row for.
void bad_entry(CPUState *, uint32_t owner, uint32_t address)
{
    std::fprintf(stderr, "bad module entry %08X of %08X\n", address, owner);
    std::abort();
}

template <typename Function>
void *slot(Function *function)
{
    return reinterpret_cast<void *>(function);
}

} // namespace

const void *overlay_loader_callbacks(void)
{
    static void *table[OVERLAY_SLOT_COUNT];
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = slot(&check_at);
    table[OVERLAY_SLOT_CPU_CHARGE] = slot(&charge);
    table[OVERLAY_SLOT_SYSCALL] = slot(&psx_syscall);
    table[OVERLAY_SLOT_UNKNOWN_DISPATCH] = slot(&psx_unknown_dispatch);
    table[OVERLAY_SLOT_NATIVE_BAD_ENTRY] = slot(&bad_entry);
    table[OVERLAY_SLOT_LOAD_WORD] = slot(&psx_cyc_load_word_slow);
    table[OVERLAY_SLOT_LOAD_HALF] = slot(&psx_cyc_load_half_slow);
    table[OVERLAY_SLOT_LOAD_BYTE] = slot(&psx_cyc_load_byte);
    table[OVERLAY_SLOT_MULDIV_SET] = slot(&psx_muldiv_set);
    table[OVERLAY_SLOT_MULDIV_STALL] = slot(&psx_muldiv_stall);
    table[OVERLAY_SLOT_MULT_LATENCY_S] = slot(&latency_s);
    table[OVERLAY_SLOT_MULT_LATENCY_U] = slot(&latency_u);
    table[OVERLAY_SLOT_RFE_MARK_ESCAPE] = slot(&psx_rfe_mark_escape);
    table[OVERLAY_SLOT_ICACHE_FETCH] = slot(&psx_icache_fetch_fn);
    return table;
}

int autocompile_toolchain_available(void) { return 0; }
