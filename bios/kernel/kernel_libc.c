/* kernel_libc.c: names the compiler may call on its own, and the event handler call. Guest only. */
#include "kernel.h"

void *memcpy(void *dst, const void *src, size_t n) { return k_memcpy(dst, src, n); }
void *memmove(void *dst, const void *src, size_t n) { return k_memmove(dst, src, n); }
void *memset(void *dst, int value, size_t n) { return k_memset(dst, value, n); }
int memcmp(const void *a, const void *b, size_t n) { return k_memcmp(a, b, n); }

void kernel_call_event_handler(uint32_t handler, uint32_t ev_class, uint32_t spec)
{
    ((void (*)(uint32_t, uint32_t))(uintptr_t)handler)(ev_class, spec);
}
