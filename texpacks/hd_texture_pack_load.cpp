// texpacks/hd_texture_pack_load.cpp — Hashes.ini pack layout: finding the replacement folder, reading
// Hashes.ini and the numeric PNG names into the key table.
#include "texpacks/hd_texture_pack_internal.h"
#include "texpacks/texpack_error.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Builds a pack's lookup table from the files on disk and answers queries on it. Creation resolves
// the root, settles which folder holds the PNGs and which Hashes.ini goes with it, reads the
// names, then walks the sorted PNGs to fill the table. File names and Hashes.ini keys go through
// the same key parser, so a name meets its image by an equal 64-bit key. A step that fails returns
// its reason as text, which the create call passes to the error writer while it drops the
// half-built pack.
bool parse_hex32(std::string_view text, uint32_t *out)
{
    // Eight digits fill the 32 bits exactly; a ninth would push the first one out of the value.
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = std::isxdigit(static_cast<unsigned char>(c))
                              ? (c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10))
                              : -1;
        if (digit < 0)
            return false;
        // "1F" gives 1, then 1 << 4 | 15 = 31.
        value = value << 4 | uint32_t(digit);
    }
    *out = value;
    return true;
}

// The result is a view into the caller's text and lasts only as long as that text.
std::string_view trim(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lower_ascii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The error_code form reports a file system error instead of throwing, so a missing path simply
// counts as no file.
bool regular_file_at(const fs::path &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool directory_at(const fs::path &path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A file that cannot be opened gives an empty map, and the pack then loads without names.
std::unordered_map<uint64_t, std::string> parse_hashes_ini(const fs::path &path)
{
    std::unordered_map<uint64_t, std::string> names;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (file && std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view text = trim(line);
        // Section headings are skipped without being remembered, so the keys of different sections
        // land in one map.
        if (text.empty() || text[0] == '#' || text[0] == '[')
            continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        uint64_t key;
        const std::string_view value = trim(text.substr(eq + 1));
        // "1a2b-ff = wall" gives key 0x00001A2B000000FF and the name "wall". A line whose left
        // side is not a key, such as an ordinary setting, is passed over.
        if (!hd_texture_parse_key_text(trim(text.substr(0, eq)), &key) || value.empty())
            continue;
        // A key listed twice keeps its last name.
        names[key] = std::string(value);
    }
    return names;
}

// The replacement folder and Hashes.ini of a pack root, or the reason there are none.
const char *find_layout(const fs::path &root, fs::path *replacement_dir, fs::path *hashes_ini)
{
    std::error_code ec;
    // The first numeric PNG directly in the root settles the layout: the root is then the
    // replacement folder itself, and subfolders are not considered.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t key;
        if (regular_file_at(it->path()) && hd_texture_parse_png_filename(it->path(), &key)) {
            *replacement_dir = root;
            *hashes_ini = regular_file_at(root / "Hashes.ini") ? root / "Hashes.ini"
                                                               : root.parent_path() / "Hashes.ini";
            return nullptr;
        }
    }
    if (!regular_file_at(root / "Hashes.ini"))
        return "no numeric PNGs or Hashes.ini + replacement directory found";
    std::vector<fs::path> found;
    ec.clear();
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lower_ascii(it->path().filename().string());
        const std::string_view suffix = "-texture-replacements";
        // The length test must come first: for a name shorter than the suffix the subtraction
        // would wrap round and compare() would throw.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            directory_at(it->path()))
            found.push_back(it->path());
    }
    // With several candidates there is no rule to prefer one, so the pack is refused rather than
    // loaded from an arbitrary folder.
    if (found.size() != 1)
        return "pack root must contain exactly one *-texture-replacements directory";
    *replacement_dir = found[0];
    *hashes_ini = root / "Hashes.ini";
    return nullptr;
}

// Builds the whole pack or returns the reason; throws on memory or path faults.
const char *build_pack(const char *dir, HdTexturePack *pack)
{
    std::string root_text = dir && *dir ? dir : "";
    if (root_text.empty()) {
        const char *env = std::getenv("KORVALITH_HD_TEXTURE_ROOT");
        if (!env || !*env)
            return "HD asset root is unset (KORVALITH_HD_TEXTURE_ROOT)";
        root_text = env;
    }
    std::error_code ec;
    // A relative root is taken from the current directory; "." and ".." are then resolved in the
    // text alone, without following links.
    const fs::path root = fs::absolute(root_text, ec).lexically_normal();
    if (ec || !directory_at(root))
        return "HD asset root is not a directory";
    fs::path replacement_dir, hashes_ini;
    if (const char *failure = find_layout(root, &replacement_dir, &hashes_ini))
        return failure;
    pack->root = root.string();
    pack->replacement_dir = replacement_dir.lexically_normal().string();

    const std::unordered_map<uint64_t, std::string> names = parse_hashes_ini(hashes_ini);
    // Counts distinct keys, not lines, since repeated keys have already merged in the map.
    pack->hashes_ini_count = names.size();

    std::vector<fs::path> pngs;
    for (fs::directory_iterator it(replacement_dir, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t key;
        if (regular_file_at(it->path()) && hd_texture_parse_png_filename(it->path(), &key))
            pngs.push_back(it->path());
    }
    // A scan that broke off could have missed duplicates, so a partial list is not used.
    if (ec)
        return "failed to scan replacement directory";
    if (pngs.empty())
        return "replacement directory has no numeric PNGs";
    // Directory order is unspecified; sorting makes the path kept for a repeated key the same on
    // each load.
    std::sort(pngs.begin(), pngs.end());  // file-name order: every path shares the folder
    for (const fs::path &png : pngs) {
        uint64_t key;
        // The result needs no test, because only names that parsed were put in the list.
        hd_texture_parse_png_filename(png, &key);
        pack->png_count++;
        auto [entry, inserted] = pack->entries.try_emplace(key);
        if (inserted) {
            entry->second.texture_crc = uint32_t(key >> 32);
            entry->second.clut_crc = uint32_t(key);
            entry->second.path = png.lexically_normal().string();
            if (auto name = names.find(key); name != names.end())
                entry->second.name = name->second;
        } else if (!entry->second.ambiguous) {
            // Marked and counted once, however many files follow. "1-2.png" and "00000001-2.png"
            // collide this way, since leading zeros do not change the key.
            entry->second.ambiguous = true;
            pack->ambiguous_count++;
        }
    }
    return nullptr;
}

}  // namespace

bool hd_texture_parse_key_text(std::string_view text, uint64_t *key)
{
    const size_t dash = text.find('-');
    // Exactly one dash is accepted; an empty half is turned down by parse_hex32.
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
        return false;
    uint32_t high, low;
    if (!parse_hex32(text.substr(0, dash), &high) || !parse_hex32(text.substr(dash + 1), &low))
        return false;
    *key = uint64_t(high) << 32 | low;
    return true;
}

bool hd_texture_parse_png_filename(const fs::path &path, uint64_t *key)
{
    const fs::path name = path.filename();
    // Only the last extension is split off, so "12-34.old.png" leaves the stem "12-34.old", which
    // is not key text.
    return lower_ascii(name.extension().string()) == ".png" && hd_texture_parse_key_text(name.stem().string(), key);
}

int hd_texture_pack_create(const char *dir, HdTexturePack **out_pack, char *error, size_t error_size)
{
    if (error && error_size)
        error[0] = '\0';
    if (!out_pack) {
        texpack_write_error(error, error_size, "out_pack is null");
        return 0;
    }
    *out_pack = nullptr;
    try {
        // Owned here until the build succeeds, so an early return or an exception frees the
        // partial pack and *out_pack stays null.
        auto pack = std::make_unique<HdTexturePack>();
        if (const char *failure = build_pack(dir, pack.get())) {
            texpack_write_error(error, error_size, failure);
            return 0;
        }
        *out_pack = pack.release();
        return 1;
    } catch (const std::exception &e) {
        texpack_write_error(error, error_size, e.what());
        return 0;
    }
}

// Null is accepted. The call can block while the decode worker finishes, and strings handed out by
// the info and lookup calls end here.
void hd_texture_pack_destroy(HdTexturePack *pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *out)
{
    if (!out)
        return;
    *out = HdTexturePackInfo{};
    if (!pack)
        return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_count = pack->png_count;
    // The table has one entry per key, ambiguous ones included. Five PNGs of which three share a
    // key give 3 entries, 1 ambiguous and 2 unique.
    out->unique_keys = pack->entries.size() - pack->ambiguous_count;
    out->ambiguous_keys = pack->ambiguous_count;
    out->hashes_ini_entries = pack->hashes_ini_count;
}

int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc, HdTextureLookup *out)
{
    if (out)
        *out = HdTextureLookup{};
    if (!pack)
        return -1;
    // The key must be packed as hd_texture_parse_key_text packs it, texture CRC in the high half.
    const auto entry = pack->entries.find(uint64_t(texture_crc) << 32 | clut_crc);
    if (entry == pack->entries.end())
        return 0;
    // `out` stays zeroed here, so the first file's path is not mistaken for a settled choice.
    if (entry->second.ambiguous)
        return 2;
    if (out)
        *out = {texture_crc, clut_crc, entry->second.path.c_str(), entry->second.name.c_str()};
    return 1;
}
