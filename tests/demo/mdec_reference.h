// A plain MDEC decoder written straight from the decoding rules (run-length words, dequantisation,
// the two-pass integer IDCT, 15-bit colour), to check what the movie encoder writes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace mdec_reference {

// Maps scan position to block index. Position 1 goes to index 8, not 1, so a row of the block
// holds one horizontal frequency, which is the layout the two transform passes expect.
inline const uint8_t k_zigzag[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// No constructor fills the tables: the caller writes both quantiser arrays and calls set_idct
// before decode15, or the results are indeterminate.
struct Decoder {
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64]; // stored form: element (i & 7) * 8 + (i >> 3) = halfword i >> 3

    void set_idct(const int16_t halfwords[64])
    {
        // Stores the matrix transposed, so halfword 1 lands in element 8 and halfword 8 in element
        // 1.
        for (int i = 0; i < 64; ++i)
            scale[(i & 7) * 8 + (i >> 3)] = int16_t(halfwords[i] >> 3);
    }

    // Sign-extends the low ten bits and ignores the upper six: 0x1FF gives 511, 0x200 gives -512.
    static int32_t s10(uint16_t w) { return (w & 0x200) ? int32_t(w & 0x3FF) - 1024 : int32_t(w & 0x3FF); }
    static int32_t s9clamp(int32_t v)
    {
        // Wraps to nine bits before clamping, so a large overshoot changes sign: 200 becomes 127,
        // but 300 wraps to -212 and ends as -128.
        v &= 0x1FF;
        if (v & 0x100)
            v -= 512;
        return std::clamp(v, -128, 127);
    }

    // One block from in[pos..end); false when the input ran out before its DC word.
    bool block(const std::vector<uint16_t> &in, size_t &pos, size_t end, const uint8_t q[64], int32_t out[64]) const
    {
        int32_t b[64] = {};
        if (pos >= end)
            return false;
        uint16_t w = in[pos++];
        while (w == 0xFE00 && pos < end)
            w = in[pos++];
        const int32_t qs = w >> 10, c = s10(w);
        // The DC term leaves out the block's scale qs. With c = 10 and q[0] = 2 it is 320, then 8
        // nearer zero: 312.
        int32_t v = q[0] == 0 ? c * 32 : c * q[0] * 16;
        if (q[0] != 0)
            v += c < 0 ? 8 : c > 0 ? -8 : 0;
        b[0] = std::clamp(v, -16384, 16383);
        int32_t k = 0;
        while (pos < end && k != 63) {
            w = in[pos++];
            if (w == 0xFE00)
                break;
            // The upper six bits count skipped zeros, so a run of 0 moves to the next position. A
            // run past 63 ends the block and its word is dropped.
            k += (w >> 10) + 1;
            if (k > 63)
                break;
            const int32_t a = s10(w), d = q[k] * qs;
            // With a = 5 and d = 16, 80 >> 3 is 10, times 16 is 160, and the step towards zero
            // leaves 152.
            int32_t r = d == 0 ? a * 32 : ((a * d) >> 3) * 16;
            if (d != 0)
                r += a < 0 ? 8 : a > 0 ? -8 : 0;
            b[k_zigzag[k]] = std::clamp(r, -16384, 16383);
        }
        // T[k][c] = scale[k * 8 + c].
        int32_t tmp[8][8];
        for (int r = 0; r < 8; ++r)
            for (int kk = 0; kk < 8; ++kk) {
                int32_t sum = 0;
                for (int cc = 0; cc < 8; ++cc)
                    sum += b[r * 8 + cc] * scale[kk * 8 + cc];
                // Writing [kk][r] transposes the block; the second pass then gives rows of pixels.
                // 0x4000 is half of 1 << 15, for rounding.
                tmp[kk][r] = int16_t(uint16_t((sum + 0x4000) >> 15));
            }
        for (int kk = 0; kk < 8; ++kk)
            for (int j = 0; j < 8; ++j) {
                int32_t sum = 0;
                for (int r = 0; r < 8; ++r)
                    sum += tmp[kk][r] * scale[j * 8 + r];
                out[kk * 8 + j] = s9clamp((sum + 0x4000) >> 15);
            }
        return true;
    }

    // A colour decode with 15-bit output (bit 15 clear, unsigned): 256 pixels per macroblock.
    std::vector<uint16_t> decode15(const std::vector<uint16_t> &in) const
    {
        std::vector<uint16_t> out;
        size_t pos = 0;
        const size_t end = in.size();
        while (pos < end) {
            int32_t blk[6][64];
            bool ok = true;
            for (int m = 0; m < 6 && ok; ++m) {
                if (m > 0 && pos >= end)
                    ok = false;
                else
                    ok = block(in, pos, end, m < 2 ? quant_chroma : quant_luma, blk[m]);
            }
            if (!ok)
                break; // an incomplete macroblock gives nothing
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Blocks 2 to 5 are the luma quarters, left to right, then down. Pixel x = 9,
                    // y = 3 reads block 3 at index 25 and both chroma blocks at index 12.
                    const int yb = 2 + (x >= 8) + 2 * (y >= 8);
                    const int32_t Y = blk[yb][(y & 7) * 8 + (x & 7)];
                    const int32_t cr = blk[0][(y >> 1) * 8 + (x >> 1)], cb = blk[1][(y >> 1) * 8 + (x >> 1)];
                    const int32_t r = s9clamp(Y + ((cr * 359 + 128) >> 8));
                    const int32_t g = s9clamp(Y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8));
                    const int32_t bl = s9clamp(Y + ((cb * 454 + 128) >> 8));
                    // The cap is needed at the top end: 127 gives 259 >> 3 = 32, one more than
                    // five bits hold.
                    auto c5 = [](int32_t v) { return std::min((v + 128 + 4) >> 3, 31); };
                    out.push_back(uint16_t(c5(r) | (c5(g) << 5) | (c5(bl) << 10)));
                }
        }
        return out;
    }
};

} // namespace mdec_reference
