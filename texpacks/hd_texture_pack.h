// texpacks/hd_texture_pack.h — the Hashes.ini pack layout: a texture is keyed by the CRC-32 of its words as
// uploaded to VRAM (high half) and the CRC-32 of the colour table its draw uses (low half).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t k_hd_texture_vram_words = 1024 * 512;

// One loaded pack: its key table is built at creation and read-only afterwards.
struct HdTexturePack;

struct HdTexturePackInfo {
    const char *root;             // absolute, lexically normalised; valid while the pack lives
    const char *replacement_dir;  // the folder of the numeric PNGs
    uint64_t    png_count;        // numeric PNGs accepted, duplicates included
    uint64_t    unique_keys;      // keys given by exactly one file
    uint64_t    ambiguous_keys;   // keys given by more than one file
    uint64_t    hashes_ini_entries;
};

struct HdTextureLookup {
    uint32_t    texture_crc, clut_crc;
    const char *path;  // the entry's PNG
    const char *name;  // its Hashes.ini name, empty when none
};

// 1 with *out_pack set; 0 with *out_pack null and the reason in `error`. A null or empty `dir` takes
// KORVALITH_HD_TEXTURE_ROOT.
int  hd_texture_pack_create(const char *dir, HdTexturePack **out_pack, char *error, size_t error_size);
void hd_texture_pack_destroy(HdTexturePack *pack);
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *out);
// -1 null pack, 0 not in the table, 1 found (`out` filled), 2 ambiguous; `out` is zeroed first.
int  hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc, HdTextureLookup *out);

// Standard reflected CRC-32 (IEEE 802.3) of the words' little-endian byte image; 0 for null or no words.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count);
// CRC-32 of the 16 (mode 0) or 256 (mode 1) CLUT entries at (clut_x, clut_y), the column wrapping within its
// row; 0 for mode 2, any other mode, or a VRAM smaller than 1024 x 512 halfwords.
uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode);
