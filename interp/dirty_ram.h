// interp/dirty_ram.h — the dispatch fallback: the last resort of the guest dispatcher for addresses that no
// compiled function was entered for. It tries compiled game code once more, a native overlay function, a
// mod's entry hook and finally the interpreter over the words in RAM, and keeps the dispatch statistics,
// the executed-code bitmaps and the interrupt pumps of interpreted code.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/exec_modes.h"
#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "guest/psx_bios_backend.h"
#include "interp/interp.h"
#include "interp/ls_shadow.h"

struct CPUState;

// Runs an address through compiled game code, a native overlay module or the interpreter; 1 when one of
// them ran code (pc then holds the continuation), 0 when nothing here can run it.
int dirty_ram_dispatch(CPUState *ctx, uint32_t address, uint32_t return_address);

// Span runs: a bounded stretch [start, end) executed entirely by the interpreter.
struct DirtyRamSpanFailure {
    uint32_t reason;  // 1 pc 0, 2 left the span, 3 bail, 4 budget, 5 not runnable, 6 arguments, 7 bad return
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t return_address;
    uint32_t context_pc;
    uint64_t instructions;
};
int dirty_ram_run_span(CPUState *ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t *out_lo, uint32_t *out_hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure *out);

uint32_t dirty_ram_interp_is_active(void);
int32_t psx_exec_phase(void);

// The interrupt pump of interpreted code at resume address R, tagged with its site; 0 continue at R, 1 the
// run must end (bail pending or control diverted). `always` skips the already-checked-this-cycle test.
int dirty_ram_pump(CPUState *ctx, uint32_t resume, int32_t site, int always);
// Whether a physical address lies inside the active span.
int dirty_ram_in_span(uint32_t address);

// One row of the RAM dispatch table.
struct DirtyRamPcEntry {
    uint32_t address;  // physical; 0 = free
    uint64_t dispatches;
    uint64_t instructions;
    uint64_t fresh_entries;
    uint32_t resident_crc;
    uint8_t resident_flag;
    uint32_t caller;
};
inline constexpr uint32_t k_dirty_ram_pc_table_size = 1u << 18;
extern DirtyRamPcEntry g_dirty_ram_pc_table[k_dirty_ram_pc_table_size];
// The table row for a physical address, or null.
const DirtyRamPcEntry *dirty_ram_pc_table_find(uint32_t address);

// Test and diagnostic access: forget latched settings and counters (not the bitmaps).
void dirty_ram_reset_for_tests(void);


// Marks the page of an executed RAM word (phys below 8 MiB) executed, for the store paths as well.
inline void dirty_ram_note_executed_page(uint32_t phys)
{
    g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31);
    if (g_ram_store_noted_page[phys >> 12] == 0)
        psx_store_page_note(phys >> 12);
}


// Diagnostics read by the run report and the freeze dump.
struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t t0;
    uint32_t t1;
    uint32_t sp;
    uint32_t frame;
};
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_pczero_count;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern int32_t g_mixed_depth;
extern uint32_t g_dirty_interp_chain_target;

// The first dispatch that ended with pc 0.
extern int32_t g_pczero_latched;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern int32_t g_pczero_in_exc;
extern uint32_t g_pczero_async_rfe;
extern uint32_t g_pczero_dirty_safe;

int dirty_ram_re954_json(char *buffer, int size);
int dirty_ram_xprobe_json(char *buffer, int size);

// Pumps that skip the full check. A full check that leaves nothing pending or deferred arms a run of
// skips; each skip needs the interrupt inputs it saw (SR, Cause, I_STAT, I_MASK) unchanged, no device
// service due before the current cycle, no exception being handled and the plain clock mode. A full
// check with nothing pending then only flushes the batch and moves its counters, so skipping it changes
// nothing the guest sees; every 32nd pump still checks in full, for the check's periodic maintenance.
struct DirtyRamPumpSkip {
    uint32_t left;  // skips left before the next full check
    uint32_t sr, cause, stat, mask;
};
extern DirtyRamPumpSkip g_dirty_pump_skip;
// 1 (the default): pumps skip as above; 0: every pump checks in full (comparisons). Both give the same
// guest-visible result.
extern int g_interp_pump_skip;
extern uint32_t g_dirty_last_pump_insns;  // g_dirty_ram_insns_run at the last pump

// The pump's cheap case: 1 when nothing can be pending since the last full check, so the pump at resume
// (ctx->pc) would do nothing but note the pump; it is then noted. 0: nothing was done.
static inline int dirty_ram_pump_try_skip(CPUState *ctx, uint32_t resume)
{
    DirtyRamPumpSkip &skip = g_dirty_pump_skip;
    if (skip.left == 0 || ctx->pc != resume || resume == 0 || g_psx_call_bail)
        return 0;
    const uint32_t changed = (ctx->cop0[PSX_COP0_SR] ^ skip.sr) | (ctx->cop0[PSX_COP0_CAUSE] ^ skip.cause) |
                             (i_stat ^ skip.stat) | (i_mask ^ skip.mask);
    if (changed != 0 || psx_cyc_rare_mode() != 0 || g_ls_suppress_record > 0 ||
        psx_next_service_cycle <= psx_cycle_count + g_psx_cyc_batch || psx_get_in_exception())
        return 0;
    --skip.left;
    g_dirty_last_pump_insns = uint32_t(g_dirty_ram_insns_run);
    return 1;
}
