// Recording stand-in for the runtime header of compiled guest code: every runtime entry the generated
// forms call appends one line to a log, so the form tests can compare call sequences.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

// Lets generated guest code compile and run against the recording runtime. Thin inline helpers
// take the arguments the generated code passes, drop those that matter only for timing, and
// forward to the logging entries declared first. The helpers for merged runs, chains and warm
// copies decline, which sends the caller down the path that performs each load and step by itself.
// The forms header is included near the end because it builds on these declarations, and the last
// overloads in turn call functions that must be declared by then.
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t g_psx_last_fn_entry;
extern uint32_t g_debug_last_store_pc;
extern int32_t g_psx_precise_slice;

void psx_cyc_step(CPUState *ctx, uint32_t mask);
void psx_cyc_batch_flush(void);
void psx_cyc_bb_defer_end(void);
uint32_t psx_cyc_load_word(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint16_t psx_cyc_load_half(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_cyc_load_byte(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads);
uint32_t psx_lwl(CPUState *ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t reads);
uint32_t psx_lwr(CPUState *ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t reads);
uint32_t psx_lwl_merge(uint32_t address, uint32_t word, uint32_t old);
uint32_t psx_lwr_merge(uint32_t address, uint32_t word, uint32_t old);
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
void psx_muldiv_set(CPUState *ctx, uint32_t latency);
void psx_muldiv_stall(CPUState *ctx);
void psx_gte_stall(CPUState *ctx);
void psx_gte_read(CPUState *ctx, uint32_t target);
uint32_t psx_cyc_lwc2_read(CPUState *ctx, uint32_t address);
void psx_icache_fetch(CPUState *ctx, uint32_t address);
void psx_check_interrupts_at(CPUState *ctx, uint32_t resume_pc);
uint32_t psx_rfe_mark_escape(void);
void psx_store_hooked_sr_update(void);
// Does nothing and logs nothing, so a soft update cannot be seen in a recorded sequence.
static inline void psx_irq_soft_update(const CPUState *) {}
uint64_t psx_restore_state_escape(void);
int psx_syscall(CPUState *ctx, uint32_t value);
// The trap entries that do not return throw FormTrap in this stand-in.
void psx_break(CPUState *ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState *ctx);
void psx_unaligned_access(CPUState *ctx, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState *ctx, uint32_t address, uint32_t key);
void gte_execute(CPUState *ctx, uint32_t command);
uint32_t gte_read_data(const CPUState *ctx, uint32_t reg);
uint32_t gte_read_ctrl(const CPUState *ctx, uint32_t reg);
void gte_write_data(CPUState *ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState *ctx, uint32_t reg, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t reg);
void psx_pgxp_alu(CPUState *ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_load(CPUState *ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState *ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_muldiv(CPUState *ctx, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(CPUState *ctx, uint32_t insn, uint32_t value, uint32_t address);
int psx_ws_cull_slti(int32_t value, int32_t imm);
int psx_ws_cull_bgez(int32_t value);
int psx_ws_cull_bltz(int32_t value);
int psx_mod_function_entry(CPUState *ctx, uint32_t address);
void psx_mod_instruction(CPUState *ctx, uint32_t pc, uint32_t word);
int psx_slice_block_impl(CPUState *ctx, uint32_t address, uint32_t count, uint32_t force);
int psx_game_text_native_ok(uint32_t address);

// The stand-in records every fetch and every report.
static inline void psx_compiled_fetch(CPUState *ctx, uint32_t address, uint64_t &) { psx_icache_fetch(ctx, address); }
// The trailing reference is the caller's blocked value; it is accepted to match the call and left
// unchanged.
static inline void psx_compiled_step(CPUState *ctx, uint32_t mask, uint64_t &) { psx_cyc_step(ctx, mask); }
static inline void psx_compiled_check(CPUState *ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }
// Logs the check, then sets pc, then ends the deferral. If the check throws FormTrap, pc keeps its
// old value and g_psx_cyc_bb_defer is not lowered.
static inline void psx_compiled_leave(CPUState *ctx, uint32_t pc)
{
    psx_check_interrupts_at(ctx, pc);
    ctx->pc = pc;
    psx_cyc_bb_defer_end();
}
static inline void psx_compiled_flush(void) { psx_cyc_batch_flush(); }
static inline void psx_compiled_flush(uint64_t) { psx_cyc_batch_flush(); }
// One exit shows up in the log as flush, check and defer_end, in that order.
static inline void psx_compiled_exit(CPUState *ctx, uint32_t pc, uint64_t)
{
    psx_cyc_batch_flush();
    psx_compiled_leave(ctx, pc);
}
// No run loop here: a call always leaves through its exit.
template <uint32_t Back> static inline bool psx_compiled_call(CPUState *ctx, uint32_t pc, uint64_t blocked)
{
    // The callee's address is now in ctx->pc, and false tells the caller that the call was not run
    // in place. Back plays no part.
    psx_compiled_exit(ctx, pc, blocked);
    return false;
}
// A branch's flush and check: never quiet here, so every block head shows its slice offer.
static inline uint32_t psx_compiled_branch_quiet(const CPUState *, uint64_t) { return 2; }
// The references are not written, so a caller must not expect updated values from this answer or
// from the steady one.
static inline uint32_t psx_compiled_branch_quiet_pass(const CPUState *, uint64_t &, uint64_t &) { return 2; }
static inline uint32_t psx_compiled_branch_quiet_steady(const CPUState *, uint64_t &, uint64_t) { return 2; }
// Logs the same flush and check as an exit, but neither sets pc nor ends the deferral, since
// control stays within the function.
static inline void psx_compiled_branch_rest(CPUState *ctx, uint32_t, uint32_t pc)
{
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, pc);
}
static inline void psx_compiled_gte_stall(CPUState *ctx, uint64_t &) { psx_gte_stall(ctx); }
static inline void psx_compiled_gte_read(CPUState *ctx, uint32_t target, uint64_t &) { psx_gte_read(ctx, target); }
static inline void psx_compiled_gte_command(CPUState *ctx, uint32_t command, uint64_t &) { gte_execute(ctx, command); }
// The register forms are recorded as the runtime transfers they stand for.
template <uint32_t Reg> static inline uint32_t gte_compiled_read_data(const CPUState *ctx) { return gte_read_data(ctx, Reg); }
// The register number moves from template argument to call argument, so gte_compiled_read_ctrl<3>
// logs "gte_read_ctrl 3" and returns that entry's raised value.
template <uint32_t Reg> static inline uint32_t gte_compiled_read_ctrl(const CPUState *ctx) { return gte_read_ctrl(ctx, Reg); }
template <uint32_t Reg> static inline void gte_compiled_write_data(CPUState *ctx, uint32_t value) { gte_write_data(ctx, Reg, value); }
template <uint32_t Reg> static inline void gte_compiled_write_ctrl(CPUState *ctx, uint32_t value) { gte_write_ctrl(ctx, Reg, value); }
// This load and the two after it log exactly one line each, through the psx_cyc_ entry of their
// width. The combined loads further down are built on them, so a load reads the same in the log
// whichever helper asked for it.
static inline uint32_t psx_compiled_load_byte(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, uint64_t &)
{
    return psx_cyc_load_byte(ctx, address, target, reads);
}
static inline uint32_t psx_compiled_load_word(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, uint64_t &)
{
    return psx_cyc_load_word(ctx, address, target, reads);
}
static inline uint16_t psx_compiled_load_half(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, uint64_t &)
{
    return psx_cyc_load_half(ctx, address, target, reads);
}
// Stores go through the context's operations, which the form tests record.
template <uint32_t Width>
static inline void psx_compiled_store(CPUState *ctx, uint32_t address, uint32_t value, uint32_t, uint64_t &)
{
    (Width == 4 ? ctx->write32 : Width == 2 ? ctx->write16 : ctx->write8)(address, value);
}
// The blocked value starts at 0, and the helpers here that take it by reference either ignore it
// or hand it on unchanged.
static inline uint64_t psx_cyc_batch_blocked(void) { return 0; }
static inline uint64_t psx_compiled_entry_blocked(void) { return 0; }
// Code that asks this question gets to report its values to the psx_pgxp_ entries; log_pgxp then
// decides whether those reports reach the log.
static inline bool psx_compiled_pgxp_active(void) { return true; }
// Every block takes its exact path here, so the log shows each step.
inline const int32_t g_psx_compiled_exact = 1;
// One listed hit is enough to make the fold over Hits false. An empty Hits list folds to true, and
// then the refusal comes from psx_compiled_run.
static inline bool psx_compiled_fetch_hit(uint32_t) { return false; }
// False means that nothing was executed and the context is untouched, so the caller still has to
// perform the instructions of the run.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB> static inline bool psx_compiled_run(CPUState *, uint64_t)
{
    return false;
}
// Reached only from charged runs, which never go here.
template <uint32_t N, uint32_t U, bool Commit = false> static inline bool psx_compiled_run_clear(CPUState *) { return true; }
template <uint32_t N, uint32_t U, bool Commit = false> static inline bool psx_compiled_run_fall(CPUState *) { return true; }
// Reached only from a call round, which is never made here.
template <uint32_t N, uint32_t U, bool Commit = false> static inline bool psx_compiled_run_back(CPUState *) { return true; }
// Commit has no default, so a call with five template arguments can only match the shorter form
// above.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, bool Commit>
static inline bool psx_compiled_run(CPUState *, uint64_t)
{
    return false;
}
// Carries its masks in the type alone; there is nothing to construct or read at run time.
template <uint32_t... Masks> struct PsxCompiledSteps {};
// Told apart from the form above by its sixth template argument, which is a type here and a bool
// there.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, typename Steps, bool Commit>
static inline bool psx_compiled_run(CPUState *, uint64_t)
{
    return false;
}
static inline uint32_t psx_compiled_branch_committed(const CPUState *) { return 2; }
// Never quiet either: a branch into an exit block keeps its own road.
template <uint32_t N> static inline bool psx_compiled_branch_exit(uint64_t) { return false; }
// Leaves no line in the log and does not touch the context.
static inline void psx_cyc_clear_stalls(CPUState *, uint32_t) {}
// Differs from psx_compiled_exit in that no flush is logged, only the check and the end of the
// deferral.
static inline void psx_compiled_exit_counted(CPUState *ctx, uint32_t pc) { psx_compiled_leave(ctx, pc); }
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
static inline uint32_t psx_compiled_load_byte_run(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                  uint64_t &blocked, bool exact, bool &ran)
{
    const uint32_t value = psx_compiled_load_byte(ctx, address, target, reads, blocked);
    // ran is assigned on each call, so the caller need not set it beforehand. The tests run left
    // to right and stop at the first false; as the run itself declines, ran ends up false and the
    // caller carries on with the instruction after the load.
    ran = !exact && (psx_compiled_fetch_hit(Hits) && ...) && psx_compiled_run<N, U, T, JA, JB>(ctx, blocked);
    return value;
}
template <bool Half, uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
static inline uint32_t psx_compiled_load_ram_run(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                 uint64_t &blocked, bool exact, bool &ran)
{
    // Only the chosen branch runs, so one load is logged. A halfword is widened to 32 bits with
    // zeros.
    const uint32_t value = Half ? psx_compiled_load_half(ctx, address, target, reads, blocked)
                                : psx_compiled_load_word(ctx, address, target, reads, blocked);
    ran = !exact && (psx_compiled_fetch_hit(Hits) && ...) && psx_compiled_run<N, U, T, JA, JB>(ctx, blocked);
    return value;
}
// The byte pair: the two loads one after the other, then the run after the second.
struct PsxCompiledNoRun {
    // Has the same signature as PsxCompiledRunAhead::go, so either type can serve as the Then
    // argument of the loads below.
    static inline bool go(CPUState *, uint64_t, bool) { return false; }
};
// Stores of a run told plain ahead: never here, as every run declines.
template <uint32_t Width, uint32_t Base, uint32_t Offset, uint32_t Pc> struct PsxCompiledStoreAhead {
    // One such store in a PsxCompiledAhead list makes the whole list answer false.
    static inline bool plain(const CPUState *) { return false; }
};
template <typename... Stores> struct PsxCompiledAhead {
    // With no stores the fold is true, so PsxCompiledAhead<> adds no condition. ctx is then
    // unused, which is why it is marked maybe_unused.
    static inline bool plain([[maybe_unused]] const CPUState *ctx) { return (Stores::plain(ctx) && ...); }
};
template <typename Slot, typename... Stores> struct PsxCompiledAheadSlot {
    static inline bool plain(const CPUState *) { return false; }
};
template <uint32_t Width, uint32_t Count = 1> static inline void psx_compiled_store_told(uint32_t, uint32_t) {}
template <typename Ahead, uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits> struct PsxCompiledRunAhead {
    static inline bool go(CPUState *ctx, uint64_t blocked, bool exact)
    {
        // The run stands last because it is the step meant to act; the tests before it only ask
        // whether it may. With exact set, nothing else is evaluated.
        return !exact && (psx_compiled_fetch_hit(Hits) && ...) && Ahead::plain(ctx) && psx_compiled_run<N, U, T, JA, JB>(ctx, blocked);
    }
};
// A run with no stores to test ahead: the empty list is true, leaving exact, the hits and the run
// to decide.
template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB, uint32_t... Hits>
using PsxCompiledRunAfter = PsxCompiledRunAhead<PsxCompiledAhead<>, N, U, T, JA, JB, Hits...>;
template <typename Then>
static inline uint32_t psx_compiled_load_byte_then(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                   uint64_t &blocked, bool exact, bool &ran)
{
    const uint32_t value = psx_compiled_load_byte(ctx, address, target, reads, blocked);
    // The load comes before go, so whatever follows sees the memory access as already made and
    // logged.
    ran = Then::go(ctx, blocked, exact);
    return value;
}
template <bool Half, typename Then, bool AfterRun = false>
static inline uint32_t psx_compiled_load_ram_then(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                  uint64_t &blocked, bool exact, bool &ran)
{
    const uint32_t value = Half ? psx_compiled_load_half(ctx, address, target, reads, blocked)
                                : psx_compiled_load_word(ctx, address, target, reads, blocked);
    // AfterRun has no effect on the result or on the log.
    ran = Then::go(ctx, blocked, exact);
    return value;
}
template <typename Then, typename Store, typename Second>
static inline uint32_t psx_compiled_load_byte_pair(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, Store &&store,
                                                   Second &&second, uint32_t target2, uint32_t reads2, uint64_t &blocked,
                                                   bool exact, bool, bool &ran)
{
    // The first value has to be stored before second() is called, because the second address may
    // depend on it. If store puts 10 hex in a register and second() returns that register plus 4,
    // the second load reads address 14 hex.
    store(psx_compiled_load_byte(ctx, address, target, reads, blocked));
    const uint32_t value = psx_compiled_load_byte(ctx, second(), target2, reads2, blocked);
    ran = Then::go(ctx, blocked, exact);
    return value;
}
template <typename Then, uint32_t X>
static inline uint32_t psx_compiled_load_byte_warm(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                   uint64_t &blocked, bool exact, bool &ran)
{
    // X changes nothing here: the warm load logs and returns the same as the general one.
    return psx_compiled_load_byte_then<Then>(ctx, address, target, reads, blocked, exact, ran);
}
// The known roads of a warm copy decline here: the general copy takes every case.
template <uint32_t X> static inline bool psx_compiled_warm_entry(const CPUState *, uint64_t, bool, bool) { return false; }
template <uint32_t X> static inline bool psx_compiled_warm_kept(const CPUState *) { return false; }
// The output reference is not written when the answer is false, so a caller may read it only after
// a true answer.
template <typename Then, uint32_t X> static inline bool psx_compiled_load_byte_warm_test(CPUState *, uint32_t, uint32_t &) { return false; }
// Does nothing, which fits a test that does not succeed: there is no prepared load to complete.
template <typename Then, uint32_t X> static inline void psx_compiled_load_byte_warm_commit(CPUState *, uint32_t, uint32_t) {}
template <typename Then, uint32_t X>
static inline bool psx_compiled_load_byte_pair_warm_test(CPUState *, uint32_t, uint32_t, uint32_t &, uint32_t &)
{
    return false;
}
template <typename Then, uint32_t X>
static inline void psx_compiled_load_byte_pair_warm_commit(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t)
{
}
static inline bool psx_compiled_head_entry(const CPUState *, uint64_t, bool, bool) { return false; }
template <typename Then> static inline void psx_compiled_load_byte_head_commit(CPUState *, uint32_t, uint32_t) {}
template <typename Then> static inline void psx_compiled_load_byte_pair_head_commit(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t) {}
static inline uint64_t psx_compiled_warm_clock(void) { return 0; }
// The extra 64-bit parameter after the context separates this overload from the shorter one, and
// its commit partner follows the same pattern.
template <typename Then, uint32_t X>
static inline bool psx_compiled_load_byte_pair_warm_test(CPUState *, uint64_t, uint32_t, uint32_t, uint32_t &, uint32_t &)
{
    return false;
}
template <typename Then, uint32_t X>
static inline void psx_compiled_load_byte_pair_warm_commit(CPUState *, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
}
template <typename Then, uint32_t X>
static inline bool psx_compiled_load_byte_pair_steady(CPUState *, uint64_t, uint32_t, uint32_t, uint32_t &, uint32_t &)
{
    return false;
}
template <typename Then> static inline bool psx_compiled_load_ram_ready(CPUState *, uint32_t) { return false; }
// Returns 0 and leaves the bool unwritten, so it may be used only after
// psx_compiled_load_ram_ready has said yes.
template <bool Half, typename Then>
static inline uint32_t psx_compiled_load_ram_take(CPUState *, uint32_t, uint32_t, uint32_t, bool &)
{
    return 0;
}
template <typename Then, uint32_t X, typename Store, typename Second>
static inline uint32_t psx_compiled_load_byte_pair_warm(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads,
                                                        Store &&store, Second &&second, uint32_t target2, uint32_t reads2,
                                                        uint64_t &blocked, bool exact, bool pgxp, bool &ran)
{
    // store and second are passed on as named references, so the caller's own objects are invoked
    // and not copies.
    return psx_compiled_load_byte_pair<Then>(ctx, address, target, reads, store, second, target2, reads2, blocked, exact, pgxp, ran);
}
// A chain of word and halfword loads: always the loads one by one here.
template <bool Half, uint32_t Target, uint32_t Reads> struct PsxCompiledChainLoad {};
// N is deduced from the address array. False means that no load was made and the output flag was
// not written, so the caller must do the loads singly.
template <typename Then, typename... Loads, size_t N>
static inline bool psx_compiled_load_chain(CPUState *, const uint32_t (&)[N], uint64_t, bool, bool, bool &)
{
    return false;
}
// Gives 0 without looking at the recorded memory or logging; recorded words come from
// psx_cyc_load_word.
static inline uint32_t psx_cyc_ram_word(uint32_t) { return 0; }
static inline uint32_t psx_cyc_ram_half(uint32_t) { return 0; }

#include "guest/psx_compiled_forms.h"

// Game code's multiplies, divides and moves from HI and LO, recorded as the runtime timing they stand for.
static inline void psx_compiled_mult(CPUState *ctx, uint32_t w, uint32_t a, uint32_t b, uint64_t &) { psx_compiled_mult(ctx, w, a, b); }
// The inner call passes four arguments, so it selects the shorter overload and cannot recurse into
// this one. That overload must already be declared, which is why this group stands after the
// include.
static inline void psx_compiled_multu(CPUState *ctx, uint32_t w, uint32_t a, uint32_t b, uint64_t &) { psx_compiled_multu(ctx, w, a, b); }
static inline void psx_compiled_div(CPUState *ctx, uint32_t w, uint32_t a, uint32_t b, uint64_t &) { psx_compiled_div(ctx, w, a, b); }
static inline void psx_compiled_divu(CPUState *ctx, uint32_t w, uint32_t a, uint32_t b, uint64_t &) { psx_compiled_divu(ctx, w, a, b); }
static inline void psx_compiled_muldiv_stall(CPUState *ctx, uint64_t &) { psx_muldiv_stall(ctx); }
