// interp/interp.h — the MIPS R3000A interpreter: one instruction at a time on the CPUState, with the same
// cycle charging, cache model, precision and widescreen hooks that compiled code applies, and guest calls
// handed to compiled code, native overlays or a nested dispatch.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/interp_services.h"  // dirty_ram_ld_delay_discard
#include "core/memory.h"

struct CPUState;

// The pending delayed load of kernel and BIOS code.
struct DirtyRamLoadDelay {
    uint32_t rt;
    uint32_t value;
    int32_t age;
    int32_t armed;
};

// 1 (the default): common instructions of RAM code take the plain path when nothing needs the general
// prologue; 0: every instruction takes the general path (diagnostics and comparisons). Both give the same
// guest-visible result.
extern int g_interp_plain_path;

// Unsupported-instruction report; the caller clears g_unsupported_seen before an instruction.
extern int g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char *g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;
// Outcome of the last nested dispatch call: 11 bail pending, 12 left a next address, 13 returned.
extern int32_t g_nl_exit_code;

// Executes `word` fetched from `pc`. Stores pc + 4 in *next first. 0: continue at *next. 1: control left the
// straight line (the new address is ctx->pc, 0 when nothing is to run) or an unsupported instruction was
// reported.
int exec_one_fetched(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *next);
// Runs, from pc, the instructions that the plain path takes whole (ALU, shifts, loads and stores of
// RAM-resident code above the kernel area, with no hooks, widescreen, precision tracking or replay active),
// each exactly as exec_one_fetched would, counted in g_dirty_ram_insns_run. Stops before a word it does
// not take or one that would raise an address error, and after an instruction whose next address is
// stop_at, leaves pc's 4 KiB page, or reaches limit instructions; *pc_out is then where to continue and
// 0 is returned. A jump or branch without link whose delay slot it takes ends the run with the target in
// ctx->pc and 1 returned. A call (JAL, JALR with rd 31) whose delay slot it takes is made as
// exec_one_fetched makes it: 0 with *pc_out the return address when it was served, 1 with ctx->pc set
// when control went elsewhere, k_interp_plain_unsupported when what it ran reported an unsupported
// instruction (the call not counted; *pc_out names it). *count: the instructions run, delay slots not
// included.
// With chain, a jump or branch to the same page goes on in the run where the dispatch fallback would go
// on after it without doing anything else (no call, hook, overlay entry, compiled hand-over, debugger
// poll or interrupt check due); chain holds the fallback's state at the start of the run.
struct InterpPlainChain {
    uint32_t insns_before;  // the fallback's instruction count before the run
    bool above_kernel;      // its entry lies in RAM above the kernel area
    bool game_text;         // its entry lies in the game's text
};
inline constexpr int k_interp_plain_unsupported = 2;
int interp_run_plain(CPUState *ctx, uint32_t pc, uint32_t stop_at, uint32_t limit, uint32_t *pc_out, uint32_t *count,
                     const InterpPlainChain *chain = nullptr);
// Fetches the word at the slot address and executes it as a delay slot.
void exec_delay_slot(CPUState *ctx, uint32_t slot_address);

// Runs the compiled game function at target when the text guard allows; 1 when it ran.
int interp_enter_compiled(CPUState *ctx, uint32_t target);
// Nested dispatch of a guest call that is to come back to return_address; 0: continue at *next.
int dispatch_nonlocal_call(CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t *next);
// 0 when the call contract holds (or a pending bail resolved here), 1 when it raised or kept a call bail.
int psx_call_contract(CPUState *ctx, uint32_t return_address, uint32_t sp_before);
// The interrupt pump at a call boundary: 0 continue at resume, 1 control was diverted or a bail is pending.
int dirty_ram_pump_boundary(CPUState *ctx, uint32_t resume, int32_t site);

// Whether a word that nobody marked as code looks like an instruction worth interpreting. Callers reject
// 0xFFFFFFFF and 0xFFFFFFFD first.
int interp_word_decodable(uint32_t word);

// The word at a guest address as instruction fetch sees it: RAM, scratchpad or BIOS ROM, else 0.
// The in-place read takes the RAM window of KSEG0/KSEG1/low KUSEG only (KSEG2 goes to the slow path).
uint32_t interp_fetch_word_slow(uint32_t address);
static inline uint32_t interp_fetch_word(uint32_t address)
{
    if ((address & 0x5F800000u) == 0) {
        uint32_t w;
        std::memcpy(&w, &g_psx_ram[address & 0x1FFFFFFFu & g_psx_ram_mask & ~3u], 4);
        return w;
    }
    return interp_fetch_word_slow(address);
}

// Delayed-load accessors: around render-pass transactions, after a state restore, and at the end of runs.
void dirty_ram_ld_delay_save(DirtyRamLoadDelay *record);
void dirty_ram_ld_delay_restore(const DirtyRamLoadDelay *record);
int dirty_ram_ld_delay_pending(void);
// Commits a pending load into regs (regs[0] forced to 0); the register number, or 0 when none was pending.
uint32_t dirty_ram_ld_delay_flush(uint32_t *regs);
