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
