// texpacks/yaml_texture_pack.h — the config.yaml pack layout: replacement names are keys made of the kind of
// texture, its colour mode, XXH3-64 hashes of its texture and palette words and the replaced texels' geometry.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t { YAML_TEXTURE_UPLOAD = 0, YAML_TEXTURE_PAGE = 1 };              // YamlTextureKey::kind
enum : uint8_t { YAML_TEXTURE_P4 = 0, YAML_TEXTURE_P8 = 1, YAML_TEXTURE_C16 = 2 };  // YamlTextureKey::mode

struct YamlTextureKey {
    uint64_t hash;          // texupload: the whole upload; texpage: the rows of the replaced rectangle
    uint64_t palette_hash;  // CLUT words from the first used one; 0 for C16
    uint16_t source_width;  // halfwords, 1..1024 (the upload, or the page)
    uint16_t source_height; // lines, 1..512
    uint16_t offset_x;      // texels
    uint16_t offset_y;
    uint16_t width;         // texels, at least 1
    uint16_t height;
    uint8_t  kind;
    uint8_t  mode;
    uint8_t  semi_transparent;
    uint8_t  palette_min;
    uint8_t  palette_max;
};

// Longest formatted name (without an extension) and the longest file name the parser looks at.
constexpr size_t k_yaml_texture_stem_max = 191;
constexpr size_t k_yaml_texture_name_max = 192;

// 1 and `out` filled for a valid replacement name (an image extension is optional); 0 with `out` untouched.
int yaml_texture_parse_name(const char *name, YamlTextureKey *out);
// 1 when the key is valid and its name fits `buffer` with the terminator; nothing written for an invalid key.
int yaml_texture_format_name(const YamlTextureKey *key, char *buffer, size_t buffer_size);

// XXH3-64 (seed 0) of 16-bit words taken low byte first. 0 above the 524288 words of VRAM or for a null
// pointer with words; a count of 0 hashes the empty input.
uint64_t yaml_texture_hash_words_le(const uint16_t *words, size_t count);
// The rows of a VRAM rectangle laid end to end; 0 for an empty or out-of-VRAM rectangle or a short VRAM.
uint64_t yaml_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);

// One loaded pack: entries and indexes are built at creation and read-only afterwards; the upload tracking
// and the match caches change with VRAM.
struct YamlTexturePack;
struct HdTextureDrawQuery;

struct YamlTexturePackInfo {
    const char *root;
    const char *notes;  // loading and matching diagnostics; valid until the next get_info or destroy
    uint64_t    entry_count;
    uint64_t    duplicate_count;
    uint64_t    note_count;  // notes given, also those no longer kept in the text
    uint64_t    dumps_queued;
    uint64_t    used_sources;
    uint64_t    palette_records;
    uint64_t    snapshot_bytes;
};

// The settings of the pack's config.yaml (defaults where it is silent).
struct YamlTexturePackConfig {
    uint16_t max_vram_write_splits = 0;
    uint16_t max_vram_write_coalesce_width = 0;
    uint16_t max_vram_write_coalesce_height = 0;
    uint16_t dump_texture_width_threshold = 16;
    uint16_t dump_texture_height_threshold = 16;
    uint16_t dump_vram_write_width_threshold = 128;
    uint16_t dump_vram_write_height_threshold = 128;
    bool     dump_texture_pages = false;
    bool     dump_full_texture_pages = false;
    bool     dump_texture_force_alpha_channel = false;
    bool     dump_vram_write_force_alpha_channel = true;
    bool     dump_c16_textures = false;
    bool     reduce_palette_range = true;
    bool     convert_copies_to_writes = false;
    bool     replacement_scale_linear_filter = false;
};

// 1 with *out set; 0 with *out null and the reason in `error`. A root that does not exist loads an empty
// pack; a root whose last component is "replacements" stands for its parent.
int  yaml_texture_pack_create(const char *dir, YamlTexturePack **out, char *error, size_t error_size);
void yaml_texture_pack_destroy(YamlTexturePack *pack);
void yaml_texture_pack_get_info(YamlTexturePack *pack, YamlTexturePackInfo *out);
void yaml_texture_pack_get_config(const YamlTexturePack *pack, YamlTexturePackConfig *out);
int  yaml_texture_pack_linear_filter(const YamlTexturePack *pack);
uint64_t yaml_texture_pack_revision(const YamlTexturePack *pack);

// Decoded replacement images, made on the pack's worker thread within `MaxReplacementCacheVRAMUsage`,
// least recently used evicted first. Entry ids are 1-based indexes of the pack's entries. The pixels of an
// acquired record stay valid until it is released, also after eviction or the pack's destruction.
struct YamlTexturePixels {
    const uint8_t *rgba;
    uint32_t       width, height, stride;  // stride = width * 4
    void          *handle;                 // null in an empty record
};
// 1 ready, 0 queued, decoding or not accepted yet (ask again), -1 failed, refused or decoding disabled.
int  yaml_texture_pack_request_decode(YamlTexturePack *pack, uint64_t entry_id);
// 1 with `out` filled, 0 not ready or never requested, -1 failed or bad arguments; `out` is zeroed first.
int  yaml_texture_pack_acquire_decoded(YamlTexturePack *pack, uint64_t entry_id, YamlTexturePixels *out);
void yaml_texture_pixels_release(YamlTexturePixels *pixels);
void yaml_texture_pack_set_decode_budget(YamlTexturePack *pack, uint64_t bytes);

// One replacement a textured draw can use, in the draw's page texel space (u 0..255, v 0..255).
struct YamlTextureMatch {
    YamlTextureKey key;
    uint64_t       entry_id;  // the id the decode calls take
    const char    *path;      // owned by the pack
    int32_t        origin_u, origin_v;  // the replaced rectangle's top-left texel (may be negative)
    uint16_t       width, height;       // the key's
    int32_t        clip_u, clip_v;      // the usable part: inside the replaced rectangle, the draw's texel box
    uint16_t       clip_width, clip_height;  // and, for texupload, what of the upload still stands in VRAM
};
// -1 refused (bad arguments, a budget, more than 64 candidates or than `capacity`), 0 no replacement,
// 1 matches in `out` ordered best first (their number in *out_count), 2 ambiguous (a duplicate name).
int yaml_texture_pack_match_parts(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  YamlTextureMatch *out, size_t capacity, size_t *out_count);
// The one match whose usable part covers the whole texel box: 1 with `out`, 0 none, 2 several, -1 refused.
int yaml_texture_pack_match_draw(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 YamlTextureMatch *out);
int yaml_texture_pack_match(YamlTexturePack *pack, const HdTextureDrawQuery *query, YamlTextureMatch *out);

// Upload tracking, on the emulation thread. VRAM is the 1x VRAM (rows of 1024 halfwords, at least 524288).
// 1 when the upload, already in VRAM, is tracked; the rectangle is invalidated first in any case.
int  yaml_texture_pack_track_upload(YamlTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                    const uint16_t *vram, size_t vram_words);
// A VRAM write over the rectangle (wrapping at the VRAM edges); wider than VRAM forgets all tracking.
void yaml_texture_pack_invalidate(YamlTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Around a VRAM-to-VRAM copy: 1 when accepted (call end_copy once the copy is in VRAM).
int  yaml_texture_pack_begin_copy(YamlTexturePack *pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                  uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t *vram, size_t vram_words);
int  yaml_texture_pack_end_copy(YamlTexturePack *pack, const uint16_t *vram, size_t vram_words);
// Carries the tracking of `src` into `dst` (a reloaded pack): 1 copied or the same pack, 0 not copied.
int  yaml_texture_pack_copy_tracking(YamlTexturePack *dst, YamlTexturePack *src);
void yaml_texture_pack_reset_tracking(YamlTexturePack *pack);

// Texture dumping into the pack's "dumps" folder, one PNG per texture and palette as its replacement name.
// Records what the draw samples of the tracked uploads (or of its whole page with DumpTexturePages):
// 1 something new was recorded, 0 nothing new, -1 a dump failure (its text in `error`, may be null).
int  yaml_texture_pack_dump_draw(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 char *error, size_t error_size);
// Queues the dumps of every record and waits until the worker has written them: 1, or -1 with the failure.
int  yaml_texture_pack_flush_dumps(YamlTexturePack *pack, char *error, size_t error_size);
// Flushes, then forgets the names dumped and any failure, so every texture may be dumped again.
void yaml_texture_pack_reset_dump(YamlTexturePack *pack);
// Forgets the usage records not queued yet and any failure: what could not be written is given up.
void yaml_texture_pack_drop_dumps(YamlTexturePack *pack);
