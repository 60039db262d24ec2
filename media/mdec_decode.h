// media/mdec_decode.h — the MDEC's macroblock pipeline: run-length decoding, the two-pass integer IDCT and
// colour conversion, as plain definitions and as the fast forms the decoder uses (which must agree with
// them exactly), and the record of the device the MDEC's sources share. Shared by the MDEC's own sources
// and their tests.
#pragma once
#include <cstdint>

// One decoded block of the current decode command: the halfword after its last one, its kind as the
// status register shows it (0 to 3: Y0 to Y3 (or a monochrome block), 4: Cr, 5: Cb) and the output words it
// gives.
struct MdecBlockRecord {
    uint32_t end;
    uint8_t type;
    uint8_t words;
};

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    int16_t *input;
    uint32_t input_capacity;
    uint8_t *output;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_capacity;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64];
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;

    // Decoding: each block is decoded as soon as all its words have arrived; its output (in the console's
    // order, one 8x8 block after the other) goes to output, its record to blocks.
    MdecBlockRecord *blocks;
    uint32_t block_capacity;
    uint32_t block_count;
    uint32_t decode_pos;       // the first halfword not yet decoded
    // How far the block at decode_pos has been scanned while its words were still coming: the next
    // halfword to look at (0: not scanned yet) and its coefficient index (-1: only padding so far).
    uint32_t scan_pos;
    int32_t scan_k;
    uint8_t decode_next;       // colour: the next block of the macroblock (0 Cr, 1 Cb, 2 to 5 Y0 to Y3)
    uint8_t decode_finished;   // all parameters have arrived and been decoded
    int16_t chroma[2][64];     // Cr and Cb of the current macroblock

    // The console's pipeline, which decides what is readable and what the status shows: a 32-word input
    // FIFO that the decoder drains in bursts once it is full (or once the last word is in), the block being
    // parsed, the block in the output stage, and the output FIFO of up to 49 words.
    uint32_t pipe_consumed;    // halfwords taken from the input
    uint32_t pipe_block;       // the block being parsed
    uint32_t pipe_stage_block; // the block in the output stage
    uint32_t pipe_streamed;    // its words handed to the output FIFO so far
    uint32_t pipe_produced;    // output words handed to the output FIFO
    uint32_t pipe_read;        // output words read, all of them before this index
    uint64_t pipe_read_ahead;  // bit i: word pipe_read + i was read (by DMA, in macroblock row order)
    uint32_t dma_cursor;       // DMA reads: words read in macroblock row order
    uint8_t pipe_burst;        // the input FIFO filled up and is being drained (status bit 30)
    uint8_t pipe_parsed;       // the block being parsed is complete and waits for the output stage
    uint8_t pipe_stage_busy;
    uint8_t legacy_output;     // output of an older state: all readable, read in stored order
};

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;

extern const uint8_t zigzag_to_linear[64];

// Decodes the blocks of the current decode command whose words have all arrived (and, once the last
// parameter is in, finishes the decode).
void mdec_decode_available(void);
// Whether the block starting at halfword pos is complete within [pos, end); *block_end: the halfword after
// it. final: no more words will come (a block cut short by the end of the input is then complete; padding
// alone never is).
bool mdec_scan_block(uint32_t pos, uint32_t end, bool final, uint32_t *block_end);

// Decodes one block's run-length words from mdec.input at *position (advanced) into 64 dequantised
// coefficients in block order; true when an AC coefficient is not zero.
bool decode_rle_coefficients(int16_t block[64], const uint8_t quant[64], uint32_t *position, uint32_t end);
// The same followed by the IDCT: 64 values from -128 to 127.
void decode_rle_block(int16_t block[64], const uint8_t quant[64], uint32_t *position, uint32_t end);

// The IDCT by its definition, and the fast forms (blocks with AC coefficients; DC only).
void mdec_idct_reference(int16_t block[64], const int16_t scale[64]);
void idct_block_sse2(int16_t block[64], const int16_t scale[64]);
void idct_block_dc_only(int16_t block[64], const int16_t scale[64]);

// Colour conversion of one pixel to R8, G8, B8 (0..255), and of one row half: 8 pixels from 8 Y values and
// 4 Cr, 4 Cb values, written as 24 bytes R8 G8 B8 (XOR 0x80 each when signed).
void emit_rgb_pixel(int32_t y, int32_t cr, int32_t cb, uint8_t rgb[3]);
void mdec_encode_row24_reference(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                                 uint8_t out[24]);
void mdec_encode_row24_sse2(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                            uint8_t out[24]);

// Grows a buffer by doubling from a first size until it holds at least need elements; false when it cannot.
bool mdec_grow_input(uint32_t need);
bool mdec_grow_output(uint32_t need);
bool mdec_grow_blocks(uint32_t need);
