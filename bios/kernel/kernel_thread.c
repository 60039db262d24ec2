/* kernel_thread.c: TCBs (B0 0E..10). Handle = 0xFF000000 | index; TCB 0 is the boot thread. */
#include "kernel.h"

static uint32_t s_tcb_base;
static uint32_t s_tcb_count;

void threads_bind(uint32_t base, uint32_t count)
{
    s_tcb_base = base;
    s_tcb_count = count;
}

static uint32_t *tcb_at(uint32_t index) { return (uint32_t *)(s_tcb_base + index * KL_TCB_SIZE); }

uint32_t thread_current_tcb(void)
{
    uint32_t pcb = *(volatile uint32_t *)KL_TT_PCB;
    return pcb ? *(volatile uint32_t *)pcb : 0;
}

uint32_t thread_open(uint32_t pc, uint32_t sp, uint32_t gp)
{
    for (uint32_t i = 0; i < s_tcb_count; ++i) {
        uint32_t *t = tcb_at(i);
        if (t[0] == TCB_IN_USE)
            continue;
        k_memset(t, 0, KL_TCB_SIZE);
        t[TCB_STATUS / 4] = TCB_IN_USE;
        t[TCB_MARK / 4] = 0x1000;
        t[TCB_EPC / 4] = pc;
        t[TCB_REG(29) / 4] = sp;
        t[TCB_REG(30) / 4] = sp;
        t[TCB_REG(28) / 4] = gp;
        t[TCB_REG(31) / 4] = (uint32_t)(uintptr_t)thread_exit_routine;
        /* Pops to IEc, IM2 and COP2 on. */
        t[TCB_SR / 4] = 0x40000404;
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

int thread_close(uint32_t handle)
{
    uint32_t index = handle & 0xFFFF;
    if (index < s_tcb_count)
        tcb_at(index)[0] = TCB_FREE;
    return 1;
}

int thread_change(uint32_t handle)
{
    uint32_t index = handle & 0xFFFF;
    if (index >= s_tcb_count || tcb_at(index)[0] != TCB_IN_USE)
        return 0;
    uint32_t target = (uint32_t)(uintptr_t)tcb_at(index);
    if (g_kernel_in_exception) {
        /* From a chain element or event handler: leave the exception into the target. */
        *(volatile uint32_t *)*(volatile uint32_t *)KL_TT_PCB = target;
        return_from_exception();
    }
    return change_thread_syscall(3, target);
}

/* r31 of every new thread: a thread that returns from its entry closes itself. */
void thread_exit_routine(void)
{
    uint32_t tcb = thread_current_tcb();
    thread_close(0xFF000000u | ((tcb - s_tcb_base) / KL_TCB_SIZE));
    thread_change(0xFF000000u);
    system_error('B', 0x38C);
}
