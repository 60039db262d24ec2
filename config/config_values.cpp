// Value parsers and small conversions shared by every configuration reader.
#include "config/config_detail.h"
#include "config/config_loader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

// Turns configuration text into checked numbers, modes and paths, and tests which register a MIPS
// instruction reads. Nothing is kept between calls. The parsers that return bool write their
// outputs only after every check has passed, so a refused text leaves the caller's values as they
// were. The pad mode parser hands back a caller's fallback for unknown text, and the file lookup
// falls back to the file's own directory.
const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count] = {
    {"native", "Native", 1},  {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},       {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only text is folded, so key must already be lower case. Both strings must end together: "4kx"
// does not match "4k".
bool equals_folded(const char *text, const char *key)
{
    for (; *text && *key; ++text, ++key)
        if (fold_ascii(*text) != *key)
            return false;
    return *text == 0 && *key == 0;
}

bool ends_with_folded(const std::string &text, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (fold_ascii(text[text.size() - n + i]) != suffix[i])
            return false;
    return true;
}

// std::stoi over the whole text: leading blanks and one sign, then digits, nothing after.
bool parse_whole_int(const std::string &text, int32_t &out)
{
    // std::stoi throws on text without digits and on values outside int; both become a plain
    // false.
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used, 10);
        // stoi stops quietly at the first odd character: "16x" gives 16 with used at 2, and the
        // size of 3 exposes it.
        if (used != text.size())
            return false;
        out = value;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool psx_ir_parse(const char *text, int32_t *out_lines)
{
    if (!text || !*text)
        return false;
    // Presets come first because keys such as "720p" would fail the digits-only loop below. They
    // are also the only way to get 1 or -1.
    for (const PsxIrPreset &preset : k_psx_ir_presets)
        if (equals_folded(text, preset.key)) {
            if (out_lines)
                *out_lines = preset.lines;
            return true;
        }
    int32_t value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Checking after every digit keeps the next step small: at most 8640 * 10 + 9, so a long
        // run of digits cannot overflow.
        if (value > 8640)
            return false;
    }
    if (value < 2)
        return false;
    if (out_lines)
        *out_lines = value;
    return true;
}

namespace KorvalithV4 {

namespace config_detail {

std::string ascii_lower(std::string text)
{
    for (char &c : text)
        c = fold_ascii(c);
    return text;
}

std::filesystem::path resolve_against(const std::filesystem::path &base, const std::string &text)
{
    std::filesystem::path path(text);
    if (!path.has_root_directory())
        path = base / path;
    // Still relative when base itself is relative; the current directory then completes it.
    if (!path.has_root_directory())
        path = std::filesystem::absolute(path);
    return path;
}

} // namespace config_detail

bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    int32_t w = 0, h = 0;
    // The split is at the first colon, so "4:3:2" leaves "3:2" as the height, which is refused for
    // its trailing text.
    if (!parse_whole_int(text.substr(0, colon), w) || !parse_whole_int(text.substr(colon + 1), h))
        return false;
    if (w < 1 || w > 99 || h < 1 || h > 99)
        return false;
    // Cross-multiplied limits, both inclusive: 4:3 at the narrow end, 32:9 at the wide end. 16:9
    // passes (48 >= 36, 144 <= 288), 5:4 does not (15 < 16).
    if (w * 3 < h * 4 || w * 9 > h * 32)
        return false;
    width = w;
    height = h;
    return true;
}

int32_t pad_mode_from_string(const std::string &text, int32_t fallback)
{
    const std::string lower = config_detail::ascii_lower(text);
    if (lower == "hybrid")
        throw std::runtime_error("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
                                 "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    if (lower == "analog")
        return k_pad_mode_analog;
    if (lower == "digital")
        return k_pad_mode_digital;
    return fallback;
}

uint64_t parse_hex(const std::string &text, const std::string &field)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtoull sets errno only on failure, so an old ERANGE would make a good value look out of
    // range.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE)
        config_detail::fail("config field '{}': expected hex string, got '{}' ({})", field, text, "stoul");
    if (size_t(end - begin) != text.size())
        config_detail::fail("config field '{}': expected hex string, got '{}' ({})", field, text,
                            "trailing characters");
    return value;
}

std::filesystem::path find_project_root(const std::filesystem::path &file)
{
    std::filesystem::path absolute = file;
    if (!absolute.has_root_directory())
        absolute = std::filesystem::absolute(absolute);
    const std::filesystem::path start = absolute.parent_path();
    std::filesystem::path dir = start;
    // Looks in at most eight directories, the file's own included, and the nearest one holding a
    // marker wins.
    for (int level = 0; level < 8; ++level) {
        for (const char *marker : {".git", ".gitignore", "CMakeLists.txt"}) {
            std::error_code ec;
            // The link itself is examined, so a dangling link counts as a marker. With ec, a
            // directory that cannot be read is passed over instead of throwing.
            const auto status = std::filesystem::symlink_status(dir / marker, ec);
            if (!ec && status.type() != std::filesystem::file_type::not_found &&
                status.type() != std::filesystem::file_type::none)
                return dir;
        }
        std::filesystem::path parent = dir.parent_path();
        // The parent of a root directory is the root itself, so this ends the climb.
        if (parent == dir)
            break;
        dir = std::move(parent);
    }
    return start;
}

std::string derive_out_stem(const std::string &name)
{
    if (ends_with_folded(name, ".bin") || ends_with_folded(name, ".exe"))
        return name.substr(0, name.size() - 4);
    return name;
}

bool draw_distance_clamp_reads(uint32_t instruction, int32_t reg)
{
    using namespace config_detail;
    // Register 0 is hardwired to zero, so reading it never counts.
    if (reg < 1 || reg > 31)
        return false;
    const uint32_t r = uint32_t(reg);
    const uint32_t op = insn_op(instruction);
    // Immediate arithmetic and logic: rs is the source and rt the destination, so rt is not
    // tested. Opcode 15 (lui) reads no register and stays outside the range.
    if (op >= 8 && op <= 14)
        return insn_rs(instruction) == r;
    if (op != 0)
        return false;
    const uint32_t funct = insn_funct(instruction);
    // Shifts by a constant take their operand from rt alone; variable shifts and three-register
    // operations below read both fields.
    if (funct == 0 || funct == 2 || funct == 3)
        return insn_rt(instruction) == r;
    if (funct == 4 || funct == 6 || funct == 7 || (funct >= 32 && funct <= 39) || funct == 42 || funct == 43)
        return insn_rs(instruction) == r || insn_rt(instruction) == r;
    return false;
}

} // namespace KorvalithV4
