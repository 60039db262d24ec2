// Hashes.ini layout keys: the word CRC equals zlib's CRC-32 of the little-endian byte image, and the CLUT
// CRC reads its entries where the draw's colour table lies, wrapping within the row.
#include <gtest/gtest.h>

#include <vector>

#include <zlib.h>

#include "texpacks/hd_texture_pack.h"

namespace {

// Gives the expected value independently: each word is written low byte first, so 0x3231 becomes
// 0x31, 0x32, the characters '1' and '2', and zlib does the rest.
uint32_t zlib_crc_of_words(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words)
        bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
    return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

TEST(HdTextureKeys, WordCrcIsCrc32OfTheLittleEndianBytes)
{
    // "12345678" as four little-endian words: the bytes '1' '2' ... '8'.
    const uint16_t ascii[4] = {0x3231, 0x3433, 0x3635, 0x3837};
    // The literal ties the result to a known CRC-32 value, without the helper above.
    EXPECT_EQ(hd_texture_crc32_words_le(ascii, 4), 0x9AE0DAAFu);
    for (size_t count : {1u, 16u, 255u, 4096u}) {
        std::vector<uint16_t> words(count);
        for (size_t i = 0; i < count; i++)
            words[i] = uint16_t(i * 0x9E37 + 0x1234);
        EXPECT_EQ(hd_texture_crc32_words_le(words.data(), count), zlib_crc_of_words(words)) << count;
    }
    // A null pointer gives 0 even with a count of 4, and so does a count of 0.
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(ascii, 0), 0u);
}

TEST(HdTextureKeys, ClutCrcReadsTheDrawsColourTable)
{
    std::vector<uint16_t> vram(k_hd_texture_vram_words);
    // The pattern makes neighbouring words differ, so reading the wrong place or length changes
    // the CRC. Word 1, for example, is 0x6EF3.
    for (size_t i = 0; i < vram.size(); i++)
        vram[i] = uint16_t(i * 2654435761u >> 7);
    // Rows are 1024 words and wrap modulo 512, while columns wrap within their row. From x = 1016,
    // 16 entries are columns 1016 to 1023 and then 0 to 7 of the same row, not of the next.
    auto clut_words = [&](uint32_t x, uint32_t y, size_t n) {
        std::vector<uint16_t> words;
        for (size_t i = 0; i < n; i++)
            words.push_back(vram[(y & 511) * 1024 + ((x + i) & 1023)]);
        return zlib_crc_of_words(words);
    };
    struct Case {
        const char *what;
        uint16_t    x, y;
        uint8_t     mode;
        size_t      vram_words;
        uint32_t    expected;
    };
    // At x = 900 the table takes 124 words up to the edge and 132 from column 0. Row 511 is the
    // last, so reading straight on would leave VRAM. The short buffer gives 0 although row 480
    // lies wholly inside it.
    const Case cases[] = {
        {"4-bit: 16 entries", 320, 480, 0, vram.size(), clut_words(320, 480, 16)},
        {"8-bit: 256 entries", 0, 1, 1, vram.size(), clut_words(0, 1, 256)},
        {"column wraps in its row", 1016, 7, 0, vram.size(), clut_words(1016, 7, 16)},
        {"8-bit wraps in its row", 900, 511, 1, vram.size(), clut_words(900, 511, 256)},
        {"row taken modulo 512", 16, 512 + 3, 0, vram.size(), clut_words(16, 3, 16)},
        {"15-bit has no CLUT", 320, 480, 2, vram.size(), 0},
        {"mode 3", 320, 480, 3, vram.size(), 0},
        {"VRAM one word short", 320, 480, 0, vram.size() - 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hd_texture_hash_clut(vram.data(), c.vram_words, c.x, c.y, c.mode), c.expected) << c.what;
    EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 0, 0), 0u);
}

}  // namespace
