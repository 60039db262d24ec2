/* kernel_exe.h: PS-X EXE header checks of LoadTest, Load and the CD boot. Portable C. */
#ifndef KERNEL_EXE_H
#define KERNEL_EXE_H
#include <stdint.h>

/* The 0x3C-byte header buffer: a copy of file bytes 0x10..0x4B. */
typedef struct ExeHeader {
    uint32_t pc, gp, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    uint32_t saved_ra, saved_sp, saved_fp, saved_gp, saved_s0;
} ExeHeader;

enum { EXE_OK = 0, EXE_BAD_MAGIC = 1, EXE_BAD_PAYLOAD = 2, EXE_BAD_BSS = 3 };

/* True when [addr, addr + size) lies in main RAM at or above 0x10000 through KUSEG, KSEG0 or KSEG1. */
int exe_range_ok(uint32_t addr, uint32_t size);
/* Checks the first 0x4C bytes of a file (read bytewise: any alignment) and fills hdr on success. */
int exe_check_header(const uint8_t *file, ExeHeader *hdr);
/* Zero-fills b_addr..+b_size: words while aligned, then the remaining bytes. */
void exe_clear_bss(ExeHeader *hdr);

#endif
