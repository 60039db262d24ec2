/* shell_main.c: the boot shell at 0x80030000. It only draws a logo through GP0/GP1 by the CPU,
 * waits 90 vblanks by polling I_STAT, and returns 0 ("boot the disc"). It sets up nothing that
 * anything after it depends on, so skipping it changes nothing else. */
#include <stdint.h>

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define I_STAT (*(volatile uint32_t *)0xBF801070u)

static void gp0(uint32_t word)
{
    for (int n = 0x10000; n > 0 && !(GP1 & (1u << 26)); --n) {
    }
    GP0 = word;
}

static uint32_t xy(int x, int y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }

static void flat_quad(uint32_t rgb, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3)
{
    gp0(0x28000000u | rgb);
    gp0(xy(x0, y0));
    gp0(xy(x1, y1));
    gp0(xy(x2, y2));
    gp0(xy(x3, y3));
}

static void shaded_quad(const uint32_t rgb[4], const int pos[8])
{
    for (int i = 0; i < 4; ++i) {
        gp0((i == 0 ? 0x38000000u : 0) | rgb[i]);
        gp0(xy(pos[2 * i], pos[2 * i + 1]));
    }
}

static void draw_logo(void)
{
    static const uint32_t k_band_rgb[4] = {0x803010, 0x102080, 0x401860, 0x106040};
    static const int k_band_pos[8] = {0, 150, 320, 150, 0, 170, 320, 170};
    /* Background, then a shaded band and a stylised K above it. */
    gp0(0x02101010);
    gp0(xy(0, 0));
    gp0(xy(320, 240));
    shaded_quad(k_band_rgb, k_band_pos);
    flat_quad(0xE0E0E0, 130, 60, 146, 60, 130, 140, 146, 140);
    flat_quad(0xE0A040, 146, 98, 146, 112, 180, 60, 198, 60);
    flat_quad(0x40A0E0, 146, 98, 146, 112, 180, 140, 198, 140);
}

__attribute__((section(".text.entry"))) int shell_main(int argument)
{
    (void)argument;
    GP1 = 0x08000001;                            /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000;                            /* display start at VRAM (0, 0) */
    GP1 = 0x06000000 | (0xC60u << 12) | 0x260u;  /* horizontal range */
    GP1 = 0x07000000 | (0x100u << 10) | 0x010u;  /* vertical range */
    gp0(0xE1000400);                             /* drawing to the displayed area allowed */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    draw_logo();
    GP1 = 0x03000000; /* display on */
    for (int frame = 0; frame < 90; ++frame) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
    }
    return 0;
}
