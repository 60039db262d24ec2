/* gfx.c: display, double buffering, ordering tables and 2D primitives. */
#include "gfx.h"

#include "formats.h"
#include "hooks.h"
#include "hw.h"
#include "vd_game.h"
#include "vsync.h"

typedef struct FrameBuffer {
    uint32_t ot[GFX_OT_LEN];
    uint32_t packets[GFX_PACKET_WORDS];
    uint32_t used, hud_used, text_used;
    int32_t y;
} FrameBuffer;

static FrameBuffer s_frame[2];
/* Both frames' HUD packets, and the symbol just past them (game.toml names the range). */
uint32_t g_gfx_hud_pool[2][GFX_HUD_WORDS];
#define GFX_TEXT(x) #x
#define GFX_HUD_POOL_BYTES(words) GFX_TEXT(words * 8)
__asm__(".globl g_gfx_hud_pool_end\n.set g_gfx_hud_pool_end, g_gfx_hud_pool + " GFX_HUD_POOL_BYTES(GFX_HUD_WORDS));
/* Both frames' centred texts of the HUD slots. */
uint32_t g_gfx_text_pool[2][GFX_TEXT_WORDS];
static int s_current; /* the buffer being built */
static int s_started; /* a frame has been sent */
uint32_t g_gfx_polygons;

static void gp1(uint32_t word) { GPU_GP1 = word; }

static int wait_ready(uint32_t bits)
{
    for (uint32_t n = 0; n < 0x400000u; ++n)
        if ((GPU_STAT & bits) == bits)
            return 0;
    hook_error(VD_ERR_GPU, "GPU not ready");
    return -1;
}

static void gp0(uint32_t word)
{
    GPU_GP0 = word;
}

int gfx_init(void)
{
    gp1(0x00000000); /* reset */
    gp1(0x01000000); /* command buffer reset */
    gp1(0x03000001); /* display off while set up */
    gp1(0x08000001); /* 320 x 240, NTSC, 15-bit, progressive */
    gp1(0x06000000 | 0x260 | (0xC60 << 12));
    gp1(0x07000000 | 0x010 | (0x100 << 10));
    gp1(0x05000000);
    gp1(0x04000002); /* DMA: CPU to GP0 */
    /* DMA channels: MDEC in and out, GPU, CD-ROM, SPU, ordering-table clear. */
    DMA_DPCR |= 0x08088888u;
    s_frame[0].y = VD_BUFFER0_Y;
    s_frame[1].y = VD_BUFFER1_Y;
    gfx_fill_now(0, 0, 320, 512, 0x000000);
    s_current = 0;
    s_started = 0;
    return 0;
}

void gfx_display(int on) { gp1(on ? 0x03000000 : 0x03000001); }

void gfx_show(int32_t y)
{
    gp1(0x05000000 | ((uint32_t)y << 10));
}

void gfx_sync(void)
{
    dma_wait(DMA_GPU);
    wait_ready(GPUSTAT_READY_CMD | GPUSTAT_READY_DMA);
}

int32_t gfx_draw_y(void) { return s_frame[s_current].y; }

/* A packet in slot z; `centred` takes a HUD slot's packet from the centred texts' pool. */
static uint32_t *packet(uint32_t words, int32_t z, int centred)
{
    FrameBuffer *f = &s_frame[s_current];
    if (z < 0)
        z = 0;
    else if (z > GFX_OT_LEN - 1)
        z = GFX_OT_LEN - 1;
    const int hud = z <= GFX_Z_HUD + 1;
    uint32_t *used = !hud ? &f->used : centred ? &f->text_used : &f->hud_used;
    if (*used + words + 1 > (!hud ? GFX_PACKET_WORDS : centred ? GFX_TEXT_WORDS : GFX_HUD_WORDS) || words > 255)
        return 0;
    /* Slot OT_LEN - 1 holds only the drawing environment. */
    uint32_t *p = !hud ? &f->packets[*used] : centred ? &g_gfx_text_pool[s_current][*used]
                                                      : &g_gfx_hud_pool[s_current][*used];
    *used += words + 1;
    p[0] = (words << 24) | (f->ot[z] & 0x00FFFFFFu);
    f->ot[z] = hw_phys(p);
    return p + 1;
}

uint32_t *gfx_packet(uint32_t words, int32_t z) { return packet(words, z, 0); }

void gfx_begin(void)
{
    FrameBuffer *f = &s_frame[s_current];
    /* Clear the table by DMA: each slot points at the one below, slot 0 ends the list. */
    DMA_MADR(DMA_OTC) = hw_phys(&f->ot[GFX_OT_LEN - 1]);
    DMA_BCR(DMA_OTC) = GFX_OT_LEN;
    DMA_CHCR(DMA_OTC) = 0x11000002u;
    dma_wait(DMA_OTC);
    f->used = f->hud_used = f->text_used = 0;
    g_gfx_polygons = 0;
    /* The drawing environment has the farthest slot to itself, so it is sent first. */
    uint32_t *e = gfx_packet(6, GFX_OT_LEN - 1);
    if (e) {
        e[0] = 0xE1000000u | (1u << 9) | (1u << 10) | VD_TPAGE_FONT_X; /* dither, draw anywhere */
        e[1] = 0xE2000000u;
        e[2] = 0xE3000000u | ((uint32_t)f->y << 10);
        e[3] = 0xE4000000u | (VD_SCREEN_W - 1) | ((uint32_t)(f->y + VD_SCREEN_H - 1) << 10);
        e[4] = 0xE5000000u | (((uint32_t)f->y & 0x7FF) << 11);
        e[5] = 0xE6000000u;
    }
}

uint32_t gfx_end(uint32_t vblanks)
{
    FrameBuffer *f = &s_frame[s_current];
    /* The previous frame must be complete before it is shown. */
    if (s_started) {
        dma_wait(DMA_GPU);
        wait_ready(GPUSTAT_READY_CMD | GPUSTAT_READY_DMA);
    }
    uint32_t waited = vsync_wait(vblanks);
    if (s_started)
        gp1(0x05000000 | ((uint32_t)s_frame[s_current ^ 1].y << 10));
    VD_HOOKS->polygons = g_gfx_polygons;
    gp1(0x04000002);
    DMA_MADR(DMA_GPU) = hw_phys(&f->ot[GFX_OT_LEN - 1]);
    DMA_BCR(DMA_GPU) = 0;
    DMA_CHCR(DMA_GPU) = 0x01000401u;
    s_started = 1;
    s_current ^= 1;
    return waited;
}

void gfx_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, int semi, int32_t z)
{
    uint32_t *p = gfx_packet(semi ? 4 : 3, z);
    if (!p)
        return;
    if (semi) {
        /* Semi-transparent: subtractive, which darkens what lies behind the panel. */
        *p++ = 0xE1000000u | (1u << 9) | (1u << 10) | (2u << 5) | VD_TPAGE_FONT_X;
    }
    p[0] = (semi ? 0x62000000u : 0x60000000u) | (color & 0xFFFFFF);
    p[1] = ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
    p[2] = ((uint32_t)h << 16) | (uint32_t)w;
}

void gfx_gradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom, int32_t z)
{
    uint32_t *p = gfx_packet(8, z);
    if (!p)
        return;
    p[0] = 0x38000000u | (top & 0xFFFFFF);
    p[1] = ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
    p[2] = top & 0xFFFFFF;
    p[3] = ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)((x + w) & 0xFFFF);
    p[4] = bottom & 0xFFFFFF;
    p[5] = ((uint32_t)((y + h) & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
    p[6] = bottom & 0xFFFFFF;
    p[7] = ((uint32_t)((y + h) & 0xFFFF) << 16) | (uint32_t)((x + w) & 0xFFFF);
    g_gfx_polygons++;
}

int32_t gfx_text_width(const char *text)
{
    int32_t n = 0;
    while (text[n])
        ++n;
    return n * 8;
}

/* The font cell (v << 8 | u) of a character: small letters on the capitals, a blank cell for a space and
 * for what the font lacks. */
static uint32_t ascii_cell(int32_t c)
{
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    if (c <= 32 || c > 95)
        c = 32;
    return (uint32_t)(((c - 32) / 16) * 8 + VD_FONT_V) << 8 | (uint32_t)(((c - 32) % 16) * 8 + VD_FONT_U);
}

/* The cell of a full-width Shift-JIS code: Latin letters and digits on the font's glyphs, the codes of the
 * kana row on theirs; anything else (the full-width space among it) blank. */
static uint32_t sjis_cell(uint32_t code)
{
    static const uint16_t k_kana[VD_KANA_COUNT] = VD_KANA_CODES;
    if (code >= 0x824F && code <= 0x8258)
        return ascii_cell((int32_t)('0' + code - 0x824F));
    if (code >= 0x8260 && code <= 0x8279)
        return ascii_cell((int32_t)('A' + code - 0x8260));
    if (code >= 0x8281 && code <= 0x829A)
        return ascii_cell((int32_t)('a' + code - 0x8281));
    for (uint32_t i = 0; i < VD_KANA_COUNT; ++i)
        if (k_kana[i] == code)
            return (uint32_t)VD_KANA_V << 8 | (i * 8 + VD_FONT_U);
    return ascii_cell(' ');
}

/* The cell of the next character of a Shift-JIS text (a lead byte and the byte after it, or one byte),
 * and the text past it. */
static uint32_t sjis_next(const uint8_t **text)
{
    const uint8_t *s = *text;
    if (((s[0] >= 0x81 && s[0] <= 0x9F) || (s[0] >= 0xE0 && s[0] <= 0xFC)) && s[1]) {
        *text = s + 2;
        return sjis_cell((uint32_t)s[0] << 8 | s[1]);
    }
    *text = s + 1;
    return ascii_cell(s[0]);
}

/* One packet: the font's texture page, then an 8x8 sprite per cell from (x, y) on. 0 when the packet
 * space is full. */
#define GFX_TEXT_PACKET_CELLS 60
static int text_cells(int32_t x, int32_t y, const uint32_t *cells, uint32_t count, uint32_t color, int32_t z,
                      int centred)
{
    uint32_t *p = packet(1 + count * 3, z, centred);
    if (!p)
        return 0;
    *p++ = 0xE1000000u | (1u << 9) | (1u << 10) | VD_TPAGE_FONT_X;
    for (uint32_t i = 0; i < count; ++i, x += 8) {
        p[0] = 0x74000000u | (color & 0xFFFFFF);
        p[1] = ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
        p[2] = ((uint32_t)VD_CLUT_ID(VD_CLUT_FONT_X, VD_CLUT_FONT_Y) << 16) | cells[i];
        p += 3;
    }
    return 1;
}

/* The x of a text `width` wide: GFX_CENTRE centres it. */
static int32_t text_x(int32_t x, int32_t width)
{
    return x == GFX_CENTRE ? (VD_SCREEN_W - width) / 2 : x;
}

void gfx_text(int32_t x, int32_t y, const char *text, uint32_t color, int32_t z)
{
    const int centred = x == GFX_CENTRE;
    x = text_x(x, gfx_text_width(text));
    while (*text) {
        uint32_t cells[GFX_TEXT_PACKET_CELLS], count = 0;
        while (text[count] && count < GFX_TEXT_PACKET_CELLS) {
            cells[count] = ascii_cell((uint8_t)text[count]);
            ++count;
        }
        if (!text_cells(x, y, cells, count, color, z, centred))
            return;
        x += (int32_t)count * 8;
        text += count;
    }
}

void gfx_text_sjis(const char *text, int32_t x, int32_t y, uint32_t color, int32_t z)
{
    const uint8_t *s = (const uint8_t *)text;
    const int centred = x == GFX_CENTRE;
    x = text_x(x, gfx_text_sjis_width(text));
    while (*s) {
        uint32_t cells[GFX_TEXT_PACKET_CELLS], count = 0;
        while (*s && count < GFX_TEXT_PACKET_CELLS)
            cells[count++] = sjis_next(&s);
        if (!text_cells(x, y, cells, count, color, z, centred))
            return;
        x += (int32_t)count * 8;
    }
}

int32_t gfx_text_sjis_width(const char *text)
{
    const uint8_t *s = (const uint8_t *)text;
    int32_t n = 0;
    for (; *s; ++n)
        sjis_next(&s);
    return n * 8;
}

void gfx_label(const uint16_t *codes, uint32_t count, int32_t x, int32_t y, uint32_t color, int32_t z)
{
    uint32_t cells[GFX_TEXT_PACKET_CELLS];
    if (count > GFX_TEXT_PACKET_CELLS)
        count = GFX_TEXT_PACKET_CELLS;
    for (uint32_t i = 0; i < count; ++i)
        cells[i] = sjis_cell(codes[i]);
    text_cells(text_x(x, (int32_t)count * 8), y, cells, count, color, z, x == GFX_CENTRE);
}

void gfx_sprite(int32_t x, int32_t y, int32_t u, int32_t v, int32_t w, int32_t h, uint16_t clut, uint32_t color,
                int32_t z)
{
    uint32_t *p = gfx_packet(5, z);
    if (!p)
        return;
    p[0] = 0xE1000000u | (1u << 9) | (1u << 10) | VD_TPAGE_FONT_X;
    p[1] = 0x64000000u | (color & 0xFFFFFF);
    p[2] = ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
    p[3] = ((uint32_t)clut << 16) | ((uint32_t)(v & 0xFF) << 8) | (uint32_t)(u & 0xFF);
    p[4] = ((uint32_t)h << 16) | (uint32_t)w;
}

void gfx_upload(const void *pixels, int32_t x, int32_t y, int32_t w, int32_t h)
{
    uint32_t words = (uint32_t)(w * h) / 2;
    const uint32_t *src = (const uint32_t *)pixels;
    dma_wait(DMA_GPU);
    wait_ready(GPUSTAT_READY_CMD);
    gp0(0x01000000u); /* clear the texture cache */
    gp0(0xA0000000u);
    gp0(((uint32_t)y << 16) | (uint32_t)x);
    gp0(((uint32_t)h << 16) | (uint32_t)w);
    uint32_t blocks = words / 16;
    if (blocks) {
        wait_ready(GPUSTAT_READY_DMA);
        gp1(0x04000002);
        DMA_MADR(DMA_GPU) = hw_phys(src);
        DMA_BCR(DMA_GPU) = (blocks << 16) | 16;
        DMA_CHCR(DMA_GPU) = 0x01000201u;
        if (dma_wait(DMA_GPU))
            hook_error(VD_ERR_GPU, "upload DMA");
    }
    /* The words that do not fill a block go through the port. */
    for (uint32_t i = blocks * 16; i < words; ++i)
        gp0(src[i]);
}

int gfx_upload_file(const void *file, uint32_t size)
{
    const FmtVramRect *rects;
    uint32_t count;
    if (fmt_vram_open(file, size, &rects, &count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        gfx_upload((const uint8_t *)file + rects[i].offset, rects[i].x, rects[i].y, rects[i].w, rects[i].h);
    return 0;
}

void gfx_fill_now(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color)
{
    dma_wait(DMA_GPU);
    wait_ready(GPUSTAT_READY_CMD);
    gp0(0x02000000u | (color & 0xFFFFFF));
    gp0(((uint32_t)y << 16) | (uint32_t)x);
    gp0(((uint32_t)h << 16) | (uint32_t)w);
}
