// texpacks/hd_texture_pack.h — the Hashes.ini pack layout: a texture is keyed by the CRC-32 of its words as
// uploaded to VRAM (high half) and the CRC-32 of the colour table its draw uses (low half).
#pragma once
#include <cstddef>
#include <cstdint>

struct HdTextureDrawQuery;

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

// Upload tracking: every CPU-to-VRAM upload is recorded with its CRC; later writes cut its fragments away.
// 1 when tracked (`out_crc` receives the CRC); only the low 16 bits of w and h count.
int      hd_texture_pack_track_upload(HdTexturePack *pack, int32_t x, int32_t y, int32_t w, int32_t h,
                                      const uint16_t *words, size_t count, uint32_t *out_crc);
void     hd_texture_pack_invalidate(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void     hd_texture_pack_reset_tracking(HdTexturePack *pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);

struct HdTextureMatch {
    uint32_t    texture_crc, clut_crc;
    const char *path, *name;
    uint64_t    upload_id;
    uint16_t    upload_width, upload_height;  // halfwords, lines
    uint16_t    offset_x, offset_y;           // where the draw's first sampled texel lies inside the upload
};
// The one tracked upload that holds everything the draw samples and has a replacement: -1 unusable query,
// 0 none, 1 found (`out` filled), 2 ambiguous. `out` is zeroed first.
int hd_texture_pack_match(HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out);
// The same from raw draw state; texpage colour mode 3 gives -1.
int hd_texture_pack_match_draw(HdTexturePack *pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y, uint8_t u_min,
                               uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t *vram, size_t vram_words,
                               HdTextureMatch *out);

// Tracking carried across a reload: a little-endian "HDT1" blob (caller frees it with free()), checked
// strictly on reading. A null pack saves an empty tracking; loading into a null pack only checks.
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **out_data, size_t *out_size);
int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, size_t size);
int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t size);

// Decoded replacement images, made by the pack's worker thread and held within a byte budget (64 MiB),
// least recently used evicted first. The pixels of an acquired record stay valid until it is released,
// also after eviction or the pack's destruction.
struct HdTexturePixels {
    const uint8_t *rgba;  // RGBA8, rows top to bottom
    uint32_t       width, height, stride;  // stride = width * 4
    void          *handle;                 // keeps the image alive; null in an empty record
};
// 1 ready, 0 queued or decoding (or dropped: the queue holds 32 keys), -1 unknown, ambiguous or failed key,
// no budget, or no pack.
int  hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc);
// 1 with `out` filled, 0 not (yet) ready, -1 failed key or no pack; `out` is zeroed first.
int  hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc,
                                     HdTexturePixels *out);
void hd_texture_pixels_release(HdTexturePixels *pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);
