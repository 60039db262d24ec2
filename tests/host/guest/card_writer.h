// The frames card_writer.c writes, shared with the test that reads its card file.
#pragma once
#include <stdint.h>

#define CARD_WRITER_FIRST 64u
#define CARD_WRITER_END 1024u
// Vblanks between frames: a run without a pacer still takes seconds over the whole card.
#define CARD_WRITER_VBLANKS 8u

// Byte i of frame n: n itself in the first word (little-endian), then a pattern that differs by frame.
static inline uint8_t card_writer_byte(uint32_t frame, uint32_t i)
{
    return i < 4 ? (uint8_t)(frame >> (8 * i)) : (uint8_t)(frame * 7u + i * 13u + 1u);
}
