/* kernel_init.c: the kernel pool at 0xE000 (ExCB, PCB, TCBs, EvCBs), the table of tables, the vector
 * and stubs in low RAM, chain queues, exit structures and SetConf. */
#include "kernel.h"
#include "kernel_hw.h"

/* Builds the kernel's tables in low RAM and keeps the interrupt chains and exit buffer that
   kernel_exception uses. kernel_init sets the defaults and calls kernel_reset_pool; set_conf
   changes the counts and calls it again with interrupts off. A rebuild starts the bump allocator
   over, takes the chain heads, PCB, TCBs and EvCBs from it, publishes their addresses in the table
   of tables, and only then binds threads and events and links the default elements. Chain links,
   events and other threads of the old pool are gone afterwards; the running thread's registers are
   kept. */
KernelConfig g_kernel_config = {KL_DEFAULT_EVENTS, KL_DEFAULT_TCBS, KL_DEFAULT_STACK};
uint32_t *g_excb;
uint32_t g_irq_auto_ack;
uint32_t g_exit_default[12];
uint32_t *g_exit_current = g_exit_default;

static uint32_t s_pool_base, s_pool_end, s_pool_next;
static ChainElem s_default_element;

#define TT ((volatile uint32_t *)KL_TABLE_OF_TABLES)

void sys_init_memory(uint32_t base, uint32_t size)
{
    s_pool_base = s_pool_next = (base + 3) & ~3u;
    s_pool_end = base + size;
}

/* A bump allocator: the pool is rebuilt whole by SetConf, so nothing is freed one by one. */
void *alloc_kernel_memory(uint32_t size)
{
    size = (size + 3) & ~3u;
    /* Comparing with the space left avoids a sum that could overflow. */
    if (size > s_pool_end - s_pool_next)
        return 0;
    void *p = (void *)(uintptr_t)s_pool_next;
    s_pool_next += size;
    /* kernel_reset_pool relies on the zeros: they make the chains empty and the EvCBs free, as
       EV_STATUS_FREE is 0. */
    k_memset(p, 0, size);
    return p;
}

void free_kernel_memory(void *p) { (void)p; }

/* The words come from ROM templates (rom_entry.S), so the image itself shows what is installed. */
extern const uint32_t vector_template[4], stub_templates[12];

static void copy_words(uint32_t at, const uint32_t *src, int count)
{
    volatile uint32_t *w = (volatile uint32_t *)(uintptr_t)at;
    for (int i = 0; i < count; ++i)
        w[i] = src[i];
}

void install_exception_handlers(void) { copy_words(KL_VECTOR, vector_template, 4); }

int kernel_vector_installed(void)
{
    const volatile uint32_t *w = (const volatile uint32_t *)(uintptr_t)KL_VECTOR;
    for (int i = 0; i < 4; ++i)
        if (w[i] != vector_template[i])
            return 0;
    return 1;
}

void init_a0_b0_c0_vectors(void)
{
    copy_words(KL_STUB_A0, stub_templates, 4);
    copy_words(KL_STUB_B0, stub_templates + 4, 4);
    copy_words(KL_STUB_C0, stub_templates + 8, 4);
}

/* Links at the head, so the element added last runs first within its priority. The element must
   not be linked already: enqueuing the head again would make it point to itself, and run_chains
   would never end. */
void chain_enqueue(uint32_t prio, ChainElem *e)
{
    if (prio > 3 || !e)
        return;
    e->next = g_excb[prio * 2];
    g_excb[prio * 2] = (uint32_t)(uintptr_t)e;
}

int chain_dequeue(uint32_t prio, ChainElem *e)
{
    if (prio > 3 || !e)
        return 0;
    /* link points at the head word or at a next field, so removing the first element needs no case
       of its own. */
    uint32_t *link = &g_excb[prio * 2];
    while (*link) {
        if (*link == (uint32_t)(uintptr_t)e) {
            *link = e->next;
            e->next = 0;
            return 1;
        }
        link = &((ChainElem *)(uintptr_t)*link)->next;
    }
    return 0;
}

const ChainElem *chain_head(uint32_t prio)
{
    return prio > 3 ? 0 : (const ChainElem *)(uintptr_t)g_excb[prio * 2];
}

/* Each default element is taken out first, so calling this again never links one twice. */
void enqueue_default_elements(void)
{
    cd_element_enqueue();
    timer_elements_enqueue();
    chain_dequeue(3, &s_default_element);
    s_default_element.second = 0;
    s_default_element.first = (uint32_t)(uintptr_t)default_irq_element;
    chain_enqueue(3, &s_default_element);
}

void set_irq_auto_ack(uint32_t irq, uint32_t on)
{
    if (irq > 10)
        return;
    if (on)
        g_irq_auto_ack |= 1u << irq;
    else
        g_irq_auto_ack &= ~(1u << irq);
}

uint32_t *set_default_exit(void)
{
    k_memset(g_exit_default, 0, sizeof g_exit_default);
    /* kernel_exception leaves an interrupt by a k_longjmp to this buffer: word 0 is where it
       resumes, word 1 the stack pointer. */
    g_exit_default[0] = (uint32_t)(uintptr_t)return_from_exception;
    g_exit_default[1] = KL_EXC_STACK - 4;
    g_exit_current = g_exit_default;
    return g_exit_default;
}

void set_custom_exit(uint32_t *buf)
{
    if (buf)
        g_exit_current = buf;
}

static void set_pair(uint32_t at, uint32_t address, uint32_t size)
{
    TT[(at - KL_TABLE_OF_TABLES) / 4] = address;
    TT[(at - KL_TABLE_OF_TABLES) / 4 + 1] = size;
}

/* Lays the pool out for g_kernel_config. The running thread's registers move to TCB 0. */
void kernel_reset_pool(void)
{
    /* The registers are copied to the stack first because the old TCB may lie in the pool that the
       allocations below zero. */
    uint32_t saved[KL_TCB_SIZE / 4];
    uint32_t current = thread_current_tcb();
    if (current)
        k_memcpy(saved, (void *)(uintptr_t)current, KL_TCB_SIZE);

    sys_init_memory(KL_POOL, KL_POOL_SIZE);
    g_excb = alloc_kernel_memory(4 * 8);
    uint32_t *pcb = alloc_kernel_memory(16);
    uint32_t tcbs = g_kernel_config.tcbs, events = g_kernel_config.events;
    uint8_t *tcb = alloc_kernel_memory(tcbs * KL_TCB_SIZE);
    EvCB *evcb = alloc_kernel_memory(events * KL_EVCB_SIZE);

    /* The table is cleared before the pairs are written; the other order could erase them. */
    for (int i = 0; i < 0x58 / 4; ++i)
        TT[i] = 0;
    set_pair(KL_TT_EXCB, (uint32_t)(uintptr_t)g_excb, 4 * 8);
    set_pair(KL_TT_PCB, (uint32_t)(uintptr_t)pcb, 4);
    set_pair(KL_TT_TCB, (uint32_t)(uintptr_t)tcb, tcbs * KL_TCB_SIZE);
    set_pair(KL_TT_EVCB, (uint32_t)(uintptr_t)evcb, events * KL_EVCB_SIZE);
    files_publish();

    for (uint32_t i = 0; i < tcbs; ++i)
        ((uint32_t *)(tcb + i * KL_TCB_SIZE))[0] = TCB_FREE;
    /* The running thread ends up in slot 0, whichever slot it had. The copy also overwrites the
       TCB_FREE set above, so the status is set next. */
    if (current)
        k_memcpy(tcb, saved, KL_TCB_SIZE);
    ((uint32_t *)tcb)[0] = TCB_IN_USE;
    pcb[0] = (uint32_t)(uintptr_t)tcb;
    threads_bind((uint32_t)(uintptr_t)tcb, tcbs);
    events_bind(evcb, events);

    enqueue_default_elements();
    set_default_exit();
}

void kernel_init(void)
{
    console_init();
    files_init();
    g_kernel_config.events = KL_DEFAULT_EVENTS;
    g_kernel_config.tcbs = KL_DEFAULT_TCBS;
    g_kernel_config.stack = KL_DEFAULT_STACK;
    kernel_reset_pool();
    /* Leaves the heap empty, so heap_alloc returns 0 until heap_init gets a region. */
    heap_init(0, 0);
    k_srand(1);
}

void set_conf(uint32_t events, uint32_t tcbs, uint32_t stack)
{
    /* Interrupts stay off until the pool is whole again, as one arriving in between would walk
       half-built chains. */
    uint32_t sr = irq_disable();
    /* Clamped to between 1 and the maximum, so a request for 0 events still yields one. At least
       one TCB is needed to hold the running thread. */
    g_kernel_config.events = events < 1 ? 1 : events > KL_MAX_EVENTS ? KL_MAX_EVENTS : events;
    g_kernel_config.tcbs = tcbs < 1 ? 1 : tcbs > KL_MAX_TCBS ? KL_MAX_TCBS : tcbs;
    g_kernel_config.stack = stack;
    pad_stop();
    card_driver_stop();
    kernel_reset_pool();
    irq_restore(sr);
}

void get_conf(uint32_t *events, uint32_t *tcbs, uint32_t *stack)
{
    if (events)
        *events = g_kernel_config.events;
    if (tcbs)
        *tcbs = g_kernel_config.tcbs;
    if (stack)
        *stack = g_kernel_config.stack;
}

int free_evcb_index(void)
{
    EvCB *e = (EvCB *)(uintptr_t)TT[(KL_TT_EVCB - KL_TABLE_OF_TABLES) / 4];
    for (uint32_t i = 0; i < g_kernel_config.events; ++i)
        if (e[i].status == EV_STATUS_FREE)
            return (int)i;
    return -1;
}

int free_tcb_index(void)
{
    uint8_t *t = (uint8_t *)(uintptr_t)TT[(KL_TT_TCB - KL_TABLE_OF_TABLES) / 4];
    for (uint32_t i = 0; i < g_kernel_config.tcbs; ++i)
        if (((uint32_t *)(t + i * KL_TCB_SIZE))[0] != TCB_IN_USE)
            return (int)i;
    return -1;
}

void **get_b0_table(void) { return g_b0_table; }
void **get_c0_table(void) { return g_c0_table; }
