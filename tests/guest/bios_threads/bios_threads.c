// BIOS threads: OpenThread, ChangeThread back and forth, a thread returning from its entry,
// switches refused for bad handles.
#include "ktest.h"
#include "openbios.h"

static uint32_t s_stack_a[256], s_stack_b[256];
static uint32_t s_main, s_a, s_b;
static volatile uint32_t s_trace[16], s_trace_n;

static void note(uint32_t v)
{
    if (s_trace_n < 16)
        s_trace[s_trace_n] = v;
    s_trace_n++;
}

static void thread_a(void)
{
    for (int i = 0; i < 3; ++i) {
        note(0xA0 + i);
        bios_change_thread(s_main);
    }
    for (;;)
        bios_change_thread(s_main);
}

static void thread_b(void)
{
    note(0xB0);
    /* returns: the kernel closes this thread and switches to the boot thread */
}

int main(void)
{
    ktest_begin();
    s_main = 0xFF000000u;
    s_a = bios_open_thread(thread_a, (uint32_t)&s_stack_a[252], 0);
    s_b = bios_open_thread(thread_b, (uint32_t)&s_stack_b[252], 0);
    ktest_check(1, s_a == 0xFF000001u && s_b == 0xFF000002u);
    for (int i = 0; i < 3; ++i) {
        ktest_check(2, bios_change_thread(s_a) == 1);
        note(0x10 + i);
    }
    ktest_check(3, bios_change_thread(s_b) == 1);
    note(0x20);
    ktest_check(4, bios_change_thread(s_b) == 0); /* closed by its exit */
    ktest_check(5, bios_change_thread(0xFF000007u) == 0);
    ktest_check(6, bios_change_thread(s_main) == 1); /* to itself */
    const uint32_t want[] = {0xA0, 0x10, 0xA1, 0x11, 0xA2, 0x12, 0xB0, 0x20};
    ktest_check(7, s_trace_n == 8);
    for (int i = 0; i < 8; ++i)
        ktest_check(8 + i, s_trace[i] == want[i]);
    bios_close_thread(s_a);
    ktest_check(20, bios_change_thread(s_a) == 0);
    uint32_t c = bios_open_thread(thread_b, (uint32_t)&s_stack_b[252], 0);
    ktest_check(21, c == 0xFF000001u); /* the first free TCB is reused */
    ktest_check(22, bios_open_thread(thread_b, 0, 0) == 0xFF000002u);
    ktest_check(23, bios_open_thread(thread_b, 0, 0) == 0xFF000003u);
    ktest_check(24, bios_open_thread(thread_b, 0, 0) == 0xFFFFFFFFu); /* 4 TCBs by default */
    ktest_result(s_trace_n);
    return ktest_end();
}
