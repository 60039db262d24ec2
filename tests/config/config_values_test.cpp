// Value parsers and path helpers shared by the configuration readers.
#include "config/config_loader.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using config_test::error_of;
using config_test::ScratchDir;

TEST(ConfigValues, InternalResolutionTexts)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t lines;
    };
    // Names ignore case, and plain numbers pass from 2 to 8640. The text "1" is refused although
    // "native" yields 1, and "4" means 4 lines while "4K" means 2160. A blank or letter after the
    // number refuses the whole text.
    const Case k_cases[] = {
        {"native", true, 1},  {"NATIVE", true, 1},   {"Display", true, -1}, {"1080P", true, 1080},
        {"4K", true, 2160},   {"5k", true, 2880},    {"8k", true, 4320},    {"720p", true, 720},
        {"2", true, 2},       {"0480", true, 480},   {"8640", true, 8640},  {"1080", true, 1080},
        {"1", false, 0},      {"0", false, 0},       {"8641", false, 0},    {"10800", false, 0},
        {"-5", false, 0},     {"720 ", false, 0},    {"4kx", false, 0},     {"4", true, 4},
        {"", false, 0},       {"12a", false, 0},     {"9000", false, 0},
    };
    for (const Case &c : k_cases) {
        // A value no case expects, so the test can see that a refused text leaves the output
        // untouched.
        int32_t lines = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &lines), c.ok) << c.text;
        EXPECT_EQ(lines, c.ok ? c.lines : 12345) << c.text;
    }
    // A null text is refused before the null output pointer could matter.
    EXPECT_FALSE(psx_ir_parse(nullptr, nullptr));
    // Pins the position of the preset that carries -1, the same value the word "display" parses
    // to.
    EXPECT_EQ(k_psx_ir_presets[7].lines, -1);
}

TEST(ConfigValues, AspectRatioTexts)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t w, h;
    };
    // 4:3 and 32:9 pass, while 3:4 and 33:9 fall outside. The ratio alone does not decide: 100:50
    // is 2:1, well between those two, and is still refused. A leading blank or plus sign is
    // accepted, but nothing may follow the second number.
    const Case k_cases[] = {
        {"16:9", true, 16, 9}, {"4:3", true, 4, 3},   {"32:9", true, 32, 9}, {"21:9", true, 21, 9},
        {" 16:9", true, 16, 9}, {"+16:9", true, 16, 9}, {"3:4", false, 0, 0}, {"33:9", false, 0, 0},
        {"100:50", false, 0, 0}, {"0:1", false, 0, 0}, {"16:", false, 0, 0},  {":9", false, 0, 0},
        {"16/9", false, 0, 0}, {"16:9x", false, 0, 0}, {"16.0:9", false, 0, 0}, {"", false, 0, 0},
        {"99999999999:9", false, 0, 0},
    };
    for (const Case &c : k_cases) {
        // Two different start values show a half-written or swapped result as well as a write on
        // refusal.
        int32_t w = -7, h = -8;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.w : -7) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : -8) << c.text;
    }
}

TEST(ConfigValues, PadModeWords)
{
    struct Case {
        const char *text;
        int32_t game_toml, settings;
    };
    // The 7 is the fallback passed in below, returned for an unknown or empty word. A -1 in the
    // game_toml column means the call must throw: "hybrid" is an error there, while the settings
    // reader turns it into 1.
    const Case k_cases[] = {
        {"Analog", 1, 1}, {"ANALOG", 1, 1}, {"Digital", 2, 2}, {"dualshock", 7, 7}, {"", 7, 7}, {"Hybrid", -1, 1},
    };
    for (const Case &c : k_cases) {
        if (c.game_toml < 0)
            EXPECT_EQ(error_of([&] { pad_mode_from_string(c.text, 7); }),
                      "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                      "game.toml value. Use \"analog\" or \"digital\" here.");
        else
            EXPECT_EQ(pad_mode_from_string(c.text, 7), c.game_toml) << c.text;
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.settings) << c.text;
    }
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    // Numbers other than 2, such as 0 and 9, come out as "analog" and not as an error.
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(9), "analog");
}

TEST(ConfigValues, HexTexts)
{
    struct Case {
        const char *text;
        uint64_t value;
        const char *reason; // nullptr when the text converts
    };
    // The prefix is optional and leading blanks are skipped, but the whole text must be used up.
    // "0x" fails as trailing characters because the 0 converts and the x is left over. "-1" wraps
    // to all ones, and values above 32 bits pass, so a caller that needs a 32-bit address must
    // check the range itself. Beyond 64 bits the conversion fails.
    const Case k_cases[] = {
        {"0x80010000", 0x80010000u, nullptr},
        {"80010000", 0x80010000u, nullptr},
        {"0X1f", 0x1F, nullptr},
        {"1FFFFFFFF", 0x1FFFFFFFFull, nullptr},
        {"  10", 0x10, nullptr},
        {"-1", ~uint64_t(0), nullptr},
        {"", 0, "stoul"},
        {"zz", 0, "stoul"},
        {"12 word", 0, "trailing characters"},
        {"0x", 0, "trailing characters"},
        {"10 ", 0, "trailing characters"},
        {"0x1g", 0, "trailing characters"},
        {"1FFFFFFFFFFFFFFFF", 0, "stoul"},
    };
    for (const Case &c : k_cases) {
        if (!c.reason) {
            EXPECT_EQ(parse_hex(c.text, "game.load_address"), c.value) << c.text;
            continue;
        }
        EXPECT_EQ(error_of([&] { parse_hex(c.text, "game.load_address"); }),
                  std::string("config field 'game.load_address': expected hex string, got '") + c.text + "' (" +
                      c.reason + ")");
    }
    // The explicit length keeps the zero byte inside the string; read as a C string it would be
    // just "1" and convert. The literal is split because \02 would be a single octal escape.
    const std::string with_nul("1\0" "2", 3);
    EXPECT_THROW(parse_hex(with_nul, "f"), std::runtime_error);
}

TEST(ConfigValues, OutStems)
{
    // One .exe or .bin ending is removed, in either case, and just once: "game.bin.exe" keeps its
    // ".bin". Other endings stay, and so does "exe" without a dot.
    const std::pair<const char *, const char *> k_cases[] = {
        {"GAME.EXE", "GAME"}, {"game.bin", "game"}, {"game.bin.exe", "game.bin"}, {".exe", ""},
        {"Game.Bin", "Game"}, {"game.iso", "game.iso"}, {"exe", "exe"}, {"", ""},
    };
    for (const auto &[name, stem] : k_cases)
        EXPECT_EQ(derive_out_stem(name), stem) << name;
}

TEST(ConfigValues, ProjectRootSearchDepth)
{
    struct Case {
        int depth; // folders between the marker's folder and the file's folder
        const char *marker;
        bool found;
    };
    // Depth 7 is found and depth 8 is not, so the search looks in at most eight folders, counting
    // the file's own.
    const Case k_cases[] = {
        {0, "CMakeLists.txt", true}, {2, "CMakeLists.txt", true}, {7, "CMakeLists.txt", true},
        {8, "CMakeLists.txt", false}, {12, "CMakeLists.txt", false}, {3, ".gitignore", true},
        {3, ".git", true},
    };
    for (const Case &c : k_cases) {
        ScratchDir dir;
        const auto root = dir / "top";
        std::filesystem::path folder = root;
        for (int i = 0; i < c.depth; ++i)
            folder /= "d" + std::to_string(i);
        std::filesystem::create_directories(folder);
        if (std::string(c.marker) == ".git")
            std::filesystem::create_directory(root / ".git");
        else
            config_test::write_file(root / c.marker, "");
        // When no marker is within reach, the result is the file's own folder, not an empty path.
        EXPECT_EQ(find_project_root(folder / "game.toml"), c.found ? root : folder) << c.depth << " " << c.marker;
    }
}

TEST(ConfigValues, ProjectRootMarkersOfAnyKind)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "a/b");
    std::filesystem::create_symlink(dir / "nowhere", dir / "a/.gitignore"); // a dangling link still counts
    EXPECT_EQ(find_project_root(dir / "a/b/game.toml"), dir / "a");
    const auto cwd = std::filesystem::current_path();
    // A bare file name has no parent folder to climb from, so the search must start at the current
    // folder. That is process-wide state, so it is put back below before ScratchDir removes the
    // tree.
    std::filesystem::current_path(dir / "a/b");
    EXPECT_EQ(find_project_root("game.toml"), dir / "a");
    std::filesystem::current_path(cwd);
}

TEST(ConfigValues, DrawDistanceClampInstructionRule)
{
    // Builds MIPS instruction words field by field; i_type(9, 4, 5) gives 0x24850040. In r_type
    // the opcode is 0 and the destination is always register 3, which no case asks about.
    auto i_type = [](uint32_t op, uint32_t rs, uint32_t rt) { return op << 26 | rs << 21 | rt << 16 | 0x40u; };
    auto r_type = [](uint32_t rs, uint32_t rt, uint32_t funct) { return rs << 21 | rt << 16 | 3u << 11 | funct; };
    struct Case {
        uint32_t word;
        int32_t reg;
        bool reads;
    };
    const Case k_cases[] = {
        {i_type(9, 4, 5), 4, true},       // ADDIU reads rs
        {i_type(9, 4, 5), 5, false},      // ... and only writes rt
        {i_type(14, 6, 1), 6, true},      // XORI
        {i_type(15, 6, 1), 6, false},     // LUI is no ALU-reads-rs form
        {i_type(35, 4, 5), 4, false},     // LW
        {r_type(5, 4, 0), 5, false},      // SLL by a constant reads rt only
        {r_type(5, 4, 0), 4, true},
        {r_type(5, 4, 4), 5, true},       // SLLV reads both
        {r_type(5, 4, 4), 4, true},
        {r_type(1, 2, 33), 2, true},      // ADDU through rt
        {r_type(1, 2, 43), 1, true},      // SLTU
        {r_type(1, 2, 24), 1, false},     // MULT
        {r_type(1, 2, 33), 0, false},     // reg 0 never
        {r_type(1, 2, 33), 32, false},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads) << std::hex << c.word << " reg " << c.reg;
}

TEST(ConfigValues, RelativeToFolder)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "bios");
    struct Case {
        std::filesystem::path path, folder, expected;
    };
    // A path under the folder is shortened whether or not it exists. Paths outside it come back
    // unchanged, even a sibling, which is not rewritten with "..". An empty folder or an already
    // relative path also changes nothing.
    const Case k_cases[] = {
        {dir / "bios/scph1001.bin", dir.path(), "bios/scph1001.bin"},
        {dir / "missing/deeper/x.bin", dir.path(), "missing/deeper/x.bin"},
        {dir.path(), dir.path(), "."},
        {dir / "bios/../bios/a.bin", dir.path(), "bios/a.bin"},
        {"/elsewhere/a.bin", dir.path(), "/elsewhere/a.bin"},
        {"bios/relative.bin", dir.path(), "bios/relative.bin"},
        {dir / "bios/a.bin", "", dir / "bios/a.bin"},
        {"", dir.path(), ""},
        {dir.path().parent_path() / "sibling.bin", dir.path(), dir.path().parent_path() / "sibling.bin"},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(relative_to_folder(c.path, c.folder), c.expected) << c.path;
}

TEST(ConfigValues, GameOptionsValuesPathStaysInFolder)
{
    const std::filesystem::path folder = "/cards";
    // The id becomes a file name only if it has 1 to 64 characters, here letters, digits, dot,
    // underscore and hyphen, with no two dots in a row. Otherwise the name falls back to "game",
    // so a separator or ".." in an id cannot lead out of the folder. The nullptr row marks the
    // longest id that is still accepted; its name is built from the id below.
    const std::pair<std::string, const char *> k_cases[] = {
        {"SLUS-00123", "/cards/SLUS-00123.options"},
        {"a.b_c-9", "/cards/a.b_c-9.options"},
        {"", "/cards/game.options"},
        {"../escape", "/cards/game.options"},
        {"a..b", "/cards/game.options"},
        {"/etc/passwd", "/cards/game.options"},
        {"sub/dir", "/cards/game.options"},
        {"with space", "/cards/game.options"},
        {std::string(64, 'x'), nullptr},
        {std::string(65, 'x'), "/cards/game.options"},
        {std::string("a\0b", 3), "/cards/game.options"},
    };
    for (const auto &[id, expected] : k_cases) {
        const auto path = game_options_values_path(folder, id);
        EXPECT_EQ(path.parent_path(), folder) << id;
        if (expected)
            EXPECT_EQ(path, expected) << id;
        else
            EXPECT_EQ(path.filename(), id + ".options");
    }
}
