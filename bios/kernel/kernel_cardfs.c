/* kernel_cardfs.c: directory frame n describes block n: +0 state, +4 size, +8 next block, +0x0A name,
 * +0x7F checksum. A file's size is stored in its first frame only. */
#include "kernel_cardfs.h"

/* Keeps a card's file directory in a buffer the caller owns; it does no card I/O itself. A name
   lookup yields a file's first block, and that number is the handle the other calls take, most of
   them walking the block links from it. Functions that change frames reseal each one and OR its
   bit into *dirty, so the caller starts the mask at zero and can tell which frames to write back.
   Checksums are written here but not verified on reading. */
static const uint8_t *frame_of(const uint8_t *dir, int block) { return dir + block * CARD_FRAME; }

static uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void wr32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t next_of(const uint8_t *frame) { return (uint32_t)frame[8] | (uint32_t)frame[9] << 8; }

uint8_t cardfs_checksum(const uint8_t *frame)
{
    uint8_t x = 0;
    for (int i = 0; i < 0x7F; ++i)
        x ^= frame[i];
    return x;
}

int cardfs_formatted(const uint8_t *dir) { return dir[0] == 'M' && dir[1] == 'C'; }

static int name_equal(const uint8_t *frame, const char *name)
{
    int i = 0;
    for (; i < CARD_NAME_MAX; ++i) {
        if ((char)frame[0x0A + i] != name[i])
            return 0;
        if (!name[i])
            return 1;
    }
    /* Reached after 20 equal non-NUL characters: both sides must end here, so a longer name never
       matches. */
    return frame[0x0A + i] == 0 && name[i] == 0;
}

int cardfs_find(const uint8_t *dir, const char *name, int deleted)
{
    uint8_t want = deleted ? CARD_STATE_DELETED_FIRST : CARD_STATE_FIRST;
    for (int b = 1; b < CARD_BLOCKS; ++b) {
        const uint8_t *f = frame_of(dir, b);
        if (f[0] == want && name_equal(f, name))
            return b;
    }
    return -1;
}

/* The array needs room for 15 entries. State bytes are not looked at, so live and deleted chains
   both work. */
int cardfs_chain(const uint8_t *dir, int first, uint8_t *blocks)
{
    if (first < 1 || first >= CARD_BLOCKS)
        return 0;
    int n = 0;
    uint32_t b = (uint32_t)first;
    while (n < CARD_BLOCKS - 1) {
        blocks[n++] = (uint8_t)b;
        uint32_t next = next_of(frame_of(dir, (int)b));
        /* Tested before the increment, which would turn the end mark into 0x10000 and fail the
           range check. */
        if (next == CARD_NEXT_NONE)
            return n;
        b = next + 1; /* links hold the block index minus one */
        if (b < 1 || b >= CARD_BLOCKS)
            return 0;
    }
    /* Fifteen blocks were taken and a valid link still follows, so some block must repeat. */
    return 0; /* a loop */
}

uint32_t cardfs_file_size(const uint8_t *dir, int first) { return rd32(frame_of(dir, first) + 4); }

static void seal(uint8_t *frame) { frame[0x7F] = cardfs_checksum(frame); }

static int is_free(uint8_t state) { return state == CARD_STATE_FREE || (state >= 0xA1 && state <= 0xA3); }

int cardfs_create(uint8_t *dir, const char *name, int blocks, uint32_t *dirty)
{
    uint8_t picked[CARD_BLOCKS];
    int n = 0;
    /* Only live files count as duplicates; a deleted file may have the same name. */
    if (blocks < 1 || blocks > CARD_BLOCKS - 1 || !name || !name[0] || cardfs_find(dir, name, 0) >= 0)
        return -1;
    /* Free blocks first, then deleted ones: a deleted file stays recoverable as long as possible. */
    for (int pass = 0; pass < 2 && n < blocks; ++pass)
        for (int b = 1; b < CARD_BLOCKS && n < blocks; ++b) {
            uint8_t s = dir[b * CARD_FRAME];
            if (pass == 0 ? s == CARD_STATE_FREE : (is_free(s) && s != CARD_STATE_FREE))
                picked[n++] = (uint8_t)b;
        }
    /* Nothing has been written yet, so a full card leaves the directory and *dirty untouched. */
    if (n < blocks)
        return -1;
    for (int i = 0; i < n; ++i) {
        uint8_t *f = dir + picked[i] * CARD_FRAME;
        for (int k = 0; k < CARD_FRAME; ++k)
            f[k] = 0;
        f[0] = n == 1 ? CARD_STATE_FIRST : i == 0 ? CARD_STATE_FIRST : i == n - 1 ? CARD_STATE_LAST : CARD_STATE_MIDDLE;
        /* With picked = {5, 9, 2} the links are 8, 1 and 0xFFFF, and the states 0x51, 0x52, 0x53. */
        uint32_t next = i == n - 1 ? CARD_NEXT_NONE : (uint32_t)(picked[i + 1] - 1);
        f[8] = (uint8_t)next;
        f[9] = (uint8_t)(next >> 8);
        if (i == 0) {
            /* The size is whole blocks: 3 blocks store 24576. */
            wr32(f + 4, (uint32_t)n * CARD_BLOCK_BYTES);
            for (int k = 0; k < CARD_NAME_MAX && name[k]; ++k)
                f[0x0A + k] = (uint8_t)name[k];
        }
        seal(f);
        *dirty |= 1u << picked[i];
    }
    return picked[0];
}

/* Shifts only the state bytes (0x51 + 0x50 = 0xA1); name, size and links stay, which is what makes
   undelete possible. */
static int restate(uint8_t *dir, int first, uint8_t from_first, int delta, uint32_t *dirty)
{
    if (first < 1 || first >= CARD_BLOCKS || dir[first * CARD_FRAME] != from_first)
        return 0;
    uint8_t chain[CARD_BLOCKS];
    /* A deleted file's chain is read the same way as a live one's. */
    int n = cardfs_chain(dir, first, chain);
    /* A broken chain is refused before any frame changes. */
    if (!n)
        return 0;
    for (int i = 0; i < n; ++i) {
        uint8_t *f = dir + chain[i] * CARD_FRAME;
        f[0] = (uint8_t)(f[0] + delta);
        seal(f);
        *dirty |= 1u << chain[i];
    }
    return 1;
}

int cardfs_delete(uint8_t *dir, int first, uint32_t *dirty) { return restate(dir, first, CARD_STATE_FIRST, 0x50, dirty); }

int cardfs_undelete(uint8_t *dir, int first, uint32_t *dirty)
{
    return restate(dir, first, CARD_STATE_DELETED_FIRST, -0x50, dirty);
}

int cardfs_rename(uint8_t *dir, int first, const char *name, uint32_t *dirty)
{
    if (first < 1 || first >= CARD_BLOCKS || dir[first * CARD_FRAME] != CARD_STATE_FIRST || !name || !name[0])
        return 0;
    int other = cardfs_find(dir, name, 0);
    /* Renaming a file to its present name is allowed. */
    if (other >= 0 && other != first)
        return 0;
    uint8_t *f = dir + first * CARD_FRAME;
    /* Clears all 21 bytes, so a shorter name leaves no tail of the old one and the NUL remains. */
    for (int k = 0; k < CARD_NAME_MAX + 1; ++k)
        f[0x0A + k] = 0;
    for (int k = 0; k < CARD_NAME_MAX && name[k]; ++k)
        f[0x0A + k] = (uint8_t)name[k];
    seal(f);
    *dirty |= 1u << first;
    return 1;
}

int cardfs_sector(const uint8_t *dir, int first, uint32_t offset)
{
    uint8_t chain[CARD_BLOCKS];
    int n = cardfs_chain(dir, first, chain);
    uint32_t block = offset / CARD_BLOCK_BYTES;
    /* The limit is the allocated chain, not the stored size; a broken chain has n = 0 and always
       gives -1. */
    if (block >= (uint32_t)n)
        return -1;
    /* For chain {5, 9}, offset 8492 is 300 bytes into block 9: 9 * 64 + 2 = sector 578. */
    return chain[block] * CARD_SECTORS_PER_BLOCK + (int)((offset % CARD_BLOCK_BYTES) / CARD_FRAME);
}

void cardfs_format_frame(int index, uint8_t *frame)
{
    for (int k = 0; k < CARD_FRAME; ++k)
        frame[k] = 0;
    if (index == 0 || index == 63) {
        frame[0] = 'M';
        frame[1] = 'C';
    } else if (index >= 1 && index <= 15) {
        frame[0] = CARD_STATE_FREE;
        frame[8] = frame[9] = 0xFF;
    } else if (index >= 16 && index <= 35) {
        /* Broken-sector list: no entries. */
        wr32(frame, 0xFFFFFFFFu);
        frame[8] = frame[9] = 0xFF;
    } else {
        /* Frames 36..62 stay all zero, for which the checksum is 0 anyway. */
        return;
    }
    seal(frame);
}
