// texpacks/hd_texture_pack.h — the Hashes.ini pack layout: a texture is keyed by the CRC-32 of its words as
// uploaded to VRAM (high half) and the CRC-32 of the colour table its draw uses (low half).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t k_hd_texture_vram_words = 1024 * 512;

// Standard reflected CRC-32 (IEEE 802.3) of the words' little-endian byte image; 0 for null or no words.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count);
// CRC-32 of the 16 (mode 0) or 256 (mode 1) CLUT entries at (clut_x, clut_y), the column wrapping within its
// row; 0 for mode 2, any other mode, or a VRAM smaller than 1024 x 512 halfwords.
uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode);
