// texpacks/hd_texture_pack_internal.h — the Hashes.ini pack record, shared by the pack's own files.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "texpacks/hd_texture_pack.h"

struct HdTextureEntryRecord {
    uint32_t    texture_crc = 0, clut_crc = 0;
    std::string path;  // the first PNG in file-name order that gives the key
    std::string name;  // Hashes.ini name, empty when none
    bool        ambiguous = false;
};

struct HdTexturePack {
    std::string                                    root;
    std::string                                    replacement_dir;
    std::unordered_map<uint64_t, HdTextureEntryRecord> entries;  // read-only after creation
    uint64_t                                       png_count = 0;
    uint64_t                                       ambiguous_count = 0;
    uint64_t                                       hashes_ini_count = 0;
};

// "<1-8 hex digits>-<1-8 hex digits>": texture CRC, then CLUT CRC.
bool hd_texture_parse_key_text(std::string_view text, uint64_t *key);
// A file name of key text with the extension ".png" in any case.
bool hd_texture_parse_png_filename(const std::filesystem::path &path, uint64_t *key);
