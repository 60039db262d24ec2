// interp/precise_slice.cpp — blocks that an event falls inside run one instruction at a time, with an
// interrupt check before and after every instruction, until the dispatcher can take over again.
#include "interp/precise_slice.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_service_io.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"

int32_t g_psx_precise_slice;
// 1 while a slice runs; psx_slice_block_impl refuses to start another one meanwhile.
int32_t g_precise_mode;

uint64_t g_slice_fired;
uint64_t g_slice_irq_taken;
uint32_t g_slice_entry_deliverable;
uint32_t g_slice_last_block;
uint32_t g_slice_last_first_pc;
uint32_t g_slice_last_first_insn;
uint32_t g_slice_exit_pc;
// 1: the dispatcher can take over; 2: unsupported instruction; 3: call bail; 4: step limit.
// g_slice_exit_want is 1 only together with reason 1.
uint32_t g_slice_exit_reason;
uint32_t g_slice_exit_iter;
uint32_t g_slice_exit_want;
uint32_t g_slice_exit_dispatchable;
uint32_t g_slice_exit_dirty;
uint32_t g_slice_exit_in_text;
uint32_t g_slice_last_committed;
uint32_t g_slice_last_istat;
uint32_t g_slice_last_imask;
uint32_t g_slice_last_sr;

namespace {

constexpr uint32_t k_step_limit = 200000;

int s_settings_read;
int s_always;
uint32_t s_margin;

bool switch_on(const char *name)
{
    // Only the first character counts: "1" and "10" switch on, while "0", "true" and an unset
    // variable do not.
    const char *v = getenv(name);
    return v && v[0] == '1';
}

void read_settings(void)
{
    if (s_settings_read)
        return;
    s_settings_read = 1;
    s_always = switch_on("PSX_PRECISE_ALWAYS");
    const char *m = getenv("PSX_PRECISE_MARGIN");
    const long n = (m && *m) ? strtol(m, nullptr, 10) : 0;
    // Clamped to 0..0x7FFFFFFF: "-5" gives 0, and so does text without a leading number.
    s_margin = n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(n);
}

// A hardware interrupt needs a bit set in both i_stat and i_mask, plus SR bits 0 and 10; a
// software one needs the same bit of 0x300 in SR and Cause, plus SR bit 0. With i_stat and i_mask
// both 1, SR 0x401 delivers and SR 0x001 does not.
bool deliverable(const CPUState *ctx)
{
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    const bool software = (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) != 0;
    if (!((i_stat & i_mask) != 0 || software))
        return false;
    if (psx_get_in_exception() || !(sr & 1u))
        return false;
    return (sr & 0x400u) != 0 || software;
}

// The dispatcher can take this address: outside game text, on a dirty page, or a compiled function entry.
bool dispatchable(uint32_t pc)
{
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

// Takes a deliverable interrupt at pc; returns the address to go on from.
uint32_t take_interrupt(CPUState *ctx, uint32_t pc)
{
    // The snapshot comes before psx_check_interrupts, whose handler may change these registers.
    g_slice_last_committed = pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = ctx->cop0[PSX_COP0_SR];
    ctx->pc = pc;
    const uint32_t saved_resume = g_dirty_safe_resume_pc;
    const int32_t saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = 7;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_resume;
    g_cosim_dirty_pump_site = saved_site;
    ++g_slice_irq_taken;
    // No new address was left behind, so execution goes on at the interrupted instruction;
    // otherwise the guest continues at ctx->pc.
    if (ctx->pc == 0) {
        ++g_async_rfe_fire_count;
        return pc;
    }
    return ctx->pc;
}

}  // namespace

void psx_precise_slice_init_from_env(void)
{
    g_psx_precise_slice = switch_on("PSX_PRECISE_SLICE") ? 1 : 0;
    psx_irq_slice_update(g_psx_precise_slice);
}

// Makes the next slice read the margin and the always switch again; g_psx_precise_slice and the
// counters keep their values.
void psx_precise_slice_reset_for_tests(void)
{
    s_settings_read = 0;
    s_always = 0;
    s_margin = 0;
}

// Returns 0 with ctx untouched when the block needs no slice, and 1 after running one, with
// ctx->pc at the address to go on from.
int psx_slice_block_impl(CPUState *ctx, uint32_t block_pc, uint32_t block_length, uint32_t force)
{
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception())
        return 0;
    read_settings();
    const uint32_t distance = psx_cycles_to_next_event_now();
    // Added in 64 bits and capped, because a wrapped sum would look like a short block and miss
    // the event.
    const uint64_t sum = uint64_t(block_length) + s_margin;
    const uint32_t budget = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
    const bool irq = deliverable(ctx);
    // A block that just reaches the event is sliced too: with length 40 and margin 0, a distance
    // of 41 returns here and a distance of 40 does not.
    if (!irq && !force && !s_always && budget < distance)
        return 0;

    ++g_slice_fired;
    const int32_t saved_precise = g_precise_mode;
    const uint32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_precise_mode = 1;
    psx_irq_held_update();
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    ctx->pc = block_pc;
    g_slice_entry_deliverable = irq;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = interp_fetch_word(block_pc);
    g_slice_exit_pc = g_slice_exit_reason = g_slice_exit_iter = g_slice_exit_want = 0;

    uint32_t pc = block_pc;
    uint32_t steps = 0;
    uint32_t reason = 0;
    bool want = false;
    bool just_checked = false;
    for (;;) {
        // Skipped right after an interrupt taken at the end of the previous step, so that at least
        // one instruction runs between two interrupts even if the request stays pending.
        if (!just_checked && deliverable(ctx)) {
            pc = take_interrupt(ctx, pc);
            if (dispatchable(pc)) {
                reason = 1;
                want = true;
                break;
            }
            if (++steps >= k_step_limit) {
                reason = 4;
                break;
            }
        }
        just_checked = false;
        g_unsupported_seen = 0;
        uint32_t next = pc + 4;
        // Cleared so that a nonzero value afterwards must come from the instruction itself.
        ctx->pc = 0;
        const int left = exec_one_fetched(ctx, pc, interp_fetch_word(pc), &next);
        ++g_dirty_ram_insns_run;
        // Inside a compiled function the batch grows without a limit: committed after every instruction,
        // so that an event the instruction reaches is raised before the check after it.
        psx_cyc_batch_flush();
        if (g_unsupported_seen) {
            pc = left && ctx->pc ? ctx->pc : next;
            reason = 2;
            break;
        }
        // left means that the instruction passed control elsewhere, with the target in ctx->pc;
        // otherwise next holds the following address.
        pc = left ? ctx->pc : next;
        ctx->pc = pc;
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (deliverable(ctx)) {
            pc = take_interrupt(ctx, pc);
            just_checked = true;
            if (dispatchable(pc)) {
                reason = 1;
                want = true;
                break;
            }
        }
        // Plain sequential flow into a dispatchable address does not end the slice; only a
        // transfer of control or an interrupt does.
        if (left && dispatchable(pc)) {
            reason = 1;
            want = true;
            break;
        }
        if (++steps >= k_step_limit) {
            reason = 4;
            break;
        }
    }
    ctx->pc = pc;
    g_slice_exit_pc = pc;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = steps;
    g_slice_exit_want = want;
    g_slice_exit_dirty = dirty_ram_is_dirty(pc) != 0;
    g_slice_exit_in_text = psx_game_address_in_text(pc) != 0;
    g_slice_exit_dispatchable = dispatchable(pc);
    // The mode goes back first, since psx_irq_held_update is called again after each change of it,
    // as on entry.
    g_precise_mode = saved_precise;
    psx_irq_held_update();
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
