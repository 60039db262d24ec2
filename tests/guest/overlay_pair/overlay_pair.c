// Two code overlays loaded from the disc in turn into one RAM window (the file's 2 KiB header just
// below it, its code from 0x80100000) and called there many times. The results depend on the
// overlays' work alone, so every run leaves the same result block, however the code ran.
#include <stdint.h>

#include "ktest.h"
#include "openbios.h"

typedef uint32_t (*OverlayEntry)(uint32_t state, uint32_t count);

#define OVERLAY_FILE_AT ((uint8_t *)0x800FF800u)
#define OVERLAY_ENTRY ((OverlayEntry)0x80100000u)
#define GP0 (*(volatile uint32_t *)0x1F801810u)
#define GP1 (*(volatile uint32_t *)0x1F801814u)
#define ROUNDS 8
#define CALLS 50

static int load(const char *name)
{
    int fd = bios_open(name, 1);
    if (fd < 0)
        return -1;
    int32_t size = bios_lseek(fd, 0, 2);
    int ok = size > 2048 && size <= 0x10000 && bios_lseek(fd, 0, 0) == 0 &&
             bios_read(fd, OVERLAY_FILE_AT, size) == size;
    bios_close(fd);
    return ok ? 0 : -1;
}

// The result words as a row of filled boxes, so that a screenshot shows them.
static void show(uint32_t index, uint32_t rgb)
{
    GP0 = 0x02000000u | (rgb & 0xFFFFFFu);
    GP0 = (index % 8 * 40) | (index / 8 * 40) << 16;
    GP0 = 40u | 40u << 16;
}

int main(void)
{
    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320x240, NTSC */
    GP1 = 0x05000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP1 = 0x03000000u; /* display on */
    ktest_begin();
    uint32_t a = 1, b = 2;
    for (int round = 0; round < ROUNDS; ++round) {
        ktest_check(1, load("cdrom:\\OVL_A.EXE;1") == 0);
        for (int i = 0; i < CALLS; ++i)
            a = OVERLAY_ENTRY(a, 500);
        ktest_check(2, load("cdrom:\\OVL_B.EXE;1") == 0);
        for (int i = 0; i < CALLS; ++i)
            b = OVERLAY_ENTRY(b, 500);
        if (round % 2 == 1) {
            ktest_result(a);
            ktest_result(b);
            show((uint32_t)round / 2, a);
            show((uint32_t)round / 2 + 8, b);
        }
    }
    ktest_end();
    // Then the same work for ever, its results kept out of sight: the picture stays as it is.
    volatile uint32_t sink = 0;
    for (;;) {
        load("cdrom:\\OVL_A.EXE;1");
        for (int i = 0; i < 200 * CALLS; ++i)
            sink = OVERLAY_ENTRY(sink, 500);
        load("cdrom:\\OVL_B.EXE;1");
        for (int i = 0; i < 200 * CALLS; ++i)
            sink = OVERLAY_ENTRY(sink, 500);
    }
}
