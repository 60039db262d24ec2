// texpacks/texpack_image.h — decoded images shared between a pack's decode cache and the pixel handles it
// hands out, and the eviction rule both pack layouts apply to their caches.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct TexpackImage {
    std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
    uint32_t             width = 0, height = 0;
};
using TexpackImageRef = std::shared_ptr<const TexpackImage>;

// One 5-bit channel of a 15-bit VRAM colour (bits `shift`..`shift` + 4) as 8 bits: 31 gives 255, 16 gives 132.
inline uint8_t texpack_expand5(uint16_t colour, int shift)
{
    return uint8_t((((colour >> shift) & 31) * 255 + 15) / 31);
}

// The whole of a replacement image file; empty when it cannot be read, is empty or is above 64 MiB.
std::vector<uint8_t> texpack_read_image_file(const std::string &path);

// A handle is one more reference to the image, allocated on its own; null when that fails.
inline void *texpack_image_handle_new(const TexpackImageRef &image)
{
    return new (std::nothrow) TexpackImageRef(image);
}
inline void texpack_image_handle_free(void *handle) { delete static_cast<TexpackImageRef *>(handle); }

// Erases ready items, least recently used first, until `incoming` more bytes fit `budget` or none is left.
// Items carry `state`, `last_use` and `bytes`.
template <class Items>
void texpack_evict_ready(Items &items, int32_t ready_state, uint64_t budget, uint64_t &used, uint64_t incoming)
{
    while (budget < used + incoming) {
        auto oldest = items.end();
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->second.state == ready_state &&
                (oldest == items.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == items.end())
            return;
        used -= oldest->second.bytes;
        items.erase(oldest);
    }
}
