/* kernel_exe.c: header fields are read bytewise, so a header at any address never traps. */
#include "kernel_exe.h"

#include "kernel_platform.h"

/* Accepts or refuses a PS-X EXE header and zeroes the BSS it describes. exe_check_header gathers
   the fields in a local array and fills the caller's header only after the magic and both ranges
   pass, so a refused file leaves it unchanged. */
static uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int exe_range_ok(uint32_t addr, uint32_t size)
{
    uint32_t segment = addr >> 29;
    if (segment != 0 && segment != 4 && segment != 5)
        return 0;
    uint32_t phys = addr & 0x1FFFFFFFu;
    /* For 0x80010000 phys is 0x10000, which leaves room for 0x1F0000 bytes; checking phys first
       keeps the subtraction from wrapping. */
    return phys >= 0x10000u && phys <= 0x200000u && size <= 0x200000u - phys;
}

int exe_check_header(const uint8_t *file, ExeHeader *hdr)
{
    static const char k_magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; ++i)
        if (file[i] != (uint8_t)k_magic[i])
            return EXE_BAD_MAGIC;
    uint32_t w[15];
    for (int i = 0; i < 15; ++i)
        w[i] = le32(file + 0x10 + 4 * i);
    if (!exe_range_ok(w[2], w[3]))
        return EXE_BAD_PAYLOAD;
    /* An empty BSS may carry any address. */
    if (w[7] && !exe_range_ok(w[6], w[7]))
        return EXE_BAD_BSS;
    uint32_t *out = &hdr->pc;
    for (int i = 0; i < 15; ++i)
        out[i] = w[i];
    return EXE_OK;
}

void exe_clear_bss(ExeHeader *hdr)
{
    if (!hdr->b_size)
        return;
    uint8_t *p = kplat_ptr(hdr->b_addr);
    uint32_t n = hdr->b_size;
    if (((uintptr_t)p & 3) == 0) {
        for (; n >= 4; n -= 4, p += 4)
            *(volatile uint32_t *)p = 0;
    }
    for (; n; --n)
        *(volatile uint8_t *)p++ = 0;
}
