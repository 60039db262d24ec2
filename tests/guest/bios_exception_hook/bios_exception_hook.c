// Exception hooks: a program chain element, a custom exit (HookEntryInt), replaced table entries, calls
// that are not provided, and a handler of its own for unresolved exceptions (A0 entry 0x40).
#include "ktest.h"
#include "openbios.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)

static volatile uint32_t s_element_hits, s_hook_hits;
static uint32_t s_hook_stack[256];
static BiosJmpBuf s_hook;

static uint32_t vblank_element(void)
{
    if (!(I_STAT & I_MASK & 1))
        return 0;
    s_element_hits++;
    I_STAT = ~1u;
    return 0;
}

static void exit_hook(void)
{
    s_hook_hits++;
    bios_return_from_exception();
}

/* A0 entry 0x40 as the kernel calls it for an exception it does not serve itself. */
#define A0_UNRESOLVED (*(void (*volatile *)(void))0x300u)

/* Counts the call, notes the saved thread's Cause and EPC, and resumes after the faulting instruction. */
static volatile uint32_t s_unresolved_hits, s_unresolved_cause, s_unresolved_epc;

static void unresolved_handler(void)
{
    volatile uint32_t *tcb = (volatile uint32_t *)*(volatile uint32_t *)*(volatile uint32_t *)0x108u;
    s_unresolved_hits++;
    s_unresolved_cause = tcb[0x98 / 4];
    s_unresolved_epc = tcb[0x88 / 4];
    tcb[0x88 / 4] += 4;
}

/* v0 = 7, then a LW from the address in a0 plus 1: a program's misaligned load. The four words are also
 * copied to RAM and run from there, where no compiled code covers them. */
__asm__(".text\n"
        ".set push\n"
        ".set noreorder\n"
        ".globl misaligned_load\n"
        ".type misaligned_load, @function\n"
        "misaligned_load:\n"
        "    addiu $v0, $zero, 7\n"
        ".globl misaligned_load_site\n"
        "misaligned_load_site:\n"
        "    lw $v0, 1($a0)\n"
        "    jr $ra\n"
        "    nop\n"
        ".size misaligned_load, . - misaligned_load\n"
        ".set pop\n");
uint32_t misaligned_load(const uint32_t *word);
extern const uint32_t misaligned_load_site[];

static uint32_t s_ram_code[4];
static uint32_t s_word[2] = {0x11223344u, 0x55667788u};

/* One fault through the program's handler: it is called once, for an address error on load (code 4) at
 * the LW, and the program goes on after the LW with v0 as it was. */
static void check_unresolved(uint32_t id, uint32_t (*load)(const uint32_t *), uint32_t site)
{
    uint32_t hits = s_unresolved_hits;
    uint32_t v = load(s_word);
    ktest_check(id, v == 7);
    ktest_check(id + 1, s_unresolved_hits == hits + 1);
    ktest_check(id + 2, ((s_unresolved_cause >> 2) & 0x1F) == 4);
    ktest_check(id + 3, s_unresolved_epc == site);
}

static uint32_t replaced_b5e(uint32_t a, uint32_t b) { return a * 3 + b; }

static uint32_t call_b(uint32_t number, uint32_t a, uint32_t b)
{
    uint32_t r;
    /* The assembler fills the delay slot itself, so t1 is set before the jump. */
    __asm__ volatile("move $a0, %1\n\tmove $a1, %2\n\tmove $t1, %3\n\taddiu $t2, $zero, 0xB0\n\tjalr $t2\n\tmove %0, $v0"
                     : "=r"(r)
                     : "r"(a), "r"(b), "r"(number)
                     : "a0", "a1", "a2", "a3", "v0", "v1", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8",
                       "t9", "ra", "memory");
    return r;
}

static int wait_for(volatile uint32_t *counter, uint32_t wanted)
{
    for (int i = 0; i < 3000000 && *counter < wanted; ++i) {
    }
    return *counter >= wanted;
}

int main(void)
{
    ktest_begin();
    static BiosChainElem elem = {0, 0, vblank_element, 0};
    bios_enqueue_int(0, &elem);
    I_MASK |= 1;
    bios_exit_critical();
    ktest_check(1, wait_for(&s_element_hits, 3));
    bios_enter_critical();

    /* A custom exit: after the chains (the element acknowledges vblank and returns 0) the kernel
     * enters exit_hook on its own stack instead of returning from the exception. */
    bios_setjmp(&s_hook);
    s_hook.ra = (uint32_t)exit_hook;
    s_hook.sp = (uint32_t)&s_hook_stack[252];
    bios_set_custom_exit(&s_hook);
    bios_exit_critical();
    ktest_check(4, wait_for(&s_hook_hits, 2));
    bios_enter_critical();
    BiosJmpBuf *def = bios_set_default_exit();
    ktest_check(5, def != 0 && def != &s_hook);
    uint32_t hooks = s_hook_hits, hits = s_element_hits;
    bios_exit_critical();
    ktest_check(6, wait_for(&s_element_hits, hits + 2));
    bios_enter_critical();
    ktest_check(7, s_hook_hits == hooks); /* the default exit is back */
    I_MASK &= ~1u;
    ktest_check(2, bios_dequeue_int(0, &elem) == 1);
    ktest_check(3, bios_dequeue_int(0, &elem) == 0);

    void **b0 = bios_get_b0_table();
    ktest_check(8, (uint32_t)b0 == 0x8000 && (uint32_t)bios_get_c0_table() == 0x8180);
    ktest_check(9, call_b(0x5E, 4, 5) == 0); /* not provided: 0 */
    b0[0x5E] = (void *)replaced_b5e;
    ktest_check(10, call_b(0x5E, 4, 5) == 17);
    b0[0x5E] = 0;
    ktest_check(11, call_b(0x1000, 1, 2) == 0); /* out of range */

    void (*unresolved_default)(void) = A0_UNRESOLVED;
    A0_UNRESOLVED = unresolved_handler;
    check_unresolved(20, misaligned_load, (uint32_t)misaligned_load_site);
    for (int i = 0; i < 4; ++i)
        s_ram_code[i] = ((const uint32_t *)(uintptr_t)misaligned_load)[i];
    bios_flush_cache();
    check_unresolved(24, (uint32_t(*)(const uint32_t *))s_ram_code, (uint32_t)&s_ram_code[1]);
    ktest_result(s_element_hits);
    ktest_result(s_hook_hits);
    ktest_result(s_unresolved_hits);
    int status = ktest_end();

    /* With the kernel's own entry back, the same fault prints the halt message and halts: the program
     * ends in the BIOS's halt loop and never returns. */
    A0_UNRESOLVED = unresolved_default;
    misaligned_load(s_word);
    return status;
}
