// interp/overlay_cache.cpp — the overlay cache's names, manifests and folder scans.
#include "interp/overlay_cache.h"

#include "disc/digest.h"
#include "interp/overlay_loader.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Turns file names, folder paths and manifest text into checked values and refuses input that does
// not have the expected form. The parser goes line by line, hangs each R range on the latest F
// entry, and then checks the manifest as a whole. The tests at the end take one entry and hold the
// guest words in its ranges against the recorded checksum and the delay-slot rules. Range and
// overlap tests use addresses without their segment bits, so that different views of the same
// memory agree. Results go to the caller's objects, and the file keeps no state between calls.
constexpr char k_header[] = "# korvalith overlay provenance ";
constexpr size_t k_header_length = sizeof k_header - 1;
// The 31 characters of the prefix plus the 9 of "hosted-v1" or "orphan-v1".
constexpr size_t k_header_line_length = 40;
// Counts the whole line without its newline. A line of 140 characters passes if its first carriage
// return comes within the first 129.
constexpr size_t k_line_max = 159;
constexpr size_t k_line_text_max = 128;  // before the first carriage return

// Drops the top three bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }
uint32_t segment_of(uint32_t address) { return address & 0xE0000000; }
bool is_segment(uint32_t segment) { return segment == 0x00000000 || segment == 0x80000000 || segment == 0xA0000000; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly the given number of digits and writes the output on success alone. A terminator
// inside the field is not a digit, so the loop stops there.
bool hex_field(const char *text, size_t digits, uint32_t *out)
{
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        int digit = hex_digit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | uint32_t(digit);
    }
    *out = value;
    return true;
}

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments from the fourth on against the format in the third.
void fail(char *error, size_t error_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void fail(char *error, size_t error_size, const char *format, ...)
{
    // A caller that does not want the reason passes no buffer; a message too long for the buffer
    // is cut and still terminated.
    if (!error || !error_size)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, error_size, format, args);
    va_end(args);
}

// Reads the blank-separated hexadecimal fields after a record letter; false on a malformed field or on
// text after the last one.
bool read_fields(const char *p, const char *end, uint64_t *fields, int count, int max_digits)
{
    for (int i = 0; i < count; ++i) {
        while (p < end && is_blank(*p))
            ++p;
        uint64_t value = 0;
        int digits = 0;
        for (; p < end && hex_digit(*p) >= 0; ++p, ++digits)
            value = value << 4 | uint64_t(hex_digit(*p));
        // A field has to end at a blank or at the end of the line, so "12G" is malformed. Excess
        // digits fall out of the value at the top, but their count gives them away here.
        if (digits == 0 || digits > max_digits || (p < end && !is_blank(*p)))
            return false;
        fields[i] = value;
    }
    // The carriage return counts as a blank, so lines with CR LF endings pass.
    while (p < end && is_blank(*p))
        ++p;
    return p == end;
}

// Ranges are half open: 0x1000 with length 0x100 does not overlap one that starts at 0x1100. The
// sums cannot wrap, because the caller has already checked that both ranges end within RAM.
bool ranges_overlap(uint32_t a, uint32_t a_length, uint32_t b, uint32_t b_length)
{
    return a < b + b_length && b < a + a_length;
}

// The whole four-byte word at the entry must lie in a single range. For a range at 0x1000 of
// length 8, entry 0x1004 passes and 0x1008 does not. The sums are 64 bits wide so that a huge
// length cannot wrap.
bool entry_inside_own_range(const OverlayManifestEntry &entry)
{
    uint32_t at = physical(entry.entry);
    for (int i = 0; i < entry.range_count; ++i) {
        uint32_t start = physical(entry.range_start[i]);
        if (at >= start && uint64_t(at) + 4 <= uint64_t(start) + entry.range_length[i])
            return true;
    }
    return false;
}

struct ParseState {
    OverlayManifest *out;
    bool seen_header = false;
    bool seen_segment = false;
};

// One line without its newline; false with the reason on an error.
bool parse_line(ParseState &state, const char *line, size_t length, char *error, size_t error_size, int number)
{
    if (length > k_line_max) {
        fail(error, error_size, "line %d is longer than %zu characters", number, k_line_max);
        return false;
    }
    size_t text_length = length;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0 || c >= 0x80) {
            fail(error, error_size, "line %d holds a byte that is not plain text", number);
            return false;
        }
        // Only the first carriage return sets the text length; later ones change nothing.
        if (c == '\r' && text_length == length)
            text_length = i;
    }
    if (text_length > k_line_text_max) {
        fail(error, error_size, "line %d is longer than %zu characters", number, k_line_text_max);
        return false;
    }
    OverlayManifest &manifest = *state.out;
    // Any line with this prefix is handled here, so a malformed header is no error but leaves kind
    // at -1. So does a second header, even when both are well formed.
    if (length >= k_header_length && std::memcmp(line, k_header, k_header_length) == 0) {
        size_t header_length = length - (line[length - 1] == '\r' ? 1 : 0);
        const char *suffix = line + k_header_length;
        int kind = -1;
        // The exact length also guarantees that the nine bytes compared below exist.
        if (!state.seen_header && header_length == k_header_line_length) {
            if (std::memcmp(suffix, "hosted-v1", 9) == 0)
                kind = 1;
            else if (std::memcmp(suffix, "orphan-v1", 9) == 0)
                kind = 2;
        }
        manifest.kind = kind;
        state.seen_header = true;
        return true;
    }
    const char *p = line;
    const char *end = line + length;
    while (p < end && is_blank(*p))
        ++p;
    // A record letter must stand alone: "Sample" is skipped as text, while a bare "S" goes on and
    // fails for want of a field.
    if (p == end || (*p != 'S' && *p != 'P' && *p != 'F' && *p != 'R') || (p + 1 < end && !is_blank(p[1])))
        return true;  // comments and unknown text
    char letter = *p++;
    uint64_t fields[2] = {};
    int count = letter == 'S' || letter == 'P' ? 1 : 2;
    // P carries a 64-bit value, hence 16 digits; the other fields fit in 32 bits and 8 digits.
    if (!read_fields(p, end, fields, count, letter == 'P' ? 16 : 8)) {
        fail(error, error_size, "line %d: malformed %c record", number, letter);
        return false;
    }
    switch (letter) {
    case 'S':
        // Each F is held against the segment as it is read, so a later S would leave earlier
        // entries checked against the wrong one.
        if (state.seen_segment || !manifest.entries.empty() || !is_segment(uint32_t(fields[0]))) {
            fail(error, error_size, "line %d: S must come once, before any F, and name a segment", number);
            return false;
        }
        state.seen_segment = true;
        manifest.segment = uint32_t(fields[0]);
        return true;
    case 'P':
        if (manifest.has_pair) {
            fail(error, error_size, "line %d: a second P record", number);
            return false;
        }
        manifest.has_pair = true;
        manifest.pair_id = fields[0];
        return true;
    case 'F': {
        uint32_t entry = uint32_t(fields[0]);
        // Without an S record the comparison uses the segment a fresh OverlayManifest starts with.
        if (segment_of(entry) != manifest.segment) {
            fail(error, error_size, "line %d: entry 0x%08X is not in segment 0x%08X", number, entry,
                 manifest.segment);
            return false;
        }
        if (manifest.entries.empty())
            manifest.entries.reserve(1024);
        // Starts with no ranges; the R records that follow fill them in.
        OverlayManifestEntry record{};
        record.entry = entry;
        record.crc = uint32_t(fields[1]);
        record.valid = 1;
        manifest.entries.push_back(record);
        return true;
    }
    default:  // 'R'
        if (manifest.entries.empty())
            return true;
        OverlayManifestEntry &current = manifest.entries.back();
        // Tested before the store, since the range arrays hold a fixed number of elements.
        if (current.range_count == k_overlay_max_ranges || fields[1] == 0) {
            fail(error, error_size, "line %d: more than %d ranges or an empty one", number, k_overlay_max_ranges);
            return false;
        }
        current.range_start[current.range_count] = uint32_t(fields[0]);
        current.range_length[current.range_count] = uint32_t(fields[1]);
        ++current.range_count;
        return true;
    }
}

// The checks of the whole manifest once every line was read.
bool manifest_complete(const OverlayManifest &manifest, char *error, size_t error_size)
{
    if (manifest.entries.empty()) {
        fail(error, error_size, "no F record");
        return false;
    }
    if (!overlay_manifest_entry_sound(manifest.entries.back())) {
        fail(error, error_size, "entry 0x%08X fails the structural test", manifest.entries.back().entry);
        return false;
    }
    // Sorting brings equal physical addresses next to each other, so a single pass finds
    // duplicates wherever they stood in the file.
    std::vector<uint32_t> seen;
    seen.reserve(manifest.entries.size());
    for (const OverlayManifestEntry &entry : manifest.entries) {
        if (entry.range_count < 1) {
            fail(error, error_size, "entry 0x%08X has no range", entry.entry);
            return false;
        }
        for (int i = 0; i < entry.range_count; ++i) {
            // Held in 64 bits so that start plus length cannot wrap past the RAM limit.
            uint64_t start = physical(entry.range_start[i]);
            if (start >= k_overlay_ram_bytes || start + entry.range_length[i] > k_overlay_ram_bytes) {
                fail(error, error_size, "entry 0x%08X has a range outside RAM", entry.entry);
                return false;
            }
        }
        if (!entry_inside_own_range(entry)) {
            fail(error, error_size, "entry 0x%08X lies outside its ranges", entry.entry);
            return false;
        }
        seen.push_back(physical(entry.entry));
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
        fail(error, error_size, "two entries share physical address 0x%08X",
             *std::adjacent_find(seen.begin(), seen.end()));
        return false;
    }
    return true;
}

// Jump marks a transfer whose following word must be examined as its delay slot; Refused marks a
// word that makes the whole entry unacceptable.
enum class Transfer { None, Jump, Refused };

// What a word is to the delay-slot test.
Transfer transfer_kind(uint32_t word)
{
    // The operation is in the top six bits, rs in bits 25 to 21 and rt in bits 20 to 16. For
    // 0x03E00008 (jr ra) the operation is 0 and the low six bits are 8, which gives Jump.
    uint32_t op = word >> 26;
    uint32_t rs = word >> 21 & 31;
    uint32_t rt = word >> 16 & 31;
    switch (op) {
    case 0:  // SPECIAL: JR, JALR
        return (word & 63) == 8 || (word & 63) == 9 ? Transfer::Jump : Transfer::None;
    case 1:  // REGIMM: BLTZ, BGEZ, BLTZAL, BGEZAL
        return rt == 0x00 || rt == 0x01 || rt == 0x10 || rt == 0x11 ? Transfer::Jump : Transfer::Refused;
    case 2: case 3: case 4: case 5: case 6: case 7:  // J, JAL, BEQ, BNE, BLEZ, BGTZ
        return Transfer::Jump;
    case 0x10: case 0x11: case 0x12: case 0x13:  // COPz: its BC form
        return rs == 8 ? Transfer::Refused : Transfer::None;
    // These skip the delay slot when the branch is not taken, unlike the ordinary branches above.
    case 20: case 21: case 22: case 23:  // the likely branches
        return Transfer::Refused;
    default:
        return Transfer::None;
    }
}

// Puts the word together from little-endian bytes whatever the host's order: 08 00 E0 03 gives
// 0x03E00008. The caller must make sure that four bytes are there.
uint32_t ram_word(const uint8_t *ram, uint32_t at)
{
    return uint32_t(ram[at]) | uint32_t(ram[at + 1]) << 8 | uint32_t(ram[at + 2]) << 16 | uint32_t(ram[at + 3]) << 24;
}

bool in_ranges(const OverlayManifestEntry &entry, uint32_t at)
{
    for (int i = 0; i < entry.range_count; ++i) {
        uint32_t start = physical(entry.range_start[i]);
        // Subtracting after the lower-bound test avoids start + length, which could wrap.
        if (at >= start && at - start < entry.range_length[i])
            return true;
    }
    return false;
}

// Has to pass before any guest word is read through the ranges, because ram_word and the checksum
// do no bounds checks themselves.
bool ranges_in_ram(const OverlayManifestEntry &entry, uint32_t ram_size)
{
    for (int i = 0; i < entry.range_count; ++i)
        if (uint64_t(physical(entry.range_start[i])) + entry.range_length[i] > ram_size)
            return false;
    return true;
}

}  // namespace

// Returns 1 when the path fits both the buffer and the path limit. Generation, identity,
// configuration hash and flavor are all part of the last folder's name, so a change in any of them
// leads to a different folder.
int overlay_cache_tag_dir(char *out, size_t out_size, const char *root, const char *game_id, const char *tier,
                          uint32_t config_hash)
{
    int n = std::snprintf(out, out_size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", root, game_id, tier,
                          overlay_loader_arch_abi(), k_overlay_codegen_generation, k_overlay_codegen_identity,
                          config_hash, k_overlay_codegen_flavor);
    // snprintf returns the length the full text would have had, so a value of out_size or more
    // means that it was cut.
    return n >= 0 && size_t(n) < out_size && size_t(n) < k_overlay_path_max;
}

// Accepts two forms: 8 digits, "_", 8 digits and ".so" make 20 characters, and a further "_" with
// 8 digits makes 29. "00010000_DEADBEEF.so" gives region 0x00010000 and checksum 0xDEADBEEF. The
// outputs are written after every test has passed, and either may be null.
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *region_crc)
{
    if (!name)
        return 0;
    size_t length = std::strlen(name);
    if (length != 20 && length != 29)
        return 0;
    if (name[8] != '_' || std::strcmp(name + length - 3, ".so") != 0)
        return 0;
    uint32_t first, second, third;
    if (!hex_field(name, 8, &first) || !hex_field(name + 9, 8, &second))
        return 0;
    // The third field must be valid hexadecimal, but its value is not passed on.
    if (length == 29 && (name[17] != '_' || !hex_field(name + 18, 8, &third)))
        return 0;
    if (region)
        *region = first;
    if (region_crc)
        *region_crc = second;
    return 1;
}

// Reads the segment from the folder that directly holds the module: "x/seg-kuseg/a.so" gives 0. A
// null path, a path without a folder and an unknown folder name all give 0x80000000.
uint32_t overlay_cache_segment_of_path(const char *module_path)
{
    const char *slash = module_path ? std::strrchr(module_path, '/') : nullptr;
    if (!slash)
        return 0x80000000;
    const char *parent = slash;
    while (parent > module_path && parent[-1] != '/')
        --parent;
    // Both names looked for have nine characters, so the length test keeps longer names with the
    // same beginning from matching.
    if (slash - parent != 9)
        return 0x80000000;
    if (strncasecmp(parent, "seg-kuseg", 9) == 0)
        return 0x00000000;
    if (strncasecmp(parent, "seg-kseg1", 9) == 0)
        return 0xA0000000;
    return 0x80000000;
}

// Goes through every component of the path and keeps the highest rank among those that name a
// tier, so their order does not matter. A null path or one without a tier gives 0.
uint8_t overlay_cache_tier_rank_of_path(const char *module_path)
{
    uint8_t rank = 0;
    for (const char *p = module_path; p && *p;) {
        const char *end = std::strchr(p, '/');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        for (const OverlayTier &tier : k_overlay_tiers)
            if (length == std::strlen(tier.name) && strncasecmp(p, tier.name, length) == 0 && tier.rank > rank)
                rank = tier.rank;
        p = end ? end + 1 : p + length;
    }
    return rank;
}

int overlay_manifest_parse(const char *text, size_t size, OverlayManifest *out, char *error, size_t error_size)
{
    *out = OverlayManifest{};
    ParseState state{out};
    int number = 1;
    // A newline at the very end does not open another line, and the last line may lack one. Empty
    // text skips the loop and fails later for want of an F record.
    for (size_t at = 0; at < size; ++number) {
        const void *newline = std::memchr(text + at, '\n', size - at);
        size_t end = newline ? size_t(static_cast<const char *>(newline) - text) : size;
        // The output is emptied on failure, so a caller does not see the records read before the
        // bad line.
        if (!parse_line(state, text + at, end - at, error, error_size, number)) {
            *out = OverlayManifest{};
            return -1;
        }
        at = end + 1;
    }
    if (!manifest_complete(*out, error, error_size)) {
        *out = OverlayManifest{};
        return -1;
    }
    return 0;
}

int overlay_manifest_parse_file(const char *path, OverlayManifest *out, char *error, size_t error_size)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *out = OverlayManifest{};
        fail(error, error_size, "cannot open %s", path);
        return -1;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        *out = OverlayManifest{};
        fail(error, error_size, "cannot read %s", path);
        return -1;
    }
    return overlay_manifest_parse(text.data(), text.size(), out, error, error_size);
}

bool overlay_manifest_entry_sound(const OverlayManifestEntry &entry)
{
    if (!entry.valid || entry.range_count < 1 || entry.range_count > k_overlay_max_ranges)
        return false;
    // The entry must be word aligned, lie within RAM and use one of the three known segments.
    if ((entry.entry & 3) || physical(entry.entry) >= k_overlay_ram_bytes || !is_segment(segment_of(entry.entry)))
        return false;
    for (int i = 0; i < entry.range_count; ++i) {
        uint32_t start = entry.range_start[i];
        uint32_t length = entry.range_length[i];
        // Ranges have to be written with addresses from 0x80000000 to 0x807FFFFF, even when the
        // entry itself is in another segment. Start and length are whole words, with one word as
        // the minimum.
        if (start < 0x80000000 || start > 0x807FFFFF || (start & 3) || (length & 3) || length < 4)
            return false;
        if (uint64_t(physical(start)) + length > k_overlay_ram_bytes)
            return false;
        // Compares with the earlier ranges alone, which covers each pair once; those have already
        // passed the RAM check that ranges_overlap relies on.
        for (int j = 0; j < i; ++j)
            if (ranges_overlap(physical(start), length, physical(entry.range_start[j]), entry.range_length[j]))
                return false;
    }
    return entry_inside_own_range(entry);
}

// Swaps the ".so" ending for the suffix: "a/x.so" with ".txt" becomes "a/x.txt". Returns 0 for
// another ending or when the result does not fit.
int overlay_cache_companion_path(char *out, size_t out_size, const char *module_path, const char *suffix)
{
    size_t length = std::strlen(module_path);
    if (length < 3 || std::strcmp(module_path + length - 3, ".so") != 0)
        return 0;
    int n = std::snprintf(out, out_size, "%.*s%s", int(length - 3), module_path, suffix);
    return n >= 0 && size_t(n) < out_size;
}

// Returns the number of modules found, 0 also when the folder cannot be opened. With a null
// callback it simply counts.
int psx_overlay_posix_scan_cache_dir(const char *dir, OverlayScanCallback callback, void *context)
{
    DIR *folder = ::opendir(dir);
    if (!folder)
        return 0;
    int count = 0;
    while (const dirent *item = ::readdir(folder)) {
        OverlayScanRecord record{};
        // The name test comes first, so "." and ".." and unrelated files cost no stat call.
        if (!psx_overlay_cache_name_parse(item->d_name, &record.region, &record.region_crc))
            continue;
        std::string path = std::string(dir) + "/" + item->d_name;
        struct stat info;
        if (path.size() >= k_overlay_path_max || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Counted before the callback, so the module at which a callback stops the scan is
        // included.
        ++count;
        record.name = item->d_name;
        // Name and path point to storage that lasts for this step of the loop; a callback that
        // wants to keep them must copy them.
        record.path = path.c_str();
        record.mtime = int64_t(info.st_mtime);
        if (callback && callback(&record, context))
            break;
    }
    ::closedir(folder);
    return count;
}

// Looks for a folder beginning with "cg", other than the expected one, that holds at least one
// module, and returns its name. With several candidates the directory order decides.
int psx_overlay_posix_find_other_cache_tag(const char *arch_dir, const char *expected_tag, char *out,
                                           size_t out_size)
{
    DIR *folder = ::opendir(arch_dir);
    if (!folder)
        return 0;
    int found = 0;
    while (const dirent *item = ::readdir(folder)) {
        if (std::strncmp(item->d_name, "cg", 2) != 0 || std::strcmp(item->d_name, expected_tag) == 0)
            continue;
        std::string sub = std::string(arch_dir) + "/" + item->d_name;
        struct stat info;
        if (::stat(sub.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (psx_overlay_posix_scan_cache_dir(sub.c_str(), nullptr, nullptr) > 0) {
            int n = std::snprintf(out, out_size, "%s", item->d_name);
            // A name that does not fit counts as not found, and the search ends there all the
            // same.
            found = n >= 0 && size_t(n) < out_size;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

int overlay_path_canonicalize(const char *path, char *out, size_t out_size)
{
    if (!path || !*path || !out || out_size <= 1)
        return 0;
    // Resolves links and relative parts, which requires the path to exist. With a null buffer
    // realpath allocates the result, so it has to be freed on both outcomes below.
    char *resolved = ::realpath(path, nullptr);
    if (!resolved)
        return 0;
    size_t length = std::strlen(resolved);
    int fits = length + 1 <= out_size;
    if (fits)
        std::memcpy(out, resolved, length + 1);
    std::free(resolved);
    return fits;
}

void *psx_overlay_posix_library_entry(void *handle, uint32_t address)
{
    char name[16];
    // Always eight upper-case digits, so 0x8001ABCD becomes "func_8001ABCD"; with the terminator
    // that is 14 of the 16 bytes.
    std::snprintf(name, sizeof name, "func_%08X", address);
    return psx_overlay_posix_library_symbol(handle, name);
}

// Scans every word in the ranges and requires that each transfer's delay slot belongs to the entry
// too and is not itself a transfer.
bool overlay_entry_delay_slots_sound(const OverlayManifestEntry &entry, const uint8_t *ram, uint32_t ram_size)
{
    if (entry.range_count < 1 || entry.range_count > k_overlay_max_ranges || !ranges_in_ram(entry, ram_size))
        return false;
    for (int i = 0; i < entry.range_count; ++i) {
        uint32_t start = physical(entry.range_start[i]);
        uint32_t length = entry.range_length[i];
        if ((start & 3) || (length & 3) || length == 0)
            return false;
        for (uint32_t at = start; at < start + length; at += 4) {
            Transfer kind = transfer_kind(ram_word(ram, at));
            if (kind == Transfer::Refused)
                return false;
            if (kind == Transfer::None)
                continue;
            uint32_t slot = at + 4;
            // A jump in the last word of a range passes only if another range of the entry holds
            // the next address. The bounds come first, so the slot is read after it is known to
            // lie in a range.
            if (slot >= k_overlay_ram_bytes || !in_ranges(entry, slot) ||
                transfer_kind(ram_word(ram, slot)) != Transfer::None)
                return false;
        }
    }
    return true;
}

// The caller gets the computed checksum even when it does not match, and 0 when the ranges are
// unusable and nothing was read.
bool overlay_entry_matches_ram(const OverlayManifestEntry &entry, const uint8_t *ram, uint32_t ram_size,
                               uint32_t *crc)
{
    *crc = 0;
    if (entry.range_count < 1 || entry.range_count > k_overlay_max_ranges || !ranges_in_ram(entry, ram_size))
        return false;
    // One running checksum goes over all ranges in their recorded order, so the same ranges in
    // another order would give another value. It starts with all bits set and is inverted at the
    // end.
    uint32_t state = 0xFFFFFFFF;
    for (int i = 0; i < entry.range_count; ++i)
        state = crc32_update(state, ram + physical(entry.range_start[i]), entry.range_length[i]);
    *crc = ~state;
    // The checksum is compared first, so the word-by-word scan is spared when the contents differ.
    return *crc == entry.crc && overlay_entry_delay_slots_sound(entry, ram, ram_size);
}
