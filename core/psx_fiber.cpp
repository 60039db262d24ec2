// core/psx_fiber.cpp — TCB register copies and the fiber scheduler for BIOS threads.
#include "core/psx_fiber.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ucontext.h>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "core/host_frame_count.h"
#include "core/interp_services.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PSX_FIBER_ASAN 1
#endif

// A null stack marks the converted host thread, which runs on a stack this struct does not own;
// psx_fiber_create refuses to hand out a fiber without one.
struct PsxFiber {
    ucontext_t context;
    void *stack;
    size_t stack_size;
    void (*entry)(void *argument);
    void *argument;
#ifdef PSX_FIBER_ASAN
    void *fake_stack;
    const void *asan_bottom;  // the stack the sanitizer is told about; learnt on the first switch away
    size_t asan_size;         // for the converted main thread
#endif
};

namespace {

// Not a resumable address: a TCB whose resume PC holds it is fatal on both save and restore.
constexpr uint32_t k_sentinel = 0x80000048u;
constexpr uint32_t k_tcb_free = 0x1000u;
constexpr size_t k_min_stack = 8192;

PsxFiber *s_current;
PsxFiber *s_main;

// Ties a guest TCB to the host fiber that runs it. return_fiber and return_tcb name whoever last
// switched to this thread, and are where it goes when its guest code ends. owned means the fiber
// came from psx_fiber_create and may be destroyed; finished means the next switch to this TCB
// starts a new fiber instead of resuming the old one.
struct ThreadSlot {
    uint32_t tcb;
    PsxFiber *fiber;
    PsxFiber *return_fiber;
    uint32_t return_tcb;
    CPUState *context;
    bool in_use;
    bool owned;
    bool finished;
};
ThreadSlot s_slots[k_psx_fiber_thread_slots];
uint64_t s_threads_created;

PsxThreadCtxEntry s_ring[k_psx_thread_ctx_ring_size];
uint64_t s_ring_seq;

size_t s_thread_stack_bytes;

void ring_append(uint8_t operation, CPUState *ctx, uint32_t tcb, uint32_t resume_pc)
{
    // Masking instead of a modulo requires the ring size to be a power of two. s_ring_seq is the
    // number the next entry gets, so it also counts the entries written so far.
    PsxThreadCtxEntry &e = s_ring[s_ring_seq & (k_psx_thread_ctx_ring_size - 1)];
    e.sequence = uint32_t(s_ring_seq);
    e.frame = uint32_t(s_frame_count);
    e.operation = operation;
    e.tcb = tcb;
    e.resume_pc = resume_pc;
    e.r29 = ctx->gpr[29];
    e.r31 = ctx->gpr[31];
    e.sr = ctx->cop0[PSX_COP0_SR];
    e.epc = ctx->cop0[PSX_COP0_EPC];
    ++s_ring_seq;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char *where)
{
    char text[160];
    std::snprintf(text, sizeof text, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  k_sentinel, tcb, where);
    trap_crash(text);
}

// Bookkeeping around a context switch, so that the address sanitizer follows the stacks.
#ifdef PSX_FIBER_ASAN
PsxFiber *s_switch_from;
#endif

void switch_begin(PsxFiber *from, PsxFiber *to)
{
#ifdef PSX_FIBER_ASAN
    s_switch_from = from;
    // Passing the address of from's fake_stack lets the sanitizer save its state there; switch_end
    // hands it back once from runs again.
    __sanitizer_start_switch_fiber(&from->fake_stack, to->asan_bottom, to->asan_size);
#else
    (void)from;
    (void)to;
#endif
}

void switch_end(PsxFiber *self)
{
#ifdef PSX_FIBER_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(self->fake_stack, &bottom, &size);
    // The sanitizer reports the bounds of the stack just left. A converted thread has no stack of
    // its own on record, so this is where its bounds are learnt, in time for the first switch back
    // to it.
    if (s_switch_from && !s_switch_from->stack) {
        s_switch_from->asan_bottom = bottom;
        s_switch_from->asan_size = size;
    }
#else
    (void)self;
#endif
}

// First code on a new fiber's stack. makecontext passes int arguments, so the fiber's address
// arrives as two 32-bit halves and is joined here. A first run does not come back out of
// swapcontext, so switch_end has to be called here. uc_link is null, leaving nowhere to go if the
// entry returns, hence the abort.
void trampoline(unsigned int lo, unsigned int hi)
{
    PsxFiber *self = reinterpret_cast<PsxFiber *>((uintptr_t(hi) << 32) | uintptr_t(lo));
    switch_end(self);
    self->entry(self->argument);
    std::fputs("korvalith: a fiber's entry returned\n", stderr);
    std::abort();
}

ThreadSlot *slot_of(uint32_t tcb)
{
    for (ThreadSlot &s : s_slots)
        if (s.in_use && s.tcb == tcb)
            return &s;
    return nullptr;
}

ThreadSlot *take_free_slot(void)
{
    for (ThreadSlot &s : s_slots)
        if (!s.in_use) {
            // Clears whatever the slot's former thread left before claiming it.
            s = ThreadSlot{};
            s.in_use = true;
            return &s;
        }
    trap_crash("BIOS thread fiber table full");
}

void thread_fiber_entry(void *argument);

// Fills the slot and creates its fiber without running it; that waits for psx_fiber_switch. in_use
// is left to the caller. The fiber gets the slot's address as its argument, which holds because
// s_slots is a static array.
void start_fiber(ThreadSlot *slot, uint32_t tcb, CPUState *ctx)
{
    slot->tcb = tcb;
    slot->context = ctx;
    slot->return_fiber = nullptr;
    slot->return_tcb = 0;
    slot->owned = true;
    slot->finished = false;
    slot->fiber = psx_fiber_create(psx_fiber_thread_stack_bytes(), thread_fiber_entry, slot);
    if (!slot->fiber)
        trap_crash("psx_fiber_create failed for BIOS thread");
    ++s_threads_created;
}

// Body of a guest thread's fiber, entered at the first switch to it. It loads the registers from
// the TCB, runs guest code until the dispatcher returns, then hands the CPU state back to the
// thread that last switched here.
void thread_fiber_entry(void *argument)
{
    ThreadSlot *slot = static_cast<ThreadSlot *>(argument);
    CPUState *ctx = slot->context;
    debug_server_log_thread_event(10, ctx, slot->tcb, 0, 0);
    psx_sched_set_current_tcb(ctx, slot->tcb);
    const uint32_t resume = psx_restore_context_from_tcb(ctx, slot->tcb);
    g_pc0_reason = 0;
    // A resume PC of 0 dispatches nothing, and the thread finishes at once.
    if (resume)
        psx_dispatch(ctx, resume);
    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, ctx, slot->tcb, g_pc0_reason, 0);
    debug_server_log_thread_event(11, ctx, slot->tcb, 0, 0);
    // The fiber cannot free the stack it is running on, so it just marks the slot; a later switch
    // to the same TCB, or psx_fiber_threads_reset, destroys it.
    slot->finished = true;
    if (slot->return_fiber) {
        if (psx_sched_tcb_valid(ctx, slot->return_tcb)) {
            psx_sched_set_current_tcb(ctx, slot->return_tcb);
            psx_restore_context_from_tcb(ctx, slot->return_tcb);
        }
        debug_server_log_thread_event(12, ctx, slot->tcb, slot->return_tcb, 0);
        psx_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Register copies

void psx_save_context_to_tcb(CPUState *ctx, uint32_t tcb, uint32_t resume_pc)
{
    if (resume_pc == k_sentinel)
        sentinel_fatal(tcb, "save_context_to_tcb");
    // Register n lives at offset 8 + 4n, so r29 is at 124 and r31 at 132. Register 0 is constant,
    // and r26 is left out because the restore puts the resume PC in it.
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26)
            ctx->write32(tcb + 8 + 4 * n, ctx->gpr[n]);
    ctx->write32(tcb + 136, resume_pc);
    ctx->write32(tcb + 140, ctx->hi);
    ctx->write32(tcb + 144, ctx->lo);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Pushes the mode and interrupt-enable pairs one level, as taking an exception does, so that
    // the pop on restore gives back the current pair. An SR of 0x401 is stored as 0x404.
    ctx->write32(tcb + 148, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    ctx->write32(tcb + 152, ctx->cop0[PSX_COP0_CAUSE]);
    ring_append(0, ctx, tcb, resume_pc);
    debug_server_log_thread_event(1, ctx, tcb, resume_pc, 0);
}

uint32_t psx_restore_context_from_tcb(CPUState *ctx, uint32_t tcb)
{
    const uint32_t resume = ctx->read32(tcb + 136);
    if (resume == k_sentinel)
        sentinel_fatal(tcb, "restore_context_from_tcb");
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26)
            ctx->gpr[n] = ctx->read32(tcb + 8 + 4 * n);
    ctx->hi = ctx->read32(tcb + 140);
    ctx->lo = ctx->read32(tcb + 144);
    const uint32_t saved = ctx->read32(tcb + 148);
    // Pops one level as RFE does: the low four bits come from the bits two places up, and bits 4
    // and 5 stay. A stored 0x404 becomes 0x401.
    ctx->cop0[PSX_COP0_SR] = (saved & ~0xFu) | ((saved >> 2) & 0xFu);
    psx_store_hooked_sr_update();
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + 152);
    // The Cause just loaded dates from the save, so the interrupt state is brought up to date
    // after it, and after SR is in place.
    psx_irq_refresh_cause_ip2();
    psx_irq_soft_update(ctx);
    ctx->gpr[26] = resume;
    ring_append(1, ctx, tcb, resume);
    debug_server_log_thread_event(2, ctx, tcb, resume, 0);
    return resume;
}

// ---------------------------------------------------------------------------------------------------------
// Fibers

PsxFiber *psx_fiber_convert_thread(void)
{
    // Calling this again is harmless: it returns the running fiber. The new fiber's context stays
    // empty until the first swapcontext away from it fills it.
    if (s_current)
        return s_current;
    PsxFiber *fiber = new (std::nothrow) PsxFiber();
    if (!fiber)
        return nullptr;
    s_current = fiber;
    return fiber;
}

PsxFiber *psx_fiber_current(void) { return s_current; }

PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *argument), void *argument)
{
    // Small requests are raised to the minimum: 4096 becomes 8192.
    const size_t size = stack_bytes < k_min_stack ? k_min_stack : stack_bytes;
    PsxFiber *fiber = new (std::nothrow) PsxFiber();
    if (!fiber)
        return nullptr;
    fiber->stack = std::malloc(size);
    if (!fiber->stack || getcontext(&fiber->context) != 0) {
        // Covers both failures; freeing a null stack does nothing.
        std::free(fiber->stack);
        delete fiber;
        return nullptr;
    }
    fiber->stack_size = size;
#ifdef PSX_FIBER_ASAN
    fiber->asan_bottom = fiber->stack;
    fiber->asan_size = size;
#endif
    fiber->entry = entry;
    fiber->argument = argument;
    fiber->context.uc_stack.ss_sp = fiber->stack;
    fiber->context.uc_stack.ss_size = size;
    fiber->context.uc_link = nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(fiber);
    makecontext(&fiber->context, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(address & 0xFFFFFFFFu),
                unsigned(address >> 32));
    return fiber;
}

void psx_fiber_switch(PsxFiber *fiber)
{
    if (!fiber || fiber == s_current)
        return;
    PsxFiber *from = s_current ? s_current : psx_fiber_convert_thread();
    if (!from)
        return;
    // Set before the swap, because the lines after swapcontext run only once something switches
    // back to from. By then that switch has already set s_current to from again.
    s_current = fiber;
    switch_begin(from, fiber);
    swapcontext(&from->context, &fiber->context);
    switch_end(from);
}

// Must not be given the running fiber, whose stack would vanish under it; the callers here compare
// with s_current first.
void psx_fiber_destroy(PsxFiber *fiber)
{
    if (!fiber)
        return;
    std::free(fiber->stack);
    delete fiber;
}

size_t psx_fiber_stack_bytes(const PsxFiber *fiber) { return fiber ? fiber->stack_size : 0; }

size_t psx_fiber_thread_stack_bytes(void)
{
    // Zero means not yet read, so the environment is consulted once. Unset or empty gives 1024
    // KiB; 300 gives 307200 bytes; 64, or text that is not a number, gives the 256 KiB minimum.
    if (!s_thread_stack_bytes) {
        const char *text = std::getenv("PSX_FIBER_STACK_KB");
        size_t kib = 1024;
        if (text && *text) {
            kib = size_t(std::strtoull(text, nullptr, 10));
            if (kib <= 255)
                kib = 256;
        }
        s_thread_stack_bytes = kib * 1024;
    }
    return s_thread_stack_bytes;
}

// ---------------------------------------------------------------------------------------------------------
// Thread switch on fibers

int psx_fiber_thread_switch(CPUState *ctx, uint32_t cur, uint32_t target)
{
    ds_note_thread_switch();
    debug_server_log_thread_event(3, ctx, cur, target, 0);
    if (!psx_sched_tcb_valid(ctx, cur) || !psx_sched_tcb_valid(ctx, target)) {
        debug_server_log_thread_event(4, ctx, cur, target, 0);
        return psx_kernel_return_path(ctx);
    }
    // Switching to oneself needs no save or fiber; pc 0 with reason 1 reports it.
    if (target == cur) {
        debug_server_log_thread_event(5, ctx, cur, target, 0);
        g_pc0_reason = 1;
        ctx->pc = 0;
        return 0;
    }
    // Comes before any slot or TCB is touched, so a bail leaves the thread state as it was.
    if (overlay_loader_shadow_native_thread_switch_bail())
        return 1;
    if (!s_main) {
        s_main = psx_fiber_convert_thread();
        if (!s_main)
            trap_crash("psx_fiber_convert_thread failed");
    }

    // The running thread is recorded too, so that a later switch to its TCB finds this fiber and
    // resumes it rather than starting a second one.
    ThreadSlot *self = slot_of(cur);
    if (!self)
        self = take_free_slot();
    self->fiber = s_current;
    self->tcb = cur;
    self->context = ctx;
    self->in_use = true;
    self->owned = s_current != s_main;
    self->finished = false;

    bool saved = false;
    const uint32_t status = ctx->read32(cur);
    if (status == k_psx_tcb_in_use) {
        // The thread is to resume at its return address, r31.
        psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
        saved = true;
    } else if (status == k_tcb_free) {
        // The guest has released this TCB, so its registers are not saved, and a later switch to
        // the TCB starts afresh.
        self->finished = true;
        debug_server_log_thread_event(6, ctx, cur, target, 0);
    }

    ThreadSlot *slot = slot_of(target);
    if (ctx->read32(target) != k_psx_tcb_in_use) {
        debug_server_log_thread_event(7, ctx, cur, target, 0);
        return psx_kernel_return_path(ctx);
    }
    if (!slot) {
        slot = take_free_slot();
        start_fiber(slot, target, ctx);
    } else if (!slot->fiber) {
        start_fiber(slot, target, ctx);
    } else if (slot->finished) {
        // The old stack is freed before start_fiber overwrites the pointer to it. The converted
        // main thread is not owned and is left alone.
        if (slot->owned && slot->fiber != s_current)
            psx_fiber_destroy(slot->fiber);
        start_fiber(slot, target, ctx);
    }
    // Rewritten on every switch, so a thread that ends returns to its latest switcher, not its
    // first.
    slot->return_tcb = cur;
    slot->return_fiber = s_current;
    psx_sched_set_current_tcb(ctx, target);
    psx_restore_context_from_tcb(ctx, target);
    debug_server_log_thread_event(8, ctx, cur, target, 0);
    // Kept on this fiber's own stack, to be compared with the exception's owner after the switch
    // back.
    PsxFiber *const mine = s_current;
    psx_fiber_switch(slot->fiber);

    // Back on this thread's fiber.
    if (saved && psx_sched_tcb_valid(ctx, cur)) {
        // Whoever ran in between used the same CPUState, so this thread's registers are loaded
        // again from its TCB.
        psx_sched_set_current_tcb(ctx, cur);
        psx_restore_context_from_tcb(ctx, cur);
    }
    // A longjmp is valid only on the stack that made the jump buffer, so another fiber leaves the
    // request pending for the owner. It is cleared first because longjmp does not return.
    if (g_pending_exception_longjmp && g_exception_owner_fiber == mine) {
        const int code = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, code);
    }
    debug_server_log_thread_event(9, ctx, cur, target, 0);
    g_pc0_reason = 2;
    ctx->pc = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Diagnostics

uint64_t psx_thread_ctx_ring_seq(void) { return s_ring_seq; }

const PsxThreadCtxEntry *psx_thread_ctx_ring_entry(uint64_t sequence)
{
    // Rejects entries not yet written and those already overwritten; the oldest one still held
    // lies exactly one ring size behind s_ring_seq.
    if (sequence >= s_ring_seq || s_ring_seq - sequence > k_psx_thread_ctx_ring_size)
        return nullptr;
    return &s_ring[sequence & (k_psx_thread_ctx_ring_size - 1)];
}

void psx_fiber_thread_info(uint32_t slot, PsxFiberThreadInfo *out)
{
    if (!out)
        return;
    *out = PsxFiberThreadInfo{};
    // An out-of-range slot leaves the caller with a zeroed record.
    if (slot >= k_psx_fiber_thread_slots)
        return;
    const ThreadSlot &s = s_slots[slot];
    *out = {s.tcb, s.in_use, s.owned, s.finished, s.fiber != nullptr};
}

uint64_t psx_fiber_threads_created(void) { return s_threads_created; }

void psx_fiber_threads_reset(void)
{
    for (ThreadSlot &s : s_slots) {
        // Skips the running fiber, whose stack is in use, and the main thread's, which is not
        // owned. The slots are cleared either way; s_main, s_current and the created count are
        // kept.
        if (s.in_use && s.owned && s.fiber && s.fiber != s_current)
            psx_fiber_destroy(s.fiber);
        s = ThreadSlot{};
    }
}
