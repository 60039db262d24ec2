// The ignore and block list: the file's sections and lines as read and written, lookups, set's add,
// change and remove, the 39-character key, hostile names that try to add lines of their own, and the
// blocked list's whole-id prefix.
#include "launcher/launcher_moderation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Saved files are compared with this text byte for byte, so a change to the launcher's wording,
// spacing or line ends has to be made here too.
const char *const k_header =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

class Moderation : public testing::Test {
protected:
    // The process id keeps test runs going on at the same time apart. SetUp clears the folder
    // first, in case an earlier run with the same id ended before its TearDown.
    fs::path dir = fs::temp_directory_path() / ("moderation-" + std::to_string(getpid()));
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode keeps the \r\n endings as written. The stream is a temporary, closed at the end
    // of the statement, so a load that follows sees the whole text.
    void write(const std::string &text) { std::ofstream(dir / "moderation.ini", std::ios::binary) << text; }
    std::string read()
    {
        std::ifstream in(dir / "moderation.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string entry(int i)
    {
        // Forty bytes hold the longest key, 39 characters, and its terminator.
        char id[40], name[64];
        int level = -1;
        if (!mirsel_moderation_get(i, id, sizeof id, name, sizeof name, &level))
            return "-";
        return std::string(id) + "|" + name + "|" + std::to_string(level);
    }
};

TEST_F(Moderation, LoadKeepsOnlyEntriesOfKnownSections)
{
    // The first line has no section and [friends] is not a known one, so both entries are dropped.
    // The 40-character key is dropped rather than cut, while the 39-character one stays. Lines
    // without an equals sign count as ids with an empty name.
    write("stray = Before\r\n[blocked]\r\nabc=Alice\r\n  def =  Bob  \t\r\n[friends]\nghi = Carol\n"
          "[ignored]\n; comment\n# comment\n" + std::string(40, 'k') + " = TooLong\n" + std::string(39, 'k') +
          "\nnoname\n");
    mirsel_moderation_load(dir.c_str());
    EXPECT_EQ(mirsel_moderation_count(), 4);
    EXPECT_EQ(entry(0), "abc|Alice|2");
    EXPECT_EQ(entry(1), "def|Bob|2");
    EXPECT_EQ(entry(2), std::string(39, 'k') + "||1");
    EXPECT_EQ(entry(3), "noname||1");
    EXPECT_EQ(entry(4), "-");
    EXPECT_EQ(mirsel_moderation_level("ghi"), 0);
    EXPECT_EQ(mirsel_moderation_level("stray"), 0);
    EXPECT_EQ(mirsel_moderation_level("ABC"), 0);  // ids match exactly
    EXPECT_EQ(mirsel_moderation_is_ignored("abc"), 1);  // blocked includes ignored
    EXPECT_EQ(mirsel_moderation_is_blocked("noname"), 0);
    EXPECT_EQ(mirsel_moderation_level(nullptr), 0);

    // Saving groups by level with [ignored] first, though the table was loaded with the blocked
    // entries first. Within a section the table's order stays.
    ASSERT_EQ(mirsel_moderation_save(), 0);
    EXPECT_EQ(read(), std::string(k_header) + "\n[ignored]\n" + std::string(39, 'k') + " = \nnoname = \n" +
                          "\n[blocked]\nabc = Alice\ndef = Bob\n");
}

TEST_F(Moderation, SetAddsMovesAndRemoves)
{
    mirsel_moderation_load(dir.c_str());  // no file yet: an empty list
    EXPECT_EQ(mirsel_moderation_count(), 0);
    // With no entries the file is the header alone; a section heading is written only when it has
    // something under it.
    ASSERT_EQ(mirsel_moderation_save(), 0);
    EXPECT_EQ(read(), k_header);

    EXPECT_EQ(mirsel_moderation_set("one", "First", 1), 0);
    EXPECT_EQ(mirsel_moderation_set("two", "Second", 1), 0);
    EXPECT_EQ(mirsel_moderation_set("three", "Third", 2), 0);
    // An empty name leaves the stored label alone. The entry changes level in place, so it is
    // still at index 1 while the file shows it under the other heading.
    EXPECT_EQ(mirsel_moderation_set("two", "", 2), 0);  // one entry, now blocked, name kept
    EXPECT_EQ(mirsel_moderation_count(), 3);
    EXPECT_EQ(entry(1), "two|Second|2");
    EXPECT_EQ(read(), std::string(k_header) + "\n[ignored]\none = First\n\n[blocked]\ntwo = Second\nthree = Third\n");

    EXPECT_EQ(mirsel_moderation_set("one", nullptr, 0), 0);  // the last entry takes the removed one's place
    EXPECT_EQ(entry(0), "three|Third|2");
    EXPECT_EQ(mirsel_moderation_set("nobody", "x", 0), -1);
    EXPECT_EQ(mirsel_moderation_set("", "x", 1), -1);
    EXPECT_EQ(mirsel_moderation_count(), 2);

    // Here set cuts a 40-character key to its first 39 and keeps it, whereas load drops a line
    // whose key is that long.
    const std::string key(40, 'z');
    EXPECT_EQ(mirsel_moderation_set(key.c_str(), "Long", 1), 0);
    EXPECT_EQ(mirsel_moderation_level(std::string(39, 'z').c_str()), 1);

    mirsel_moderation_load(dir.c_str());  // the file holds what the table held
    EXPECT_EQ(mirsel_moderation_count(), 3);
    EXPECT_EQ(mirsel_moderation_level("three"), 2);
}

TEST_F(Moderation, HostileNamesStayOnTheirLine)
{
    mirsel_moderation_load(dir.c_str());
    // Control characters, line breaks included, are removed and the rest is kept. The first name
    // therefore loses its two breaks and stays on one line, the tab, escape and delete bytes go,
    // and the bytes of accented letters remain.
    struct Case {
        const char *name, *stored;
    } cases[] = {
        {"Eve\n[blocked]\nvictim = x", "Eve[blocked]victim = x"},
        {"Mallory\r\n", "Mallory"},
        {"tab\there\x1b[31m\x7f", "tabhere[31m"},
        {"Ünïcode ok", "Ünïcode ok"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string id = "peer" + std::to_string(n);
        ASSERT_EQ(mirsel_moderation_set(id.c_str(), c.name, 1), 0);
        EXPECT_EQ(entry(n), id + "|" + c.stored + "|1") << c.stored;
        ++n;
    }
    mirsel_moderation_load(dir.c_str());
    EXPECT_EQ(mirsel_moderation_count(), n);
    EXPECT_EQ(mirsel_moderation_level("victim"), 0);
    // The saved line holds two equals signs, and the reload must split at the first, leaving the
    // second inside the name.
    EXPECT_EQ(entry(0), "peer0|Eve[blocked]victim = x|1");
}

TEST_F(Moderation, SaveReportsFailure)
{
    mirsel_moderation_load((dir / "missing" / "deeper").c_str());
    EXPECT_EQ(mirsel_moderation_set("abc", "A", 2), -1);  // kept in memory, not written
    EXPECT_EQ(mirsel_moderation_is_blocked("abc"), 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(Moderation, BlockedListHoldsWholeIds)
{
    mirsel_moderation_load(dir.c_str());
    mirsel_moderation_set("aaaaa", "", 2);
    mirsel_moderation_set("quiet", "", 1);
    mirsel_moderation_set("bbbbb", "", 2);
    // The result is the full length whatever fits: 5 + 1 + 5 = 11, with the merely ignored "quiet"
    // left out. A capacity of 12 holds that and the terminator. At 11 the second id no longer fits
    // and is dropped whole with its separator, and 5 cannot hold even the first id and its
    // terminator.
    struct Case {
        size_t capacity;
        const char *text;
    } cases[] = {{64, "aaaaa;bbbbb"}, {12, "aaaaa;bbbbb"}, {11, "aaaaa"}, {8, "aaaaa"}, {5, ""}, {1, ""}};
    for (const Case &c : cases) {
        char buffer[64];
        // Filled with a visible letter, so a missing terminator shows up as extra text in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(mirsel_moderation_blocked_list(buffer, c.capacity), 11u) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
    }
    // With no buffer the call only measures, which lets a caller learn the length first.
    EXPECT_EQ(mirsel_moderation_blocked_list(nullptr, 0), 11u);
}

}  // namespace
