// Helpers for the MDEC tests: the hardware reference files and command uploads.
#pragma once
#include "media/mdec.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mdec_test {

constexpr uint32_t k_data = 0x1F801820, k_ctrl = 0x1F801824;

inline std::vector<uint8_t> reference_file(const std::string &name)
{
    std::ifstream f(std::string(KORVALITH_TESTDATA_DIR) + "/hw/mdec/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<uint32_t> words_of(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> w(bytes.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint32_t(bytes[i * 4]) | (uint32_t(bytes[i * 4 + 1]) << 8) | (uint32_t(bytes[i * 4 + 2]) << 16) |
               (uint32_t(bytes[i * 4 + 3]) << 24);
    return w;
}

// The set-up every hardware program does: reset, both tables, DMA enabled.
inline void upload_reference_tables()
{
    mdec_write(k_ctrl, 0x80000000u);
    mdec_write(k_data, 0x40000001u);
    for (uint32_t w : words_of(reference_file("mdec_quant.bin")))
        mdec_write(k_data, w);
    mdec_write(k_data, 0x60000000u);
    for (uint32_t w : words_of(reference_file("mdec_idct.bin")))
        mdec_write(k_data, w);
    mdec_write(k_ctrl, 0x60000000u);
}

inline uint32_t decode_command(uint32_t depth, bool is_signed, bool bit15, uint32_t words)
{
    return 0x20000000u | (depth << 27) | (uint32_t(is_signed) << 26) | (uint32_t(bit15) << 25) | words;
}

// Everything readable, through DMA channel 1 (colour macroblocks row by row).
inline std::vector<uint32_t> drain()
{
    std::vector<uint32_t> out;
    while (mdec_dma_read_ready())
        out.push_back(mdec_dma_read_word());
    return out;
}

// Everything readable, through the data port (the console's order: one 8x8 block after the other).
inline std::vector<uint32_t> drain_port()
{
    std::vector<uint32_t> out;
    while (!(mdec_read(k_ctrl) & 0x80000000u))
        out.push_back(mdec_read(k_data));
    return out;
}

inline uint32_t status()
{
    return mdec_read(k_ctrl);
}

} // namespace mdec_test
