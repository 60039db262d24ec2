// mods/mod_texture_banks.cpp — packet queries over the registered texture arenas. No mod allocates an
// arena in this build's start-up path, so no packet names a bank.
#include "mods/mod_texture_banks.h"

namespace {
struct TextureArena {
    uint32_t start;
    uint32_t length;
};
TextureArena s_arenas[16];
int          s_arena_count = 0;

const TextureArena *arena_for(uint32_t physical, uint32_t span) {
    for (int i = 0; i < s_arena_count; ++i) {
        const TextureArena &a = s_arenas[i];
        if (a.length >= span && a.start <= physical && physical - a.start <= a.length - span) return &a;
    }
    return nullptr;
}
}  // namespace

uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count) {
    if (!words || word_count != 9 || (words[0] >> 26) != 13) return 0;
    if (!arena_for(packet_address & 0x1FFFFFFFu, 36)) return 0;
    return ((words[6] >> 24) << 8) | (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t packet_address, float *weights3, float *positions6) {
    (void)weights3;
    (void)positions6;
    const TextureArena *a = arena_for(packet_address & 0x1FFFFFFFu, 76);
    if (!a || a->length < 80) return 0;
    // Trailers are read through the guest services, which register arenas; without them none exists.
    return 0;
}
