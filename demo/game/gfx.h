/* gfx.h: the GPU: display set-up, two frame buffers, the ordering table and its packets, and the
 * 2D primitives the HUD and menus use. Colours are 0xBBGGRR. */
#ifndef VD_GFX_H
#define VD_GFX_H
#include <stdint.h>

#define GFX_OT_LEN 1024
#define GFX_PACKET_WORDS (20 * 1024)
/* Each frame's HUD packets (ordering-table slots GFX_Z_HUD and GFX_Z_HUD + 1), kept apart from the
 * world's in g_gfx_hud_pool .. g_gfx_hud_pool_end: a wide presentation tells the HUD by that range and
 * pins what lies in the screen's outer thirds to the corners. Centred texts in those slots go to
 * g_gfx_text_pool instead, outside the range, so that a wide picture keeps each of them whole in the
 * middle. */
#define GFX_HUD_WORDS 2048
#define GFX_TEXT_WORDS 2048
/* As the x of a text: centred on the screen, and drawn from the centred texts' pool. */
#define GFX_CENTRE (-0x8000)

/* Near (drawn last) and far (drawn first) ordering-table slots. */
#define GFX_Z_HUD 0
#define GFX_Z_BACK (GFX_OT_LEN - 2)

int gfx_init(void);
/* Starts building the next frame: clears its ordering table and packet space. */
void gfx_begin(void);
/* Waits for the GPU to finish the previous frame and for the frame's vblanks, shows it, and sends
 * the frame just built. Returns the vblanks waited. */
uint32_t gfx_end(uint32_t vblanks);
/* The screen shows the frame buffer last drawn; with `on` 0 the display is blanked. */
void gfx_display(int on);

/* A packet of `words` GP0 words in slot z (z is clamped). Returns the first GP0 word, or 0 when the
 * packet space is full (the primitive is dropped). */
uint32_t *gfx_packet(uint32_t words, int32_t z);

/* 2D primitives. */
void gfx_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, int semi, int32_t z);
void gfx_gradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom, int32_t z);
/* Text in the 8x8 font at (x, y), tinted by color (0x808080 leaves it as drawn). x may be GFX_CENTRE, as
 * for the Shift-JIS texts and labels below. */
void gfx_text(int32_t x, int32_t y, const char *text, uint32_t color, int32_t z);
/* Width in pixels of a text. */
int32_t gfx_text_width(const char *text);
/* Shift-JIS text, one 8x8 cell a character: full-width Latin letters and digits, the font's kana and
 * single-byte characters as gfx_text draws them; other codes are blank cells. */
void gfx_text_sjis(const char *text, int32_t x, int32_t y, uint32_t color, int32_t z);
int32_t gfx_text_sjis_width(const char *text);
/* A fixed-width label: `count` 16-bit Shift-JIS codes, drawn as gfx_text_sjis draws them. */
void gfx_label(const uint16_t *codes, uint32_t count, int32_t x, int32_t y, uint32_t color, int32_t z);
/* A sprite of the 4-bit title page: texels (u, v, w, h) at (x, y) with the given colour table. */
void gfx_sprite(int32_t x, int32_t y, int32_t u, int32_t v, int32_t w, int32_t h, uint16_t clut, uint32_t color,
                int32_t z);

/* Uploads w x h VRAM pixels from RAM (word-aligned, w * h even). Waits until done. */
void gfx_upload(const void *pixels, int32_t x, int32_t y, int32_t w, int32_t h);
/* Loads a checked video-memory image file. 0 or -1. */
int gfx_upload_file(const void *file, uint32_t size);
/* Clears a VRAM area now (outside any frame). */
void gfx_fill_now(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color);

/* The frame buffer the frame being built draws into (y of its top). */
int32_t gfx_draw_y(void);
/* Shows the frame buffer at y at once, and waits until the GPU is idle (for the movie player, which
 * writes frame buffers itself). */
void gfx_show(int32_t y);
void gfx_sync(void);

/* Polygons drawn into the frame being built (for the test record). */
extern uint32_t g_gfx_polygons;

#endif
