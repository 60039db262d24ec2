// core/scheduler.cpp — the outermost loop of guest execution, its escape point, and the kernel-thread
// helpers that read the BIOS kernel's current thread through guest memory.
#include <cstdio>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/traps.h"
#include "guest/psx_bios_backend.h"
#include "core/interp_services.h"
#include "state/psx_netplay_rb.h"

// Runs guest code from one loop that dispatches at the current thread's resume PC until a dispatch
// returns with no thread to go back to and no PC to recover, or an escape ends it. Code deep in a
// guest call leaves through psx_scheduler_escape, which records the reason in g_sched_escape and
// long-jumps to the loop; the loop acts on the code after cleaning up. The TCB helpers read the
// kernel's tables in guest memory, so the loop resumes whichever thread those name as current.
PsxSchedEscape g_sched_escape;
jmp_buf g_scheduler_jmpbuf;
int32_t g_in_scheduler_run;
uint32_t g_sched_return_tcb;
int32_t g_sched_top_level_resume;
int32_t g_return_to_lobby_req;

namespace {

int s_hle_sched_default = 1;
// -1 until the first query decides.
int s_hle_sched_decided = -1;

// Puts back to rest what a half-finished guest call leaves behind when a long jump abandons it.
void reset_after_escape(void) {
    psx_snapshot_host_call_reset();
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_irq_held_update();
    psx_cyc_set_in_device_service(0);
    // Emptied through the pointer before the pointer is dropped; cycles still pending here or in
    // the batch are discarded, not charged.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_cyc_set_local_acc(nullptr);
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_call_unit_depth = 0;
}

[[noreturn]] void scheduler_fatal(const char *format, uint32_t a, uint32_t b) {
    char text[256];
    snprintf(text, sizeof text, format, a, b);
    trap_crash(text);
}

__attribute__((noinline)) void scheduler_loop(CPUState *ctx) {
    for (;;) {
        // Armed again on each pass, within the frame that stays live during the dispatch; the
        // direct return of 0 skips the clean-up.
        if (setjmp(g_scheduler_jmpbuf) != 0) reset_after_escape();
        uint32_t code = g_sched_escape.code;
        if (code == PSX_SCHED_ESCAPE_DONE || code == PSX_SCHED_ESCAPE_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        if (code == PSX_SCHED_ESCAPE_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        uint32_t address;
        // A RESUME_AT with PC 0 falls through to the current thread's TCB, as a thread switch
        // does.
        if (code == PSX_SCHED_ESCAPE_RESUME_AT && g_sched_escape.resume_pc) {
            address = g_sched_escape.resume_pc;
            g_sched_escape.code = PSX_SCHED_ESCAPE_NONE;
            ctx->pc = address;
            psx_irq_arm_compiled_resume_pc(address);
        } else {
            // Without a valid current TCB, ctx->pc is dispatched as it stands.
            uint32_t tcb = psx_sched_current_tcb(ctx);
            if (psx_sched_tcb_valid(ctx, tcb)) {
                uint32_t resume = psx_restore_context_from_tcb(ctx, tcb);
                if (resume == 0) scheduler_fatal("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, resume);
                ctx->pc = resume;
            }
            g_sched_escape.code = PSX_SCHED_ESCAPE_NONE;
            address = ctx->pc;
        }
        psx_dispatch(ctx, address);

        uint32_t back = g_sched_return_tcb;
        // A return TCB that is already current needs no switch.
        if (back && psx_sched_tcb_valid(ctx, back) && back != psx_sched_current_tcb(ctx)) {
            // The thread an HLE switch started has run out: the switching thread becomes current again.
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(ctx, back);
            // The next pass restores the registers from that thread's TCB.
            g_sched_escape.code = PSX_SCHED_ESCAPE_THREAD_SWITCH;
            continue;
        }
        uint32_t recover = 0;
        if (psx_netplay_rb_recover_null_pc(ctx, &recover) && recover) {
            g_sched_escape = PsxSchedEscape{PSX_SCHED_ESCAPE_RESUME_AT, 0, recover};
            continue;
        }
        g_sched_escape.code = PSX_SCHED_ESCAPE_DONE;
        g_in_scheduler_run = 0;
        return;
    }
}

}  // namespace

void psx_scheduler_run(CPUState *ctx) {
    g_in_scheduler_run = 1;
    g_sched_escape = PsxSchedEscape{PSX_SCHED_ESCAPE_NONE, 0, 0};
    psx_snapshot_host_call_reset();
    scheduler_loop(ctx);
}

void psx_scheduler_escape(uint32_t code, uint32_t target_tcb, uint32_t resume_pc) {
    // The jump buffer is usable only while the loop's frame exists.
    if (!g_in_scheduler_run) trap_crash("scheduler: escape requested while the scheduler loop is not running");
    g_sched_escape = PsxSchedEscape{code, target_tcb, resume_pc};
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) scheduler_fatal("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape(PSX_SCHED_ESCAPE_RESUME_AT, 0, pc);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    // Set before the escape, which does not return; outside the loop the flag alone carries the
    // request.
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) psx_scheduler_escape(PSX_SCHED_ESCAPE_LOBBY, 0, 0);
}

void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }

void psx_hle_scheduler_set_default(int enabled) { s_hle_sched_default = enabled != 0; }

int psx_hle_scheduler_enabled(void) {
    // Decided once: a non-empty PSX_HLE_SCHEDULER wins over the default, and a default set after
    // the first query has no effect.
    if (s_hle_sched_decided < 0) {
        const char *v = getenv("PSX_HLE_SCHEDULER");
        s_hle_sched_decided = (v && v[0]) ? (v[0] != '0') : s_hle_sched_default;
    }
    return s_hle_sched_decided;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != k_psx_exception_sentinel; }

// Valid means on an entry boundary inside the table whose base is at 0x110 and byte size at 0x114.
// The subtraction is unsigned, so an address below the base fails too: base 0x8000E000 and tcb
// 0x8000DFF0 give offset 0xFFFFFFF0, beyond the size.
int psx_sched_tcb_valid(CPUState *ctx, uint32_t tcb) {
    uint32_t array = ctx->read32(0x110);
    uint32_t size = ctx->read32(0x114);
    if (!array || !size) return 0;
    uint32_t offset = tcb - array;
    return offset < size && offset % k_psx_tcb_bytes == 0;
}

uint32_t psx_sched_current_tcb(CPUState *ctx) {
    // The word at 0x108 points to a block whose first word is the current TCB; 0 when there is no
    // block.
    uint32_t pcb = ctx->read32(0x108);
    return pcb ? ctx->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState *ctx, uint32_t tcb) {
    uint32_t pcb = ctx->read32(0x108);
    // Without that block the change is dropped silently.
    if (pcb) ctx->write32(pcb, tcb);
}

void psx_sched_save_context(CPUState *ctx, uint32_t tcb, uint32_t resume_pc) { psx_save_context_to_tcb(ctx, tcb, resume_pc); }
