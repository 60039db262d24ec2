// texpacks/yaml_texture_names.cpp — config.yaml layout: replacement names and the rules of a valid key.
#include "texpacks/yaml_texture_pack_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Converts between replacement file names and texture keys, and decides which keys are valid.
// Parsing splits a name at its dashes, reads every field strictly and validates the finished key
// last; formatting validates first and then prints the same field order. Source sizes count 16-bit
// VRAM words across, while offsets and replaced sizes count texels, so the texels per word (4, 2
// or 1 by mode) link the two. The parsers write their outputs only on success.
int mode_ratio(uint8_t mode) { return mode == YAML_TEXTURE_P4 ? 4 : mode == YAML_TEXTURE_P8 ? 2 : 1; }

}  // namespace

// Accepts plain decimal digits only: no sign, no spaces, no empty text. Leading zeros pass, so
// "007" gives 7.
bool yaml_texture_number(std::string_view text, uint32_t max, uint32_t *out)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
        // Checked after each digit, which keeps the value within 32 bits and the next
        // multiplication far from overflowing 64, however long the text is. With max 255, "256"
        // goes 2, 25, 256 and fails.
        if (value > max)
            return false;
    }
    *out = uint32_t(value);
    return true;
}

namespace {

bool parse_hex64(std::string_view text, uint64_t *out)
{
    // Exactly 16 digits of 4 bits fill the 64-bit value, so the shifts lose nothing and short
    // hashes are refused.
    if (text.size() != 16)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | uint64_t(digit);
    }
    *out = value;
    return true;
}

bool parse_u16(std::string_view text, uint16_t *out)
{
    uint32_t value;
    if (!yaml_texture_number(text, 0xFFFF, &value))
        return false;
    *out = uint16_t(value);
    return true;
}

}  // namespace

// Gate for both directions of the conversion; code that divides offsets and widths by the ratio
// relies on these rules.
bool yaml_texture_valid_key(const YamlTextureKey &key)
{
    if (key.kind > YAML_TEXTURE_PAGE || key.mode > YAML_TEXTURE_C16 || key.semi_transparent > 1)
        return false;
    if (key.source_width < 1 || key.source_width > 1024 || key.source_height < 1 || key.source_height > 512 ||
        key.width < 1 || key.height < 1)
        return false;
    const int ratio = mode_ratio(key.mode);
    // The matcher turns these into words by integer division, so a remainder would shift or narrow
    // the replaced area.
    if (key.offset_x % ratio != 0 || key.width % ratio != 0)
        return false;
    // The replaced part must lie inside the source. A P4 source 64 words wide holds 256 texels, so
    // offset 192 with width 64 fits and width 68 does not. The sums are 32-bit and cannot wrap.
    if (uint32_t(key.offset_x) + key.width > uint32_t(key.source_width) * ratio ||
        uint32_t(key.offset_y) + key.height > key.source_height)
        return false;
    // A page key always names a full page of 256x256 texels as its source: 64 words across for P4,
    // 128 for P8 and 256 for C16.
    if (key.kind == YAML_TEXTURE_PAGE &&
        (key.source_height != 256 || key.source_width != 256 / ratio || uint32_t(key.offset_x) + key.width > 256 ||
         uint32_t(key.offset_y) + key.height > 256))
        return false;
    if (key.mode == YAML_TEXTURE_C16)
        return key.palette_hash == 0 && key.palette_min == 0 && key.palette_max == 0;
    // P8 needs no upper check, as the largest value of the 8-bit field is its last palette entry.
    return key.palette_max >= key.palette_min && (key.mode != YAML_TEXTURE_P4 || key.palette_max <= 15);
}

bool yaml_texture_image_extension(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view ext = path.substr(dot);
    // Bounds the copy into `lower`; the longest accepted extensions have five characters with
    // their dot.
    if (ext.size() > 5)
        return false;
    char lower[6] = {};
    for (size_t i = 0; i < ext.size(); i++)
        lower[i] = ext[i] >= 'A' && ext[i] <= 'Z' ? char(ext[i] - 'A' + 'a') : ext[i];
    std::string_view l(lower, ext.size());
    return l == ".png" || l == ".jpg" || l == ".jpeg" || l == ".webp";
}

bool yaml_texture_dimensions(std::string_view text, uint16_t *width, uint16_t *height)
{
    // Splits at the first 'x'. A second one ends up in the height and fails there as a non-digit.
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    uint16_t w, h;
    if (!parse_u16(text.substr(0, x), &w) || !parse_u16(text.substr(x + 1), &h) || w == 0 || h == 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

// Gives an empty string when the key is invalid or its name does not fit the buffer.
std::string yaml_texture_stem(const YamlTextureKey &key)
{
    char name[k_yaml_texture_name_max];
    return yaml_texture_format_name(&key, name, sizeof name) ? std::string(name) : std::string();
}

// Reads a bare name or one with an image extension; path separators are refused. Paletted names
// have ten fields, ending for example in "64x256-0-0-256x256-P0-15", while C16 names have seven,
// without palette hash and range.
int yaml_texture_parse_name(const char *name, YamlTextureKey *out)
{
    if (!name || !out)
        return 0;
    std::string_view text(name);
    if (text.size() > k_yaml_texture_name_max || text.find_first_of("/\\") != std::string_view::npos)
        return 0;
    // The extension test looks at the last dot, but the key text ends at the first, so anything
    // between the two is ignored.
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
        if (!yaml_texture_image_extension(text))
            return 0;
        text = text.substr(0, dot);
    }
    std::string_view fields[10];
    size_t count = 0;
    for (size_t start = 0;;) {
        const size_t dash = text.find('-', start);
        // Tested before storing, so an eleventh field is refused instead of running past the
        // array. Empty fields are stored and rejected later by their parsers.
        if (count == 10)
            return 0;
        fields[count++] = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    YamlTextureKey key{};
    if (fields[0] == "texupload")
        key.kind = YAML_TEXTURE_UPLOAD;
    else if (fields[0] == "texpage")
        key.kind = YAML_TEXTURE_PAGE;
    else
        return 0;
    // With a single field this is still an empty view, which matches no mode and fails below.
    std::string_view mode = fields[1];
    // "STP8" becomes P8 with the semi-transparency flag set.
    if (mode.size() > 2 && mode.substr(0, 2) == "ST") {
        key.semi_transparent = 1;
        mode.remove_prefix(2);
    }
    if (mode == "P4")
        key.mode = YAML_TEXTURE_P4;
    else if (mode == "P8")
        key.mode = YAML_TEXTURE_P8;
    else if (mode == "C16")
        key.mode = YAML_TEXTURE_C16;
    else
        return 0;
    const bool paletted = key.mode != YAML_TEXTURE_C16;
    if (count != (paletted ? 10u : 7u) || !parse_hex64(fields[2], &key.hash))
        return 0;
    // The palette hash pushes the size and offset fields back by one place.
    const std::string_view *geometry = fields + 3;
    if (paletted) {
        if (!parse_hex64(fields[3], &key.palette_hash))
            return 0;
        geometry = fields + 4;
    }
    if (!yaml_texture_dimensions(geometry[0], &key.source_width, &key.source_height) ||
        !parse_u16(geometry[1], &key.offset_x) || !parse_u16(geometry[2], &key.offset_y) ||
        !yaml_texture_dimensions(geometry[3], &key.width, &key.height))
        return 0;
    if (paletted) {
        uint32_t min, max;
        // The first palette index carries a 'P', the last one does not: "P0" and "15". The 255
        // limit keeps the casts below exact; the tighter P4 limit is left to
        // yaml_texture_valid_key.
        if (fields[8].size() < 1 || fields[8][0] != 'P' || !yaml_texture_number(fields[8].substr(1), 255, &min) ||
            !yaml_texture_number(fields[9], 255, &max))
            return 0;
        key.palette_min = uint8_t(min);
        key.palette_max = uint8_t(max);
    }
    if (!yaml_texture_valid_key(key))
        return 0;
    *out = key;
    return 1;
}

// Leaves the buffer untouched when the arguments or the key are refused.
int yaml_texture_format_name(const YamlTextureKey *key, char *buffer, size_t buffer_size)
{
    if (!key || !buffer || buffer_size == 0 || !yaml_texture_valid_key(*key))
        return 0;
    // Indexed by the mode value, so the order must follow the mode constants; validation has
    // already bounded the index.
    static const char *const k_mode_words[3] = {"P4", "P8", "C16"};
    const char *kind = key->kind == YAML_TEXTURE_PAGE ? "texpage" : "texupload";
    const char *st = key->semi_transparent ? "ST" : "";
    int length;
    if (key->mode == YAML_TEXTURE_C16)
        length = std::snprintf(buffer, buffer_size, "%s-%s%s-%016" PRIX64 "-%ux%u-%u-%u-%ux%u", kind, st,
                               k_mode_words[key->mode], key->hash, key->source_width, key->source_height,
                               key->offset_x, key->offset_y, key->width, key->height);
    else
        length = std::snprintf(buffer, buffer_size, "%s-%s%s-%016" PRIX64 "-%016" PRIX64 "-%ux%u-%u-%u-%ux%u-P%u-%u",
                               kind, st, k_mode_words[key->mode], key->hash, key->palette_hash, key->source_width,
                               key->source_height, key->offset_x, key->offset_y, key->width, key->height,
                               key->palette_min, key->palette_max);
    // snprintf returns the length it needed without the terminator, so a length equal to the
    // buffer size already means the name was cut.
    if (length < 0 || size_t(length) >= buffer_size) {
        buffer[0] = '\0';  // no cut name
        return 0;
    }
    return 1;
}
