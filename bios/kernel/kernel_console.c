/* kernel_console.c: fd 1, printf, puts and putchar all end in console_putc, which appends to the
 * console ring at 0xB000 unchanged (no CR added, TABs kept). Host harnesses hook or read it. */
#include <stdarg.h>

#include "kernel.h"

typedef struct ConsoleRing {
    uint32_t magic;
    uint32_t count; /* characters written, wrapping */
    uint8_t ring[KL_CONSOLE_RING_SIZE];
} ConsoleRing;

static volatile ConsoleRing g_console_ring __attribute__((section(".console"), used));

void console_init(void)
{
    g_console_ring.count = 0;
    g_console_ring.magic = KL_CONSOLE_MAGIC;
}

void console_putc(int c)
{
    uint32_t n = g_console_ring.count;
    g_console_ring.ring[n % KL_CONSOLE_RING_SIZE] = (uint8_t)c;
    g_console_ring.count = n + 1;
}

int k_putchar(int c)
{
    console_putc(c);
    return c & 0xFF;
}

int k_puts(const char *s)
{
    if (!s)
        s = "<NULL>";
    while (*s)
        console_putc(*s++);
    return 1;
}

static void console_sink(void *context, char c)
{
    (void)context;
    console_putc(c);
}

int k_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = k_vformat(console_sink, 0, format, args);
    va_end(args);
    return n;
}
