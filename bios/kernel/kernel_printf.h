/* kernel_printf.h: the printf formatter behind A(3Fh) printf. Portable C: also built for host tests. */
#ifndef KERNEL_PRINTF_H
#define KERNEL_PRINTF_H
#include <stdarg.h>
#include <stddef.h>

typedef void (*KFormatSink)(void *context, char c);

/* Formats into sink; returns the number of characters produced. Takes %c %s %d %i %u %o %x %X %p %n %%,
 * flags "- 0 + space #", width, .precision, '*' for either, and the h and l length modifiers. */
int k_vformat(KFormatSink sink, void *context, const char *format, va_list args);

/* Formats into buf (always NUL-terminated when size > 0); returns the untruncated length. */
int k_vsnformat(char *buf, size_t size, const char *format, va_list args);
int k_snformat(char *buf, size_t size, const char *format, ...);

#endif
