/* kernel_exception.c: what the exception entry does once the thread is saved: priority chains for
 * interrupts, the SYSCALL services, and the unresolved-exception call. */
#include "kernel.h"
#include "kernel_hw.h"

extern uint32_t *g_excb; /* 4 chains x {head, 0} */

static void run_chains(void)
{
    for (uint32_t p = 0; p < 4; ++p) {
        ChainElem *e = (ChainElem *)(uintptr_t)g_excb[p * 2];
        while (e) {
            /* Read the link first: an element may dequeue itself. */
            ChainElem *next = (ChainElem *)(uintptr_t)e->next;
            uint32_t (*first)(void) = (uint32_t(*)(void))(uintptr_t)e->first;
            uint32_t r = first ? first() : 0;
            if (r && e->second)
                ((void (*)(uint32_t))(uintptr_t)e->second)(r);
            e = next;
        }
    }
}

static void serve_syscall(uint32_t *tcb)
{
    uint32_t function = tcb[TCB_REG(4) / 4];
    uint32_t sr = tcb[TCB_SR / 4];
    switch (function) {
    case 0:
        break;
    case 1: /* EnterCriticalSection: the interrupted IEc is the pushed bit 2. */
        tcb[TCB_REG(2) / 4] = (sr >> 2) & 1;
        tcb[TCB_SR / 4] = sr & ~4u;
        break;
    case 2: /* ExitCriticalSection: IEc and IM2 on after the return. */
        tcb[TCB_SR / 4] = sr | 0x404;
        break;
    case 3: /* ChangeThreadSubFunction: a1 is the target TCB. */
        *(volatile uint32_t *)*(volatile uint32_t *)KL_TT_PCB = tcb[TCB_REG(5) / 4];
        break;
    default:
        event_deliver(0xF0000010u, 0x4000);
        break;
    }
}

void kernel_exception(uint32_t *tcb)
{
    uint32_t code = (tcb[TCB_CAUSE / 4] >> 2) & 0x1F;
    if (code == 0) {
        run_chains();
        k_longjmp(g_exit_current, 1);
    }
    if (code == 8) {
        tcb[TCB_EPC / 4] += 4;
        serve_syscall(tcb);
        return_from_exception();
    }
    event_deliver(0xF0000010u, 0x1000);
    /* The one kernel-internal call made through its table (A0 entry 0x40): a program that replaced the entry
     * handles the exceptions it expects, and when its handler returns the thread resumes as saved, at the
     * saved EPC the handler may have moved. An entry of 0 is taken as the default. */
    void (*unresolved)(void) = (void (*)(void))g_a0_table[0x40];
    if (!unresolved)
        system_error_unresolved();
    unresolved();
    return_from_exception();
}

/* Lowest priority: acknowledges the interrupts chosen with SetIrqAutoAck. */
extern uint32_t g_irq_auto_ack;

uint32_t default_irq_element(void)
{
    uint32_t pending = I_STAT & I_MASK & g_irq_auto_ack;
    if (pending)
        irq_ack(pending);
    return 0;
}
