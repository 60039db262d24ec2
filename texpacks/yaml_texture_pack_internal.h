// texpacks/yaml_texture_pack_internal.h — the config.yaml pack record and the rules its own files share;
// not for the pack's callers.
#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "texpacks/texpack_image.h"
#include "texpacks/yaml_texture_pack.h"

struct YamlTextureEntry {
    YamlTextureKey key;
    std::string    path;  // the image file; for an alias, its target
    bool           duplicate = false;  // another file or alias gave the same name later
};

// Texpage entries of one geometry, by hash.
struct YamlTexturePageRegion {
    uint32_t offset_x = 0, offset_y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint64_t>> hashes;
};

enum : int32_t { YAML_DECODE_QUEUED = 0, YAML_DECODE_DECODING = 1, YAML_DECODE_READY = 2, YAML_DECODE_FAILED = 3 };

struct YamlTextureDecode {
    int32_t         state = YAML_DECODE_QUEUED;
    std::string     path;
    TexpackImageRef image;  // while ready
    uint64_t        bytes = 0;
    uint64_t        last_use = 0;
};

// The pack's worker thread and what it decodes; every field is guarded by `mutex`.
struct YamlTextureWorker {
    std::mutex                                      mutex;
    std::condition_variable                         wake;
    std::unordered_map<uint64_t, YamlTextureDecode> items;  // by entry id, at most 512
    std::deque<uint64_t>                            queue;  // ids waiting, at most 32
    std::thread                                     thread;
    uint64_t decode_budget = 64u << 20;  // MaxReplacementCacheVRAMUsage, bytes; 0 disables decoding
    uint64_t used = 0;
    uint64_t use_tick = 0;
    bool     stop = false;

    ~YamlTextureWorker();  // stops and joins the thread; queued decodes are abandoned
};

struct YamlTexturePack {
    std::string                                                 root;  // absolute, lexically normal
    std::string                                                 notes;  // joined by "; "
    std::string                                                 info_text;
    std::filesystem::path                                       replacements_dir;
    std::filesystem::path                                       dumps_dir;
    std::vector<YamlTextureEntry>                               entries;  // load order; id = index + 1
    std::unordered_map<uint64_t, std::vector<uint64_t>>         upload_index[3];  // by mode, then hash
    std::unordered_map<uint64_t, YamlTexturePageRegion>         page_index[3];    // by mode, then region key
    std::unordered_map<std::string, uint64_t>                   names;  // formatted name to entry index
    YamlTexturePackConfig                                       config;
    uint64_t hash_cache_budget = 64u << 20;  // MaxHashCacheVRAMUsageMB, bytes
    uint64_t hash_cache_limit = 256;         // MaxHashCacheEntries
    uint64_t revision = 1;
    std::string dump_error;
    uint64_t    dumps_queued = 0;
    uint64_t    note_count = 0;
    uint64_t    duplicate_count = 0;

    YamlTextureWorker worker;  // last: its thread ends before the rest goes
};

constexpr size_t k_yaml_texture_entry_limit = 262144;

bool yaml_texture_valid_key(const YamlTextureKey &key);
// The formatted name of a valid key (at most 191 characters); empty for an invalid key.
std::string yaml_texture_stem(const YamlTextureKey &key);
// True for ".png", ".jpg", ".jpeg" or ".webp" after the last dot, in any ASCII case.
bool yaml_texture_image_extension(std::string_view path);
// "<width>x<height>", both non-zero decimal u16 values.
bool yaml_texture_dimensions(std::string_view text, uint16_t *width, uint16_t *height);
// A whole field of decimal digits (no sign, no blanks) of at most `max`.
bool yaml_texture_number(std::string_view text, uint32_t max, uint32_t *out);

// Records a diagnostic: always counted, kept in `notes` while they stay short.
void yaml_texture_pack_note(YamlTexturePack *pack, std::string_view message);
// Files one replacement under its formatted name; a name given again marks the first entry duplicate.
// Throws std::length_error past the entry limit.
void yaml_texture_pack_add_entry(YamlTexturePack *pack, const YamlTextureKey &key, const std::string &path);
// Reads the root's config.yaml: settings and aliases; every problem is a note.
void yaml_texture_pack_read_config(YamlTexturePack *pack);
