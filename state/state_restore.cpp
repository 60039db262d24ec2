// The resume-PC choice of saves and rewind captures, and the one restore function every load ends in.
#include "state/state_restore.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "disc/cdrom.h"
#include "interp/overlay_loader.h"
#include "state/boot_state.h"
#include "state/psx_netplay_rb.h"

#include <algorithm>
#include <cstring>

StateResumeChoice state_choose_resume_pc(const CPUState *ctx, uint32_t hint)
{
    StateResumeChoice c{};
    const int32_t site = psx_irq_resume_context_snapshot_site();
    c.site = site ? psx_irq_resume_context_snapshot_pc() : 0;
    c.hint = hint;
    c.cpu = ctx ? ctx->pc : 0;
    c.compiled = psx_compiled_irq_resume_pc();
    c.last = psx_last_irq_check_pc();
    c.sticky = psx_netplay_rb_sticky_bb_pc();
    c.ra = ctx ? ctx->gpr[31] : 0;
    const uint32_t order[] = {c.site, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra};
    for (uint32_t pc : order) {
        if (boot_state_pc_resumable(pc)) {
            c.pc = pc;
            break;
        }
    }
    c.safe = c.pc && psx_irq_resume_context_snapshot_safe_at(c.pc);
    return c;
}

void state_restore_after_load(CPUState *ctx)
{
    // The clock's resync forgets the CPU's pending stalls; the state brought its own (a load or a multiply
    // waiting for its use), which the resumed guest must still be charged.
    CPUState timing{};
    if (ctx) {
        std::memcpy(timing.load_stall_regs, ctx->load_stall_regs, sizeof timing.load_stall_regs);
        timing.load_tail = ctx->load_tail;
        timing.muldiv_ready_cycle = ctx->muldiv_ready_cycle;
        timing.gte_ready_cycle = ctx->gte_ready_cycle;
    }
    psx_cycles_resync_after_restore(ctx);
    if (ctx) {
        std::memcpy(ctx->load_stall_regs, timing.load_stall_regs, sizeof timing.load_stall_regs);
        ctx->load_tail = timing.load_tail;
        ctx->muldiv_ready_cycle = std::max(timing.muldiv_ready_cycle, ctx->muldiv_ready_cycle);
        ctx->gte_ready_cycle = std::max(timing.gte_ready_cycle, ctx->gte_ready_cycle);
    }
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_kernel_bless_resync_after_restore();
    dirty_ram_text_guard_resync_after_restore();
    overlay_loader_resync_validation_after_restore();
    overlay_watch_invalidate_after_ram_restore();
}
