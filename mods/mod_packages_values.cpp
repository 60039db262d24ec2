// Value texts of the mod system: versions, ids, digests, hex bytes, integers, option values, file names,
// and the value encodings of option-driven patches.
#include "mods/mod_packages_detail.h"

#include "disc/digest.h"

#include <charconv>
#include <cstring>
#include <fstream>

namespace KorvalithV4 {

namespace {

// Byte-wise three-way comparison; the length difference is clamped to the int range.
int compare_bytes(const std::string &a, const std::string &b)
{
    // The memcmp covers just the shared prefix, so "ab" against "abc" ties here and the length
    // decides, giving -1. memcmp compares unsigned bytes, so UTF-8 text sorts above ASCII. The
    // test on n skips the call when either string is empty.
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Parses text[begin, end) as a non-negative decimal number. An empty range fails, which is how
// "1..3" is refused. The digit scan is needed because from_chars would accept a leading minus
// sign. A number too large for int64_t fails through result.ec.
bool parse_component(const std::string &text, size_t begin, size_t end, int64_t &out)
{
    if (begin == end)
        return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const auto result = std::from_chars(text.data() + begin, text.data() + end, out);
    return result.ec == std::errc() && result.ptr == text.data() + end;
}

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

// The cast to uint8_t matters where char is signed: without it the bytes of multi-byte UTF-8
// characters would be negative and count as control bytes.
bool has_control_byte(const std::string &text)
{
    for (const char c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace

// Decodes each sequence to its code point and checks the value as well as the byte pattern. Empty
// text is valid. Example: E2 82 AC starts with code 2, becomes 0x82, then 0x20AC, which lies in
// the three-byte range and is accepted.
bool valid_utf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t code;
        // C0 and C1 are left out because they could only start overlong two-byte forms, so the
        // range check below needs no case for extra == 1.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The bound is tested before the byte is read, so a sequence cut off by the end of the
            // text returns false.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Splits at the first dash, so "1.2.3-rc.1" gives the core "1.2.3" and the prerelease "rc.1",
// whose dots are not counted. The core needs exactly two dots. On failure the result may be partly
// filled, so callers must test valid before using the numbers.
SemVer parse_semver(const std::string &text)
{
    SemVer v;
    std::string core = text;
    const size_t dash = core.find('-');
    if (dash != std::string::npos) {
        v.prerelease = core.substr(dash + 1);
        core.resize(dash);
    }
    const size_t dot1 = core.find('.');
    if (dot1 == std::string::npos)
        return v;
    const size_t dot2 = core.find('.', dot1 + 1);
    if (dot2 == std::string::npos || core.find('.', dot2 + 1) != std::string::npos)
        return v;
    if (!parse_component(core, 0, dot1, v.major) || !parse_component(core, dot1 + 1, dot2, v.minor) ||
        !parse_component(core, dot2 + 1, core.size(), v.patch))
        return v;
    v.valid = true;
    return v;
}

// Returns a negative, zero or positive value. If either text is not a semantic version, both are
// compared as plain bytes, so the result is still defined for free-form versions.
int compare_semver(const std::string &a, const std::string &b)
{
    const SemVer x = parse_semver(a);
    const SemVer y = parse_semver(b);
    if (!x.valid || !y.valid)
        return compare_bytes(a, b);
    if (x.major != y.major)
        return x.major < y.major ? -1 : 1;
    if (x.minor != y.minor)
        return x.minor < y.minor ? -1 : 1;
    if (x.patch != y.patch)
        return x.patch < y.patch ? -1 : 1;
    // With equal numbers a release ranks above its prereleases: "1.0.0-rc" is lower than "1.0.0".
    // Two prereleases are ordered bytewise.
    if (x.prerelease.empty() != y.prerelease.empty())
        return x.prerelease.empty() ? 1 : -1;
    return compare_bytes(x.prerelease, y.prerelease);
}

// Matches a version against one requirement: empty or "*" accepts everything, an operator prefix
// compares, and plain text must be identical to the version.
bool version_satisfies(const std::string &version, const std::string &requirement)
{
    if (requirement.empty() || requirement == "*")
        return true;
    // The two-character operators must be tested before ">" and "<". Otherwise ">=1.0.0" would be
    // taken as ">" followed by "=1.0.0", which does not parse as a version.
    if (requirement.rfind(">=", 0) == 0)
        return compare_semver(version, requirement.substr(2)) >= 0;
    if (requirement.rfind("<=", 0) == 0)
        return compare_semver(version, requirement.substr(2)) <= 0;
    if (requirement[0] == '>')
        return compare_semver(version, requirement.substr(1)) > 0;
    if (requirement[0] == '<')
        return compare_semver(version, requirement.substr(1)) < 0;
    // The caret accepts the same major number at or above the base: "^1.2.0" takes 1.9.3 but
    // refuses 2.0.0 and 1.1.9. Unlike the other operators it has no bytewise fallback, so both
    // sides must parse.
    if (requirement[0] == '^') {
        const std::string rest = requirement.substr(1);
        const SemVer base = parse_semver(rest);
        const SemVer have = parse_semver(version);
        return base.valid && have.valid && base.major == have.major && compare_semver(version, rest) >= 0;
    }
    return version == requirement;
}

// The character set has no path separator, and the names "." and ".." are refused as a whole.
// Passing does not mean that the text parses as a semantic version.
bool valid_version_text(const std::string &text)
{
    if (text.empty() || text.size() > 31 || text == "." || text == "..")
        return false;
    for (const char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

const char *mod_channel_name(ModChannel channel)
{
    switch (channel) {
    case ModChannel::experimental:
        return "experimental";
    case ModChannel::developer:
        return "developer";
    default:
        return "stable";
    }
}

// The inverse of mod_channel_name for the three known names. Matching is case-sensitive, and out
// keeps its value when the name is unknown.
bool mod_channel_from_name(const std::string &text, ModChannel &out)
{
    if (text == "stable")
        out = ModChannel::stable;
    else if (text == "experimental")
        out = ModChannel::experimental;
    else if (text == "developer")
        out = ModChannel::developer;
    else
        return false;
    return true;
}

// Ids are lowercase, 1 to 96 bytes long, and neither start nor end with a dot. Uppercase letters
// are refused, so two accepted ids cannot differ by case alone.
bool valid_id(const std::string &text)
{
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.')
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Accepts lowercase digits only, the same form that hex_bytes writes, so digests can be compared
// as plain text.
bool valid_sha256(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Whitespace and underscores are skipped anywhere, even between the two digits of a byte, so
// "3C_02" and "3 C02" both give 3C 02. Empty text succeeds with no bytes. On failure out holds the
// bytes completed so far.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out)
{
    out.clear();
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_')
            continue;
        const int d = hex_digit(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(uint8_t(high << 4 | d));
            high = -1;
        }
    }
    // A high digit still waiting for its partner means an odd number of digits, which is an error.
    return high < 0;
}

// Accepts just the one spelling that std::to_string would produce. "007" and "-0" parse as numbers
// but fail the final comparison, and in that case out has already been written.
bool parse_canonical_int64(const std::string &text, int64_t &out)
{
    if (text.empty())
        return false;
    int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    out = value;
    return std::to_string(value) == text;
}

bool valid_option_value(const ModOption &option, const std::string &value)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice &c : option.choice)
            if (c.value == value)
                return true;
        return false;
    case ModOptionType::integer: {
        int64_t v = 0;
        // The step test must come before the modulo below, since a step of 0 would divide by zero.
        if (!parse_canonical_int64(value, v) || v < option.min || v > option.max || option.step < 1)
            return false;
        // The value must lie on the grid that starts at min. With min -10 and step 5, the value 5
        // gives 15 % 5 = 0 and passes, while 3 gives 13 % 5 = 3 and fails. Unsigned subtraction
        // keeps the distance correct even when it exceeds the int64_t range.
        return (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0;
    }
    }
    return false;
}

// Reads the whole file into bytes, replacing the old content. The error pointer may be null. An
// empty file succeeds with an empty vector, and files above 0x10000000 bytes are refused before
// any memory is reserved for them.
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error)
{
    // Only regular files: a folder or a pipe is never read as data.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        if (error)
            *error = "cannot open " + path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > 0x10000000) {
        if (error)
            *error = "archive is too large";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(size_t(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        if (error)
            *error = "cannot read " + path.string();
        return false;
    }
    return true;
}

// Accepts relative names that stay below their root. Absolute paths, drive prefixes such as "C:",
// control bytes and malformed UTF-8 are refused first.
bool safe_archive_name(const std::string &name)
{
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\')
        return false;
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (name.size() > 1 && letter && name[1] == ':')
        return false;
    if (has_control_byte(name) || !valid_utf8(name))
        return false;
    // The components are checked after normalisation, so "a/../../b" turns into "../b" and fails.
    // A trailing slash leaves an empty last component, which fails too.
    for (const auto &component : std::filesystem::path(name).lexically_normal()) {
        const std::string part = component.string();
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

// Gives the SHA-256 of the bytes as 64 lowercase hex digits, a form that valid_sha256 accepts.
std::string fingerprint_text(const std::string &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

std::string hex_bytes(const std::vector<uint8_t> &bytes)
{
    static const char k_digits[] = "0123456789abcdef";
    std::string text;
    text.resize(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = k_digits[bytes[i] >> 4];
        text[2 * i + 1] = k_digits[bytes[i] & 15];
    }
    return text;
}

// The three lookups return the first match, or null. The pointer refers into the package's own
// vector, so it is valid until that vector changes or the package is destroyed.
const ModFeature *find_feature(const ModPackage &package, const std::string &feature)
{
    for (const ModFeature &f : package.feature)
        if (f.id == feature)
            return &f;
    return nullptr;
}

// Option ids are looked up within a feature, so two features may each have an option with the same
// id.
const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option)
{
    for (const ModOption &o : package.option)
        if (o.feature == feature && o.id == option)
            return &o;
    return nullptr;
}

const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource)
{
    for (const ModResource &r : package.resource)
        if (r.feature == feature && r.id == resource)
            return &r;
    return nullptr;
}

bool package_is_legacy(const ModPackage &package)
{
    return package.feature.size() == 1 && package.feature[0].legacy;
}

namespace {

// One row per encoding: its text name, the number of bytes it occupies in the patched data, and
// the largest value it can hold.
struct EncodingName {
    const char *name;
    ModValueEncoding value;
    size_t width;
    uint64_t largest;
};
// The lui/ori row is 8 bytes wide because it spans two instruction words, yet it carries a 32-bit
// value. The first row also serves as the fallback of encoding_entry, so the order matters.
const EncodingName k_encodings[] = {
    {"u8", ModValueEncoding::u8, 1, 0xFF},
    {"u16le", ModValueEncoding::u16le, 2, 0xFFFF},
    {"u32le", ModValueEncoding::u32le, 4, 0xFFFFFFFF},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFF},
};

struct PredicateName {
    const char *name;
    ModIntegerPredicateOp value;
};
const PredicateName k_predicates[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

const EncodingName &encoding_entry(ModValueEncoding encoding)
{
    for (const EncodingName &e : k_encodings)
        if (e.value == encoding)
            return e;
    return k_encodings[0];
}

}  // namespace

bool parse_value_encoding(const std::string &name, ModValueEncoding &out)
{
    for (const EncodingName &e : k_encodings)
        if (name == e.name) {
            out = e.value;
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp &out)
{
    for (const PredicateName &p : k_predicates)
        if (name == p.name) {
            out = p.value;
            return true;
        }
    return false;
}

size_t value_encoding_width(ModValueEncoding encoding) { return encoding_entry(encoding).width; }

// Returns true when the sum fits. On overflow it returns false and out holds the wrapped sum,
// which must not be used.
bool checked_add_int64(int64_t value, int64_t addend, int64_t &out)
{
    return !__builtin_add_overflow(value, addend, &out);
}

// Checks both ends of the option's range, so that every value between them can be encoded after
// the addend. For u8 with max 250, an addend of 5 gives 255 and fits, while 6 gives 256 and fails.
// A negative high becomes a huge unsigned number and fails as well.
bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend)
{
    int64_t low = 0, high = 0;
    if (!checked_add_int64(option.min, addend, low) || !checked_add_int64(option.max, addend, high))
        return false;
    return low >= 0 && uint64_t(high) <= encoding_entry(encoding).largest;
}

// Writes the value with the lowest byte first: 0x1234 as u16le becomes 34 12. An out-of-range
// value fails before out is touched, whereas the lui/ori encoding returns false with out set to 8
// zero bytes.
bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, std::vector<uint8_t> &out)
{
    const EncodingName &e = encoding_entry(encoding);
    if (value < 0 || uint64_t(value) > e.largest)
        return false;
    out.assign(e.width, 0);
    if (encoding == ModValueEncoding::mips_lui_ori_u32)
        return false;  // the caller writes the two immediates into the guard's instruction words
    for (size_t i = 0; i < e.width; ++i)
        out[i] = uint8_t(uint64_t(value) >> (8 * i));
    return true;
}

// Checks that 8 bytes hold a MIPS lui followed by an ori that reads and writes the same register.
// The caller must supply all 8 bytes. Example: 0x3C028001 and 0x34421234 both use register 2 and
// together load 0x80011234.
bool linked_lui_ori_pair(const uint8_t *bytes)
{
    const uint32_t lui = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
    const uint32_t ori = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                         uint32_t(bytes[7]) << 24;
    const uint32_t rt = (lui >> 16) & 31;
    // Opcode 15 is lui, whose rs field must be 0, and opcode 13 is ori. Register 0 is refused
    // because it is hardwired to zero and could not hold the value.
    return (lui >> 26) == 15 && ((lui >> 21) & 31) == 0 && rt != 0 && (ori >> 26) == 13 &&
           ((ori >> 21) & 31) == rt && ((ori >> 16) & 31) == rt;
}

}  // namespace KorvalithV4
