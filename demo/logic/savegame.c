/* savegame.c: the memory-card file. */
#include "savegame.h"

/* Converts a SaveRecord to and from a fixed three-frame memory-card image. save_encode builds the
   title, icon and data frames in the caller's buffer; save_decode checks the data frame before it
   fills the record. Both go through put32, get32 and checksum, which work byte by byte in
   little-endian order, so the layout does not depend on the host. */
static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Full-width Shift-JIS for the characters the title uses. */
static uint16_t sjis(char c)
{
    if (c >= 'A' && c <= 'Z')
        return (uint16_t)(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z')
        return (uint16_t)(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9')
        return (uint16_t)(0x824F + (c - '0'));
    if (c == '-')
        return 0x817C;
    return 0x8140; /* full-width space */
}

/* 16x16 icon, one hex digit per texel (colour index). */
static const char *const k_icon[16] = {
    "0000000000000000", "0000000000000000", "0000000000000000", "0000011111100000",
    "0000122222210000", "0001233333321000", "0112222222222110", "1222222222222221",
    "1222442222442221", "1111111111111111", "0145510000145510", "0155510000155510",
    "0015100000015100", "0000000000000000", "0000000000000000", "0000000000000000",
};
static const uint16_t k_icon_clut[16] = {
    0x0000, 0x0C63, 0x7C00 | 0x0010, 0x7FFF, 0x03FF, 0x2108, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

/* Rotates the sum left by 5 bits before mixing in each word, so the order of words matters. bytes
   must be a multiple of 4, since whole words are read. */
static uint32_t checksum(const uint8_t *data, uint32_t bytes)
{
    uint32_t sum = 0x5A5A5A5Au;
    for (uint32_t i = 0; i < bytes; i += 4)
        sum = ((sum << 5) | (sum >> 27)) ^ get32(data + i);
    return sum;
}

void save_encode(const SaveRecord *record, uint8_t out[SAVE_FILE_BYTES])
{
    /* Clearing first gives unused bytes a fixed value; those in the data frame enter the checksum. */
    for (uint32_t i = 0; i < SAVE_FILE_BYTES; ++i)
        out[i] = 0;
    /* Title frame. */
    out[0] = 'S';
    out[1] = 'C';
    out[2] = 0x11; /* one still icon frame */
    out[3] = 1;    /* blocks used */
    const char *t = SAVE_TITLE;
    /* At 32 characters the title would end at byte 67, before the palette at 0x60. Its codes are
       stored high byte first, unlike the palette: 'V' becomes 0x82, 0x75. */
    for (int i = 0; t[i] && i < 32; ++i) {
        uint16_t c = sjis(t[i]);
        out[4 + i * 2] = (uint8_t)(c >> 8);
        out[5 + i * 2] = (uint8_t)c;
    }
    for (int i = 0; i < 16; ++i) {
        out[0x60 + i * 2] = (uint8_t)k_icon_clut[i];
        out[0x61 + i * 2] = (uint8_t)(k_icon_clut[i] >> 8);
    }
    /* Icon frame: 4-bit texels, low nibble first. */
    uint8_t *icon = out + SAVE_FRAME_BYTES;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; x += 2) {
            /* The left texel goes in the low nibble, so the pair "12" becomes 0x21. */
            uint8_t a = (uint8_t)(k_icon[y][x] - '0'), b = (uint8_t)(k_icon[y][x + 1] - '0');
            icon[y * 8 + x / 2] = (uint8_t)(a | (b << 4));
        }
    /* Data frame. */
    uint8_t *data = out + 2 * SAVE_FRAME_BYTES;
    put32(data + 0, SAVE_MAGIC);
    put32(data + 4, SAVE_VERSION);
    put32(data + 8, record->best_lap);
    put32(data + 12, record->races);
    put32(data + 16, record->laps);
    /* Must come last: it covers the 124 bytes before it, including the fields just written. */
    put32(data + SAVE_FRAME_BYTES - 4, checksum(data, SAVE_FRAME_BYTES - 4));
}

int save_decode(const uint8_t in[SAVE_FILE_BYTES], SaveRecord *record)
{
    if (in[0] != 'S' || in[1] != 'C')
        return SAVE_ERR_HEADER;
    const uint8_t *data = in + 2 * SAVE_FRAME_BYTES;
    if (get32(data) != SAVE_MAGIC)
        return SAVE_ERR_MAGIC;
    /* Tested before the checksum, so data of another version is reported as such and not as
       damaged. */
    if (get32(data + 4) != SAVE_VERSION)
        return SAVE_ERR_VERSION;
    if (get32(data + SAVE_FRAME_BYTES - 4) != checksum(data, SAVE_FRAME_BYTES - 4))
        return SAVE_ERR_CHECKSUM;
    record->best_lap = get32(data + 8);
    record->races = get32(data + 12);
    record->laps = get32(data + 16);
    return SAVE_OK;
}
