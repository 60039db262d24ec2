// texpacks/yaml_texture_config.cpp — config.yaml pack layout: the pack's config.yaml, a small line-based
// subset of YAML (top-level settings and one Aliases block). Every problem is a note and skips its line.
#include "texpacks/yaml_texture_pack_internal.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Loads the pack's config.yaml whole, cuts it into line views and applies them in order. A
// top-level line goes to apply_setting, which looks its key up in three tables of settings; an
// indented line under an open Aliases block goes to add_alias, which ties a texture key to a file
// in the replacements directory. Whether that block is open is the state carried from one line to
// the next.
constexpr uintmax_t k_config_size_limit = 1048576;
constexpr size_t    k_line_limit = 4096;

std::string_view trim(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A scalar: the text between matching quotes as it stands, else the text before a " #" comment.
std::string_view unquote(std::string_view text)
{
    text = trim(text);
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    // A # without a space before it belongs to the value, as in a#b.png.
    if (const size_t comment = text.find(" #"); comment != std::string_view::npos)
        return trim(text.substr(0, comment));
    return text;
}

// Ties a key to the member it sets, so another 16-bit option needs just a row in the table below.
struct U16Setting {
    const char *key;
    uint16_t YamlTexturePackConfig::*field;
};
const U16Setting k_u16_settings[] = {
    {"MaxVRAMWriteSplits", &YamlTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &YamlTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &YamlTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &YamlTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &YamlTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &YamlTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &YamlTexturePackConfig::dump_vram_write_height_threshold},
};

struct BoolSetting {
    const char *key;
    bool YamlTexturePackConfig::*field;
};
const BoolSetting k_bool_settings[] = {
    {"DumpTexturePages", &YamlTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &YamlTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &YamlTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &YamlTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &YamlTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &YamlTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &YamlTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &YamlTexturePackConfig::replacement_scale_linear_filter},
};

// Cache limits of the pack: an entry count, or megabytes kept as bytes; each capped.
struct CacheSetting {
    const char *key;
    // A function rather than a member pointer, because the decode budget sits inside the pack's
    // worker and a pointer to a member of YamlTexturePack cannot reach a nested field.
    uint64_t &(*slot)(YamlTexturePack &);
    // The cap applies to the number as written, before scaling: 100 with a cap of 64 and a scale
    // of 1048576 becomes 67108864 bytes.
    uint64_t cap, scale;
};
const CacheSetting k_cache_settings[] = {
    {"MaxHashCacheEntries", [](YamlTexturePack &p) -> uint64_t & { return p.hash_cache_limit; }, 4096, 1},
    {"MaxHashCacheVRAMUsageMB", [](YamlTexturePack &p) -> uint64_t & { return p.hash_cache_budget; }, 64, 1048576},
    {"MaxReplacementCacheVRAMUsage", [](YamlTexturePack &p) -> uint64_t & { return p.worker.decode_budget; }, 64,
     1048576},
};

// Compares an ASCII-lowered copy, so Yes and YES both match. An unknown word leaves *out
// untouched, which lets the setting keep its value.
bool parse_bool(std::string_view text, bool *out)
{
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (lower == "true" || lower == "1" || lower == "yes" || lower == "on")
        *out = true;
    else if (lower == "false" || lower == "0" || lower == "no" || lower == "off")
        *out = false;
    else
        return false;
    return true;
}

// Tries the tables in turn and stops at the first matching key. A value that does not parse leaves
// the setting as it was.
void apply_setting(YamlTexturePack *pack, std::string_view key, std::string_view value)
{
    const std::string name(key);
    for (const U16Setting &s : k_u16_settings) {
        if (key != s.key)
            continue;
        uint32_t number;
        if (yaml_texture_number(value, 0xFFFF, &number))
            pack->config.*s.field = uint16_t(number);
        else
            yaml_texture_pack_note(pack, "invalid config.yaml integer: " + name);
        return;
    }
    for (const BoolSetting &s : k_bool_settings) {
        if (key != s.key)
            continue;
        if (!parse_bool(value, &(pack->config.*s.field)))
            yaml_texture_pack_note(pack, "invalid config.yaml boolean: " + name);
        return;
    }
    for (const CacheSetting &s : k_cache_settings) {
        if (key != s.key)
            continue;
        uint32_t number;
        if (yaml_texture_number(value, 0xFFFFFFFFu, &number))
            s.slot(*pack) = std::min<uint64_t>(number, s.cap) * s.scale;
        else
            yaml_texture_pack_note(pack, "invalid config.yaml cache limit: " + name);
        return;
    }
    yaml_texture_pack_note(pack, "unsupported config.yaml option: " + name);
}

// Accepts a path only with an image extension, no root and no ".." part. add_alias joins it to the
// replacements directory, where a rooted path would replace that directory and ".." would climb
// out of it.
bool safe_alias_path(std::string_view value)
{
    if (value.empty() || !yaml_texture_image_extension(value))
        return false;
    const fs::path path(value);
    if (path.has_root_directory() || path.has_root_name())
        return false;
    // Whole components are compared, so a name such as a..b.png passes.
    for (const fs::path &part : path)
        if (part == "..")
            return false;
    return true;
}

// The checks go from the text to the disk to the names, so a key that is already taken still gets
// a note when its target is missing.
void add_alias(YamlTexturePack *pack, const YamlTextureKey &key, std::string_view target_text)
{
    if (!safe_alias_path(target_text)) {
        yaml_texture_pack_note(pack, "unsupported alias path");
        return;
    }
    const fs::path target = pack->replacements_dir / fs::path(target_text);
    std::error_code ec;
    if (!fs::is_regular_file(target, ec) || ec) {
        yaml_texture_pack_note(pack, "alias target missing");
        return;
    }
    if (pack->names.count(yaml_texture_stem(key)))
        return;  // files and earlier aliases keep the name
    yaml_texture_pack_add_entry(pack, key, target.string());
}

}  // namespace

// A missing file is no problem and leaves the pack as it stands. One whose size cannot be read
// gets the same note as one that is too large.
void yaml_texture_pack_read_config(YamlTexturePack *pack)
{
    const fs::path path = fs::path(pack->root) / "config.yaml";
    std::error_code ec;
    if (!fs::exists(path, ec) || ec)
        return;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > k_config_size_limit) {
        yaml_texture_pack_note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    // The lines, keys and values below are views into this string, so it must stay alive and
    // unchanged until the loop ends.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    std::vector<std::string_view> lines;
    // The last line may lack its newline; end is then the text's size, and start moves one past
    // it, which ends the loop.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    // Stays set through blank, comment and faulty lines; an unindented line with another key
    // closes the block.
    bool aliases_open = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view line = lines[i];
        const std::string_view trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (line.size() > k_line_limit) {
            yaml_texture_pack_note(pack, "oversized config.yaml line");
            continue;
        }
        // The first colon ends the key, so a value may hold further colons and a key cannot hold
        // one, even in quotes.
        const size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos) {
            yaml_texture_pack_note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string_view key = unquote(trimmed.substr(0, colon));
        std::string_view value = unquote(trimmed.substr(colon + 1));
        // Indentation is tested on the raw line, because the trimmed view has lost it. The raw
        // line cannot be empty here, as its trimmed view is not.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!aliases_open) {
                yaml_texture_pack_note(pack, "unsupported nested config.yaml option: " + std::string(key));
                continue;
            }
            YamlTextureKey parsed;
            if (!yaml_texture_parse_name(std::string(key).c_str(), &parsed)) {
                yaml_texture_pack_note(pack, "invalid alias key");
                continue;
            }
            // Moving i forward uses up the following line even when it is then refused, so it is
            // not read again as a line of its own.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                // One block line, indented by at least four blanks, holds the path.
                const std::string_view next = ++i < lines.size() ? lines[i] : std::string_view();
                const size_t indent = next.find_first_not_of(" \t");
                // A tab counts as one blank. A blank line and the end of the file are refused as
                // well.
                if (i >= lines.size() || indent == std::string_view::npos || indent <= 3) {
                    yaml_texture_pack_note(pack, "unsupported alias block");
                    continue;
                }
                // Only trimmed, unlike a value on the key's own line, so quotes and " #" stay part
                // of the path.
                value = trim(next);
            }
            add_alias(pack, parsed, value);
        } else if (key == "Aliases") {
            // A value after the colon is not looked at; the aliases are the indented lines that
            // follow.
            aliases_open = true;
        } else {
            aliases_open = false;
            apply_setting(pack, key, value);
        }
    }
}
