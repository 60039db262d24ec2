// tools/demo_assets/mdec_encoder.cpp — MDEC run-length encoder.
#include "tools/demo_assets/mdec_encoder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double k_pi = 3.14159265358979323846;

// Orthonormal DCT basis: basis[f][n] = a(f) cos((2n + 1) f pi / 16).
struct Basis {
    double c[8][8];
    Basis()
    {
        for (int f = 0; f < 8; ++f)
            for (int n = 0; n < 8; ++n)
                c[f][n] = (f == 0 ? std::sqrt(1.0 / 8) : 0.5) * std::cos((2 * n + 1) * f * k_pi / 16);
    }
};

const Basis &basis()
{
    static const Basis b;
    return b;
}

MdecTables make_tables()
{
    MdecTables t{};
    // Halfword f * 8 + n carries the basis scaled by 2^16; the MDEC keeps it shifted right by 3.
    for (int f = 0; f < 8; ++f)
        for (int n = 0; n < 8; ++n)
            t.idct[f * 8 + n] = int16_t(std::lround(basis().c[f][n] * 65536.0));
    for (int k = 0; k < 64; ++k) {
        const int pos = k_mdec_zigzag_to_linear[k];
        const int u = pos >> 3, v = pos & 7;
        t.quant_luma[k] = uint8_t(k == 0 ? 2 : 2 + (u + v) * 2);
        t.quant_chroma[k] = uint8_t(k == 0 ? 2 : 3 + (u + v) * 3);
    }
    return t;
}

// A forward DCT of an 8x8 block of samples (rows y, columns x), into the stored block's layout:
// element u * 8 + v holds the coefficient of horizontal frequency u and vertical frequency v, times 16
// (the MDEC's IDCT divides by 16 overall).
void forward_dct(const double in[8][8], double out[64])
{
    const Basis &b = basis();
    double rows[8][8]; // rows[y][u]: each row transformed horizontally
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += in[y][x] * b.c[u][x];
            rows[y][u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += rows[y][u] * b.c[v][y];
            out[u * 8 + v] = 16 * s;
        }
}

int32_t sign_extend10(int32_t v) { return (v & 0x200) ? (v | ~0x3FF) : (v & 0x3FF); }

// The 10-bit value nearest to `target` once dequantised.
int32_t pick_value(double target, int32_t k, int32_t quant, int32_t scale)
{
    const double step = k == 0 ? quant * 16.0 : quant * scale * 2.0;
    const int32_t guess = step > 0 ? int32_t(std::lround(target / step)) : 0;
    int32_t best = 0;
    double best_error = 1e300;
    for (int32_t v = guess - 2; v <= guess + 2; ++v) {
        const int32_t c = std::clamp(v, -512, 511);
        const double e = std::fabs(mdec_dequantise(c, k, quant, scale) - target);
        if (e < best_error - 1e-9 || (std::fabs(e - best_error) <= 1e-9 && std::abs(c) < std::abs(best))) {
            best_error = e;
            best = c;
        }
    }
    return best;
}

// One block's coefficients, and the quantisation table it is coded with.
struct Block {
    double coeff[64];
    const uint8_t *quant;
};

void encode_block(const Block &block, int scale, std::vector<uint16_t> &out)
{
    const double *coeff = block.coeff;
    const uint8_t *quant = block.quant;
    int32_t dc = pick_value(coeff[k_mdec_zigzag_to_linear[0]], 0, quant[0], scale);
    if (scale == 63 && dc == -512)
        dc = -511; // 0xFE00 would read as padding
    out.push_back(uint16_t((scale << 10) | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int32_t v = pick_value(coeff[k_mdec_zigzag_to_linear[k]], k, quant[k], scale);
        if (v == 0) {
            ++run;
            continue;
        }
        out.push_back(uint16_t((run << 10) | (v & 0x3FF)));
        run = 0;
    }
    out.push_back(0xFE00);
}

// The blocks of a frame in the order they are coded: per macroblock Cr, Cb, Y0, Y1, Y2, Y3; the
// macroblocks in columns.
std::vector<Block> frame_blocks(const RgbImage &image, const MdecTables &tables)
{
    std::vector<Block> blocks;
    const int mbw = image.width / 16, mbh = image.height / 16;
    blocks.reserve(size_t(mbw) * mbh * 6);
    for (int mx = 0; mx < mbw; ++mx)
        for (int my = 0; my < mbh; ++my) {
            double y[16][16], cb[8][8] = {}, cr[8][8] = {};
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px) {
                    const uint8_t *p = &image.pixels[size_t(((my * 16 + py) * image.width + mx * 16 + px) * 3)];
                    const double r = p[0], g = p[1], b = p[2];
                    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                    y[py][px] = luma - 128;
                    cb[py / 2][px / 2] += (b - luma) / 1.772 / 4;
                    cr[py / 2][px / 2] += (r - luma) / 1.402 / 4;
                }
            Block block;
            block.quant = tables.quant_chroma;
            forward_dct(cr, block.coeff);
            blocks.push_back(block);
            forward_dct(cb, block.coeff);
            blocks.push_back(block);
            block.quant = tables.quant_luma;
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx) {
                    double part[8][8];
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c)
                            part[r][c] = y[by * 8 + r][bx * 8 + c];
                    forward_dct(part, block.coeff);
                    blocks.push_back(block);
                }
        }
    return blocks;
}

std::vector<uint16_t> encode_blocks(const std::vector<Block> &blocks, int scale)
{
    std::vector<uint16_t> out;
    scale = std::clamp(scale, 1, 63);
    for (const Block &b : blocks)
        encode_block(b, scale, out);
    while (out.size() % 64)
        out.push_back(0xFE00);
    return out;
}

} // namespace

const uint8_t k_mdec_zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

const MdecTables &mdec_demo_tables()
{
    static const MdecTables t = make_tables();
    return t;
}

int32_t mdec_dequantise(int32_t value, int32_t k, int32_t quant, int32_t scale)
{
    const int32_t v = sign_extend10(value & 0x3FF);
    int32_t r;
    if (k == 0) {
        r = quant == 0 ? v * 32 : v * quant * 16;
    } else {
        const int32_t d = quant * scale;
        r = d == 0 ? v * 32 : ((v * d) >> 3) * 16;
    }
    if ((k == 0 ? quant : quant * scale) != 0) {
        if (v < 0)
            r += 8;
        else if (v > 0)
            r -= 8;
    }
    return std::clamp(r, -16384, 16383);
}

std::vector<uint16_t> mdec_encode_frame(const RgbImage &image, const MdecTables &tables, int scale)
{
    return encode_blocks(frame_blocks(image, tables), scale);
}

int mdec_encode_fit(const RgbImage &image, const MdecTables &tables, size_t max_bytes, std::vector<uint16_t> *out)
{
    // The coded size falls as the scale grows: search for the smallest scale that fits, but no finer
    // than the one at which every AC coefficient still fits its 10 bits.
    const std::vector<Block> blocks = frame_blocks(image, tables);
    double largest = 0;
    for (const Block &b : blocks)
        for (int k = 1; k < 64; ++k)
            largest = std::max(largest, std::fabs(b.coeff[k_mdec_zigzag_to_linear[k]]) / (b.quant[k] * 2.0));
    int lo = std::clamp(int(std::ceil(largest / 511.0)), 1, 40), hi = 40;
    std::vector<uint16_t> best = encode_blocks(blocks, hi);
    if (best.size() * 2 > max_bytes) {
        *out = std::move(best);
        return hi;
    }
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        std::vector<uint16_t> coded = encode_blocks(blocks, mid);
        if (coded.size() * 2 <= max_bytes) {
            hi = mid;
            best = std::move(coded);
        } else {
            lo = mid + 1;
        }
    }
    if (best.size() * 2 > max_bytes || lo != hi)
        best = encode_blocks(blocks, hi);
    *out = std::move(best);
    return hi;
}
