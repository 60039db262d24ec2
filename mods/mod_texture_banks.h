// mods/mod_texture_banks.h — mod texture banks: packets in a mod texture arena may name a bank of
// replacement texels and carry a precision trailer.
#pragma once
#include <cstdint>

// Bank number of a 9-word shaded textured triangle packet (0x34-0x37) inside a texture arena, else 0.
uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count);
// Three perspective weights and three precise (x, y) pairs from the packet's trailer; 1 when all valid.
int mod_texture_packet_precision(uint32_t packet_address, float *weights3, float *positions6);
// The 16-bit pixels of texture bank id (1..65535) and its size (at most 1024 x 512), asking the mod's
// resolver once when the bank is not defined yet; null when there is none.
const uint16_t *mod_texture_bank_pixels(uint32_t id, int32_t *width, int32_t *height);
// 1 only while bank batching is on, a bank is selected, mask checking is off and the semi-transparency
// mode is 0, 1 or 3.
int mod_texture_bank_batchable(int bank_selected, int mask_check, int mode);

// The registered packet arenas (psx_mod_alloc_texture_packet_memory fills them): at most 16.
uint32_t mod_texture_arena_count(void);
void mod_texture_arena_add(uint32_t physical_start, uint32_t length);

// Plug-in services. A bank is immutable once defined; arenas are registered mod GPU-DMA memory.
extern "C" {
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank));
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void *texels);
}
