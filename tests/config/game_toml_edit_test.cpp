// Setting [controller] multitap_analog in game.toml by editing its text.
#include "config/config_loader.h"
#include "config_test_util.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace KorvalithV4;
using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;

TEST(GameTomlEdit, TextEdits)
{
    struct Case {
        const char *name;
        std::string before;
        bool value;
        std::string after;
    };
    const Case k_cases[] = {
        {"no table, no final line feed", "[game]\nname = \"x\"", true,
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"no table", "[game]\nname = \"x\"\n", false, "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        {"empty file", "", true, "\n[controller]\nmultitap_analog = true\n"},
        {"replace, no blank before =", "[controller]\nmultitap_analog=false # old\n", true,
         "[controller]\nmultitap_analog = true\n"},
        {"comment line left alone", "[controller]\n# multitap_analog = false\n", true,
         "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
        {"key of another table untouched", "[netplay]\nmultitap_analog = false\n\n[controller]\nx = 1\n", true,
         "[netplay]\nmultitap_analog = false\n\n[controller]\nx = 1\nmultitap_analog = true\n"},
        {"insert before the blank lines", "[controller]\na = 1\nb = 2\n\n\n[video]\nc = 3\n", false,
         "[controller]\na = 1\nb = 2\nmultitap_analog = false\n\n\n[video]\nc = 3\n"},
        {"header is the last line", "[game]\nname = \"x\"\n[controller]", true,
         "[game]\nname = \"x\"\n[controller]\nmultitap_analog = true"},
        {"header with a comment", "[controller] # pads\n\n[video]\n", true,
         "[controller] # pads\nmultitap_analog = true\n\n[video]\n"},
        {"prefix key does not match", "[controller]\nmultitap_analog_x = true\nmultitap = true\n", false,
         "[controller]\nmultitap_analog_x = true\nmultitap = true\nmultitap_analog = false\n"},
        {"windows line ends, table missing", "[game]\r\nname = \"x\"\r\n", true,
         "[game]\r\nname = \"x\"\r\n\n[controller]\nmultitap_analog = true\n"},
        {"windows line ends, table present", "[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap_analog = false\r\n",
         true, "[game]\nname = \"x\"\n[controller]\nmultitap_analog = true\n"},
        // Layouts TOML allows that a narrower matcher would duplicate.
        {"two blanks before =", "[controller]\nmultitap_analog  = false\n", true, "[controller]\nmultitap_analog = true\n"},
        {"tab before =", "[controller]\n\tmultitap_analog\t= false\n", true, "[controller]\nmultitap_analog = true\n"},
        {"quoted key", "[controller]\n\"multitap_analog\" = false\n", true, "[controller]\nmultitap_analog = true\n"},
        {"blanks inside the brackets", "[ controller ]\nmultitap_analog = false\n", true,
         "[ controller ]\nmultitap_analog = true\n"},
        {"first of two controller-looking lines", "[controller]\nmultitap_analog = false\n[controller.sub]\nmultitap_analog = false\n",
         true, "[controller]\nmultitap_analog = true\n[controller.sub]\nmultitap_analog = false\n"},
    };
    ScratchDir dir;
    std::vector<std::filesystem::path> written;
    for (const Case &c : k_cases) {
        const auto path = dir / (std::to_string(written.size()) + ".toml");
        write_file(path, c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", c.value)) << c.name;
        EXPECT_EQ(read_file(path), c.after) << c.name;
        written.push_back(path);
    }
    EXPECT_EQ(config_test::tomllib_error(written), "");
}

TEST(GameTomlEdit, MissingFileBecomesTheTable)
{
    ScratchDir dir;
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_EQ(read_file(dir / "game.toml"), "\n[controller]\nmultitap_analog = true\n");
}

// Anything the line editor cannot place exactly is refused and the file stays as it was.
TEST(GameTomlEdit, RefusesRatherThanDamages)
{
    struct Case {
        const char *name;
        std::string before;
    };
    const Case k_cases[] = {
        {"dotted key at the top", "controller.multitap_analog = false\n[game]\nname = \"x\"\n"},
        {"inline table", "controller = { multitap_analog = false }\n"},
        {"multi-line value", "[controller]\nmultitap_analog = [\n  1,\n]\n"},
        {"file already broken", "[game\nname = 1\n"},
        {"controller is not a table", "controller = 3\n"},
    };
    ScratchDir dir;
    const auto path = dir / "game.toml";
    for (const Case &c : k_cases) {
        write_file(path, c.before);
        EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true)) << c.name;
        EXPECT_EQ(read_file(path), c.before) << c.name;
    }
    write_file(path, "[controller]\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "bad key", true));
    EXPECT_EQ(read_file(path), "[controller]\n");
}

// What cannot be read is not replaced: a link that loops (binds root too) and a file without read
// permission (does not bind root).
TEST(GameTomlEdit, UnreadableFileIsNotReplaced)
{
    ScratchDir dir;
    const auto loop = dir / "loop.toml";
    std::filesystem::create_symlink(loop, loop);
    EXPECT_FALSE(upsert_game_toml_controller_bool(loop, "multitap_analog", true));
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
    EXPECT_EQ(std::filesystem::read_symlink(loop), loop);
    if (::geteuid() == 0)
        return;
    const auto path = dir / "game.toml";
    write_file(path, "[game]\nname = \"x\"\n");
    ::chmod(path.c_str(), 0200);
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(read_file(path), "[game]\nname = \"x\"\n");
}

TEST(GameTomlEdit, FolderInPlaceOfTheFileIsLeftAlone)
{
    ScratchDir dir;
    write_file(dir / "game.toml/inner", "x");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_EQ(read_file(dir / "game.toml/inner"), "x");
}

// An edit killed at any moment leaves game.toml whole, with the old value or the new one; the next start
// (the reader) sweeps any temporary file a killed edit left.
TEST(GameTomlEdit, KilledEditsLeaveAWholeFile)
{
    ScratchDir dir;
    const auto path = dir / "game.toml";
    const std::string head = "[game]\nname = \"x\"\n# " + std::string(64 << 10, 'c') + "\n\n[controller]\n";
    write_file(path, head + "multitap_analog = true\n");
    const KillRounds k = kill_writer_rounds(
        24, 5150, [&](uint64_t i) { upsert_game_toml_controller_bool(path, "multitap_analog", i & 1); },
        [&](int round) {
            const std::string now = read_file(path);
            ASSERT_TRUE(now == head + "multitap_analog = true\n" || now == head + "multitap_analog = false\n")
                << "a torn game.toml after round " << round << ": " << now.size();
        });
    // Most of an edit goes to checking it (the text is parsed twice), so only some kills land inside the
    // write itself.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    try {
        load_game_config(path);
    } catch (const std::exception &) {
        // this fixture is no whole game configuration; only the sweep matters here
    }
    EXPECT_EQ(temporaries_in(dir.path().string()), 0);
}
