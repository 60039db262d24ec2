/* kernel_platform.h: how portable kernel C turns a guest address into a pointer. The host tests
 * define KORVALITH_BIOS_HOST and supply kplat_ptr over their own guest-memory buffer. */
#ifndef KERNEL_PLATFORM_H
#define KERNEL_PLATFORM_H
#include <stdint.h>

#ifdef KORVALITH_BIOS_HOST
void *kplat_ptr(uint32_t guest_address);
#else
#define kplat_ptr(a) ((void *)(uintptr_t)(a))
#endif

#endif
