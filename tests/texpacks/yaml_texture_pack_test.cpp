// config.yaml layout hashing: XXH3-64 of the words' little-endian bytes, as xxhsum -H3 computes it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "texpacks/yaml_texture_pack.h"

namespace {

constexpr size_t k_vram_words = 1024 * 512;

// xxhsum -H3 of the words' little-endian bytes, or 0 when the tool is missing.
uint64_t xxhsum_h3(const std::vector<uint16_t> &words)
{
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("texpack_xxh_" + std::to_string(getpid()) + ".bin")).string();
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    for (uint16_t w : words) {
        // Low byte first, written by hand, so the reference does not depend on the byte order of
        // the host.
        std::fputc(w & 0xFF, file);
        std::fputc(w >> 8, file);
    }
    std::fclose(file);
    uint64_t value = 0;
    // popen starts a shell, which succeeds even without the tool. In that case no line arrives and
    // the value stays 0.
    if (FILE *pipe = popen(("xxhsum -H3 < " + path + " 2>/dev/null").c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe))
            if (const char *eq = std::strstr(line, "= "))
                value = std::strtoull(eq + 2, nullptr, 16);
        pclose(pipe);
    }
    std::remove(path.c_str());
    return value;
}

// Repeatable test data: each word is bits 11 to 26 of a product that grows with the index, and the
// seed shifts where the sequence starts.
std::vector<uint16_t> pattern(size_t count, uint32_t seed)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; i++)
        words[i] = uint16_t((i + seed) * 2654435761u >> 11);
    return words;
}

TEST(YamlTextureHash, WordsHashAsTheirLittleEndianBytes)
{
    // Lengths around the 1,024-word staging buffer, and the whole VRAM.
    for (size_t count : {size_t(0), size_t(2), size_t(1023), size_t(1024), size_t(1025), size_t(3000), k_vram_words}) {
        const std::vector<uint16_t> words = pattern(count, 7);
        const uint64_t expected = xxhsum_h3(words);
        if (expected == 0)
            GTEST_SKIP() << "xxhsum is not installed";
        EXPECT_EQ(yaml_texture_hash_words_le(words.data(), count), expected) << count << " words";
    }
    const uint16_t two[2] = {0x1234, 0xABCD};  // the bytes 34 12 CD AB
    EXPECT_EQ(yaml_texture_hash_words_le(two, 2), 0xBD6E571909191BCBull);
}

// Empty input is valid and has a hash of its own, so 0 is left to mean refused. A null pointer is
// accepted only together with a count of 0.
TEST(YamlTextureHash, RefusedInputsHashToZero)
{
    const uint64_t empty = 0x2D06800538D394C2ull;  // XXH3-64 of no bytes
    std::vector<uint16_t> words(k_vram_words + 1);
    EXPECT_EQ(yaml_texture_hash_words_le(words.data(), k_vram_words + 1), 0u);
    EXPECT_NE(yaml_texture_hash_words_le(words.data(), k_vram_words), 0u);
    EXPECT_EQ(yaml_texture_hash_words_le(nullptr, 0), empty);
    EXPECT_EQ(yaml_texture_hash_words_le(words.data(), 0), empty);
    EXPECT_EQ(yaml_texture_hash_words_le(nullptr, 3), 0u);
}

TEST(YamlTextureHash, RectangleHashesItsRowsEndToEnd)
{
    const std::vector<uint16_t> vram = pattern(k_vram_words, 99);
    // The reference: copies the rows into one run of words, stepping 1024 words per line, and
    // hashes that run.
    auto rows = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> words;
        for (uint32_t line = y; line < y + h; line++)
            words.insert(words.end(), vram.begin() + line * 1024 + x, vram.begin() + line * 1024 + x + w);
        return yaml_texture_hash_words_le(words.data(), words.size());
    };
    struct Case {
        const char *what;
        uint16_t    x, y, w, h;
        size_t      vram_words;
        bool        hashes;
    };
    // Edges are tried at the last fit and one past it: 1000 + 24 is 1024 and 1000 + 25 is 1025;
    // 500 + 12 is 512 and 500 + 13 is 513. The last row is refused although its single word lies
    // inside the buffer.
    const Case cases[] = {
        {"4 x 2", 10, 20, 4, 2, k_vram_words, true},
        {"right edge", 1000, 0, 24, 3, k_vram_words, true},
        {"past the right edge", 1000, 0, 25, 3, k_vram_words, false},
        {"bottom edge", 0, 500, 1024, 12, k_vram_words, true},
        {"past the bottom edge", 0, 500, 1, 13, k_vram_words, false},
        {"no width", 0, 0, 0, 1, k_vram_words, false},
        {"no height", 0, 0, 1, 0, k_vram_words, false},
        {"short VRAM", 0, 0, 1, 1, k_vram_words - 1, false},
    };
    for (const Case &c : cases) {
        const uint64_t hash = yaml_texture_hash_rect(vram.data(), c.vram_words, c.x, c.y, c.w, c.h);
        // rows() is evaluated only for the cases that hash; for the others it could read past the
        // end of the test's VRAM.
        EXPECT_EQ(hash, c.hashes ? rows(c.x, c.y, c.w, c.h) : 0u) << c.what;
    }
    // Not the words between the corners.
    EXPECT_NE(yaml_texture_hash_rect(vram.data(), k_vram_words, 10, 20, 4, 2),
              yaml_texture_hash_words_le(vram.data() + 20 * 1024 + 10, 1024 + 4));
    EXPECT_EQ(yaml_texture_hash_rect(nullptr, k_vram_words, 0, 0, 1, 1), 0u);
}

}  // namespace
