// tools/demo_assets/mdec_encoder.h — turns RGB frames into MDEC run-length data: colour conversion,
// 4:2:0 macroblocks, a forward DCT matched to the IDCT matrix the game loads, quantisation and the
// run-length words the MDEC decodes. Host-side: used by the asset tool and its tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// 8-bit RGB, rows top to bottom, 3 bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

struct MdecTables {
    uint8_t quant_luma[64];   // in the MDEC's coefficient order (zig-zag)
    uint8_t quant_chroma[64];
    int16_t idct[64];         // the set-matrix command's halfwords
};

// The tables the demo's movies use: the DCT basis scaled as the MDEC expects it, and quantisation
// steps that grow with frequency.
const MdecTables &mdec_demo_tables();

// The MDEC's coefficient order: zig-zag index -> block position (row * 8 + column of the stored block).
extern const uint8_t k_mdec_zigzag_to_linear[64];

// The value the MDEC stores for one coefficient word (DC when k == 0, with q ignored), so that an
// encoder can pick the word whose decoded value lands nearest. Returns the clamped block value.
int32_t mdec_dequantise(int32_t value, int32_t k, int32_t quant, int32_t scale);

// Encodes one frame (width and height multiples of 16) as macroblocks in columns: top to bottom,
// then left to right, so that each 16-pixel-wide column decodes into one contiguous strip. `scale`
// is the quantisation scale (1..40). Returns the halfwords, padded with 0xFE00 to a whole number of
// 32-word DMA blocks.
std::vector<uint16_t> mdec_encode_frame(const RgbImage &image, const MdecTables &tables, int scale);

// Encodes with the smallest scale whose output fits `max_bytes`; returns the scale used (or the
// largest scale, whose output may still be too long).
int mdec_encode_fit(const RgbImage &image, const MdecTables &tables, size_t max_bytes, std::vector<uint16_t> *out);
