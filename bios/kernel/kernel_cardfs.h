/* kernel_cardfs.h: the memory-card directory: frame 0 "MC", directory frames 1..15 (one per block),
 * whole 8 KiB blocks linked by their next fields. Works on a 2048-byte cache of sectors 0..15. Portable C. */
#ifndef KERNEL_CARDFS_H
#define KERNEL_CARDFS_H
#include <stdint.h>

#define CARD_FRAME 128
#define CARD_BLOCKS 16        /* block 0 holds the directory */
#define CARD_BLOCK_BYTES 8192
#define CARD_SECTORS_PER_BLOCK 64
#define CARD_NAME_MAX 20      /* stored with a NUL in 21 bytes at +0x0A */

enum {
    CARD_STATE_FIRST = 0x51,
    CARD_STATE_MIDDLE = 0x52,
    CARD_STATE_LAST = 0x53,
    CARD_STATE_FREE = 0xA0,
    CARD_STATE_DELETED_FIRST = 0xA1,
    CARD_STATE_DELETED_MIDDLE = 0xA2,
    CARD_STATE_DELETED_LAST = 0xA3,
    CARD_NEXT_NONE = 0xFFFF,
};

uint8_t cardfs_checksum(const uint8_t *frame);       /* XOR of bytes 0..0x7E */
int cardfs_formatted(const uint8_t *dir);            /* frame 0 starts with "MC" */
/* First block (1..15) of the file with that name in state 0x51 (or 0xA1 with deleted set), else -1. */
int cardfs_find(const uint8_t *dir, const char *name, int deleted);
/* Blocks of a file from its first block, in order; returns the count (0 for a broken chain). */
int cardfs_chain(const uint8_t *dir, int first, uint8_t *blocks);
uint32_t cardfs_file_size(const uint8_t *dir, int first);
/* Allocates blocks free or deleted; fills the frames; returns the first block or -1 when the card is
 * full or the name exists. *dirty gets a bit per directory frame changed. */
int cardfs_create(uint8_t *dir, const char *name, int blocks, uint32_t *dirty);
/* Marks a file deleted (0x51..0x53 -> 0xA1..0xA3) or back; returns 1 when done. */
int cardfs_delete(uint8_t *dir, int first, uint32_t *dirty);
int cardfs_undelete(uint8_t *dir, int first, uint32_t *dirty);
int cardfs_rename(uint8_t *dir, int first, const char *name, uint32_t *dirty);
/* Card sector of byte offset within a file, or -1 past its end. */
int cardfs_sector(const uint8_t *dir, int first, uint32_t offset);
/* Frame i (0..63) of a freshly formatted directory block. */
void cardfs_format_frame(int index, uint8_t *frame);

#endif
