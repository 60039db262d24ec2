// texpacks/hd_texture_pack.cpp — Hashes.ini pack layout: texture and CLUT keys.
#include "texpacks/hd_texture_pack.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

uint32_t crc_byte(uint32_t crc, uint8_t byte) { return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace

uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count)
{
    if (!words || count == 0)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        crc = crc_byte(crc, uint8_t(words[i]));
        crc = crc_byte(crc, uint8_t(words[i] >> 8));
    }
    return ~crc;
}

uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode)
{
    if (!vram || vram_words < k_hd_texture_vram_words || (mode != 0 && mode != 1))
        return 0;
    const size_t entries = mode == 0 ? 16 : 256;
    const uint16_t *row = vram + size_t(clut_y & 511) * 1024;
    uint16_t clut[256];
    for (size_t i = 0; i < entries; i++)
        clut[i] = row[(clut_x + i) & 1023];
    return hd_texture_crc32_words_le(clut, entries);
}
