/* rom_kernel.h: the kernel routines ROM code calls. ROM and kernel lie in different 256 MiB regions,
 * so every call goes through JALR (long_call). Guest only. */
#ifndef ROM_KERNEL_H
#define ROM_KERNEL_H
#include <stdint.h>

#include "../kernel/kernel_exe.h"

#define KCALL __attribute__((long_call))

typedef struct KernelConfig {
    uint32_t events;
    uint32_t tcbs;
    uint32_t stack;
} KernelConfig;

extern KernelConfig g_kernel_config;
extern char g_boot_path[128];

KCALL void kernel_init(void);
KCALL void install_exception_handlers(void);
KCALL void init_a0_b0_c0_vectors(void);
KCALL int k_printf(const char *format, ...);
KCALL int cd_init(void);
KCALL int cd_read_sectors(uint32_t count, uint32_t lba, void *dst);
KCALL int file_open(const char *name, uint32_t mode);
KCALL int file_read(int fd, void *dst, int32_t length);
KCALL int file_close(int fd);
KCALL void set_conf(uint32_t events, uint32_t tcbs, uint32_t stack);
KCALL int exe_load(const char *name, ExeHeader *hdr);
KCALL void exe_start_boot(ExeHeader *hdr, uint32_t stack) __attribute__((noreturn));

/* ROM assembly */
void flush_cache(void);
void halt_loop(void) __attribute__((noreturn));

#endif
