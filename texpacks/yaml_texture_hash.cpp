// texpacks/yaml_texture_hash.cpp — config.yaml layout keys: XXH3-64 (seed 0) over VRAM words serialised low
// byte first. A little-endian host streams the words as they lie; another goes through a staging buffer on the
// stack, so the value never depends on host byte order.
#include "texpacks/yaml_texture_pack_internal.h"

#include <bit>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace {

constexpr size_t k_vram_words = 1024 * 512;
constexpr size_t k_stage_words = 1024;

struct WordHasher {
    XXH3_state_t state;
    uint8_t      stage[k_stage_words * 2];

    WordHasher() { XXH3_64bits_reset(&state); }
    void feed(const uint16_t *words, size_t count)
    {
        if constexpr (std::endian::native == std::endian::little) {
            XXH3_64bits_update(&state, words, count * 2);  // already the bytes, low first
            return;
        }
        while (count) {
            const size_t n = count < k_stage_words ? count : k_stage_words;
            for (size_t i = 0; i < n; i++) {
                stage[2 * i] = uint8_t(words[i]);
                stage[2 * i + 1] = uint8_t(words[i] >> 8);
            }
            XXH3_64bits_update(&state, stage, n * 2);
            words += n;
            count -= n;
        }
    }
    uint64_t digest() { return XXH3_64bits_digest(&state); }
};

}  // namespace

uint64_t yaml_texture_hash_words_le(const uint16_t *words, size_t count)
{
    if (count > k_vram_words || (!words && count != 0))
        return 0;
    WordHasher hasher;
    hasher.feed(words, count);
    return hasher.digest();
}

uint64_t yaml_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height)
{
    if (!vram || vram_words < k_vram_words || width == 0 || height == 0 || uint32_t(x) + width > 1024 ||
        uint32_t(y) + height > 512)
        return 0;
    WordHasher hasher;
    for (uint32_t line = y; line < uint32_t(y) + height; line++)
        hasher.feed(vram + size_t(line) * 1024 + x, width);
    return hasher.digest();
}

uint64_t yaml_texture_snapshot_hash(const YamlTextureSource &source, const YamlRect &rect)
{
    WordHasher hasher;
    for (uint32_t line = rect.y; line < rect.y + rect.h; line++)
        hasher.feed(source.pixels.data() + size_t(line) * source.rect.w + rect.x, rect.w);
    return hasher.digest();
}
