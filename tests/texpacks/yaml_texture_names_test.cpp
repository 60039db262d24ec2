// config.yaml layout replacement names: which names parse, what they mean, and the round trip through the
// formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace {

// Spelled the way the formatter writes it, with 16 upper-case hex digits per hash, no padding
// zeros and no extension, so the round trip can compare it byte for byte and other cases can
// append their own ending. The source is 64 halfwords wide, which at four P4 texels each gives
// 256, so the 256x256 region fills it exactly.
const char *const k_p4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15";

// Both names parse into the same key, so the second parse must also overwrite what the first one
// left behind.
TEST(YamlTextureNames, ParsesTheFieldsOfAName)
{
    YamlTextureKey key{};
    ASSERT_EQ(yaml_texture_parse_name((std::string(k_p4) + ".png").c_str(), &key), 1);
    EXPECT_EQ(key.hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(key.palette_hash, 0xFEDCBA9876543210ull);
    EXPECT_EQ(key.source_width, 64);
    EXPECT_EQ(key.source_height, 256);
    EXPECT_EQ(key.offset_x, 0);
    EXPECT_EQ(key.offset_y, 0);
    EXPECT_EQ(key.width, 256);
    EXPECT_EQ(key.height, 256);
    EXPECT_EQ(key.kind, YAML_TEXTURE_UPLOAD);
    EXPECT_EQ(key.mode, YAML_TEXTURE_P4);
    EXPECT_EQ(key.semi_transparent, 0);
    EXPECT_EQ(key.palette_min, 0);
    EXPECT_EQ(key.palette_max, 15);

    // Takes the other choice in several fields at once: a page instead of an upload, the ST
    // prefix, a direct-colour mode, lower-case hex digits, and no palette hash or palette range.
    ASSERT_EQ(yaml_texture_parse_name("texpage-STC16-00000000000000ff-256x256-16-32-8x4.webp", &key), 1);
    EXPECT_EQ(key.hash, 0xFFull);
    EXPECT_EQ(key.kind, YAML_TEXTURE_PAGE);
    EXPECT_EQ(key.mode, YAML_TEXTURE_C16);
    EXPECT_EQ(key.semi_transparent, 1);
    EXPECT_EQ(key.offset_x, 16);
    EXPECT_EQ(key.offset_y, 32);
    EXPECT_EQ(key.width, 8);
    EXPECT_EQ(key.height, 4);
    // The P4 name above had set this field, so zero shows that a name without a palette clears it.
    EXPECT_EQ(key.palette_hash, 0u);
}

TEST(YamlTextureNames, AcceptsAndRefuses)
{
    const std::string p4 = k_p4;
    const std::string c16 = "texupload-C16-0123456789ABCDEF-16x16-2-0-8x8";
    // The same values as c16, padded: 0016 and 00016 are 16 and 0000002 is 2. Several spellings
    // can therefore mean one key.
    const std::string long_name = "texupload-C16-0123456789ABCDEF-0016x00016-0000002-0-8x8";
    // The flag doubles as the expected return value, 1 or 0.
    struct Case {
        std::string name;
        bool        parses;
    };
    // Refused rows mostly break one rule by the smallest step. In P4, offset 4 plus width 256 is
    // 260, past the 256 texels of a 64 wide source; in a P8 page, 2 + 256 is 258. 1025 and 513 are
    // one past the 1024x512 VRAM, and 65538 would wrap to a valid 2 if it were cut to 16 bits.
    const Case cases[] = {
        {p4, true},
        {p4 + ".PNG", true},
        {p4 + ".Jpeg", true},
        {p4 + ".jpg", true},
        {p4 + ".WEBP", true},
        {p4 + ".png.png", true},  // the last extension decides, the name ends at the first dot
        {p4 + ".gif", false},
        {p4 + ".txt", false},
        {p4 + ".png.txt", false},
        {c16, true},
        {"texupload-STP4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15", true},
        {"texupload-ST-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15", false},
        {"texupload-P4-0123456789ABCDE-FEDCBA9876543210-64x256-0-0-256x256-P0-15", false},     // 15 digits
        {"texupload-P4-0123456789ABCDEF0-FEDCBA9876543210-64x256-0-0-256x256-P0-15", false},   // 17 digits
        {"texupload-P4-0123456789ABCDEG-FEDCBA9876543210-64x256-0-0-256x256-P0-15", false},    // G
        {"texupload-P4-0123456789abcdef-fedcba9876543210-64x256-0-0-256x256-P0-15", true},     // lower case
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64X256-0-0-256x256-P0-15", false},    // capital X
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-0x256-0-0-256x256-P0-15", false},     // zero side
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x0-P0-15", false},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-16", false},    // P4 max 15
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P9-8", false},     // max < min
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-255", true},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-256", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-0-255", false},   // no P
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-255", true},
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-256x256-0-0-256x256-P0-255", false},    // page is 128 wide
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-2-0-256x256-P0-255", false},    // past 256
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-1-256x256-P0-255", false},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-2-0-4x4-P0-15", false},        // offset not x4
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-4-0-6x4-P0-15", false},        // width not x4
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-4-0-256x4-P0-15", false},      // past the source
        {"texupload-C16-0123456789ABCDEF-FEDCBA9876543210-16x16-0-0-8x8-P0-15", false},        // C16 with 10
        {"texupload-P4-0123456789ABCDEF-64x256-0-0-256x256", false},                           // P4 with 7
        {"texupload-C16-0123456789ABCDEF-1025x16-0-0-8x8", false},
        {"texupload-C16-0123456789ABCDEF-16x513-0-0-8x8", false},
        {"texupload-C16-0123456789ABCDEF-16x16-+2-0-8x8", false},                              // sign
        {"texupload-C16-0123456789ABCDEF-16x16- 2-0-8x8", false},                              // blank
        {"texupload-C16-0123456789ABCDEF-16x16-65538-0-8x8", false},                           // not a u16
        {"texupload-C16-0123456789ABCDEF-16x16--0-8x8", false},                                // empty field
        {"texupload-C16-0123456789ABCDEF-16x16-2-0-8x8-", false},
        {"textures-C16-0123456789ABCDEF-16x16-2-0-8x8", false},
        {"dir/" + c16, false},
        {"dir\\" + c16, false},
        {long_name, true},
        {"", false},
    };
    for (const Case &c : cases) {
        YamlTextureKey key{};
        // A marker that none of the refused names contains, so a parser that stores the hash
        // before it finds the error is caught.
        key.hash = 42;
        EXPECT_EQ(yaml_texture_parse_name(c.name.c_str(), &key), int(c.parses)) << c.name;
        if (!c.parses) {
            EXPECT_EQ(key.hash, 42u) << c.name << ": out touched";
        }
    }
    EXPECT_EQ(yaml_texture_parse_name(nullptr, nullptr), 0);
}

// Only the number of zeros differs between the two names, so nothing but the length can refuse the
// second.
TEST(YamlTextureNames, LengthLimitCountsTheWholeFileName)
{
    // Leading zeros pad a valid C16 name to any length.
    auto padded = [](size_t length) {
        std::string tail = "-0-8x8.png";
        std::string head = "texupload-C16-0123456789ABCDEF-16x16-";
        // The head has 37 characters, the tail 10 and the final digit 1, so length 192 gets 144
        // zeros and the x offset still reads as 2. A length below 48 would wrap the unsigned
        // subtraction.
        return head + std::string(length - head.size() - tail.size() - 1, '0') + "2" + tail;
    };
    YamlTextureKey key;
    // The four characters of the extension count too, which leaves 188 for the stem.
    EXPECT_EQ(yaml_texture_parse_name(padded(192).c_str(), &key), 1);
    EXPECT_EQ(yaml_texture_parse_name(padded(193).c_str(), &key), 0);
}

TEST(YamlTextureNames, FormatterRoundTripsAndRefuses)
{
    // Each name must already be in the formatter's spelling; a padded or lower-case one would
    // parse but come back different. Together they cover uploads and pages, the ST prefix, hashes
    // with leading zeros, and keys with and without a palette.
    for (const char *name : {k_p4, "texpage-STP8-0000000000000001-00000000000000FF-128x256-8-16-32x8-P3-200",
                             "texupload-C16-ABCDEF0123456789-1024x512-1000-500-24x12"}) {
        YamlTextureKey key{};
        ASSERT_EQ(yaml_texture_parse_name(name, &key), 1) << name;
        char out[k_yaml_texture_name_max];
        ASSERT_EQ(yaml_texture_format_name(&key, out, sizeof out), 1);
        EXPECT_STREQ(out, name);
        EXPECT_EQ(yaml_texture_stem(key), name);
        const size_t length = std::strlen(name);
        // One byte more than the text, for the terminator, is the smallest buffer that works.
        EXPECT_EQ(yaml_texture_format_name(&key, out, length + 1), 1);
        EXPECT_EQ(yaml_texture_format_name(&key, out, length), 0) << "one character short";
        // The buffer still held the full name from the call before, so the empty string shows that
        // a refusal for lack of room clears it.
        EXPECT_STREQ(out, "");
    }
    YamlTextureKey invalid{};  // zero sizes
    char out[8] = "keep";
    EXPECT_EQ(yaml_texture_format_name(&invalid, out, sizeof out), 0);
    // Unlike a short buffer, an invalid key leaves the output alone, so the key is checked before
    // anything is written.
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(yaml_texture_stem(invalid), "");

    // The largest key fits the stem limit.
    YamlTextureKey widest{};
    // Region and source meet exactly at the far corner: 1024 halfwords hold 4096 P4 texels and
    // 4092 + 4 is 4096, while 511 + 1 is 512.
    ASSERT_EQ(yaml_texture_parse_name("texupload-STP4-FFFFFFFFFFFFFFFF-FFFFFFFFFFFFFFFF-1024x512-4092-511-4x1-P15-15",
                                      &widest), 1);
    widest.semi_transparent = 1;
    EXPECT_LE(yaml_texture_stem(widest).size(), k_yaml_texture_stem_max);
}

}  // namespace
