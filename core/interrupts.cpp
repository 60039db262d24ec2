// core/interrupts.cpp — interrupt controller, the check point that compiled code calls at its branches,
// and exception delivery into the guest's handler.
#include "core/interrupts.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/idle_note_quiet.h"
#include "core/interrupts_internal.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/traps.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "gpu/gpu.h"
#include "guest/psx_bios_backend.h"
#include "core/host_frame_count.h"
#include "input/sio.h"
#include "core/interp_services.h"
#include "mods/mod_runtime.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/savestate.h"

PsxIrqRegister i_stat;
PsxIrqRegister i_mask;

uint32_t g_exc_escape_reason;
uint32_t g_rfe_escape_pending;
uint32_t g_exception_real_epc;
uint64_t g_exc_setjmp_epoch;
PsxFiber *g_exception_owner_fiber;
int32_t g_pending_exception_longjmp;
jmp_buf exception_jmpbuf;

IrqCtxEntry g_irqctx_ring[k_irqctx_ring_size];
uint64_t g_irqctx_seq;

uint64_t g_irq_deliver_count;
uint64_t g_vblank_deliver_count;
uint64_t g_cdrom_deliver_count;
uint64_t g_exc_exits_total;
uint64_t g_exc_cycles_total;
uint64_t g_exc_src_deliveries[12];
uint64_t g_exc_src_cycles[12];
uint64_t g_nestgate_depth;
uint64_t g_nestgate_rfepend;
uint64_t g_nestgate_escreason;
uint64_t g_nestgate_iec;

uint32_t g_irq_in_exception;
int32_t g_irq_dispatch_count;
// Idle skip starts unsettled, which holds the quiet rule off.
PsxIrqQuiet g_psx_irq_quiet = {1, 0, 1, 0, k_psx_irq_gate_held | k_psx_irq_maintenance_period, 0, 0, 0, ~0ull, 0,
                                k_psx_irq_maintenance_period};

namespace {

constexpr uint32_t k_sr = PSX_COP0_SR;
constexpr uint32_t k_cause = PSX_COP0_CAUSE;
constexpr uint32_t k_epc = PSX_COP0_EPC;
constexpr uint32_t k_maintenance_period = k_psx_irq_maintenance_period;
constexpr uint64_t k_unset_cycle = ~0ull;
// The summary word's bit (beside k_psx_irq_held_idle_on and the bit every other input sets) for a
// delivery being handled with time running, no frame owed and no netplay session seen.
constexpr uint32_t k_held_in_handler = 4;

uint32_t *s_cause_ptr;
int32_t s_nest_depth;
uint64_t s_cooldown_until;
uint32_t s_compiled_resume_pc;
// The state the quiet check of compiled code reads in place lives in g_psx_irq_quiet.
uint32_t &s_last_check_pc = g_psx_irq_quiet.last_check_pc;
uint64_t &s_last_check_cycle = g_psx_irq_quiet.last_check_cycle;
uint32_t &s_defer_pending = g_psx_irq_quiet.defer_pending;
uint32_t s_defer_from, s_defer_target;
uint64_t s_total_checks;
uint64_t s_entries_total, s_reentry_blocks;
uint16_t s_last;
uint32_t s_last_eval_istat;
int32_t s_host_call_depth;
int32_t &s_flush_again = g_psx_irq_quiet.flush_again;

uint64_t s_path_entry, s_path_fast_sr, s_path_fast_none, s_path_eval;
// Checks taken by the quiet path of compiled code: counted once, added to the entry and fast-none counts
// when they are read.
uint64_t &s_path_quiet = g_psx_irq_quiet.path_quiet;
// The maintenance count when it last moved other than by a quiet check: the quiet checks since are the
// count's advance over it.
uint32_t s_quiet_anchor;
// Whether a netplay session ran when last asked (at start-up, each vblank, a restore, or when the netplay
// front end reports a change): the quiet path reads this instead of calling out on every check.
int32_t &s_netplay_seen = g_psx_irq_quiet.netplay_seen;
// Whether a self-check ran when last asked, kept like the netplay answer for the summary word.
int32_t s_selfcheck_seen;
uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;

void clear_flush_again(void) {
    if (s_flush_again) {
        s_flush_again = 0;
        psx_irq_held_update();
    }
}

int s_clear_resume_latch = -1;
int s_same_thread_mode = -1;  // -2: follow the netplay / self-check default
int s_defer_switch = -1;

bool clear_resume_latch(void) {
    if (s_clear_resume_latch < 0) {
        const char *v = getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_resume_latch = (v && v[0]) ? (atoi(v) != 0) : 1;
    }
    return s_clear_resume_latch == 1;
}

int same_thread_mode(void) {
    if (s_same_thread_mode == -1) {
        const char *v = getenv("PSX_SAME_THREAD_RESTORE");
        s_same_thread_mode = (v && v[0] >= '0' && v[0] <= '3' && v[1] == 0) ? v[0] - '0' : -2;
    }
    if (s_same_thread_mode >= 0) return s_same_thread_mode;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

bool defer_switch_enabled(void) {
    if (s_defer_switch < 0) {
        const char *v = getenv("PSX_DEFER_SWITCH");
        s_defer_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch == 1;
}

uint32_t resume_address(void) { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_resume_pc; }

void record_last_check(uint32_t pc) {
    s_last_check_pc = pc;
    s_last_check_cycle = psx_cycle_count;
}

void safe_point_polls(CPUState *ctx, uint32_t pc, bool with_debug) {
    savestate_poll(ctx, pc);
    psx_netplay_poll_snap(ctx, pc);
    psx_selfcheck_poll(ctx, pc);
    psx_rewind_poll(ctx, pc);
    if (with_debug) debug_server_poll();
}

uint64_t quiet_checks(void) { return s_path_quiet + (uint32_t)(psx_irq_maintenance_count() - s_quiet_anchor); }

// Sets the maintenance count, the quiet checks since it last moved otherwise counted first.
void set_maintenance(uint32_t count) {
    s_path_quiet = quiet_checks();
    psx_irq_maintenance_set(count);
    s_quiet_anchor = count;
}

// The count of a fast-path check that reaches a multiple of the period: the quiet checks since the last
// fold are counted into their total.
[[gnu::noinline]] void count_fast_check_at_period(void) {
    const uint32_t count = psx_irq_maintenance_count() + 1;
    psx_irq_maintenance_set(count);
    set_maintenance(count);
}

// Counts a fast-path check that is not a quiet one; true when its count is a multiple of the maintenance
// period (the polls are due). Quiet checks never reach a multiple of the period, so those since the last
// fold are counted into their total when this does: the count's advance over the anchor stays below a
// period.
[[gnu::always_inline]] inline bool count_fast_check(void) {
    ++s_quiet_anchor;
    if (psx_irq_maintenance_due()) [[unlikely]] {
        count_fast_check_at_period();
        return true;
    }
    psx_irq_gate_count();
    return false;
}

void fast_check(CPUState *ctx) {
    if (count_fast_check()) safe_point_polls(ctx, s_compiled_resume_pc, true);
}

void count_full_check(void) {
    ++s_total_checks;
    if (s_total_checks % k_maintenance_period == 0) debug_server_poll();
}

[[gnu::noinline]] void lower_mute_told(void) {
    --g_ls_suppress_record;
    psx_irq_mute_update();
}

// The mute's lowering, its gate update out of line: the fast-none path then counts in place.
[[gnu::always_inline]] inline void lower_mute(void) {
    if (g_ls_suppress_record > 0) lower_mute_told();
}

void raise_mute(void) {
    ++g_ls_suppress_record;
    psx_irq_mute_update();
}

void common_exit(void) {
    lower_mute();
    if (s_flush_again && !s_defer_pending) gpu_vblank_flush_present();
}

uint32_t kernel_current_tcb(CPUState *ctx) {
    uint32_t pcb = ctx->read32(0x108);
    return pcb ? ctx->read32(pcb & 0x1FFFFFFFu) : 0;
}

[[noreturn]] void deferred_exception_longjmp(int code) {
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && psx_fiber_current() != g_exception_owner_fiber) {
        // The delivery's owner fiber performs the jump itself when it runs again.
        g_pending_exception_longjmp = code;
        psx_fiber_switch(g_exception_owner_fiber);
        psx_fatal_halt("exception escape resumed on a fiber that does not own the delivery");
    }
    longjmp(exception_jmpbuf, code);
}

// Deferred BIOS thread switch requested by an earlier handler: performed at a check point whose address
// can be resumed from the thread's control block.
void handle_deferred_switch(CPUState *ctx) {
    if (!s_defer_pending || !psx_hle_scheduler_enabled()) return;
    uint32_t pc = s_last_check_pc;
    if (s_defer_from && s_defer_target && psx_sched_current_tcb(ctx) == s_defer_from) {
        if (pc && !(pc & 3) && !g_cosim_dirty_pump_site && psx_is_dispatchable(pc)) {
            if (overlay_loader_shadow_native_thread_switch_bail()) return;
            uint32_t from = s_defer_from, target = s_defer_target;
            s_defer_pending = s_defer_from = s_defer_target = 0;
            psx_irq_held_update();
            psx_sched_save_context(ctx, from, pc);
            psx_sched_set_current_tcb(ctx, target);
            debug_server_log_thread_event(0x20, ctx, from, target, pc);
            g_dirty_interp_active = 0;
            s_compiled_resume_pc = 0;
            psx_scheduler_escape(PSX_SCHED_ESCAPE_THREAD_SWITCH, target, 0);
        }
        return;
    }
    debug_server_log_thread_event(0x21, ctx, s_defer_from, s_defer_target, pc);
    s_defer_pending = s_defer_from = s_defer_target = 0;
    psx_irq_held_update();
}

// Runs the handler inside the delivery's escape point; RFE and state-restore escapes land here.
__attribute__((noinline)) void run_handler(CPUState *ctx, uint32_t handler, IrqCtxEntry *entry) {
    volatile uint32_t address = handler;
    for (;;) {
        int code = setjmp(exception_jmpbuf);
        if (code == 0) {
            psx_dispatch(ctx, address);
            return;
        }
        g_psx_dispatch_depth = 0;
        if (code == 2) {
            ++entry->restarts;
            debug_server_log_restore_event(3, ctx->pc, 2);
            address = ctx->pc;
            continue;
        }
        debug_server_log_restore_event(4, ctx->pc, 1);
        return;
    }
}

// Returns false when the check point must leave through its common exit.
bool deliver(CPUState *ctx) {
    uint32_t hw = i_stat & i_mask;
    s_last = 0x100;
    event_ring_record_aux(1, 0, resume_address());
    ++g_irq_deliver_count;
    if (hw & 1u) ++g_vblank_deliver_count;
    if (hw & 4u) ++g_cdrom_deliver_count;

    IrqCtxEntry *entry = &g_irqctx_ring[g_irqctx_seq % k_irqctx_ring_size];
    memset(entry, 0, sizeof *entry);
    entry->seq = g_irqctx_seq;
    entry->entry_cycle = psx_cycle_count;
    entry->frame = (uint32_t)s_frame_count;
    entry->istat = i_stat;
    entry->imask = i_mask;
    entry->sr = ctx->cop0[k_sr];
    entry->game_word = ctx->read32(0x80079D44);
    entry->cdrom_dma = (uint32_t)dma_cdrom_transfer_active();
    entry->vblank = hw & 1u;
    entry->dma_depth = (uint32_t)g_dma_exec_depth;
    ++g_irqctx_seq;
    ls_note_exception_entry();

    uint32_t prev_in_exception = g_irq_in_exception;
    uint32_t entry_istat = i_stat;
    uint32_t entry_hw = hw;
    g_irq_in_exception = 1;
    psx_irq_held_update();
    ++s_nest_depth;
    ++s_entries_total;

    uint32_t sr_before = ctx->cop0[k_sr];
    ctx->cop0[k_cause] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    ctx->cop0[k_sr] = (sr_before & ~0x3Fu) | ((sr_before << 2) & 0x3Cu);

    uint32_t candidate = resume_address();
    if (!candidate && psx_scheduler_top_level_resume_active()) candidate = ctx->pc;
    uint32_t phys = candidate & 0x1FFFFFFFu;
    bool valid = candidate && !(candidate & 3) &&
                 ((phys >= 0x1FC00000u && phys <= 0x1FC7FFFFu && psx_is_dispatchable(candidate)) || phys < g_psx_ram_size);
    uint32_t epc;
    if (valid) {
        epc = candidate;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(k_psx_exception_sentinel, 0);
        epc = k_psx_exception_sentinel;
        g_exc_escape_reason = 3;
    }
    ctx->cop0[k_epc] = epc;
    g_exception_real_epc = epc;
    entry->candidate = candidate;
    entry->epc = epc;
    entry->sp = ctx->gpr[29];
    entry->pump_site = g_cosim_dirty_pump_site;

    uint32_t saved_gpr[32];
    memcpy(saved_gpr, ctx->gpr, sizeof saved_gpr);
    uint32_t saved_hi = ctx->hi, saved_lo = ctx->lo;
    uint32_t entry_tcb = kernel_current_tcb(ctx);

    uint32_t handler;
    if (ctx->cop0[k_sr] & (1u << 22)) {
        handler = 0xBFC00180u;
    } else {
        uint32_t w0 = ctx->read32(0x80000080u);
        uint32_t w1 = ctx->read32(0x80000084u);
        handler = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
        uint32_t rt = (w1 >> 16) & 31u;
        if (rt) ctx->gpr[rt] = handler;
    }

    PsxFiber *saved_owner = g_exception_owner_fiber;
    g_exception_owner_fiber = psx_fiber_current();
    int32_t saved_pending = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        ++g_psx_bail_anomaly;
        g_psx_call_bail = 0;
    }
    uint32_t saved_interp = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    bool latch = clear_resume_latch();
    uint32_t saved_safe = g_dirty_safe_resume_pc;
    if (latch) g_dirty_safe_resume_pc = 0;
    jmp_buf saved_jmpbuf;
    memcpy(saved_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    int32_t saved_phase = g_exec_phase;
    g_exec_phase = 3;
    int32_t saved_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    ++g_exc_setjmp_epoch;

    run_handler(ctx, handler, entry);

    g_exception_owner_fiber = saved_owner;
    g_pending_exception_longjmp = saved_pending;
    g_dirty_interp_active = saved_interp;
    if (latch) g_dirty_safe_resume_pc = saved_safe;
    memcpy(exception_jmpbuf, saved_jmpbuf, sizeof(jmp_buf));
    g_exec_phase = saved_phase;
    g_psx_dispatch_depth = saved_depth;

    uint32_t exit_tcb = kernel_current_tcb(ctx);
    uint32_t reason = g_exc_escape_reason;
    uint32_t real_epc = g_exception_real_epc;
    uint32_t pc = ctx->pc;
    bool same = entry_tcb != 0 && entry_tcb == exit_tcb;
    bool kernel_return = reason == 1 || reason == 2;
    bool restore;
    if (real_epc == k_psx_exception_sentinel && same && kernel_return) {
        // The handler returned to the top level of a resumed run.
        if (psx_scheduler_top_level_resume_active()) {
            if (s_compiled_resume_pc) {
                ctx->pc = s_compiled_resume_pc;
            } else if (s_last_check_pc) {
                ctx->pc = s_last_check_pc;
            }
        } else {
            ctx->pc = 0;
        }
        restore = true;
    } else {
        bool epc_match = real_epc && (pc & 0x1FFFFFFFu) == (real_epc & 0x1FFFFFFFu);
        switch (same_thread_mode()) {
        case 0: restore = reason == 3; break;
        case 2: restore = reason == 3 || (epc_match && same); break;
        case 3: restore = reason == 3 || (kernel_return && same); break;
        default: restore = reason == 3 || epc_match; break;
        }
    }
    uint64_t exit_cycle = psx_get_cycle_count();
    entry->exit_pc = pc;
    entry->reason = reason;
    entry->same_thread = same;
    entry->restored = restore;
    entry->v0_exit = ctx->gpr[2];
    entry->v0_saved = saved_gpr[2];
    entry->v1_exit = ctx->gpr[3];
    entry->v1_saved = saved_gpr[3];
    entry->ra_exit = ctx->gpr[31];
    entry->ra_saved = saved_gpr[31];
    entry->exit_cycle = exit_cycle;

    uint64_t spent = exit_cycle - entry->entry_cycle;
    ++g_exc_exits_total;
    g_exc_cycles_total += spent;
    uint32_t sources = entry_hw & 0x7FFu;
    if (!sources) {
        ++g_exc_src_deliveries[11];
        g_exc_src_cycles[11] += spent;
    }
    for (uint32_t b = 0; b <= 10; ++b) {
        if (sources & (1u << b)) {
            ++g_exc_src_deliveries[b];
            g_exc_src_cycles[b] += spent;
        }
    }

    if (restore) {
        memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
        ctx->hi = saved_hi;
        ctx->lo = saved_lo;
    }
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    uint32_t sr = ctx->cop0[k_sr];
    if (!(sr & 1u)) ctx->cop0[k_sr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    g_irq_in_exception = prev_in_exception;
    psx_irq_held_update();
    psx_irq_soft_update(ctx);
    if (s_nest_depth > 0) --s_nest_depth;

    uint64_t now = psx_get_cycle_count();
    uint32_t hw_now = i_stat & i_mask;
    if (hw_now && i_stat == entry_istat) {
        s_cooldown_until = now + 8192;
    } else if (((entry_istat & 0x80u) && !(i_stat & 0x80u)) || (hw_now & 0x80u)) {
        s_cooldown_until = 0;
    } else {
        s_cooldown_until = now + 128;
    }
    lower_mute();

    if (prev_in_exception == 0 && psx_hle_scheduler_enabled() && entry_tcb && exit_tcb && entry_tcb != exit_tcb &&
        ctx->read32(exit_tcb) == k_psx_tcb_in_use) {
        if (overlay_loader_shadow_native_thread_switch_bail()) return false;
        bool at_once = !defer_switch_enabled() || (real_epc & 0x1FFF0000u) == 0 ||
                       (g_psx_dispatch_depth == 0 && g_call_unit_depth == 0) || real_epc == 0 || (real_epc & 3) ||
                       real_epc == k_psx_exception_sentinel || !psx_is_dispatchable(real_epc);
        if (at_once) {
            debug_server_log_thread_event(0x1E, ctx, entry_tcb, exit_tcb, ctx->pc);
            s_compiled_resume_pc = 0;
            g_dirty_interp_active = 0;
            psx_scheduler_escape(PSX_SCHED_ESCAPE_THREAD_SWITCH, exit_tcb, 0);
        }
        memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
        ctx->hi = saved_hi;
        ctx->lo = saved_lo;
        ctx->cop0[k_sr] = sr_before;
        psx_store_hooked_sr_update();
        psx_irq_soft_update(ctx);
        ctx->pc = real_epc;
        psx_sched_set_current_tcb(ctx, entry_tcb);
        s_defer_pending = 1;
        psx_irq_held_update();
        s_defer_from = entry_tcb;
        s_defer_target = exit_tcb;
        s_compiled_resume_pc = 0;
        debug_server_log_thread_event(0x1F, ctx, entry_tcb, exit_tcb, real_epc);
    }
    if (s_flush_again && !s_defer_pending) gpu_vblank_flush_present();
    return true;
}

void refuse(uint16_t code) {
    if (s_last != code) {
        s_last = code;
        event_ring_record(2, code & 0xFF);
    }
}

// The evaluation of a full or in-delivery check: the gates, then delivery.
void evaluate(CPUState *ctx) {
    if (i_stat != s_last_eval_istat) {
        s_last_eval_istat = i_stat;
        event_ring_record(4, 0);
    }
    ++s_path_eval;
    uint32_t sr = ctx->cop0[k_sr];
    uint32_t hw = i_stat & i_mask;
    uint32_t sw = ctx->cop0[k_cause] & sr & 0x300u;
    if (!hw && !sw) {
        s_last = 0;
        common_exit();
        return;
    }
    if (g_irq_in_exception) {
        bool blocked = true;
        if (s_nest_depth > 1) {
            ++g_nestgate_depth;
        } else if (g_rfe_escape_pending) {
            ++g_nestgate_rfepend;
        } else if (g_exc_escape_reason) {
            ++g_nestgate_escreason;
        } else if (!(sr & 1u)) {
            ++g_nestgate_iec;
        } else {
            blocked = false;
        }
        if (blocked) {
            ++s_reentry_blocks;
            refuse(0x201);
            common_exit();
            return;
        }
    }
    if (s_cooldown_until) {
        if (psx_cycle_count < s_cooldown_until) {
            refuse(0x202);
            common_exit();
            return;
        }
        s_cooldown_until = 0;
    }
    if (!(sr & 1u)) {
        refuse(0x203);
        common_exit();
        return;
    }
    if (!((hw && (sr & 0x400u)) || sw)) {
        refuse(0x204);
        common_exit();
        return;
    }
    if (!deliver(ctx)) common_exit();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Controller

void psx_irq_raise(int32_t n, int32_t source) {
    i_stat |= 1u << (n & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(n, source);
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu) {
        *s_cause_ptr |= 0x400u;
    } else {
        *s_cause_ptr &= ~0x400u;
    }
}

void psx_irq_set_cause_ptr(uint32_t *cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
    psx_irq_inputs_update(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Check points

namespace {

void check_after_quiet(CPUState *ctx, uint32_t hw);

// The check point after the netplay step and the path counter, for every case but the two fast paths
// outside a delivery (kept out of line so that those paths need no stack frame).
[[gnu::noinline]] void check_rest(CPUState *ctx, uint32_t sr, uint32_t hw, uint32_t sw) {
    if (g_irq_in_exception) {
        if (!(sr & 1u)) {
            // No interrupt can be taken here: the note may skip a pure loop's passes all the same.
            if (g_idle_skip_enabled != 0) psx_idle_note_check(ctx, resume_address());
            common_exit();
            return;
        }
        record_last_check(resume_address());
        raise_mute();
        count_full_check();
        interrupts_update_sio_progress();
        if (!hw) psx_idle_note_check(ctx, s_last_check_pc);
        evaluate(ctx);
        return;
    }

    if (!s_defer_pending && hw && (sr & 0x401u) != 0x401u) {
        ++s_path_fast_sr;
        fast_check(ctx);
        // The status register keeps the pending interrupt out: the note may skip as with none pending.
        if (g_idle_skip_enabled != 0) psx_idle_note_check(ctx, resume_address());
        common_exit();
        return;
    }
    if (g_idle_skip_enabled < 0) psx_idle_skip_is_enabled();
    if (!hw && !sw && !s_defer_pending) {
        bool pending = false;
        if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()) {
            uint32_t pc = resume_address();
            record_last_check(pc);
            psx_idle_note_check(ctx, pc);
            pending = (i_stat & i_mask) != 0;
        }
        if (!pending) {
            ++s_path_fast_none;
            fast_check(ctx);
            common_exit();
            return;
        }
        hw = i_stat & i_mask;
    }
    check_after_quiet(ctx, hw);
}

// The rest of a check once the idle note is done: an interrupt to evaluate, a deferred thread switch or a
// software interrupt.
void check_after_quiet(CPUState *ctx, uint32_t hw) {
    if (hw && !s_defer_pending) {
        uint32_t pc = resume_address();
        record_last_check(pc);
        raise_mute();
        ++s_total_checks;
        if (s_total_checks % k_maintenance_period == 0) safe_point_polls(ctx, pc, true);
        evaluate(ctx);
        return;
    }
    // Full path: a deferred thread switch, or only a software interrupt.
    record_last_check(resume_address());
    raise_mute();
    count_full_check();
    interrupts_update_sio_progress();
    interrupts_service_scheduled_events();
    if (!(i_stat & i_mask)) psx_idle_note_check(ctx, s_last_check_pc);
    safe_point_polls(ctx, s_last_check_pc, false);
    handle_deferred_switch(ctx);
    ++g_irq_dispatch_count;
    evaluate(ctx);
}

[[gnu::noinline]] void check_netplay(CPUState *ctx) {
    uint32_t resume = resume_address();
    if (resume) s_last_check_pc = resume;
    if (!g_irq_in_exception && !s_defer_pending) {
        gpu_vblank_flush_present();
        s_flush_again = psx_interrupt_delivery_needed(ctx);
        psx_irq_held_update();
    }
}

}  // namespace

void psx_check_interrupts(CPUState *ctx) {
    if (g_psx_guest_time_frozen) return;
    psx_cyc_batch_flush();
    clear_flush_again();
    if (psx_netplay_active()) [[unlikely]] {
        check_netplay(ctx);
        if (!g_irq_in_exception && (i_stat & i_mask) == 1u &&
            (s_last_check_pc == 0x8006CD54u || s_last_check_pc == 0x800768C8u)) {
            common_exit();
            return;
        }
    }
    ++s_path_entry;
    const uint32_t sr = ctx->cop0[k_sr];
    const uint32_t hw = i_stat & i_mask;
    const uint32_t sw = ctx->cop0[k_cause] & sr & 0x300u;
    // The fast-none path with idle skip off, the common case of a check with nothing pending, in line.
    if (!g_irq_in_exception && !hw && !sw && !s_defer_pending && g_idle_skip_enabled == 0 && !s_flush_again) {
        ++s_path_fast_none;
        if (count_fast_check()) [[unlikely]] {
            safe_point_polls(ctx, s_compiled_resume_pc, true);
            common_exit();
            return;
        }
        lower_mute();
        return;
    }
    check_rest(ctx, sr, hw, sw);
}

// The idle note's rest at a quiet check point with idle skip on, then what the full check does after it.
[[gnu::noinline]] static bool check_idle_note_rest(CPUState *ctx, uint32_t resume_pc, uint32_t pc) {
    ++s_path_entry;
    const uint32_t saved = s_compiled_resume_pc;
    s_compiled_resume_pc = resume_pc;
    psx_idle_note_quiet_rest(ctx, pc);
    if (i_stat & i_mask) {
        check_after_quiet(ctx, i_stat & i_mask);
    } else {
        ++s_path_fast_none;
        fast_check(ctx);
        common_exit();
    }
    s_compiled_resume_pc = saved;
    return true;
}

// The check of compiled code with nothing to flush, nothing pending and no maintenance due, with the same
// effects as psx_check_interrupts takes then: only its counters move, and the resume address, which
// nothing on that path reads, is not latched. Declines (changing nothing that the full check does not set
// again) when anything else may happen.
// The same check with idle skip on: the idle note, then what the full check does after it.
// Its common case in place: the note does nothing (replay, suppressed) or starts over (a new place, or a
// store or I/O since), so the clock stays, nothing comes pending and the check ends on the fast-none path
// with maintenance not due (the caller made sure, and that no netplay session runs), as the full sequence
// below would; it counts as one entry on that path, as the quiet path does.
static inline __attribute__((always_inline)) bool check_quiet_idle_offline(CPUState *ctx, uint32_t resume_pc) {
    const uint32_t pc = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : resume_pc;
    record_last_check(pc);
    if (__builtin_expect(psx_idle_note_quiet_in_place_offline(pc), 1)) {
        psx_irq_quiet_count();
        return true;
    }
    return check_idle_note_rest(ctx, resume_pc, pc);
}

// The same where the self-check was not read with the session's answers.
static inline __attribute__((always_inline)) bool check_quiet_idle(CPUState *ctx, uint32_t resume_pc) {
    if (psx_selfcheck_enabled()) return false;
    return check_quiet_idle_offline(ctx, resume_pc);
}

static inline __attribute__((always_inline)) bool check_fast_none(CPUState *ctx, uint32_t resume_pc) {
    // The quiet rule first, unless something is held (then it never holds). Next the quiet rule but for
    // idle skip on, which the quiet check of compiled code leaves here when the note repeats at its
    // place. Below, the cases they leave: an installed accumulator holding nothing, idle skip unsettled,
    // a frame owed to netplay.
    const uint32_t held = g_psx_irq_quiet.held;
    if (__builtin_expect(held == 0, 1) && __builtin_expect(psx_irq_check_quiet(ctx), 1)) return true;
    if (psx_irq_summary_unmuted() == k_psx_irq_held_idle_on && psx_irq_quiet_commit_busy() == 0 &&
        !psx_irq_maintenance_due())
        return check_quiet_idle_offline(ctx, resume_pc);
    const int32_t idle = g_idle_skip_enabled;
    const uint32_t *acc = g_psx_cyc_local_acc;
    const uint32_t sr = ctx->cop0[k_sr];
    uint32_t busy = (uint32_t)g_psx_guest_time_frozen | g_psx_cyc_batch | g_irq_in_exception | (i_stat & i_mask) |
                    (ctx->cop0[k_cause] & sr & 0x300u) | s_defer_pending | (uint32_t)s_netplay_seen;
    if (acc) busy |= *acc;
    if (busy != 0 || idle < 0 || psx_irq_maintenance_due()) return false;
    // Nothing is live across the call, so this path saves no registers.
    clear_flush_again();
    if (idle) return check_quiet_idle(ctx, resume_pc);
    psx_irq_quiet_count();
    return true;
}

[[gnu::noinline]] static void check_interrupts_at_full(CPUState *ctx, uint32_t resume_pc) {
    uint32_t saved = s_compiled_resume_pc;
    s_compiled_resume_pc = resume_pc;
    psx_check_interrupts(ctx);
    s_compiled_resume_pc = saved;
}

// A check inside an interrupt handler that runs with interrupts disabled (SR.IEc clear), the BIOS's
// handler at each of its check points. With time running, nothing to commit (no batch, no accumulator
// installed), no frame owed and no netplay session seen, the full check only counts its entry and ends
// (psx_check_interrupts, then check_rest's first test): this does the same. The summary word given says
// whether a delivery is being handled with the slow ones off (k_held_in_handler).
static inline __attribute__((always_inline)) bool check_in_disabled_handler(const CPUState *ctx, uint32_t held) {
    if (__builtin_expect((held & k_held_in_handler) == 0, 1)) return false;
    if ((g_psx_cyc_batch | (ctx->cop0[k_sr] & 1u)) != 0 || g_psx_cyc_local_acc != nullptr) return false;
    ++s_path_entry;
    // The common exit with no frame owed.
    lower_mute();
    return true;
}

// The same for the BIOS's road in a handler, its inputs in one test: the recorder muted (seldom: the
// handler's first check lowers it) declines too, and check_at_rest's own test lowers it.
static inline __attribute__((always_inline)) bool check_in_disabled_handler_unmuted(const CPUState *ctx) {
    const uint64_t busy = (uint64_t)(g_psx_cyc_batch | (ctx->cop0[k_sr] & 1u) | (uint32_t)g_ls_suppress_record) |
                          (uintptr_t)g_psx_cyc_local_acc;
    if (__builtin_expect(busy != 0, 0)) return false;
    ++s_path_entry;
    return true;
}

// The fast-none roads, else the full check.
[[gnu::noinline]] static void check_at_more(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(check_fast_none(ctx, resume_pc), 1)) return;
    check_interrupts_at_full(ctx, resume_pc);
}

// The idle note at a disabled handler's check, as the full check makes it there (no interrupt can be
// taken, so a pure loop's passes may be skipped): with the summary word's idle bit (`held`) its
// start-over in place, else the note's own tests.
static inline __attribute__((always_inline)) void note_in_disabled_handler(CPUState *ctx, uint32_t resume_pc,
                                                                           uint32_t held) {
    const uint32_t pc = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : resume_pc;
    if ((held & k_psx_irq_held_idle_on) == 0) {
        psx_idle_note_check(ctx, pc);
    } else if (pc != 0 && !psx_idle_note_start_over(pc)) {
        psx_idle_note_quiet_rest(ctx, pc);
    }
}

// Every case that the quiet roads leave: a disabled handler's check (in place, with no stack frame),
// else the rest.
[[gnu::noinline]] static void check_at_rest(CPUState *ctx, uint32_t resume_pc) {
    const uint32_t held = g_psx_irq_quiet.held;
    if (check_in_disabled_handler(ctx, held)) {
        if (g_idle_skip_enabled != 0) note_in_disabled_handler(ctx, resume_pc, held);
        return;
    }
    check_at_more(ctx, resume_pc);
}

// The quiet check with idle skip on (psx_idle_check_quiet) for its common case, its inputs in one test:
// nothing busy, no maintenance due and the summary word idle skip on alone, which also says that no mode
// in which the note forgets its loop or stays out (replay, suppressed) is on. Then the note's first step
// where it has a place to look at (else check_at_rest has it): the place decides
// first, as nearly every check meets another place than the last and starts over there; else the counts
// since it was last here.
static_assert(offsetof(PsxIdleNotePlace, pc) == 0 && offsetof(PsxIdleNotePlace, have_snap) == 4 &&
              sizeof(PsxIdleNotePlace::have_snap) == 4 && std::endian::native == std::endian::little);
static inline __attribute__((always_inline)) bool check_idle_road(uint32_t resume_pc) {
    // The recorder muted (seldom) counts as busy too: the road behind lowers it. Past the first test the
    // word is held, so the gate says maintenance due with its top bit set and one check left.
    const uint32_t summary = g_psx_irq_quiet.summary & ~k_psx_irq_input_slice;
    if (__builtin_expect(((summary ^ k_psx_irq_held_idle_on) | psx_irq_quiet_commit_busy()) != 0 ||
                             g_psx_irq_quiet.maintenance_gate == (k_psx_irq_gate_held | 1u),
                         0))
        return false;
    // The place, with the note's snapshot flag (0) above it for one store.
    uint64_t place = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : resume_pc;
    // The pick is a conditional move and one test for a missing place, not a branch on each input.
    asm("" : "+r"(place));
    const uint32_t pc = (uint32_t)place;
    if (__builtin_expect(pc == 0, 0)) return false;
    PsxIdleNotePlace &n = g_psx_idle_note_place;
    const uint64_t stores = g_guest_store_count, mmio = g_mmio_access_count;
    if (pc == n.pc && stores == n.stores && mmio == n.mmio) return false;
    memcpy(&n, &place, sizeof place);
    n.stores = stores;
    n.mmio = mmio;
    record_last_check(pc);
    psx_irq_gate_count();
    return true;
}

// The BIOS's roads, one for each value of the summary word (its three bits: idle skip on alone, nothing
// held, a delivery being handled): each ends its check in place with no stack frame, or leaves it to
// check_at_rest. They and the compiled road below are built without pairing stores through vector
// registers, which on these roads costs more instructions than it saves.
[[gnu::optimize("no-tree-slp-vectorize")]] static void check_road_quiet(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(psx_irq_check_quiet(ctx), 1)) return;
    check_at_rest(ctx, resume_pc);
}
[[gnu::optimize("no-tree-slp-vectorize")]] static void check_road_idle(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(check_idle_road(resume_pc), 1)) return;
    check_at_rest(ctx, resume_pc);
}
static void check_road_in_handler(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(check_in_disabled_handler_unmuted(ctx), 1)) {
        // Idle skip on in a mode the summary word does not carry (the note forgets its loop or stays out).
        if (__builtin_expect(g_idle_skip_enabled != 0, 0)) note_in_disabled_handler(ctx, resume_pc, 0);
        return;
    }
    check_at_rest(ctx, resume_pc);
}
// The same with idle skip on and the note neither forgetting its loop nor staying out.
static void check_road_in_handler_idle(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(check_in_disabled_handler_unmuted(ctx), 1)) {
        note_in_disabled_handler(ctx, resume_pc, k_psx_irq_held_idle_on);
        return;
    }
    check_at_rest(ctx, resume_pc);
}

using CheckRoad = void (*)(CPUState *ctx, uint32_t resume_pc);
constexpr CheckRoad k_check_roads[8] = {
    check_road_quiet,      check_at_rest,         check_road_idle,       check_at_rest,
    check_at_rest,         check_road_in_handler, check_at_rest,         check_road_in_handler_idle,
};
static_assert(k_psx_irq_held_idle_on == 2 && k_held_in_handler == 4, "the road table's order");

// The BIOS's check points, which have no quiet test in line: the summary word picks the road.
// The word holds only its three bits (psx_irq_held_update), so it indexes the table as it is.
void psx_check_interrupts_at(CPUState *ctx, uint32_t resume_pc) {
    const uint32_t held = g_psx_irq_quiet.held;
    if (held > 7u) __builtin_unreachable();
    k_check_roads[held](ctx, resume_pc);
}

// The check points of compiled code whose quiet rule declined in line: with nothing held that rule fails
// again, so the road with idle skip on is the one to try (check_at_rest has every other).
[[gnu::optimize("no-tree-slp-vectorize")]] void psx_compiled_check_rest(CPUState *ctx, uint32_t resume_pc) {
    if (__builtin_expect(check_idle_road(resume_pc), 1)) return;
    check_at_rest(ctx, resume_pc);
}

void psx_check_interrupts_dispatch_entry(CPUState *ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_get_cycle_count() == s_last_check_cycle && (pc & 0x1FFFFFFFu) == (s_last_check_pc & 0x1FFFFFFFu);
}

int psx_interrupt_delivery_needed(CPUState *ctx) {
    if (g_psx_guest_time_frozen) return 0;
    if (s_defer_pending) {
        ++s_need_defer;
        return 1;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_skip_none;
        return 0;
    }
    if ((ctx->cop0[k_sr] & 0x401u) != 0x401u) {
        ++s_skip_sr;
        return 0;
    }
    if (s_cooldown_until && psx_get_cycle_count() < s_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (g_irq_in_exception && (s_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc && !(pc & 3)) {
        s_compiled_resume_pc = pc;
        s_last_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_resume_pc = 0;
    s_last_check_pc = 0;
    s_last_check_cycle = k_unset_cycle;
}

// ---------------------------------------------------------------------------------------------------------
// Escapes

uint32_t psx_rfe_mark_escape(void) {
    if (!g_irq_in_exception) return 0;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    return g_irq_in_exception;
}

void psx_rfe_escape_check(CPUState *ctx) {
    if (!g_rfe_escape_pending || !g_irq_in_exception || ctx->pc == k_psx_exception_sentinel) return;
    if (psx_fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

void psx_exception_longjmp(void) {
    debug_server_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    deferred_exception_longjmp(1);
}

uint64_t psx_restore_state_escape(void) {
    if (!g_irq_in_exception) return 0;
    debug_server_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    deferred_exception_longjmp(2);
}

// ---------------------------------------------------------------------------------------------------------
// State and diagnostics

void interrupts_init(void) {
    g_irq_dispatch_count = 0;
    g_irq_in_exception = 0;
    psx_irq_held_update();
    s_nest_depth = 0;
    g_psx_dispatch_depth = 0;
    s_total_checks = 0;
    s_cooldown_until = 0;
    s_entries_total = 0;
    s_reentry_blocks = 0;
    interrupts_vblank_reset();
    i_stat = 0;
    i_mask = 0;
    g_vblank_raise_count = 0;
    s_defer_pending = s_defer_from = s_defer_target = 0;
    psx_irq_clear_resume_latches();
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    set_maintenance(0);
    g_dirty_safe_resume_pc = 0;
    g_last_sio_seq_seen = sio_get_seq();
    g_last_sio_progress_cycle = psx_get_cycle_count();
    psx_interrupts_session_refresh();
}

void psx_irq_held_update(void) {
    const uint32_t others = (uint32_t)g_psx_guest_time_frozen | g_irq_in_exception | s_defer_pending |
                            (uint32_t)s_flush_again | (uint32_t)s_netplay_seen;
    const int32_t idle = g_idle_skip_enabled;
    // The modes in which the idle note forgets its loop, and those in which it does nothing (a replay, the
    // note suppressed): the idle road takes neither.
    const int32_t modes = g_psx_call_bail | g_precise_mode | g_ls_mode | g_ls_replay_active | g_idle_note_suppress;
    const uint32_t idle_held =
        idle == 0 ? 0u : (idle == 1 && !s_selfcheck_seen && modes == 0) ? k_psx_irq_held_idle_on : 1u;
    const uint32_t slow = (uint32_t)g_psx_guest_time_frozen | (uint32_t)s_flush_again | (uint32_t)s_netplay_seen;
    const uint32_t in_handler = g_irq_in_exception != 0 && slow == 0 ? k_held_in_handler : 0u;
    const uint32_t held = (others != 0 ? 1u : 0u) | idle_held | in_handler;
    g_psx_irq_quiet.held = held;
    // No input moved: the summary and the gate's top bit taken again with the new held word.
    psx_irq_input_set(0, false);
}

void psx_irq_inputs_update(const CPUState *ctx) {
    psx_irq_pending_update();
    psx_irq_mute_update();
    if (ctx) {
        psx_irq_soft_update(ctx);
    } else {
        const uint32_t cause = s_cause_ptr ? *s_cause_ptr : 0u;
        psx_irq_input_set(k_psx_irq_input_soft, (cause & memory_get_sr() & 0x300u) != 0);
    }
}

void psx_interrupts_session_refresh(void) {
    s_netplay_seen = psx_netplay_active() != 0;
    s_selfcheck_seen = psx_selfcheck_enabled() != 0;
    psx_irq_held_update();
}

void interrupts_resync_after_restore(void) {
    s_cooldown_until = 0;
    g_irq_dispatch_count = 0;
    g_irq_in_exception = 0;
    s_nest_depth = 0;
    s_defer_pending = s_defer_from = s_defer_target = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_clear_resume_latches();
    set_maintenance(0);
    s_total_checks = 0;
    g_dirty_safe_resume_pc = 0;
    g_ls_suppress_record = 0;
    g_last_sio_seq_seen = sio_get_seq();
    g_last_sio_progress_cycle = psx_get_cycle_count();
    gpu_vblank_clear_deferred_present();
    psx_interrupts_session_refresh();
    psx_irq_inputs_update(nullptr);
}

int psx_get_in_exception(void) { return (int)g_irq_in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return s_last_check_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_check_cycle; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_resume_pc; }
uint64_t psx_interrupt_total_checks(void) { return s_total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return psx_irq_maintenance_count(); }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }
int32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint16_t psx_interrupt_last_outcome(void) { return s_last; }
int32_t interrupts_dispatch_count(void) { return g_irq_dispatch_count; }

void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *total_checks,
                                   uint64_t *eval, uint64_t *deliveries) {
    if (entry) *entry = s_path_entry + quiet_checks();
    if (fast_sr) *fast_sr = s_path_fast_sr;
    if (fast_none) *fast_none = s_path_fast_none + quiet_checks();
    if (total_checks) *total_checks = s_total_checks;
    if (eval) *eval = s_path_eval;
    if (deliveries) *deliveries = g_irq_deliver_count;
}

void psx_get_freeze_diag(uint64_t *total_checks, int32_t *dispatch_count, uint32_t *in_exception,
                         uint32_t *cooldown_cycles_left, uint64_t *entries_total, uint64_t *reentry_blocks) {
    if (total_checks) *total_checks = s_total_checks;
    if (dispatch_count) *dispatch_count = g_irq_dispatch_count;
    if (in_exception) *in_exception = g_irq_in_exception;
    if (cooldown_cycles_left) {
        uint64_t now = psx_get_cycle_count();
        *cooldown_cycles_left = s_cooldown_until > now ? (uint32_t)(s_cooldown_until - now) : 0;
    }
    if (entries_total) *entries_total = s_entries_total;
    if (reentry_blocks) *reentry_blocks = s_reentry_blocks;
}

void interrupts_log_last_vblank_irqctx(const char *tag) {
    uint64_t n = g_irqctx_seq < k_irqctx_ring_size ? g_irqctx_seq : k_irqctx_ring_size;
    for (uint64_t i = 0; i < n; ++i) {
        const IrqCtxEntry &e = g_irqctx_ring[(g_irqctx_seq - 1 - i) % k_irqctx_ring_size];
        if (!e.vblank) continue;
        fprintf(stderr,
                "korvalith: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                tag ? tag : "?", (unsigned long long)e.seq, (unsigned long long)e.entry_cycle, e.restored,
                e.same_thread, e.reason, e.exit_pc, e.epc, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved);
        fflush(stderr);
        return;
    }
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
    uint64_t h = seed;
    auto mix = [&h](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) h = (h ^ ((value >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
    };
    mix(g_cycles_since_vblank, 4);
    mix(g_last_sio_progress_cycle, 8);
    mix(g_irq_in_exception & 0xFFu, 1);
    return h;
}

void interrupts_cosim_dump(int32_t *cycles_since_vblank, int32_t *in_exception) {
    if (cycles_since_vblank) *cycles_since_vblank = (int32_t)g_cycles_since_vblank;
    if (in_exception) *in_exception = (int32_t)g_irq_in_exception;
}

void psx_snapshot_host_call_begin(void) { ++s_host_call_depth; }
void psx_snapshot_host_call_end(void) {
    if (s_host_call_depth > 0) --s_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_host_call_depth = 0; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (psx_mod_function_entry_active() || s_host_call_depth != 0) return 0;
    int32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || g_irq_in_exception || g_call_unit_depth || (pc & 3)) return 0;
    if (g_dirty_safe_resume_pc == 0 || (g_dirty_safe_resume_pc & 0x1FFFFFFFu) != (pc & 0x1FFFFFFFu)) return 0;
    return (site >= 1 && site <= 4) || site == 6;
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }
