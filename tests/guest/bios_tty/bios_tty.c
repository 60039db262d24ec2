// TTY through the BIOS: printf, puts, putchar and write(1) all land unchanged in the console ring.
#include "ktest.h"
#include "openbios.h"

static int ring_equals(uint32_t start, const char *text)
{
    uint32_t i = 0;
    for (; text[i]; ++i)
        if (BIOS_CONSOLE_TEXT[(start + i) % BIOS_CONSOLE_RING] != text[i])
            return 0;
    return BIOS_CONSOLE[1] == start + i;
}

int main(void)
{
    ktest_begin();
    ktest_check(1, BIOS_CONSOLE[0] == 0x30595454u);
    uint32_t start = BIOS_CONSOLE[1];
    int n = bios_printf("v=%d|%-4s|%04x|%c|%5.1s\t%%\n", -12, "ab", 0x2Au, 'z', "xyz");
    const char *want = "v=-12|ab  |002a|z|    x\t%\n";
    ktest_check(2, n == bios_strlen(want));
    ktest_check(3, ring_equals(start, want));

    start = BIOS_CONSOLE[1];
    bios_puts("no newline");
    bios_puts(0);
    bios_putchar('!');
    ktest_check(4, ring_equals(start, "no newline<NULL>!"));

    start = BIOS_CONSOLE[1];
    ktest_check(5, bios_write(1, "raw\r\n", 5) == 5);
    ktest_check(6, ring_equals(start, "raw\r\n"));

    /* More than one ring's worth wraps around and keeps counting. */
    start = BIOS_CONSOLE[1];
    for (int i = 0; i < 2100; ++i)
        bios_putchar('a' + i % 26);
    ktest_check(7, BIOS_CONSOLE[1] == start + 2100);
    ktest_check(8, BIOS_CONSOLE_TEXT[(start + 2099) % BIOS_CONSOLE_RING] == 'a' + 2099 % 26);
    bios_printf("\nbios_tty done\n");
    ktest_result(BIOS_CONSOLE[1] - start);
    return ktest_end();
}
