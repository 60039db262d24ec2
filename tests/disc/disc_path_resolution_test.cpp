/*
 * Checks how resolve_disc_path turns the file a user chose into a path to mount and a path to read
 * data from. Choosing a sheet may lead to the sheet itself or to a fallback image, and choosing an
 * image may lead to a sheet that names it. Each table row writes its files into a new folder,
 * resolves one of the names and compares paths, flags and message. The last tests cover relative
 * paths, the sibling search and path comparison.
 */
#include "disc/disc_path_resolution.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace KorvalithV4;
using namespace disc_test;

// One raw sector of zeros, the contents of any table file whose text is empty. The resolver is
// judged on names and sheets here, so the image files need no real data.
const std::string k_sector(2352, '\0');


TEST(DiscPathResolution, ChosenCueSheets)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; // name -> contents ("" = a sector)
        std::string chosen;
        std::string mount;  // file name expected as mount path
        std::string data;   // file name expected as data path
        bool via_cue, fell_back;
        std::string message;
    };
    // The first track is audio, so the data path must be b.bin, the file of the first data track,
    // and not simply the first FILE of the sheet.
    const std::string data2 = "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "FILE \"b.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n";
    // A sheet is mounted when its files exist and are BINARY. Otherwise an image takes over,
    // either one with the sheet's stem, as Game.img, or a binary data file the sheet names, as
    // t2.bin. With neither, both paths stay on the chosen sheet, both flags are false and the
    // message gives the reason.
    const Case k_cases[] = {
        {"usable, data in the second file", {{"Game.cue", data2}, {"a.bin", ""}, {"b.bin", ""}}, "Game.cue", "Game.cue",
         "b.bin", true, false, ""},
        {"missing file, sibling image", {{"Game.cue", "FILE \"Game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"}, {"Game.img", ""}},
         "Game.cue", "Game.img", "Game.img", false, true,
         "The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling back to \"Game.img\". CD audio "
         "tracks described by the cue will not be available."},
        {"wave first, binary data file exists",
         {{"Game.cue", "FILE \"t1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"t2.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"},
          {"t1.wav", ""}, {"t2.bin", ""}},
         "Game.cue", "t2.bin", "t2.bin", false, true,
         "The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling back to \"t2.bin\". CD audio "
         "tracks described by the cue will not be available."},
        {"missing sheet", {}, "Lost.cue", "Lost.cue", "Lost.cue", false, false, "The cue sheet \"Lost.cue\" could not be read."},
        {"missing sheet with sibling", {{"Lost.iso", ""}}, "Lost.cue", "Lost.iso", "Lost.iso", false, true,
         "The cue sheet \"Lost.cue\" does not resolve to a usable BINARY payload; falling back to \"Lost.iso\". CD audio "
         "tracks described by the cue will not be available."},
        {"wave only", {{"Game.cue", "FILE \"t1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"}}, "Game.cue", "Game.cue",
         "Game.cue", false, false,
         "The cue sheet \"Game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry "
         "and cannot be mounted."},
        {"no file line", {{"Game.cue", "REM nothing\n"}}, "Game.cue", "Game.cue", "Game.cue", false, false,
         "The cue sheet \"Game.cue\" names no FILE."},
        {"two missing files",
         {{"Game.cue", "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"}},
         "Game.cue", "Game.cue", "Game.cue", false, false,
         "The cue sheet \"Game.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
        {"upper-case extension", {{"GAME.CUE", "FILE \"g.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"}, {"g.bin", ""}},
         "GAME.CUE", "GAME.CUE", "g.bin", true, false, ""},
    };
    // A new folder for each row keeps an image left by one row from serving as the fallback of
    // another.
    for (const Case &c : k_cases) {
        TempDir dir;
        for (const auto &[name, text] : c.files)
            write_file(dir / name, text.empty() ? k_sector : text);
        const DiscPathResolution r = resolve_disc_path(dir / c.chosen);
        EXPECT_EQ(dir / c.chosen, r.requested_path) << c.what;
        EXPECT_EQ(dir / c.mount, r.mount_path) << c.what;
        EXPECT_EQ(dir / c.data, r.data_path) << c.what;
        EXPECT_EQ(c.via_cue, r.mounted_via_cue) << c.what;
        EXPECT_EQ(c.fell_back, r.fell_back_from_cue) << c.what;
        // This flag is for a sheet found from a chosen image; here the sheet was chosen directly.
        EXPECT_FALSE(r.sibling_cue_used) << c.what;
        EXPECT_EQ(c.message, r.message) << c.what;
    }
}

TEST(DiscPathResolution, ChosenImages)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string chosen, mount, data;
        bool via_cue;
        std::string message;
    };
    const std::string three = "FILE \"Track 1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                              "FILE \"Track 2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                              "FILE \"Track 3.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
    // A sheet takes the image's place only if it names the image and its files exist, whatever its
    // stem. The message appears for the three-track sheet and not for single-track ones. A sheet
    // with a missing file is passed over silently, and a .CHD stays as chosen even when a sheet
    // names it.
    const Case k_cases[] = {
        {"first track of a dump whose sheet has another stem",
         {{"Dump.cue", three}, {"Track 1.bin", ""}, {"Track 2.bin", ""}, {"Track 3.bin", ""}}, "Track 1.bin", "Dump.cue",
         "Track 1.bin", true,
         "Mounting \"Dump.cue\" instead of \"Track 1.bin\" so the disc's 3 tracks (including CD audio) are available."},
        {"audio track chosen, data file is the data path",
         {{"Dump.cue", three}, {"Track 1.bin", ""}, {"Track 2.bin", ""}, {"Track 3.bin", ""}}, "Track 3.bin", "Dump.cue",
         "Track 1.bin", true,
         "Mounting \"Dump.cue\" instead of \"Track 3.bin\" so the disc's 3 tracks (including CD audio) are available."},
        {"same-stem single track sheet",
         {{"Game.cue", "FILE \"Game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"}, {"Game.bin", ""}}, "Game.bin",
         "Game.cue", "Game.bin", true, ""},
        {"no sheet names it", {{"Other.cue", "FILE \"x.bin\" BINARY\n"}, {"x.bin", ""}, {"Game.iso", ""}}, "Game.iso",
         "Game.iso", "Game.iso", false, ""},
        {"unusable sheet names it",
         {{"Game.cue", "FILE \"Game.bin\" BINARY\nFILE \"gone.bin\" BINARY\n"}, {"Game.bin", ""}}, "Game.bin", "Game.bin",
         "Game.bin", false, ""},
        {"upper-case image extension",
         {{"GAME.cue", "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"}, {"GAME.BIN", ""}}, "GAME.BIN",
         "GAME.cue", "GAME.BIN", true, ""},
        {"chd as it is", {{"Game.CHD", ""}, {"Game.cue", "FILE \"Game.CHD\" BINARY\n"}}, "Game.CHD", "Game.CHD", "Game.CHD",
         false, ""},
        {"other extension as it is", {{"Game.mdf", ""}}, "Game.mdf", "Game.mdf", "Game.mdf", false, ""},
    };
    for (const Case &c : k_cases) {
        TempDir dir;
        for (const auto &[name, text] : c.files)
            write_file(dir / name, text.empty() ? k_sector : text);
        const DiscPathResolution r = resolve_disc_path(dir / c.chosen);
        EXPECT_EQ(dir / c.mount, r.mount_path) << c.what;
        EXPECT_EQ(dir / c.data, r.data_path) << c.what;
        EXPECT_EQ(c.via_cue, r.mounted_via_cue) << c.what;
        EXPECT_EQ(c.via_cue, r.sibling_cue_used) << c.what;
        EXPECT_FALSE(r.fell_back_from_cue) << c.what;
        EXPECT_EQ(c.message, r.message) << c.what;
    }
}

TEST(DiscPathResolution, RelativePathsBecomeAbsolute)
{
    TempDir dir;
    write_file(dir / "g.bin", k_sector);
    const std::string cwd = std::filesystem::current_path().string();
    // The working directory belongs to the whole process. Both calls run while it is the temporary
    // folder, and it is put back before the results are checked and before the folder goes away.
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    const DiscPathResolution r = resolve_disc_path("g.bin");
    const DiscPathResolution empty = resolve_disc_path("");
    ASSERT_EQ(0, chdir(cwd.c_str()));
    EXPECT_EQ(dir / "g.bin", r.requested_path);
    EXPECT_EQ(dir / "g.bin", r.mount_path);
    // An empty path stays empty; made absolute, it would name the working directory.
    EXPECT_TRUE(empty.mount_path.empty());
}

TEST(DiscPathResolution, SiblingImagePrefersExactNamesInOrder)
{
    TempDir dir;
    write_file(dir / "Disc.iso", k_sector);
    write_file(dir / "Disc.img", k_sector);
    // The sheet itself need not exist, since only its folder and stem guide the search. With both
    // images present, .img comes before .iso.
    EXPECT_EQ(dir / "Disc.img", find_sibling_image(dir / "Disc.cue"));
    TempDir other;
    write_file(other / "disc.bin", k_sector); // another stem: stems compare exactly
    // The two names are separate files only where the file system tells case apart. The extension
    // may differ in case, the stem may not.
    write_file(other / "Disc.BIN", k_sector);
    EXPECT_EQ(other / "Disc.BIN", find_sibling_image(other / "Disc.cue"));
    EXPECT_TRUE(find_sibling_image(other / "None.cue").empty());
}

TEST(DiscPathResolution, SameFilePath)
{
    TempDir dir;
    write_file(dir / "a.bin", k_sector);
    EXPECT_TRUE(same_file_path(dir / "a.bin", dir / "." / "a.bin"));
    // There is no folder x, so the file system could not follow x/.. and the path has to be
    // reduced by its text. In the next line the file is missing as well, and the two spellings
    // still count as one.
    EXPECT_TRUE(same_file_path(dir / "x" / ".." / "a.bin", dir / "a.bin"));
    EXPECT_TRUE(same_file_path(dir / "gone" / ".." / "m.bin", dir / "m.bin"));
    EXPECT_FALSE(same_file_path(dir / "a.bin", dir / "b.bin"));
}

} // namespace
