// mods/mod_texture_packets.cpp — the registered packet arenas and the packet tests the GPU makes for every
// shaded textured triangle (the bank table is mods/mod_texture_banks.cpp). Arenas only grow.
#include "mods/mod_texture_banks.h"

#include "core/memory.h"

#include <cmath>
#include <cstring>

namespace {

// Decides whether a packet lies in a registered arena and, if so, reads its bank number or its
// precision trailer. Both tests rely on arena_for with the physical address.
struct TextureArena {
    uint32_t start;
    uint32_t length;
};

constexpr uint32_t k_trailer_tag = 0x48545031;

TextureArena s_arenas[16];
uint32_t s_arena_count = 0;

const TextureArena *arena_for(uint32_t physical, uint32_t span)
{
    for (uint32_t i = 0; i < s_arena_count; ++i) {
        const TextureArena &a = s_arenas[i];
        // Subtracting instead of adding keeps the test from wrapping near the top of the address
        // range; the length test before it keeps a.length - span from going below zero.
        if (a.length >= span && a.start <= physical && physical - a.start <= a.length - span)
            return &a;
    }
    return nullptr;
}

}  // namespace

uint32_t mod_texture_arena_count(void) { return s_arena_count; }

void mod_texture_arena_add(uint32_t physical_start, uint32_t length)
{
    if (s_arena_count < 16)
        s_arenas[s_arena_count++] = {physical_start, length};
}

uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count)
{
    // The top six bits ignore the two lowest command bits, so 0x34 to 0x37 all give 13.
    if (!words || word_count != 9 || (words[0] >> 26) != 13)
        return 0;
    if (!arena_for(packet_address & 0x1FFFFFFFu, 36))
        return 0;
    // Top bytes 0x02 in word 6 and 0x05 in word 3 give bank 0x0205.
    return ((words[6] >> 24) << 8) | (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t packet_address, float *weights3, float *positions6)
{
    if (!weights3 || !positions6 || !arena_for(packet_address & 0x1FFFFFFFu, 76) ||
        arena_for(packet_address & 0x1FFFFFFFu, 76)->length < 80)
        return 0;
    if (psx_read_word(packet_address + 36) != k_trailer_tag)
        return 0;
    // The outputs are filled as the values pass, so after a result of 0 they may hold part of a
    // trailer.
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t bits = psx_read_word(packet_address + 40 + 4 * i);
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v))
            return 0;
        if (i < 3) {
            if (!(v > 0.0f && v <= 1.0f))
                return 0;
            weights3[i] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f))
                return 0;
            positions6[i - 3] = v;
        }
    }
    return 1;
}
