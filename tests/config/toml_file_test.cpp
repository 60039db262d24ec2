// TOML text reaches the library only as UTF-8, nested no deeper than it can recurse and with no binary
// integer it overflows on: the checks' tables, and what the readers make of a file that breaks them (the
// library's own string parsers read past their buffer on a bad sequence; a deep array overflows its stack;
// its binary integer parser doubles a signed place value once a digit).
#include "config/config_loader.h"
#include "config/toml_file.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;

TEST(TomlFile, Utf8Check)
{
    struct Case {
        std::string text;
        std::ptrdiff_t bad;
    };
    const Case k_cases[] = {
        {"", -1},
        {"plain = 'x'\n", -1},
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", -1},
        {"a\x80", 1},              // a continuation byte alone
        {"ab\xC0\x80", 2},         // overlong two-byte form
        {"\xC1\xBF", 0},           // overlong
        {"\xE0\x80\x80", 0},       // overlong three-byte form
        {"\xED\xA0\x80", 0},       // a surrogate
        {"\xF0\x80\x80\x80", 0},   // overlong four-byte form
        {"\xF4\x90\x80\x80", 0},   // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"x\xE2\x82", 1},          // cut short at the end
        {"\xE2\x28\xA1", 0},       // a second byte that is no continuation
        {"\xF0\x9F\x98\x28", 0},   // a fourth byte that is no continuation
        {"\xFF", 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(toml_file::first_invalid_utf8(c.text), c.bad) << testing::PrintToString(c.text);
}

TEST(TomlFile, ReadersRefuseTextThatIsNotUtf8)
{
    config_test::ScratchDir dir;
    const std::string bad = "[video]\nrenderer = 'op\xC3(gl'\n";  // as the fuzzer found it, in a literal string
    config_test::write_file(dir / "settings.toml", bad);
    EXPECT_TRUE(load_user_settings(dir / "settings.toml").parse_failed);

    config_test::write_file(dir / "game.toml", "[game]\nname = 'a\xFF'\n");
    const std::string error = config_test::error_of([&] { load_game_config(dir / "game.toml"); });
    EXPECT_NE(error.find("TOML syntax error in " + (dir / "game.toml").string()), std::string::npos) << error;
    EXPECT_NE(error.find("not UTF-8 at byte 16"), std::string::npos) << error;

    config_test::write_file(dir / "game_options.toml", "[[option]]\nname = 'v\xED\xA0\x80'\n");
    EXPECT_THROW(load_game_options(dir / "game_options.toml"), toml::syntax_error);
}

// The parser recurses once a level: a deep array or inline table is refused before it overflows the stack.
TEST(TomlFile, ReadersRefuseDeepNesting)
{
    const auto nest = [](int depth, char open, char close) {
        return "a = " + std::string(size_t(depth), open) + std::string(size_t(depth), close) + "\n";
    };
    struct Case {
        std::string text;
        bool within;
    };
    const Case k_cases[] = {
        {nest(32, '[', ']'), true},
        {nest(33, '[', ']'), false},
        {"a = " + std::string(20, '{') + "b = " + std::string(13, '[') + "1" + std::string(13, ']') +
             std::string(20, '}'), false},
        {nest(32, '[', ']') + nest(32, '[', ']'), true},  // one after the other
        {"a = '" + std::string(100, '[') + "'\nb = \"\\\"" + std::string(100, '[') + "\"\n", true},  // in strings
        {"a = '''x'''\nb = \"\"\"" + std::string(100, '{') + "\"\"\"\n", true},
        {"# " + std::string(100, '[') + "\n" + nest(2, '[', ']'), true},  // in a comment
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(toml_file::structure_fault(c.text).empty(), c.within) << c.text;

    config_test::ScratchDir dir;
    const std::string deep = nest(100000, '[', ']');  // deep enough to overflow any stack
    config_test::write_file(dir / "settings.toml", "[video]\n" + deep);
    EXPECT_TRUE(load_user_settings(dir / "settings.toml").parse_failed);
    config_test::write_file(dir / "game.toml", "[game]\n" + deep);
    const std::string error = config_test::error_of([&] { load_game_config(dir / "game.toml"); });
    EXPECT_NE(error.find("nested more than 32 deep"), std::string::npos) << error;
}

// A binary integer of 63 digits or more overflows the parser's place value (undefined behaviour, caught by
// UBSan) before any range check: it is refused with its line; shorter ones, and the same digits in a
// string, a comment or inside a key, reach the parser.
TEST(TomlFile, ReadersRefuseLongBinaryIntegers)
{
    const std::string ones62(62, '1');
    struct Case {
        std::string text;
        bool refused;
    };
    const Case k_cases[] = {
        {"a = 0b" + ones62 + "\n", false},                           // 2^62 - 1
        {"a = 0b1" + ones62 + "\n", true},                           // 63 digits, the first to overflow
        {"a = 0b" + std::string(70, '0') + "1\n", true},             // leading zeros count: each doubles
        {"a = 0b" + std::string(31, '1') + "_" + std::string(31, '1') + "\n", false},  // underscores do not
        {"a = [1, 0b1" + ones62 + "]\n", true},                      // in an array
        {"a = {b = 0b1" + ones62 + "}\n", true},                     // in an inline table
        {"a = '0b1" + ones62 + "'\n", false},                        // in a string
        {"# 0b1" + ones62 + "\n", false},                            // in a comment
        {"a = [\n  1, # one\n  0b1" + ones62 + ",\n]\n", true},        // on a line of its own in an array
        {"x0b1" + ones62 + " = 1\n", false},                         // inside a bare key
        {"0b1" + ones62 + " = 1\n", true},                           // a bare key of those letters alone
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(!toml_file::structure_fault(c.text).empty(), c.refused) << c.text;

    config_test::ScratchDir dir;
    const std::string long_binary = "padding = 0b1" + ones62 + "\n";
    config_test::write_file(dir / "settings.toml", "[video]\n" + long_binary);
    EXPECT_TRUE(load_user_settings(dir / "settings.toml").parse_failed);
    config_test::write_file(dir / "game.toml", "[game]\nname = 'x'\n" + long_binary);
    const std::string error = config_test::error_of([&] { load_game_config(dir / "game.toml"); });
    EXPECT_NE(error.find("line 3: a binary integer of more than 62 digits"), std::string::npos) << error;
    config_test::write_file(dir / "game_options.toml", "[[option]]\n" + long_binary);
    EXPECT_THROW(load_game_options(dir / "game_options.toml"), toml::syntax_error);
}
