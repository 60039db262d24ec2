// Root counters through the BIOS: SetRCnt/StartRCnt with the timer-2 event, and the vblank counter.
// Every wait is bounded, so a missing interrupt fails the check instead of hanging.
#include "ktest.h"
#include "openbios.h"

static int wait_events(uint32_t event, int wanted, int limit)
{
    int seen = 0;
    for (int i = 0; i < limit && seen < wanted; ++i)
        seen += bios_test_event(event);
    return seen;
}

int main(void)
{
    ktest_begin();
    ktest_check(1, bios_set_rcnt(3, 0, 0) == 0 && bios_start_rcnt(4) == 0); /* out of range */

    uint32_t t2 = bios_open_event(BIOS_EV_CLASS_RCNT + 2, 2, BIOS_EV_MODE_MARK, 0);
    bios_enable_event(t2);
    ktest_check(2, bios_set_rcnt(2, 0x1000, 0x1001) == 1);
    ktest_check(3, (*(volatile uint32_t *)0xBF801124 & 0x3FF) == 0x58); /* reset + IRQ at target, repeat */
    ktest_check(4, *(volatile uint32_t *)0xBF801128 == 0x1000);
    ktest_check(5, bios_start_rcnt(2) == 1 && (*(volatile uint32_t *)0xBF801074 & 0x40));
    bios_exit_critical();
    int timer_events = wait_events(t2, 3, 200000);
    ktest_check(6, timer_events == 3);
    ktest_check(7, bios_stop_rcnt(2) == 1 && !(*(volatile uint32_t *)0xBF801074 & 0x40));
    uint32_t c0 = bios_get_rcnt(2);
    int moved = 0;
    for (int i = 0; i < 1000 && !moved; ++i)
        moved = bios_get_rcnt(2) != c0;
    ktest_check(8, moved);
    ktest_check(9, bios_reset_rcnt(2) == 1 && bios_get_rcnt(2) < 0x800);
    bios_close_event(t2);

    uint32_t vb = bios_open_event(BIOS_EV_CLASS_RCNT + 3, 2, BIOS_EV_MODE_MARK, 0);
    bios_enable_event(vb);
    ktest_check(10, bios_change_clear_rcnt(3, 1) == 0); /* default: vblank left to the pad */
    bios_start_rcnt(3);
    int vblanks = wait_events(vb, 2, 400000);
    ktest_check(11, vblanks == 2);
    bios_stop_rcnt(3);
    ktest_check(12, bios_change_clear_rcnt(3, 0) == 1);
    bios_close_event(vb);
    bios_enter_critical();
    ktest_result((uint32_t)timer_events);
    ktest_result((uint32_t)vblanks);
    return ktest_end();
}
