// Versions, requirements, ids, digests, hex bytes, integers and package-relative names.
#include "mods/mod_packages_detail.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;

// Pins down the small value parsers and checks that the package code builds on, mostly through
// tables of accepted and refused texts. The functions are called directly and need no files or
// manager. Several cases also fix what an output argument holds after a refusal. The comparison
// and encoding cases sit on the edges of their ranges, so a change of one in a limit shows up.
TEST(ModValues, SemanticVersionsParse)
{
    struct Case {
        const char *text;
        bool valid;
        int64_t major, minor, patch;
        const char *prerelease;
    };
    // Leading zeros are accepted and dropped, so "01.002.3" is 1.2.3. A '+' part is taken only
    // after a '-', where it stays in the prerelease text: "1.2.3-rc+7" gives "rc+7", while
    // "1.2.3+5" is invalid. The 20-digit patch number does not fit in 64 bits and makes the
    // version invalid.
    const Case k_cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3-beta.2", true, 1, 2, 3, "beta.2"},
        {"01.002.3", true, 1, 2, 3, ""},
        {"1.2.3-rc+7", true, 1, 2, 3, "rc+7"},
        {"1.0.0-", true, 1, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2.3+5", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1.2.99999999999999999999", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
    };
    for (const Case &c : k_cases) {
        const SemVer v = parse_semver(c.text);
        EXPECT_EQ(c.valid, v.valid) << c.text;
        // The numbers are compared only for valid versions; what an invalid one holds in them is
        // left open.
        if (c.valid && v.valid) {
            EXPECT_EQ(c.major, v.major) << c.text;
            EXPECT_EQ(c.minor, v.minor) << c.text;
            EXPECT_EQ(c.patch, v.patch) << c.text;
            EXPECT_EQ(c.prerelease, v.prerelease) << c.text;
        }
    }
}

TEST(ModValues, VersionsOrderAndSatisfyRequirements)
{
    struct Order {
        const char *a, *b;
        int sign;
    };
    // Numbers compare by value, so 1.10.0 is above 1.9.0, but prerelease texts compare byte by
    // byte: in "rc.10" and "rc.9" the '1' sorts before the '9'. "abc" is no version, so byte order
    // puts its 'a' above '1'.
    const Order k_orders[] = {
        {"1.10.0", "1.9.0", 1},       {"1.0.0-rc", "1.0.0", -1},   {"2.0.0", "2.0.0", 0},
        {"abc", "1.0.0", 1},          {"1.0.0-rc.10", "1.0.0-rc.9", -1}, {"1.0.0-beta", "1.0.0-rc", -1},
        {"1.0.0-", "1.0.0", 0},       {"01.0.0", "1.0.0", 0},
    };
    for (const Order &o : k_orders) {
        const int c = compare_semver(o.a, o.b);
        // Reduces the result to -1, 0 or 1, since only its sign matters.
        EXPECT_EQ(o.sign, (c > 0) - (c < 0)) << o.a << " vs " << o.b;
    }
    struct Requirement {
        const char *version, *requirement;
        bool satisfied;
    };
    // A caret asks for the same major number and at least the given version, also below 1.0.0:
    // 0.9.1 satisfies "^0.2.0". Without an operator the version must match, and "1.2" does not
    // match 1.2.0.
    const Requirement k_requirements[] = {
        {"1.2.0", "", true},         {"1.2.0", "*", true},        {"1.2.0", ">=1.0.0", true},
        {"1.2.0", ">1.2.0", false},  {"1.2.0", "<=1.2.0", true},  {"1.2.0", "<1.2.0", false},
        {"2.0.0", "^1.4.0", false},  {"1.5.0", "^1.4.0", true},   {"1.3.9", "^1.4.0", false},
        {"1.5.0", "^x", false},      {"0.9.1", "^0.2.0", true},   {"1.2.0", "1.2.0", true},
        {"1.2.0", "1.2", false},     {"1.2.0", ">= 1.0.0", true},  // " 1.0.0" is invalid: byte order decides
    };
    for (const Requirement &r : k_requirements)
        EXPECT_EQ(r.satisfied, version_satisfies(r.version, r.requirement)) << r.version << " " << r.requirement;
}

TEST(ModValues, VersionTextsAreOneShortFolderName)
{
    EXPECT_TRUE(valid_version_text("1.0.0-rc.1+build"));
    EXPECT_TRUE(valid_version_text(std::string("1.0.0-") + std::string(25, 'a')));   // 31 bytes
    EXPECT_FALSE(valid_version_text(std::string("1.0.0-") + std::string(26, 'a')));  // 32 bytes
    // The text becomes a folder name, so the dot names, both kinds of slash, spaces and bytes
    // outside ASCII are refused.
    for (const char *bad : {"", ".", "..", "1.0.0-a/b", "1.0.0-a b", "1.0.0-\xc3\xa9", "1.0.0-a\\b"})
        EXPECT_FALSE(valid_version_text(bad)) << bad;
}

TEST(ModValues, ChannelsAndIds)
{
    // Starts at a value other than the default so that the failed lookups can be seen to leave it
    // alone.
    ModChannel channel = ModChannel::experimental;
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_FALSE(mod_channel_from_name("", channel));
    EXPECT_EQ(ModChannel::experimental, channel);
    EXPECT_TRUE(mod_channel_from_name("developer", channel));
    EXPECT_EQ(ModChannel::developer, channel);
    // A value outside the enumeration is named "stable".
    EXPECT_STREQ("stable", mod_channel_name(ModChannel(7)));

    // An id may have up to 96 characters and repeated dots inside, but no dot at either end and no
    // capitals.
    for (const std::string &good : {std::string("a"), std::string(96, 'x'), std::string("a..b"), std::string("0-_9")})
        EXPECT_TRUE(valid_id(good)) << good;
    for (const std::string &bad : {std::string(), std::string(97, 'x'), std::string("Abc"), std::string("a/b"),
                                   std::string(".a"), std::string("a."), std::string("a b")})
        EXPECT_FALSE(valid_id(bad)) << bad;
    EXPECT_TRUE(valid_sha256(std::string(64, 'a')));
    EXPECT_FALSE(valid_sha256(std::string(64, 'A')));
    EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
}

TEST(ModValues, HexBytesAndCanonicalIntegers)
{
    std::vector<uint8_t> bytes;
    // Digits of either case are read, and spaces, tabs and underscores between the pairs are
    // skipped.
    EXPECT_TRUE(parse_hex_bytes("0aFf 12_\t34", bytes));
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF, 0x12, 0x34}), bytes);
    // Separators alone are valid and give no bytes; the four from the call before must be gone.
    EXPECT_TRUE(parse_hex_bytes(" _ ", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(parse_hex_bytes("abc", bytes));
    EXPECT_FALSE(parse_hex_bytes("0g", bytes));

    int64_t v = 0;
    // The longest two are the limits of a signed 64-bit integer; one more than the upper limit is
    // refused below.
    for (const char *good : {"0", "-5", "9223372036854775807", "-9223372036854775808"})
        EXPECT_TRUE(parse_canonical_int64(good, v)) << good;
    for (const char *bad : {"-0", "+1", "01", " 1", "1 ", "9223372036854775808", "", "1.0"})
        EXPECT_FALSE(parse_canonical_int64(bad, v)) << bad;
    // The left side of && runs first, so v is read after the call has written it.
    EXPECT_TRUE(!parse_canonical_int64("07", v) && v == 7);  // parsed, but not canonical
}

TEST(ModValues, OptionValues)
{
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = -3;
    integer.max = 9;
    // Steps count from the minimum, so the valid values are -3, 0, 3, 6 and 9. 8 lies 11 above the
    // minimum and misses a step; 12 is on a step but past the maximum; "03" is not in canonical
    // form.
    integer.step = 3;
    EXPECT_TRUE(valid_option_value(integer, "-3"));
    EXPECT_TRUE(valid_option_value(integer, "9"));
    EXPECT_FALSE(valid_option_value(integer, "8"));
    EXPECT_FALSE(valid_option_value(integer, "12"));
    EXPECT_FALSE(valid_option_value(integer, "03"));
    ModOption choice;
    choice.type = ModOptionType::choice;
    choice.choice = {{"red", "Red"}};
    EXPECT_TRUE(valid_option_value(choice, "red"));
    EXPECT_FALSE(valid_option_value(choice, "Red"));
    // No type is set: a fresh option behaves as a boolean.
    ModOption boolean;
    EXPECT_TRUE(valid_option_value(boolean, "false"));
    EXPECT_FALSE(valid_option_value(boolean, "False"));
}

TEST(ModValues, PackageRelativeNames)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // ".." is allowed while the path stays below its start: "a/../b" does, "a/../../x" climbs out,
    // and "a/.." names the folder itself. The length limit is 512 bytes. "a\0b" is given its
    // length because the literal would otherwise end at the zero byte, and \xc0\xaf is an overlong
    // form of '/', which is not valid UTF-8.
    const Case k_cases[] = {
        {"a/../b", true},   {"pkg/data.bin", true}, {"a//b", true},        {"x", true},
        {"../a", false},    {"a/..", false},        {"a/", false},         {"/etc/x", false},
        {"\\x", false},     {"C:x", false},         {"a/../../x", false},  {"", false},
        {std::string(513, 'a'), false},             {std::string(512, 'a'), true},
        {std::string("a\0b", 3), false},            {"a\tb", false},       {"a\x7f", false},
        {"caf\xc3\xa9", true},                      {"caf\xe9", false},    {"\xc0\xaf", false},
        {".", false},       {"./a", true},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.safe, safe_archive_name(c.name)) << c.name;
}

TEST(ModValues, EncodingsAndLinkedPairs)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(encode_unsigned_value(ModValueEncoding::u16le, 0x1234, out));
    EXPECT_EQ((std::vector<uint8_t>{0x34, 0x12}), out);
    EXPECT_FALSE(encode_unsigned_value(ModValueEncoding::u8, 256, out));
    EXPECT_FALSE(encode_unsigned_value(ModValueEncoding::u32le, -1, out));
    // This encoding is refused even for a value as small as 1, yet out is left eight bytes long,
    // the size of the lui and ori instructions together.
    EXPECT_FALSE(encode_unsigned_value(ModValueEncoding::mips_lui_ori_u32, 1, out));
    EXPECT_EQ(8u, out.size());

    ModOption o;
    o.min = 0;
    o.max = 255;
    // The last argument is added to the range: 0 to 255 fits a byte as it is, but with 1 added the
    // top becomes 256.
    EXPECT_TRUE(option_range_fits_encoding(o, ModValueEncoding::u8, 0));
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u8, 1));
    o.min = -1;
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u8, 0));
    // With 1 added the minimum becomes 0 and would fit, so the maximum decides: INT64_MAX + 1
    // would overflow and must be refused without being computed that way.
    o.max = INT64_MAX;
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u32le, 1));
}
