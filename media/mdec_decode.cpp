// media/mdec_decode.cpp — run-length decoding, IDCT and colour conversion of MDEC macroblocks.
#include "core/psx_cycles.h"
#include "media/mdec_decode.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

int32_t sign_extend10(uint32_t w)
{
    return int32_t(w << 22) >> 22;
}

int32_t wrap9(int32_t v)
{
    return int32_t(uint32_t(v) << 23) >> 23;
}

int32_t clamp8(int32_t v)
{
    return v < -128 ? -128 : (v > 127 ? 127 : v);
}

int16_t clamp_coefficient(int32_t v)
{
    return int16_t(std::clamp(v, -16384, 16383));
}

int32_t round_toward(int32_t value, int32_t sign_of)
{
    if (sign_of < 0)
        return value + 8;
    if (sign_of > 0)
        return value - 8;
    return value;
}

// Sums of the four 32-bit lanes of four vectors: {sum(a), sum(b), sum(c), sum(d)}.
inline __m128i horizontal_sums(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Eight dot products of one row with the eight rows of t, rounded: (sum + 0x4000) >> 15.
inline void row_products(__m128i row, const __m128i t[8], __m128i *lo, __m128i *hi)
{
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i s0 = horizontal_sums(_mm_madd_epi16(row, t[0]), _mm_madd_epi16(row, t[1]),
                                       _mm_madd_epi16(row, t[2]), _mm_madd_epi16(row, t[3]));
    const __m128i s1 = horizontal_sums(_mm_madd_epi16(row, t[4]), _mm_madd_epi16(row, t[5]),
                                       _mm_madd_epi16(row, t[6]), _mm_madd_epi16(row, t[7]));
    *lo = _mm_srai_epi32(_mm_add_epi32(s0, round), 15);
    *hi = _mm_srai_epi32(_mm_add_epi32(s1, round), 15);
}

// 8x8 transpose of 16-bit values held in eight vectors.
inline void transpose8(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline bool all_zero(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

} // namespace

void mdec_idct_reference(int16_t block[64], const int16_t scale[64])
{
    int16_t tmp[8][8];
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            int32_t sum = 0;
            for (int c = 0; c < 8; ++c)
                sum += int32_t(block[r * 8 + c]) * scale[k * 8 + c];
            tmp[k][r] = int16_t(uint16_t(uint32_t((sum + 0x4000) >> 15)));
        }
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 8; ++j) {
            int32_t sum = 0;
            for (int r = 0; r < 8; ++r)
                sum += int32_t(tmp[k][r]) * scale[j * 8 + r];
            block[k * 8 + j] = int16_t(clamp8(wrap9((sum + 0x4000) >> 15)));
        }
}

void idct_block_sse2(int16_t block[64], const int16_t scale[64])
{
    __m128i t[8];
    for (int k = 0; k < 8; ++k)
        t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(scale + k * 8));
    // Pass 1: row r of the block gives column r of tmp (kept transposed, then turned back).
    __m128i tmp[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + r * 8));
        if (all_zero(row)) {
            tmp[r] = _mm_setzero_si128();
            continue;
        }
        __m128i lo, hi;
        row_products(row, t, &lo, &hi);
        // Keep the low 16 bits of each sum (sign-extended so that the pack cannot saturate).
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        tmp[r] = _mm_packs_epi32(lo, hi);
    }
    transpose8(tmp);
    // Pass 2: row k of tmp gives row k of the output; 9-bit wrap, then the pack to bytes clamps to -128..127.
    for (int k = 0; k < 8; ++k) {
        __m128i out = _mm_setzero_si128();
        if (!all_zero(tmp[k])) {
            __m128i lo, hi;
            row_products(tmp[k], t, &lo, &hi);
            lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
            hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
            const __m128i words = _mm_packs_epi32(lo, hi);
            const __m128i bytes = _mm_packs_epi16(words, words);
            out = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + k * 8), out);
    }
}

void idct_block_dc_only(int16_t block[64], const int16_t scale[64])
{
    // Both passes multiply by the first column of the matrix: c[k] = scale[k * 8].
    const __m128i c = _mm_setr_epi16(scale[0], scale[8], scale[16], scale[24], scale[32], scale[40], scale[48],
                                     scale[56]);
    const __m128i round = _mm_set1_epi32(0x4000);
    // (v * c + 0x4000) >> 15 in 32 bits, for 8 lanes.
    auto products = [&](__m128i v, __m128i *lo, __m128i *hi) {
        const __m128i l = _mm_mullo_epi16(v, c), h = _mm_mulhi_epi16(v, c);
        *lo = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(l, h), round), 15);
        *hi = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(l, h), round), 15);
    };
    // Pass 1: the low 16 bits of each product (sign-extended so that the pack cannot saturate).
    __m128i lo, hi;
    products(_mm_set1_epi16(block[0]), &lo, &hi);
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    alignas(16) int16_t column[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(column), _mm_packs_epi32(lo, hi));
    // Pass 2: row k from column[k]; 9-bit wrap, then the pack to bytes clamps to -128..127.
    for (int k = 0; k < 8; ++k) {
        products(_mm_set1_epi16(column[k]), &lo, &hi);
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        const __m128i words = _mm_packs_epi32(lo, hi);
        const __m128i bytes = _mm_packs_epi16(words, words);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + k * 8), _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8));
    }
}

bool decode_rle_coefficients(int16_t block[64], const uint8_t quant[64], uint32_t *position, uint32_t end)
{
    std::memset(block, 0, 64 * sizeof(int16_t));
    uint32_t pos = *position;
    uint32_t w = uint16_t(mdec.input[pos++]);
    while (w == 0xFE00 && pos < end)
        w = uint16_t(mdec.input[pos++]);
    const int32_t c = sign_extend10(w);
    const int32_t q = int32_t(w >> 10);
    if (quant[0] == 0)
        block[0] = clamp_coefficient(c * 32);
    else
        block[0] = clamp_coefficient(round_toward(c * quant[0] * 16, c));
    bool has_ac = false;
    int k = 0;
    while (pos < end && k != 63) {
        w = uint16_t(mdec.input[pos++]);
        if (w == 0xFE00)
            break;
        k += int(w >> 10) + 1;
        if (k > 63)
            break;
        const int32_t v = sign_extend10(w);
        const int32_t d = int32_t(quant[k]) * q;
        const int32_t value = d == 0 ? v * 32 : round_toward(((v * d) >> 3) * 16, v);
        const int16_t stored = clamp_coefficient(value);
        block[zigzag_to_linear[k]] = stored;
        has_ac = has_ac || stored != 0;
    }
    *position = pos;
    return has_ac;
}

void decode_rle_block(int16_t block[64], const uint8_t quant[64], uint32_t *position, uint32_t end)
{
    if (decode_rle_coefficients(block, quant, position, end))
        idct_block_sse2(block, mdec.scale);
    else
        idct_block_dc_only(block, mdec.scale);
    ++mdec.decode_blocks;
}

void emit_rgb_pixel(int32_t y, int32_t cr, int32_t cb, uint8_t rgb[3])
{
    const int32_t r = clamp8(wrap9(y + ((cr * 359 + 128) >> 8)));
    const int32_t g = clamp8(wrap9(y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8)));
    const int32_t b = clamp8(wrap9(y + ((cb * 454 + 128) >> 8)));
    rgb[0] = uint8_t(r + 128);
    rgb[1] = uint8_t(g + 128);
    rgb[2] = uint8_t(b + 128);
}

void mdec_encode_row24_reference(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                                 uint8_t out[24])
{
    const uint8_t x = is_signed ? 0x80 : 0;
    for (int i = 0; i < 8; ++i) {
        emit_rgb_pixel(y[i], cr[i >> 1], cb[i >> 1], out + i * 3);
        out[i * 3] ^= x;
        out[i * 3 + 1] ^= x;
        out[i * 3 + 2] ^= x;
    }
}

namespace {

// R8, G8, B8 of 8 pixels as 16-bit lanes (0..255).
inline void rgb8_sse2(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], __m128i *r, __m128i *g,
                      __m128i *b)
{
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
    const __m128i cr4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr));
    const __m128i cb4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb));
    // Each chroma value serves two neighbouring pixels; products need 32 bits (|c| <= 128, factor <= 454).
    const __m128i crv = _mm_unpacklo_epi16(cr4, cr4);
    const __m128i cbv = _mm_unpacklo_epi16(cb4, cb4);
    const __m128i round = _mm_set1_epi32(128);
    // Products by a constant in 32 bits from the 16-bit halves: lanes 0 to 3, then 4 to 7.
    auto mul = [](__m128i v, int16_t factor, __m128i out[2]) {
        const __m128i f = _mm_set1_epi16(factor);
        const __m128i lo = _mm_mullo_epi16(v, f), hi = _mm_mulhi_epi16(v, f);
        out[0] = _mm_unpacklo_epi16(lo, hi);
        out[1] = _mm_unpackhi_epi16(lo, hi);
    };
    // (sum + 128) >> 8 of both halves, back in 16-bit lanes (the offsets are within -256..255).
    auto offset = [&](const __m128i sum[2]) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum[0], round), 8),
                               _mm_srai_epi32(_mm_add_epi32(sum[1], round), 8));
    };
    // Y plus an offset (-355..352), wrapped to 9 bits, clamped to -128..127, biased to 0..255.
    auto finish = [&](__m128i off) {
        __m128i v = _mm_add_epi16(yv, off);
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
        return _mm_add_epi16(v, _mm_set1_epi16(128));
    };
    const __m128i mask31 = _mm_set1_epi32(~31), mask7 = _mm_set1_epi32(~7);
    __m128i cr359[2], cb88[2], cr183[2], cb454[2], green[2];
    mul(crv, 359, cr359);
    mul(cbv, -88, cb88);
    mul(crv, -183, cr183);
    mul(cbv, 454, cb454);
    for (int half = 0; half < 2; ++half)
        green[half] = _mm_add_epi32(_mm_and_si128(cb88[half], mask31), _mm_and_si128(cr183[half], mask7));
    *r = finish(offset(cr359));
    *g = finish(offset(green));
    *b = finish(offset(cb454));
}

} // namespace

void mdec_encode_row24_sse2(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                            uint8_t out[24])
{
    __m128i r, g, b;
    rgb8_sse2(y, cr, cb, &r, &g, &b);
    alignas(16) uint16_t rr[8], gg[8], bb[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(rr), r);
    _mm_store_si128(reinterpret_cast<__m128i *>(gg), g);
    _mm_store_si128(reinterpret_cast<__m128i *>(bb), b);
    const uint8_t x = is_signed ? 0x80 : 0;
    for (int i = 0; i < 8; ++i) {
        out[i * 3] = uint8_t(rr[i] ^ x);
        out[i * 3 + 1] = uint8_t(gg[i] ^ x);
        out[i * 3 + 2] = uint8_t(bb[i] ^ x);
    }
}

namespace {

// Block q (0 to 3: top left, top right, bottom left, bottom right) of a colour macroblock from its Y values
// and the macroblock's Cr and Cb: 8 rows of 8 pixels, 24 bytes (24-bit) or 16 bytes (15-bit) a row.
void emit_quadrant(const int16_t y[64], const int16_t cr[64], const int16_t cb[64], int q, uint8_t *out)
{
    const bool is_signed = mdec.output_signed;
    for (int row = 0; row < 8; ++row) {
        const int16_t *yrow = y + row * 8;
        const int chroma_row = (((q >> 1) * 8 + row) >> 1) * 8 + (q & 1) * 4;
        const int16_t *crrow = cr + chroma_row, *cbrow = cb + chroma_row;
        if (mdec.output_depth == 2) {
            mdec_encode_row24_sse2(yrow, crrow, cbrow, is_signed, out + row * 24);
        } else {
            __m128i r, g, b;
            rgb8_sse2(yrow, crrow, cbrow, &r, &g, &b);
            const __m128i four = _mm_set1_epi16(4), top = _mm_set1_epi16(31);
            const __m128i r5 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(r, four), 3), top);
            const __m128i g5 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(g, four), 3), top);
            const __m128i b5 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(b, four), 3), top);
            __m128i px = _mm_or_si128(r5, _mm_or_si128(_mm_slli_epi16(g5, 5), _mm_slli_epi16(b5, 10)));
            const uint16_t flip = uint16_t((mdec.output_bit15 ? 0x8000 : 0) ^ (is_signed ? 0x4210 : 0));
            px = _mm_xor_si128(px, _mm_set1_epi16(int16_t(flip)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + row * 16), px);
        }
    }
}

// A monochrome block: 64 bytes (8-bit), or 32 with two pixels a byte, the first in the low nibble (4-bit).
void emit_mono(const int16_t y[64], uint8_t *out)
{
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = uint8_t(mdec.output_signed ? y[i] : y[i] + 128);
    if (mdec.output_depth == 1) {
        std::memcpy(out, bytes, 64);
        return;
    }
    // The 8-bit value rounded to 4 bits.
    for (int i = 0; i < 32; ++i) {
        uint8_t nib[2];
        for (int h = 0; h < 2; ++h) {
            const int v = bytes[i * 2 + h] ^ (mdec.output_signed ? 0x80 : 0);
            nib[h] = uint8_t(std::min((v + 8) >> 4, 15) ^ (mdec.output_signed ? 8 : 0));
        }
        out[i] = uint8_t(nib[0] | (nib[1] << 4));
    }
}

} // namespace

namespace {

// The scan of one block from halfword p, at coefficient index k (-1: before its DC word), up to end; on
// false p and k say where the scan stopped.
inline bool scan_block_from(uint32_t &p, int32_t &k, uint32_t end, bool final, uint32_t *block_end)
{
    // Padding before the DC word is skipped; padding alone is never a block.
    while (k < 0) {
        if (p >= end)
            return false;
        if (uint16_t(mdec.input[p++]) != 0xFE00)
            k = 0;
    }
    for (;;) {
        if (k == 63)
            break;
        if (p >= end) {
            if (!final)
                return false;
            break;
        }
        const uint16_t w = uint16_t(mdec.input[p++]);
        if (w == 0xFE00)
            break;
        k += int32_t(w >> 10) + 1;
        if (k > 63)
            break;
    }
    *block_end = p;
    return true;
}

// The scan of the block at decode_pos, going on from where the last one stopped.
inline bool scan_current_block(uint32_t end, bool final, uint32_t *block_end)
{
    uint32_t p = mdec.scan_pos ? mdec.scan_pos : mdec.decode_pos;
    int32_t k = mdec.scan_pos ? mdec.scan_k : -1;
    if (scan_block_from(p, k, end, final, block_end)) {
        mdec.scan_pos = 0;
        return true;
    }
    if (p > mdec.decode_pos) {
        mdec.scan_pos = p;
        mdec.scan_k = k;
    }
    return false;
}

} // namespace

bool mdec_scan_block(uint32_t pos, uint32_t end, bool final, uint32_t *block_end)
{
    int32_t k = -1;
    return scan_block_from(pos, k, end, final, block_end);
}

void mdec_decode_available(void)
{
    if (mdec.decode_finished || (mdec.command >> 29) != 1)
        return;
    const uint32_t end = mdec.input_count;
    const bool final = end >= mdec.expected_halfwords;
    const bool colour = mdec.output_depth >= 2;
    const uint32_t block_words = colour ? (mdec.output_depth == 2 ? 48 : 32) : (mdec.output_depth == 1 ? 16 : 8);
    alignas(16) int16_t block[64];
    uint32_t block_end;
    while (scan_current_block(end, final, &block_end)) {
        uint32_t pos = mdec.decode_pos;
        const int m = colour ? mdec.decode_next : 2;
        decode_rle_block(block, m < 2 ? mdec.quant_chroma : mdec.quant_luma, &pos, block_end);
        MdecBlockRecord record{block_end, uint8_t(m < 2 ? 4 + m : m - 2), uint8_t(m < 2 ? 0 : block_words)};
        if (m < 2) {
            std::memcpy(mdec.chroma[m], block, sizeof block);
        } else if (mdec_grow_output(mdec.output_size + block_words * 4)) {
            uint8_t *out = mdec.output + mdec.output_size;
            if (colour)
                emit_quadrant(block, mdec.chroma[0], mdec.chroma[1], m - 2, out);
            else
                emit_mono(block, out);
            mdec.output_size += block_words * 4;
        } else {
            record.words = 0;  // no room: the block's output is skipped
        }
        if (!mdec_grow_blocks(mdec.block_count + 1))
            break;
        mdec.blocks[mdec.block_count++] = record;
        mdec.decode_pos = block_end;
        if (colour) {
            mdec.decode_next = uint8_t((m + 1) % 6);
            if (m == 5)
                ++mdec.decode_macroblocks;
        } else {
            ++mdec.decode_macroblocks;
        }
    }
    mdec.decode_input_end = end;
    mdec.decode_input_pos = mdec.decode_pos;
    if (final) {
        mdec.decode_finished = 1;
        mdec.decode_stop_reason = colour && mdec.decode_next > 0 ? uint32_t(mdec.decode_next) + 2 : 1;
        if (colour)
            mdec_last_color_decode_cycle = int64_t(psx_cycle_count);
    }
}
