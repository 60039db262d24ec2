/*
 * Builds PS-X EXE images in memory, parses them and compares the result with exact message texts,
 * so rewording a parser message means editing the tables here. One helper turns a short
 * description into a header and a zero payload, another parses a buffer and hands back its
 * message. Later tests cover the guard length stored in the header, cutting a parsed image to a
 * text size, and reading from disk.
 */
#include "guest/ps1_exe_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>

using Korvalith::PS1Executable;
using Korvalith::PS1ExeHeader;
using Korvalith::PS1ExeParser;

namespace {

// The defaults describe an image the parser accepts: entry at the load address, four payload bytes
// and no BSS. Cases name only what they change, and designated initialisers must follow the
// declaration order of these members.
struct ExeSpec {
    uint32_t entry = 0x80010000, load = 0x80010000, size = 4, bss = 0, bss_size = 0;
    const char *magic = "PS-X EXE";
};

// SIZE_MAX makes the payload as long as the header claims. Another value separates the two: size 8
// with an override of 4 gives 2052 bytes under a header that asks for 2056.
std::vector<uint8_t> make_exe(const ExeSpec &s, size_t payload_override = SIZE_MAX)
{
    PS1ExeHeader h;
    std::memcpy(h.bytes.data(), s.magic, std::min<size_t>(8, std::strlen(s.magic)));
    h.set_word(0x10, s.entry);
    h.set_word(0x18, s.load);
    h.set_word(0x1C, s.size);
    h.set_word(0x28, s.bss);
    h.set_word(0x2C, s.bss_size);
    std::vector<uint8_t> out(h.bytes.begin(), h.bytes.end());
    // The added bytes are zero, which the BSS cases rely on: a BSS may overlap the payload only
    // where it is zero.
    out.resize(2048 + (payload_override == SIZE_MAX ? s.size : payload_override), 0);
    return out;
}

// A successful parse can still leave a warning in the text, so callers check the success flag and
// the message separately.
std::string parse(const std::vector<uint8_t> &bytes, bool expect_ok)
{
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    EXPECT_EQ(exe.has_value(), expect_ok) << error;
    return error;
}

} // namespace

TEST(PS1ExeParser, HeaderAndBufferMessages)
{
    struct Case {
        ExeSpec spec;
        size_t payload;
        bool ok;
        const char *message;
    };
    // The order of the parser's checks shows here. Size 0 comes with four real bytes so that the
    // buffer reaches the 2052-byte minimum and the size check answers. 0x80000000 + 0x800000 ends
    // exactly at 0x80800000 and passes; a start four bytes higher is refused for overflow before
    // its short payload is noticed.
    const Case cases[] = {
        {{}, SIZE_MAX, true, ""},
        {{.magic = "PS-X EXF"}, SIZE_MAX, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {{.magic = "CPE"}, SIZE_MAX, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'CPE'"},
        {{.load = 0x80800000}, SIZE_MAX, false,
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.load = 0xC0000000}, SIZE_MAX, false,
         "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {{.size = 0}, 4, false, "Invalid file size: 0 bytes"},
        {{.size = 0x800001}, 4, false, "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
        {{.entry = 0x80000004, .load = 0x80000000, .size = 0x800000}, SIZE_MAX, true, ""},
        {{.entry = 0x80000004, .load = 0x80000004, .size = 0x800000}, 4, false,
         "Load region overflows RAM: 0x80000004-0x80800004 (beyond 0x80800000)"},
        {{.entry = 0x00900000}, SIZE_MAX, false,
         "Invalid entry point 0x00900000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {{.entry = 0xA0010000}, SIZE_MAX, false,
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {{.entry = 0x80020000}, SIZE_MAX, true,
         "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010004). This may indicate "
         "overlay-based loading."},
        {{.size = 6}, SIZE_MAX, true, ""}, // no alignment is required of the size
        {{.size = 8}, 4, false, "File size mismatch: header specifies 2056 bytes total (2048 + 8), got 2052"},
        {{.size = 16, .bss = 0x80000000, .bss_size = 8}, SIZE_MAX, false,
         "BSS section [0x80000000, 0x80000008) begins before code [0x80010000, 0x80010010)"},
        {{.size = 16, .bss = 0x80010008, .bss_size = 16}, SIZE_MAX, true, ""},
        {{.size = 16, .bss = 0x80010010, .bss_size = 16}, SIZE_MAX, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parse(make_exe(c.spec, c.payload), c.ok), c.message);
    }

    // The BSS starts 8 bytes into a 16-byte payload, so bytes 8 to 15 are shared. A nonzero byte
    // 12 turns a layout accepted above into a refusal.
    auto dirty = make_exe({.size = 16, .bss = 0x80010008, .bss_size = 16});
    dirty[2048 + 12] = 1;
    EXPECT_EQ(parse(dirty, false),
              "BSS section [0x80010008, 0x80010018) overlaps non-zero code/data [0x80010000, 0x80010010)");
    EXPECT_EQ(parse(std::vector<uint8_t>(2051), false), "Buffer too small: 2051 bytes (minimum 2052 bytes)");
}

TEST(PS1ExeParser, AnalysisGuard)
{
    struct Case {
        uint32_t length, payload;
        const char *tag;
        uint32_t expected;
    };
    // Expected 0 means that the guard is ignored while the parse still succeeds. A length of 4096
    // counts with 4100 payload bytes but not with 4099, and 4100 is dropped even with 8192 bytes
    // behind it.
    const Case cases[] = {
        {16, 64, "KRVLGRD1", 16}, {4096, 4100, "KRVLGRD1", 4096}, {4096, 4099, "KRVLGRD1", 0},
        {0, 64, "KRVLGRD1", 0},   {4100, 8192, "KRVLGRD1", 0},    {6, 64, "KRVLGRD1", 0},
        {16, 64, "KRVLGRD2", 0},
    };
    for (const Case &c : cases) {
        auto bytes = make_exe({.size = c.payload});
        std::memcpy(bytes.data() + 0x7E0, c.tag, 8);
        // Stored little-endian: 4096 (0x1000) becomes the bytes 00 10 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[0x7E8 + i] = uint8_t(c.length >> (8 * i));
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(bytes, error);
        ASSERT_TRUE(exe) << error;
        EXPECT_EQ(exe->analysis_guard_bytes, c.expected) << c.length << " " << c.payload << " " << c.tag;
    }
}

TEST(PS1ExeParser, StaticAnalysisBound)
{
    struct Case {
        uint32_t text_size;
        bool ok;
        const char *message;
        uint32_t size_after;
    };
    // The entry lies 0x100 into a 0x2100-byte image, so a bound of 0x10 would cut it off. 0x3000
    // is 0x2100 rounded up to 4 KiB and is accepted without growing the image; 0x2200 is larger
    // but not that rounding. A smaller bound must be whole pages, as 0x1000 is.
    const Case cases[] = {
        {0, false, "game.text_size must be nonzero", 0x2100},
        {6, false, "game.text_size 0x6 is not instruction-aligned", 0x2100},
        {0x800000, false, "game.text_size 0x800000 extends past PS1 RAM", 0x2100},
        {0x10, false, "game.text_size 0x10 excludes entry_pc 0x80010100", 0x2100},
        {0x2100, true, "", 0x2100},
        {0x3000, true, "", 0x2100},
        {0x2200, false,
         "game.text_size 0x2200 exceeds PS-X EXE size 0x2100 and is not its canonical page-rounded reservation",
         0x2100},
        {0x1004, false, "truncated game.text_size 0x1004 must be 4 KiB page-aligned", 0x2100},
        {0x1000, true, "", 0x1000},
    };
    for (const Case &c : cases) {
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(make_exe({.entry = 0x80010100, .size = 0x2100}), error);
        ASSERT_TRUE(exe);
        exe->analysis_guard_bytes = 16;
        error.clear();
        EXPECT_EQ(apply_static_analysis_bound(*exe, c.text_size, error), c.ok);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(exe->header.file_size(), c.size_after);
        EXPECT_EQ(exe->payload.size(), c.size_after);
        // Only the real cut to 0x1000 clears the guard; refused bounds leave the image as it was.
        EXPECT_EQ(exe->analysis_guard_bytes, c.size_after == 0x1000 ? 0u : 16u);
    }
}

TEST(PS1ExeParser, FileErrorsAndToolchainOutput)
{
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file("/nonexistent/x.exe", error));
    EXPECT_EQ(error, "Failed to open file: /nonexistent/x.exe");

    const auto dir = std::filesystem::temp_directory_path() / ("exe_parser_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before the parser opens it.
        std::ofstream(dir / "short.exe", std::ios::binary).write(std::string(2051, '\0').data(), 2051);
    }
    EXPECT_FALSE(PS1ExeParser::parse_file((dir / "short.exe").string(), error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    {
        auto exact = make_exe({});
        std::ofstream(dir / "exact.exe", std::ios::binary).write(reinterpret_cast<char *>(exact.data()), 2052);
    }
    error.clear();
    EXPECT_TRUE(PS1ExeParser::parse_file((dir / "exact.exe").string(), error));
    EXPECT_EQ(error, "");
    std::filesystem::remove_all(dir);

    error.clear();
    auto exe = PS1ExeParser::parse_file(GUEST_CPU_BASIC_EXE, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.entry_point(), 0x80010000u);
    EXPECT_EQ(exe->header.file_size() % 2048, 0u);
    EXPECT_TRUE(exe->validate(error)) << error;
}
