// core/psx_fiber.h — BIOS threads: register copies to and from a thread control block, and the fiber
// scheduler used when the HLE thread scheduler is off. Every guest thread that is switched to then runs
// on a host fiber of its own (a separate stack and machine context on the main thread), so that its host
// frames inside compiled code stay intact while another thread runs.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct PsxFiber;

// TCB register copies (the kernel's layout: status at 0, rn at 8 + 4n, resume pc at 136, hi 140, lo 144,
// SR 148 with the mode stack pushed, Cause 152). A resume pc equal to the exception sentinel stops the run.
void psx_save_context_to_tcb(CPUState *ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *ctx, uint32_t tcb);

// The change-thread service on fibers (HLE scheduler off): the syscall's result, 0 or 1.
int psx_fiber_thread_switch(CPUState *ctx, uint32_t current_tcb, uint32_t target_tcb);

// Fibers on getcontext/makecontext/swapcontext. A fiber must not destroy itself.
PsxFiber *psx_fiber_convert_thread(void);
PsxFiber *psx_fiber_current(void);
PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *argument), void *argument);
void psx_fiber_switch(PsxFiber *fiber);
void psx_fiber_destroy(PsxFiber *fiber);
size_t psx_fiber_stack_bytes(const PsxFiber *fiber);

// Stack size of a thread fiber in bytes: PSX_FIBER_STACK_KB KiB (1,024 when unset or empty, at least 256),
// read at the first thread fiber.
size_t psx_fiber_thread_stack_bytes(void);

// The thread-context ring the debug server reads: one entry per register copy.
struct PsxThreadCtxEntry {
    uint32_t sequence;
    uint32_t frame;
    uint8_t operation;  // 0 save, 1 restore
    uint32_t tcb;
    uint32_t resume_pc;
    uint32_t r29;
    uint32_t r31;
    uint32_t sr;
    uint32_t epc;
};
inline constexpr uint32_t k_psx_thread_ctx_ring_size = 256;
uint64_t psx_thread_ctx_ring_seq(void);
// The entry for that sequence number, or null when it is not recorded yet or has been overwritten.
const PsxThreadCtxEntry *psx_thread_ctx_ring_entry(uint64_t sequence);

// The host thread table of the fiber scheduler.
inline constexpr uint32_t k_psx_fiber_thread_slots = 32;
struct PsxFiberThreadInfo {
    uint32_t tcb;
    uint32_t in_use;
    uint32_t owned;
    uint32_t finished;
    uint32_t has_fiber;
};
void psx_fiber_thread_info(uint32_t slot, PsxFiberThreadInfo *out);
// Fibers made for BIOS threads since start (a restarted thread gets a new one).
uint64_t psx_fiber_threads_created(void);
// Forgets every BIOS thread, as for a new boot of the machine: their fibers (other than the running
// one) are destroyed and the table is empty again. The main fiber stays.
void psx_fiber_threads_reset(void);
