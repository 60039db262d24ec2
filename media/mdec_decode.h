// media/mdec_decode.h — the MDEC's macroblock pipeline: run-length decoding, the two-pass integer IDCT and
// colour conversion, as plain definitions and as the fast forms the decoder uses (which must agree with
// them exactly). Shared by the MDEC's own sources and their tests.
#pragma once
#include <cstdint>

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
};

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;

extern const uint8_t zigzag_to_linear[64];

// Runs a decode command over the collected parameters.
void execute_decode(void);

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
