// mods/mod_texture_banks.cpp — the bank table the OpenGL renderer draws bank triangles from, and its
// resolver and batching switch. Banks only grow for the life of the process.
#include "mods/mod_texture_banks.h"

#include "mods/mod_runtime.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Keeps the replacement texels that plug-ins define, in a table indexed by the low 16 bits of the
// id. psx_mod_define_texture_bank fills a slot, ahead of time or from inside the resolver that
// mod_texture_bank_pixels calls on a miss. A filled slot isn't changed or freed, so its pixel
// pointer stays good.
struct TextureBank {
    std::unique_ptr<uint16_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

constexpr uint32_t k_bank_byte_limit = 0x10000000;

TextureBank s_banks[65536];
uint32_t s_bank_bytes = 0;
void (*s_resolver)(uint32_t) = nullptr;
int s_resolving = 0;
int s_bank_batching = 0;

}  // namespace

const uint16_t *mod_texture_bank_pixels(uint32_t id, int32_t *width, int32_t *height)
{
    const uint32_t bank = id & 0xFFFF;
    if (!width || !height || bank == 0)
        return nullptr;
    // The flag stops a resolver that itself asks for an undefined bank from being called again
    // without end.
    if (!s_banks[bank].pixels && s_resolver && !s_resolving) {
        s_resolving = 1;
        s_resolver(bank);
        s_resolving = 0;
    }
    // Read after the resolver, which may just have filled the slot. If not, the size is 0 x 0 and
    // the result null.
    const TextureBank &b = s_banks[bank];
    *width = int32_t(b.width);
    *height = int32_t(b.height);
    return b.pixels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int mode)
{
    return s_bank_batching && bank_selected && !mask_check && (mode == 0 || mode == 1 || mode == 3) ? 1 : 0;
}

void psx_mod_set_texture_bank_batching(int on) { s_bank_batching = on != 0; }

extern "C" {

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank)) { s_resolver = resolver; }

int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const void *texels)
{
    const uint32_t bank = id & 0xFFFF;
    if (bank == 0 || !texels || width < 1 || width > 1024 || height < 1 || height > 512)
        return 0;
    const uint32_t size = width * height * 2;
    TextureBank &b = s_banks[bank];
    // Defining a bank again succeeds only with the same size and texels.
    if (b.pixels)
        return b.width == width && b.height == height && std::memcmp(b.pixels.get(), texels, size) == 0;
    if (uint64_t(s_bank_bytes) + size > k_bank_byte_limit)
        return 0;
    std::unique_ptr<uint16_t[]> pixels(new (std::nothrow) uint16_t[width * height]);
    if (!pixels)
        return 0;
    std::memcpy(pixels.get(), texels, size);
    b.pixels = std::move(pixels);
    b.width = width;
    b.height = height;
    s_bank_bytes += size;
    return 1;
}

}  // extern "C"
