// TOML text reaches the library only as UTF-8 and nested no deeper than it can recurse: the checks' tables,
// and what the readers make of a file that breaks them (the library's own string parsers read past their
// buffer on a bad sequence; a deep array overflows its stack).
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
        EXPECT_EQ(toml_file::nesting_within_limit(c.text), c.within) << c.text;

    config_test::ScratchDir dir;
    const std::string deep = nest(100000, '[', ']');  // deep enough to overflow any stack
    config_test::write_file(dir / "settings.toml", "[video]\n" + deep);
    EXPECT_TRUE(load_user_settings(dir / "settings.toml").parse_failed);
    config_test::write_file(dir / "game.toml", "[game]\n" + deep);
    const std::string error = config_test::error_of([&] { load_game_config(dir / "game.toml"); });
    EXPECT_NE(error.find("nested more than 32 deep"), std::string::npos) << error;
}
