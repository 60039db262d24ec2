/* movie.c: MDEC playback of the intro. */
#include "movie.h"

#include "controls.h"
#include "formats.h"
#include "gfx.h"
#include "hooks.h"
#include "hw.h"
#include "kcalls.h"
#include "openbios.h"
#include "vd_game.h"
#include "vsync.h"

#define CD_EVENT_CLASS 0xF0000003u
#define CD_SPEC_DATA 0x0010u
#define CD_SPEC_COMPLETE 0x0020u
#define CD_SPEC_ERROR 0x8000u
#define CHUNK_WORDS (FMT_MOVIE_MAX_CHUNK_SECTORS * FMT_MOVIE_SECTOR / 4)
#define COLUMN_MAX_WORDS (16 * 240 / 2)

static uint32_t s_header[FMT_MOVIE_SECTOR / 4];
static uint32_t s_chunk[2][CHUNK_WORDS];
static uint32_t s_column[COLUMN_MAX_WORDS];
static uint32_t s_ev_data, s_ev_complete, s_ev_error;

/* Streaming: which chunk is being read into which buffer, and how far the read has got. */
enum { LOAD_IDLE, LOAD_SEEKING, LOAD_READING, LOAD_DONE, LOAD_FAILED };
static int s_load_state, s_load_chunk, s_load_buffer, s_load_tries;
static int32_t s_movie_lba;
static const FmtMovieHeader *s_movie;

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

static void start_seek(void)
{
    uint32_t n = (uint32_t)s_movie_lba + s_movie->chunks[s_load_chunk].first_sector + 150;
    uint8_t msf[3] = {bcd(n / 4500), bcd((n / 75) % 60), bcd(n % 75)};
    s_load_state = kc_cd_async_seek(msf) ? LOAD_SEEKING : LOAD_FAILED;
}

static void start_load(int chunk, int buffer)
{
    s_load_chunk = chunk;
    s_load_buffer = buffer;
    s_load_tries = 0;
    start_seek();
}

/* Advances the read of the current chunk; called often while frames play. */
static void pump_load(void)
{
    if (s_load_state == LOAD_SEEKING || s_load_state == LOAD_READING) {
        if (bios_test_event(s_ev_error)) {
            /* One more try from the seek, then give up. */
            if (++s_load_tries < 3)
                start_seek();
            else
                s_load_state = LOAD_FAILED;
            return;
        }
    }
    if (s_load_state == LOAD_SEEKING && bios_test_event(s_ev_complete)) {
        const FmtMovieChunk *c = &s_movie->chunks[s_load_chunk];
        s_load_state = kc_cd_async_read(c->sector_count, s_chunk[s_load_buffer], 0x80) ? LOAD_READING : LOAD_FAILED;
    } else if (s_load_state == LOAD_READING && bios_test_event(s_ev_complete)) {
        bios_test_event(s_ev_data);
        s_load_state = LOAD_DONE;
    }
}

static void mdec_setup(const FmtMovieHeader *h)
{
    MDEC_CTRL = 0x80000000u; /* reset */
    MDEC_CTRL = 0x60000000u; /* input and output by DMA */
    /* Quantisation tables: luminance then colour, 128 bytes in 32 words. */
    MDEC_DATA = 0x40000001u;
    const uint32_t *q = (const uint32_t *)h->quant_luma;
    for (int i = 0; i < 32; ++i)
        MDEC_DATA = q[i];
    /* The IDCT matrix: 64 halfwords in 32 words. */
    MDEC_DATA = 0x60000000u;
    const uint32_t *m = (const uint32_t *)h->idct;
    for (int i = 0; i < 32; ++i)
        MDEC_DATA = m[i];
}

/* Decodes one frame into the frame buffer at (0, y): the MDEC's output is read a column of
 * macroblocks at a time and uploaded as a 16-pixel-wide strip. */
static int decode_frame(const uint32_t *words, uint32_t count, int32_t y)
{
    const FmtMovieHeader *h = s_movie;
    const uint32_t column_words = (uint32_t)h->height * 16 / 2;
    /* Colour output, 15-bit. */
    MDEC_DATA = 0x38000000u | (count & 0xFFFF);
    DMA_MADR(DMA_MDEC_IN) = hw_phys(words);
    DMA_BCR(DMA_MDEC_IN) = ((count / 32) << 16) | 32;
    DMA_CHCR(DMA_MDEC_IN) = 0x01000201u;
    int32_t x0 = (VD_SCREEN_W - h->width) / 2, y0 = y + (VD_SCREEN_H - h->height) / 2;
    for (int32_t col = 0; col < h->width / 16; ++col) {
        DMA_MADR(DMA_MDEC_OUT) = hw_phys(s_column);
        DMA_BCR(DMA_MDEC_OUT) = ((column_words / 32) << 16) | 32;
        DMA_CHCR(DMA_MDEC_OUT) = 0x01000200u;
        if (dma_wait(DMA_MDEC_OUT))
            return -1;
        gfx_upload(s_column, x0 + col * 16, y0, 16, h->height);
        pump_load();
    }
    return dma_wait(DMA_MDEC_IN);
}

static uint32_t open_cd_event(uint32_t spec)
{
    uint32_t ev = bios_open_event(CD_EVENT_CLASS, spec, BIOS_EV_MODE_MARK, 0);
    bios_enable_event(ev);
    return ev;
}

int32_t mov_play(void)
{
    s_movie_lba = kc_cd_get_lbn(VD_FILE_MOVIE);
    if (s_movie_lba < 0 || kc_cd_read_sector(1, s_movie_lba, s_header) != 1 ||
        fmt_movie_open(s_header, sizeof s_header, &s_movie)) {
        hook_error(VD_ERR_MOVIE, "movie header");
        return -1;
    }
    const FmtMovieHeader *h = s_movie;
    s_ev_data = open_cd_event(CD_SPEC_DATA);
    s_ev_complete = open_cd_event(CD_SPEC_COMPLETE);
    s_ev_error = open_cd_event(CD_SPEC_ERROR);
    mdec_setup(h);

    /* Both frame buffers black, the first one on screen. */
    gfx_fill_now(0, VD_BUFFER0_Y, VD_SCREEN_W, VD_SCREEN_H, 0);
    gfx_fill_now(0, VD_BUFFER1_Y, VD_SCREEN_W, VD_SCREEN_H, 0);
    gfx_sync();
    gfx_show(VD_BUFFER0_Y);
    gfx_display(1);

    int32_t shown = 0, target = VD_BUFFER1_Y;
    PadState pad = {0};
    int skipped = 0;
    start_load(0, 0);
    for (uint32_t c = 0; c < h->chunk_count && !skipped; ++c) {
        /* Wait for this chunk (bounded: about ten seconds), then read the next one meanwhile. */
        for (uint32_t wait = 0; s_load_state != LOAD_DONE && s_load_state != LOAD_FAILED && wait < 600; ++wait) {
            vsync_wait(1);
            pump_load();
        }
        if (s_load_state != LOAD_DONE) {
            hook_error(VD_ERR_MOVIE, "movie stream");
            break;
        }
        int buffer = (int)(c & 1);
        if (c + 1 < h->chunk_count)
            start_load((int)c + 1, buffer ^ 1);
        else
            s_load_state = LOAD_IDLE;
        const FmtMovieChunk *k = &h->chunks[c];
        for (uint32_t f = k->first_frame; f < (uint32_t)k->first_frame + k->frame_count; ++f) {
            const FmtMovieFrame *fr = &h->frames[f];
            if (decode_frame(s_chunk[buffer] + fr->offset / 4, fr->words, target)) {
                hook_error(VD_ERR_MOVIE, "movie decode");
                skipped = 1;
                break;
            }
            VD_HOOKS->movie_frames++;
            vsync_wait(h->vblanks_per_frame);
            gfx_show(target);
            target = target == VD_BUFFER0_Y ? VD_BUFFER1_Y : VD_BUFFER0_Y;
            shown++;
            pump_load();
            vsync_read_pad(&pad);
            if (pad.pressed & (PAD_START | PAD_CROSS)) {
                skipped = 1;
                break;
            }
        }
    }
    /* Let a read in flight finish before anyone else drives the drive. */
    for (uint32_t wait = 0; (s_load_state == LOAD_SEEKING || s_load_state == LOAD_READING) && wait < 600; ++wait) {
        vsync_wait(1);
        pump_load();
    }
    bios_close_event(s_ev_data);
    bios_close_event(s_ev_complete);
    bios_close_event(s_ev_error);
    MDEC_CTRL = 0x80000000u;
    return shown;
}
