// Events through B0 calls: open, enable, deliver, test, wait, undeliver, handlers, SYSCALL 4 events.
#include "ktest.h"
#include "openbios.h"

// Takes two events of one class and spec, one marked and one with a handler, plus a SYSCALL event,
// through their states and checks each step. Order matters: a successful test or wait consumes the
// mark, so each check relies on what earlier steps left. The handler leaves its call count and
// arguments in these statics for main to compare.
static volatile uint32_t s_calls, s_class, s_spec;

static void handler(uint32_t ev_class, uint32_t spec)
{
    s_calls++;
    s_class = ev_class;
    s_spec = spec;
}

static void do_syscall(uint32_t function)
{
    __asm__ volatile("move $a0, %0\n\tsyscall\n\tnop" : : "r"(function) : "a0", "v0", "memory");
}

int main(void)
{
    ktest_begin();
    const uint32_t user = 0xF3000001u;
    uint32_t a = bios_open_event(user, 0x10, BIOS_EV_MODE_MARK, 0);
    uint32_t b = bios_open_event(user, 0x10, BIOS_EV_MODE_CALL, handler);
    uint32_t sc = bios_open_event(BIOS_EV_CLASS_EXCEPTION, 0x4000, BIOS_EV_MODE_MARK, 0);
    ktest_check(1, (a >> 24) == 0xF1 && (b >> 24) == 0xF1 && a != b);
    ktest_check(2, bios_test_event(a) == 0);
    bios_deliver_event(user, 0x10);
    ktest_check(3, bios_test_event(a) == 0 && s_calls == 0); /* still disabled */
    bios_enable_event(a);
    bios_enable_event(b);
    bios_enable_event(sc);
    // Spec 0x20 differs from the 0x10 both events were opened with, so neither may react, though
    // both are now enabled.
    bios_deliver_event(user, 0x20);
    ktest_check(4, bios_test_event(a) == 0);
    bios_deliver_event(user, 0x10);
    ktest_check(5, s_calls == 1 && s_class == user && s_spec == 0x10);
    ktest_check(6, bios_wait_event(a) == 1);
    ktest_check(7, bios_test_event(a) == 0);
    bios_deliver_event(user, 0x10);
    bios_undeliver_event(user, 0x10);
    ktest_check(8, bios_test_event(a) == 0);
    ktest_check(9, bios_wait_event(b) == 0); /* handler events are not waited for */

    do_syscall(4);
    ktest_check(10, bios_test_event(sc) == 1);
    do_syscall(0); /* no-op */
    ktest_check(11, bios_test_event(sc) == 0);

    // The first call reports whether interrupts were on and turns them off, so the nested one must
    // report 0.
    int was_on = bios_enter_critical();
    int inner = bios_enter_critical();
    ktest_check(12, inner == 0);
    if (was_on)
        bios_exit_critical();

    bios_disable_event(a);
    ktest_check(13, bios_wait_event(a) == 0);
    bios_close_event(a);
    bios_close_event(b);
    bios_close_event(sc);
    // The three closes above must free their slots: a leaked one would make n 15, not 16.
    uint32_t opened[64];
    int n = 0;
    while (n < 64 && (opened[n] = bios_open_event(user, 1, BIOS_EV_MODE_MARK, 0)) != 0xFFFFFFFFu)
        ++n;
    ktest_check(14, n == 16); /* the default EVENT count, all the program's */
    for (int i = 0; i < n; ++i)
        bios_close_event(opened[i]);
    ktest_result((uint32_t)n);
    return ktest_end();
}
