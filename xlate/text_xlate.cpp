// xlate/text_xlate.cpp — text translation: the tables and their loading, the string swap on the dispatch
// path with the capture inventory, the in-place patches retried from there, VRAM patches and the
// diagnostics text.
#include "xlate/text_xlate.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "gpu/gpu_render.h"
#include "host/host_frame.h"
#include "interp/fntrace_observers.h"

#include "config/toml_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

int g_text_xlate_dispatch_observed = 0;

namespace {

namespace fs = std::filesystem;

enum class Term : uint8_t { none = 0, nul = 1, ffff = 2 };

struct TableEntry {
    std::string text;  // UTF-8, as written in the table
    Term term;
    std::vector<uint8_t> src;  // the untranslated bytes the entry is keyed by
};

struct MsgInplace {
    uint32_t addr;
    std::vector<uint8_t> src;
    std::string text;
    Term term;
    bool patched;
};

struct GlyphLabel {
    uint32_t addr;
    uint32_t width;
    std::vector<uint8_t> src;
    std::string text;
    bool patched;
};

struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> src, dst;
    uint64_t applied;
};

struct NulSep {
    uint32_t addr;
    bool done;
};

// One captured string of the inventory.
constexpr size_t k_cap_bytes = 96;
struct CapRec {
    uint8_t bytes[k_cap_bytes];
    uint8_t stored_len;
    uint16_t len;
    uint32_t addr, pc, ra;
    uint32_t first_frame;
    uint64_t count;
    Term term;
    bool xl;
};

constexpr uint64_t k_key_basis = 0x14650FB0739D0383ull;
constexpr uint64_t k_key_prime = 0x100000001B3ull;
constexpr size_t k_inventory_max = 60000;
constexpr size_t k_record_max = 512;   // bytes read for one string, terminator included
constexpr size_t k_copy_max = 512;     // bytes of one translated copy, terminator excluded
constexpr uint32_t k_copy_gap = 2304;  // the first copy of a call lies this far below sp
constexpr uint32_t k_ring_window = 516;
constexpr uint32_t k_retry_period = 512;
constexpr uint16_t k_fullwidth_space = 0x8140;

// Everything the tables hold, guarded by s_mtx.
struct Tables {
    std::string dir;
    std::string lang = "en";
    std::unordered_map<uint64_t, TableEntry> table;
    std::vector<MsgInplace> msg_inplace;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<NulSep> msg_seps;
    int32_t glyph_pending = 0, msg_inplace_pending = 0, msg_sep_pending = 0;
    bool swap_le = false;     // PSX_XLATE_LE: two-byte codes of register copies low byte first
    bool allow_nul = false;   // PSX_XLATE_ALLOW_NUL: control bytes do not bar a string
    std::unordered_map<uint64_t, CapRec> inventory;
};
// Never destroyed: exit handlers (a run report, say) may still ask for the diagnostics.
Tables &s_tab = *new Tables;
std::mutex s_mtx;

// What a string must look like to be in the table, so that the hook reads only those that may be: one bit
// per first two bytes of the table's strings, and the longest of them. Kept by every load and read by the
// hook without the lock; the lookup itself is under it.
struct TableShape {
    std::atomic<uint64_t> first_pairs[65536 / 64];
    std::atomic<uint32_t> longest;
};
TableShape s_shape;

// Read by the dispatch hook without the lock.
std::atomic<bool> s_apply_armed{false};
std::atomic<bool> s_capture_on{false};
std::atomic<int32_t> s_vram_patch_n{0};
std::atomic<uint64_t> s_calls{0}, s_hits{0};
std::atomic<uint32_t> s_scratch_pos{0};
uint32_t s_scratch_ring[32];

// ---- bytes and codes -------------------------------------------------------------------------------

uint64_t record_key(const uint8_t *bytes, size_t n)
{
    uint64_t h = k_key_basis;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= k_key_prime;
    }
    return h;
}

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The hook asks it of every argument register: a table, not four range tests.
constexpr auto k_textish_first = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xDF) ||
                       (b >= 0xE0 && b <= 0xFC);
    return t;
}();
bool sj_first_byte_textish(uint8_t b) { return k_textish_first[b]; }

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of digits, high digit first; a lone last digit is ignored, any other character empties the result.
std::vector<uint8_t> hex_to_bytes(const std::string &text)
{
    std::vector<uint8_t> out;
    for (char c : text)
        if (hex_digit(c) < 0)
            return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(uint8_t(hex_digit(text[i]) << 4 | hex_digit(text[i + 1])));
    return out;
}

// Pixels written as their two bytes, low byte first.
std::vector<uint16_t> hex_to_halfwords(const std::string &text)
{
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.size() % 2)
        return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// One code point of UTF-8 at text[i]; returns the bytes it took. Continuation bytes are not checked; a
// truncated or invalid sequence takes one byte and stands for a character that has no code (drawn as the
// full-width space).
constexpr uint32_t k_no_code = 0xFFFD;
size_t utf8_next(const std::string &text, size_t i, uint32_t *cp)
{
    const uint8_t b = uint8_t(text[i]);
    const size_t rest = text.size() - i - 1;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b >= 0xC0 && b <= 0xDF && rest >= 1) {
        *cp = uint32_t(b & 0x1F) << 6 | (uint8_t(text[i + 1]) & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && rest >= 2) {
        *cp = uint32_t(b & 0x0F) << 12 | uint32_t(uint8_t(text[i + 1]) & 0x3F) << 6 | (uint8_t(text[i + 2]) & 0x3F);
        return 3;
    }
    *cp = k_no_code;
    return 1;
}

constexpr struct {
    char ascii;
    uint16_t code;
} k_punctuation[] = {
    {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8140}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
    {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C}, {'.', 0x8144},
    {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181}, {'>', 0x8184}, {'?', 0x8148},
    {'@', 0x8197}, {'[', 0x816D}, {'\\', 0x8140}, {']', 0x816E}, {'^', 0x8140}, {'_', 0x8151},
};

// The full-width Shift-JIS code of a character other than the three control characters.
uint16_t sjis_code(uint32_t cp)
{
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        cp -= 0xFEE0;
    if (cp >= 'A' && cp <= 'Z')
        return uint16_t(0x8200 | (cp + 0x1F));
    if (cp >= 'a' && cp <= 'z')
        return uint16_t(0x8200 | (cp + 0x20));
    if (cp >= '0' && cp <= '9')
        return uint16_t(0x8200 | (cp + 0x1F));
    for (const auto &p : k_punctuation)
        if (uint32_t(uint8_t(p.ascii)) == cp)
            return p.code;
    return k_fullwidth_space;
}

bool is_control(uint32_t cp) { return cp == 0x0A || cp == 0x0C || cp == 0x0D; }

// A translation in the form of the register copies: two-byte codes high byte first (low first with
// swap_le), the control characters as single bytes.
std::vector<uint8_t> sj_transcode(const std::string &text, bool swap_le)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        i += utf8_next(text, i, &cp);
        if (is_control(cp)) {
            out.push_back(uint8_t(cp));
            continue;
        }
        const uint16_t code = sjis_code(cp);
        const uint8_t hi = uint8_t(code >> 8), lo = uint8_t(code);
        out.push_back(swap_le ? lo : hi);
        out.push_back(swap_le ? hi : lo);
    }
    return out;
}

// A translation in the in-place form: every character a 16-bit code stored low byte first. In messages the
// control characters become their two-byte codes; in labels they are full-width spaces.
enum class InplaceForm { label, message };
std::vector<uint8_t> inplace_encode(const std::string &text, InplaceForm form)
{
    std::vector<uint8_t> out;
    auto put = [&](uint8_t a, uint8_t b) {
        out.push_back(a);
        out.push_back(b);
    };
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        i += utf8_next(text, i, &cp);
        if (is_control(cp) && form == InplaceForm::message) {
            if (cp == 0x0A)
                put(0xFE, 0xFF);
            else if (cp == 0x0C)
                put(0x30, 0xFC);
            else
                put(0x10, 0xFC);
            continue;
        }
        const uint16_t code = is_control(cp) ? k_fullwidth_space : sjis_code(cp);
        put(uint8_t(code), uint8_t(code >> 8));
    }
    return out;
}

// ---- guest RAM -------------------------------------------------------------------------------------

bool in_window(uint32_t address) { return (address & 0x1F800000u) == 0; }
uint32_t ram_offset(uint32_t address) { return address & 0x1FFFFFFFu & g_psx_ram_mask; }
// The byte at a guest address, or -1 outside the RAM window.
int ram_byte(const uint8_t *ram, uint32_t address) { return in_window(address) ? ram[ram_offset(address)] : -1; }
// Whether every byte of [address, address + length) is in the window (which spans 8 MiB of each segment).
bool range_in_window(uint32_t address, uint32_t length)
{
    return in_window(address) && uint64_t(address & 0x1FFFFFFFu) + length <= 0x800000u;
}
bool ram_equals(const uint8_t *ram, uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (ram_byte(ram, address + uint32_t(i)) != bytes[i])
            return false;
    return true;
}
void ram_write(uint8_t *ram, uint32_t address, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (in_window(address + uint32_t(i)))
            ram[ram_offset(address + uint32_t(i))] = bytes[i];
}
// Tells the game-text guard that the patched bytes are the game's own now.
void bless(const uint8_t *ram, uint32_t address, uint32_t length)
{
    const uint32_t at = ram_offset(address), end = g_psx_ram_mask + 1;
    if (at < end)
        dirty_ram_text_bless(at, ram + at, at + length <= end ? length : end - at);
}

// One string at `address`: the bytes before its terminator into buf (at most 511). Fails on a first byte
// that is not text, without a terminator at offsets 1 to `last` (at most 511), or with fewer than 2 pairs
// and 3 characters.
bool sj_read_record(const uint8_t *ram, uint32_t address, uint8_t *buf, size_t *len, Term *term,
                    size_t last = k_record_max - 1)
{
    const int first = ram_byte(ram, address);
    if (first < 0 || !((first >= 0x20 && first <= 0x7E) || (first >= 0x81 && first <= 0x9F) || (first >= 0xA1 && first <= 0xFC)))
        return false;
    size_t n = 0;
    unsigned pairs = 0, chars = 0;
    for (size_t i = 0; i <= last;) {
        const int b = ram_byte(ram, address + uint32_t(i));
        const int next = ram_byte(ram, address + uint32_t(i) + 1);
        if (i > 0 && (b <= 0 || (b == 0xFF && next == 0xFF))) {
            *term = b == 0xFF ? Term::ffff : Term::nul;
            *len = n;
            return pairs >= 2 || chars >= 3;
        }
        if (is_lead(uint8_t(b)) && next >= 0 && is_trail(uint8_t(next))) {
            buf[n++] = uint8_t(b);
            buf[n++] = uint8_t(next);
            ++pairs;
            ++chars;
            i += 2;
            continue;
        }
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF))
            ++chars;
        buf[n++] = uint8_t(b);
        ++i;
    }
    return false;
}

// Whether a string looks like real Japanese text: mostly common pairs, at least two of them kana.
bool sj_capture_worthy(const uint8_t *bytes, size_t len)
{
    if (len < 4)
        return false;
    size_t pairs = 0, common = 0, kana = 0;
    for (size_t i = 0; i + 1 < len;) {
        const uint8_t lead = bytes[i], trail = bytes[i + 1];
        if (!is_lead(lead) || !is_trail(trail)) {
            ++i;
            continue;
        }
        ++pairs;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
            ++common;
        if (lead == 0x83 || (lead == 0x82 && trail > 0x4E))
            ++kana;
        i += 2;
    }
    return pairs >= 1 && kana >= 2 && 5 * common >= 4 * pairs && 4 * common >= len;
}

// Control bytes other than line feed and 0x10 bar a string from replacement: it is probably not text.
bool has_control_bytes(const uint8_t *bytes, size_t len)
{
    for (size_t i = 0; i < len;) {
        if (is_lead(bytes[i]) && i + 1 < len && is_trail(bytes[i + 1])) {
            i += 2;
            continue;
        }
        if (bytes[i] < 0x20 && bytes[i] != 0x0A && bytes[i] != 0x10)
            return true;
        ++i;
    }
    return false;
}

// ---- loading ---------------------------------------------------------------------------------------

bool env_flag_is(const char *name, char first)
{
    const char *v = std::getenv(name);
    return v && v[0] == first;
}

const char *env_nonempty(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

const toml::value *member(const toml::value &row, const std::string &key)
{
    if (!row.is_table())
        return nullptr;
    const toml::table &t = row.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}
std::string text_of(const toml::value *v) { return v && v->is_string() ? v->as_string().str : std::string(); }
int64_t integer_of(const toml::value *v, int64_t fallback) { return v && v->is_integer() ? v->as_integer() : fallback; }

// The row's text in the current language; `en` only where the language's key is absent.
std::string row_text(const toml::value &row, const std::string &lang)
{
    if (const toml::value *v = member(row, lang))
        return text_of(v);
    return text_of(member(row, "en"));
}

const toml::array *array_of(const toml::value &doc, const char *key)
{
    const toml::value *v = member(doc, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

struct LoadCounts {
    size_t entries = 0, files = 0;
};

void load_entries(const toml::array &rows, LoadCounts *counts)
{
    for (const toml::value &row : rows) {
        std::vector<uint8_t> src = hex_to_bytes(text_of(member(row, "src_hex")));
        if (src.empty())
            continue;
        std::string text = row_text(row, s_tab.lang);
        if (text.empty())
            continue;
        const std::string term_text = text_of(member(row, "term"));
        const Term term = term_text == "ffff" || term_text == "FFFF" ? Term::ffff
                          : term_text == "none"                      ? Term::none
                                                                     : Term::nul;
        if (const uint32_t addr = uint32_t(integer_of(member(row, "ram_addr"), 0)))
            s_tab.msg_inplace.push_back(MsgInplace{addr, src, text, term, false});
        const uint64_t key = record_key(src.data(), src.size());
        s_tab.table[key] = TableEntry{std::move(text), term, std::move(src)};
        ++counts->entries;
    }
}

void load_glyph_labels(const toml::array &rows)
{
    for (const toml::value &row : rows) {
        const toml::value *addr = member(row, "addr"), *src_hex = member(row, "src_hex");
        if (!addr || !src_hex)
            continue;
        std::vector<uint8_t> src = hex_to_bytes(text_of(src_hex));
        std::string text = row_text(row, s_tab.lang);
        const uint32_t address = uint32_t(integer_of(addr, 0));
        const int64_t width = integer_of(member(row, "width"), 0);
        if (src.empty() || text.empty() || address == 0 || width == 0 || uint64_t(width) < src.size())
            continue;
        s_tab.glyph_labels.push_back(GlyphLabel{address, uint32_t(width), std::move(src), std::move(text), false});
    }
}

void load_vram_patches(const toml::array &rows)
{
    for (const toml::value &row : rows) {
        const toml::value *src_hex = member(row, "src_hex");
        const int64_t x = integer_of(member(row, "x"), -1), y = integer_of(member(row, "y"), -1);
        const int64_t w = integer_of(member(row, "w"), 0), h = integer_of(member(row, "h"), 0);
        if (!src_hex || w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512)
            continue;
        const toml::value *dst_hex = member(row, s_tab.lang + "_hex");
        if (!dst_hex)
            dst_hex = member(row, "en_hex");
        std::vector<uint16_t> src = hex_to_halfwords(text_of(src_hex)), dst = hex_to_halfwords(text_of(dst_hex));
        const size_t pixels = size_t(w * h);
        if (src.size() != pixels || dst.size() != pixels)
            continue;
        s_tab.vram_patches.push_back(
            VramPatch{int32_t(x), int32_t(y), int32_t(w), int32_t(h), std::move(src), std::move(dst), 0});
    }
}

void load_msg_seps(const toml::array &rows)
{
    for (const toml::value &row : rows)
        if (const uint32_t addr = uint32_t(integer_of(member(row, "addr"), 0)))
            s_tab.msg_seps.push_back(NulSep{addr, false});
}

void load_file(const fs::path &path, bool replacing, LoadCounts *counts)
{
    toml::value doc;
    try {
        doc = toml_file::parse(path);
    } catch (const std::exception &) {
        return;  // unreadable or not TOML: skipped, not counted
    }
    if (const toml::array *rows = array_of(doc, "entry"))
        load_entries(*rows, counts);
    if (replacing) {
        if (const toml::array *rows = array_of(doc, "glyph_label"))
            load_glyph_labels(*rows);
        if (const toml::array *rows = array_of(doc, "vram_patch"))
            load_vram_patches(*rows);
        if (const toml::array *rows = array_of(doc, "msg_sep"))
            load_msg_seps(*rows);
    }
    ++counts->files;
}

void publish_switches()
{
    g_text_xlate_dispatch_observed = s_apply_armed.load(std::memory_order_relaxed) || s_capture_on.load(std::memory_order_relaxed);
}

void note_table_shape(const Tables &t)
{
    uint64_t pairs[65536 / 64] = {};
    uint32_t longest = 0;
    for (const auto &[key, entry] : t.table)
        if (entry.src.size() >= 2) {
            const uint32_t pair = uint32_t(entry.src[0]) << 8 | entry.src[1];
            pairs[pair / 64] |= 1ull << (pair % 64);
            longest = std::max(longest, uint32_t(entry.src.size()));
        }
    for (size_t i = 0; i < 65536 / 64; ++i)
        s_shape.first_pairs[i].store(pairs[i], std::memory_order_relaxed);
    s_shape.longest.store(longest, std::memory_order_relaxed);
}

// Whether the string at v may be one of the table's, from its first two bytes.
bool may_be_in_table(const uint8_t *ram, uint32_t v)
{
    const int second = ram_byte(ram, v + 1);
    if (second < 0)
        return false;
    const uint32_t pair = uint32_t(ram[ram_offset(v)]) << 8 | uint32_t(second);
    return (s_shape.first_pairs[pair / 64].load(std::memory_order_relaxed) >> (pair % 64)) & 1;
}

// Rebuilds every table from the folder's files; the caller holds s_mtx.
void load_tables_locked()
{
    Tables &t = s_tab;
    t.table.clear();
    t.glyph_labels.clear();
    t.vram_patches.clear();
    t.msg_inplace.clear();
    t.msg_seps.clear();
    t.glyph_pending = t.msg_inplace_pending = t.msg_sep_pending = 0;
    s_vram_patch_n = 0;
    for (auto &[key, rec] : t.inventory)
        rec.xl = false;
    t.swap_le = env_flag_is("PSX_XLATE_LE", '1');
    t.allow_nul = env_flag_is("PSX_XLATE_ALLOW_NUL", '1');

    const bool replacing = !(t.lang.empty() || t.lang == "jp" || t.lang == "off");
    std::error_code ec;
    if (t.dir.empty() || !fs::exists(t.dir, ec)) {
        note_table_shape(t);
        s_apply_armed = false;
        publish_switches();
        return;
    }
    LoadCounts counts;
    for (fs::directory_iterator it(t.dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->path().extension() == ".toml" && it->is_regular_file(kind_ec))
            load_file(it->path(), replacing, &counts);
    }
    t.glyph_pending = int32_t(t.glyph_labels.size());
    t.msg_inplace_pending = int32_t(t.msg_inplace.size());
    t.msg_sep_pending = int32_t(t.msg_seps.size());
    s_vram_patch_n = int32_t(t.vram_patches.size());
    note_table_shape(t);
    s_apply_armed = replacing && !(t.table.empty() && t.glyph_labels.empty() && t.vram_patches.empty() &&
                                   t.msg_inplace.empty() && t.msg_seps.empty());
    publish_switches();
    for (auto &[key, rec] : t.inventory)
        rec.xl = t.table.count(key) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                 "file(s) in %s (lang=%s apply=%s)\n",
                 counts.entries, t.glyph_labels.size(), t.vram_patches.size(), t.msg_inplace.size(), counts.files,
                 t.dir.c_str(), t.lang.c_str(), s_apply_armed ? "on" : "off");
}

// ---- in-place patches, retried from the dispatch hook ----------------------------------------------

int32_t glyph_label_pass(uint8_t *ram)
{
    int32_t waiting = 0;
    for (GlyphLabel &g : s_tab.glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0)
            continue;
        if (!range_in_window(g.addr, g.width) || g.src.size() > g.width || !ram_equals(ram, g.addr, g.src)) {
            ++waiting;
            continue;
        }
        // Exactly width rounded down to even: the text cut at a whole character, or padded with spaces.
        const size_t limit = g.width & ~1u;
        std::vector<uint8_t> label = inplace_encode(g.text, InplaceForm::label);
        if (label.size() > limit)
            label.resize(limit);
        while (label.size() + 2 <= limit) {
            label.push_back(0x40);
            label.push_back(0x81);
        }
        if (label.empty()) {
            ++waiting;
            continue;
        }
        ram_write(ram, g.addr, label.data(), label.size());
        bless(ram, g.addr, uint32_t(label.size()));
        g.patched = true;
    }
    return waiting;
}

int32_t msg_inplace_pass(uint8_t *ram)
{
    int32_t waiting = 0;
    for (MsgInplace &m : s_tab.msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty())
            continue;
        if (!range_in_window(m.addr, uint32_t(m.src.size())) || !ram_equals(ram, m.addr, m.src)) {
            ++waiting;
            continue;
        }
        std::vector<uint8_t> out = inplace_encode(m.text, InplaceForm::message);
        if (out.size() > m.src.size())
            out.resize(m.src.size() & ~size_t(1));
        if (out.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != Term::none)
            while (out.size() + 2 <= m.src.size()) {
                out.push_back(0x40);
                out.push_back(0x81);
            }
        const size_t result_len = out.size();
        if (m.term != Term::none) {
            if (m.term == Term::ffff) {
                out.push_back(0xFF);
                out.push_back(0xFF);
            } else {
                out.push_back(0x00);
            }
        }
        ram_write(ram, m.addr, out.data(), out.size());
        bless(ram, m.addr, uint32_t(result_len + 2));
        m.patched = true;
    }
    return waiting;
}

int32_t msg_sep_pass(uint8_t *ram)
{
    static const uint8_t k_sep[2] = {0xFF, 0xFF};
    int32_t waiting = 0;
    for (NulSep &s : s_tab.msg_seps) {
        if (s.done)
            continue;
        if (ram_byte(ram, s.addr) != 0x40 || ram_byte(ram, s.addr + 1) != 0x81) {
            ++waiting;
            continue;
        }
        ram_write(ram, s.addr, k_sep, 2);
        bless(ram, s.addr, 2);
        s.done = true;
    }
    return waiting;
}

void retry_passes(uint8_t *ram)
{
    std::lock_guard<std::mutex> lock(s_mtx);
    if (s_tab.glyph_pending >= 1)
        s_tab.glyph_pending = glyph_label_pass(ram);
    if (s_tab.msg_inplace_pending >= 1)
        s_tab.msg_inplace_pending = msg_inplace_pass(ram);
    if (s_tab.msg_sep_pending >= 1)
        s_tab.msg_sep_pending = msg_sep_pass(ram);
}

// ---- the dispatch hook -----------------------------------------------------------------------------

bool in_scratch_ring(uint32_t v)
{
    for (uint32_t s : s_scratch_ring)
        if (s != 0 && s <= v && v - s < k_ring_window)
            return true;
    return false;
}

// Whether the string at v starts a record: nothing, a NUL or the two-byte terminator comes before it.
bool starts_record(const uint8_t *ram, uint32_t v)
{
    const int before = ram_byte(ram, v - 1);
    return before <= 0 || (before == 0xFF && ram_byte(ram, v - 2) == 0xFF);
}

void capture(const uint8_t *bytes, size_t len, Term term, uint64_t key, uint32_t v, uint32_t pc, uint32_t ra)
{
    std::lock_guard<std::mutex> lock(s_mtx);
    const auto it = s_tab.inventory.find(key);
    if (it != s_tab.inventory.end()) {
        it->second.addr = v;
        it->second.pc = pc;
        it->second.ra = ra;
        ++it->second.count;
        return;
    }
    if (s_tab.inventory.size() >= k_inventory_max)
        return;
    CapRec rec{};
    rec.stored_len = uint8_t(len < k_cap_bytes ? len : k_cap_bytes);
    std::memcpy(rec.bytes, bytes, rec.stored_len);
    rec.len = uint16_t(len);
    rec.addr = v;
    rec.pc = pc;
    rec.ra = ra;
    rec.first_frame = uint32_t(s_frame_count);
    rec.count = 1;
    rec.term = term;
    rec.xl = s_tab.table.count(key) != 0;
    s_tab.inventory.emplace(key, rec);
}

// The copy that replaces a string: the translation with the terminator's control-code forms. Empty when
// the string has no translation or may not be replaced.
std::vector<uint8_t> translated_copy(const uint8_t *bytes, size_t len, Term record_term, uint64_t key, Term *term)
{
    std::string text;
    bool swap_le, allow_nul;
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        const auto it = s_tab.table.find(key);
        if (it == s_tab.table.end())
            return {};
        text = it->second.text;
        *term = it->second.term == Term::nul ? record_term : it->second.term;
        swap_le = s_tab.swap_le;
        allow_nul = s_tab.allow_nul;
    }
    if (record_term != Term::ffff && !allow_nul && has_control_bytes(bytes, len))
        return {};
    const std::vector<uint8_t> coded = sj_transcode(text, swap_le);
    std::vector<uint8_t> copy;
    for (uint8_t b : coded) {
        if (b == 0x0A) {
            if (*term == Term::ffff) {
                copy.push_back(0xFE);
                copy.push_back(0xFF);
            }
        } else if (b == 0x0C) {
            copy.push_back(0x30);
            copy.push_back(0xFC);
        } else if (b == 0x0D) {
            copy.push_back(0x10);
            copy.push_back(0xFC);
        } else {
            copy.push_back(b);
        }
    }
    return copy;
}

}  // namespace

void text_xlate_init(const char *config_dir, const char *language)
{
    std::lock_guard<std::mutex> lock(s_mtx);
    if (const char *env = env_nonempty("PSX_LANG"))
        s_tab.lang = env;
    else if (language && *language)
        s_tab.lang = language;
    if (config_dir && *config_dir)
        s_tab.dir = (fs::path(config_dir) / "translations").string();
    if (env_flag_is("PSX_XLATE_CAPTURE", '0'))
        s_capture_on = false;
    else if (env_flag_is("PSX_XLATE_CAPTURE", '1'))
        s_capture_on = true;
    load_tables_locked();
}

void text_xlate_set_language(const char *language)
{
    const char *env = env_nonempty("PSX_LANG");
    const std::string wanted = env ? env : language ? language : "";
    std::lock_guard<std::mutex> lock(s_mtx);
    if (wanted == s_tab.lang)
        return;
    s_tab.lang = wanted;
    load_tables_locked();
}

void text_xlate_on_dispatch(CPUState *ctx, uint32_t target)
{
    const bool capturing = s_capture_on.load(std::memory_order_relaxed);
    const bool armed = s_apply_armed.load(std::memory_order_relaxed);
    if (!capturing && !armed)
        return;
    uint8_t *ram = memory_get_ram_ptr();
    if (!ram)
        return;
    const uint64_t call = s_calls.fetch_add(1, std::memory_order_relaxed);
    if (armed && call % k_retry_period == 0)
        retry_passes(ram);

    const uint32_t sp = ctx->gpr[29];
    uint32_t lowest_copy = 0;  // where this call's last copy starts; the next goes below it
    for (int reg = 4; reg <= 7; ++reg) {
        const uint32_t v = ctx->gpr[reg];
        const int first = ram_byte(ram, v);
        if (first < 0 || !sj_first_byte_textish(uint8_t(first)))
            continue;
        // Replacing alone needs only strings that may be in the table, read no further than its longest.
        if (!capturing && !may_be_in_table(ram, v))
            continue;
        if (in_scratch_ring(v))
            continue;
        uint8_t record[k_record_max + 1];  // a pair may start at the last offset
        size_t len;
        Term record_term;
        const size_t last = capturing ? k_record_max - 1
                                      : std::min<size_t>(s_shape.longest.load(std::memory_order_relaxed), k_record_max - 1);
        if (!sj_read_record(ram, v, record, &len, &record_term, last))
            continue;
        const uint64_t key = record_key(record, len);
        if (capturing && starts_record(ram, v) && sj_capture_worthy(record, len))
            capture(record, len, record_term, key, v, target, ctx->gpr[31]);
        if (!armed)
            continue;

        Term term;
        const std::vector<uint8_t> copy = translated_copy(record, len, record_term, key, &term);
        if (copy.empty() || copy.size() > k_copy_max || sp < 0x80001000u)
            continue;
        const uint32_t term_len = term == Term::ffff ? 2 : 1;
        const uint32_t at = lowest_copy == 0 ? (sp - k_copy_gap) & ~7u
                                             : (lowest_copy - uint32_t(copy.size()) - term_len) & ~7u;
        if (!in_window(at) || !in_window(at + uint32_t(copy.size()) + 2))
            continue;
        static const uint8_t k_term_ffff[2] = {0xFF, 0xFF}, k_term_nul[1] = {0x00};
        ram_write(ram, at, copy.data(), copy.size());
        ram_write(ram, at + uint32_t(copy.size()), term == Term::ffff ? k_term_ffff : k_term_nul, term_len);
        s_scratch_ring[s_scratch_pos.fetch_add(1, std::memory_order_relaxed) & 31] = at;
        ctx->gpr[reg] = at;
        lowest_copy = at;
        s_hits.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- VRAM patches and diagnostics --------------------------------------------------------------------

namespace {

int vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force)
{
    int written = 0;
    for (VramPatch &p : s_tab.vram_patches) {
        if (!force && !(x <= p.x && y <= p.y && p.x + p.w <= x + w && p.y + p.h <= y + h))
            continue;
        bool same = true;
        for (int32_t r = 0; r < p.h && same; ++r)
            for (int32_t c = 0; c < p.w && same; ++c)
                same = gr_vram_read(p.x + c, p.y + r) == p.src[size_t(r) * size_t(p.w) + size_t(c)];
        if (!same)
            continue;
        for (int32_t r = 0; r < p.h; ++r)
            for (int32_t c = 0; c < p.w; ++c)
                gr_vram_write(p.x + c, p.y + r, p.dst[size_t(r) * size_t(p.w) + size_t(c)]);
        ++p.applied;
        ++written;
    }
    return written;
}

// JSON text into a caller's buffer that never passes size - 1 characters. A write that does not fit leaves
// the text as it was and marks the output full; `reserve` keeps room for the closing brackets.
struct JsonOut {
    char *buf;
    size_t size;
    size_t len = 0;
    size_t reserve = 0;
    bool full = false;

    void raw(const char *s, size_t n)
    {
        if (full || len + n + reserve >= size) {
            full = true;
            return;
        }
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = 0;
    }
    void put(const char *s) { raw(s, std::strlen(s)); }
    __attribute__((format(printf, 2, 3))) void fmt(const char *f, ...)
    {
        char tmp[320];
        va_list ap;
        va_start(ap, f);
        const int n = std::vsnprintf(tmp, sizeof tmp, f, ap);
        va_end(ap);
        if (n < 0 || size_t(n) >= sizeof tmp)
            full = true;  // no format of this file comes near it
        else
            raw(tmp, size_t(n));
    }
    void str(const std::string &s)
    {
        std::string q = "\"";
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                q += '\\';
                q += char(c);
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                q += esc;
            } else {
                q += char(c);
            }
        }
        q += '"';
        raw(q.data(), q.size());
    }
    // Whether another item may start: the text so far is below size - margin.
    bool room_for_item(size_t margin) const { return !full && len + margin < size; }
    void rewind(size_t mark)
    {
        len = mark;
        full = false;
        if (size)
            buf[len] = 0;
    }
};

const char *boolean(bool b) { return b ? "true" : "false"; }

// A list of items, each written whole or not at all, stopped at the margin; then the closing text.
template <typename Items, typename WriteItem>
void json_list(JsonOut &out, const Items &items, size_t margin, const char *closing, WriteItem write_item)
{
    const size_t outer_reserve = out.reserve;
    out.reserve += std::strlen(closing);
    bool first = true;
    for (const auto &item : items) {
        if (!out.room_for_item(margin))
            break;
        const size_t mark = out.len;
        if (!first)
            out.put(",");
        write_item(item);
        if (out.full) {
            out.rewind(mark);
            break;
        }
        first = false;
    }
    out.reserve = outer_reserve;
    out.put(closing);
}

void json_stats(JsonOut &out)
{
    const Tables &t = s_tab;
    size_t glyph_patched = 0, inplace_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel &g : t.glyph_labels)
        glyph_patched += g.patched;
    for (const MsgInplace &m : t.msg_inplace)
        inplace_patched += m.patched;
    for (const VramPatch &p : t.vram_patches)
        vram_applied += p.applied;
    out.put("{\"lang\":");
    out.str(t.lang);
    out.fmt(",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu",
            boolean(s_apply_armed), boolean(s_capture_on), t.table.size(), t.inventory.size(),
            (unsigned long long)s_calls.load(), (unsigned long long)s_hits.load());
    out.fmt(",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%llu",
            t.glyph_labels.size(), glyph_patched, t.glyph_pending, t.vram_patches.size(),
            (unsigned long long)vram_applied);
    out.fmt(",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}", t.msg_inplace.size(),
            inplace_patched, t.msg_inplace_pending);
}

void json_captures(JsonOut &out, bool untranslated_only)
{
    std::vector<std::pair<uint64_t, const CapRec *>> recs;
    for (const auto &[key, rec] : s_tab.inventory)
        if (!untranslated_only || !rec.xl)
            recs.emplace_back(key, &rec);
    out.put("[");
    json_list(out, recs, 511, "]", [&](const std::pair<uint64_t, const CapRec *> &item) {
        const CapRec &r = *item.second;
        out.fmt("{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
                "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                (unsigned long long)item.first, r.addr, r.pc, r.ra, unsigned(r.len), (unsigned long long)r.count,
                r.term == Term::ffff ? "ffff" : "nul", boolean(r.xl));
        // The digits stop where only the record's and the list's closing would still fit.
        for (size_t i = 0; i < r.stored_len && out.len + 2 + 2 + out.reserve < out.size; ++i)
            out.fmt("%02x", r.bytes[i]);
        out.put("\"}");
    });
}

}  // namespace

int text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (s_vram_patch_n.load(std::memory_order_relaxed) == 0 || !s_apply_armed.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard<std::mutex> lock(s_mtx);
    vram_patches_apply_locked(int32_t(x), int32_t(y), int32_t(w), int32_t(h), false);
    return 0;
}

int text_xlate_debug_json(const char *op, char *buf, size_t size)
{
    if (!buf || size < 1)
        return 0;
    buf[0] = 0;
    const std::string what = op ? op : "stats";
    JsonOut out{buf, size};
    std::lock_guard<std::mutex> lock(s_mtx);
    if (what == "reload") {
        load_tables_locked();
        out.fmt("{\"reloaded\":true,\"entries\":%zu}", s_tab.table.size());
    } else if (what == "stats") {
        json_stats(out);
    } else if (what == "vpatch") {
        const int now = s_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        out.fmt("{\"applied_now\":%d,\"patches\":[", now);
        json_list(out, s_tab.vram_patches, 159, "]}", [&](const VramPatch &p) {
            out.fmt("{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", p.x, p.y, p.w, p.h,
                    (unsigned long long)p.applied);
        });
    } else if (what == "glyph") {
        out.put("[");
        json_list(out, s_tab.glyph_labels, 255, "]", [&](const GlyphLabel &g) {
            out.fmt("{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", g.addr, g.width, boolean(g.patched));
            out.str(g.text);
            out.put("}");
        });
    } else {
        json_captures(out, what == "todo");
    }
    if (out.full)
        out.rewind(0);  // only whole JSON text is written
    return int(out.len);
}
