// Pads through the kernel's vblank element: InitPad and StartPad, then vblanks with interrupts on while
// the program's own HI and LO stay put, then the first eight bytes of both buffers as results. The host
// plugs the pads and compares the buffers with the devices' own answers.
#include "ktest.h"
#include "openbios.h"

enum { BUFFER = 0x22, SHOWN = 8 };

static uint8_t s_buf[2][BUFFER];

static int wait_events(uint32_t event, int wanted, int limit)
{
    int seen = 0;
    for (int i = 0; i < limit && seen < wanted; ++i)
        seen += bios_test_event(event);
    return seen;
}

static uint32_t word_at(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(void)
{
    ktest_begin();
    ktest_check(1, bios_init_pad(s_buf[0], BUFFER, s_buf[1], BUFFER) == 1);
    ktest_check(2, s_buf[0][0] == 0xFF && s_buf[1][BUFFER - 1] == 0xFF); /* filled, not yet polled */
    uint32_t vb = bios_open_event(BIOS_EV_CLASS_RCNT + 3, 2, BIOS_EV_MODE_MARK, 0);
    bios_enable_event(vb);
    bios_start_rcnt(3);
    ktest_check(3, bios_start_pad() == 1);
    bios_exit_critical();

    /* Some vblanks with no call in between: the handler's exchange must leave HI and LO as they were. */
    uint32_t hi, lo;
    __asm__ volatile("mthi %0\n\tmtlo %1" : : "r"(0x13579BDFu), "r"(0x2468ACE0u) : "hi", "lo");
    for (volatile uint32_t i = 0; i < 400000; ++i) {
    }
    __asm__ volatile("mfhi %0\n\tmflo %1" : "=r"(hi), "=r"(lo));
    ktest_check(4, hi == 0x13579BDFu && lo == 0x2468ACE0u);

    ktest_check(5, wait_events(vb, 2, 400000) == 2);
    bios_enter_critical();
    ktest_check(6, bios_stop_pad() == 1);
    bios_stop_rcnt(3);
    bios_close_event(vb);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < SHOWN; i += 4)
            ktest_result(word_at(&s_buf[p][i]));
    return ktest_end();
}
