/*
 * Tests how a disc is remembered, checked and chosen at start. The sidecar functions keep a path
 * in a file beside the executable, the launch and launcher checks judge a disc against what the
 * game expects, and resolve_disc_for_runtime picks between command line, configured and remembered
 * disc. Much of this works through global settings, so SetUp clears them before each test, and
 * messages are read back from the fakes or from stderr.
 */
#include "disc/disc_select.h"

#include "disc/bios_select.h"
#include "disc/digest.h"
#include "disc_fixtures.h"
#include "fakes/fakes.h"
#include "host/host_globals.h"
#include "launcher/launcher_ng_capi.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

using namespace disc_test;

// The tree and the images in discs are made once for the suite and shared. Game is a single data
// track with a sheet, and blank.bin is 40 raw sectors of zeros without a file system.
class DiscSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        write_game_tree(*s_dir / "tree");
        DiscSpec spec;
        s_cue = build_disc(*s_dir / "tree", *s_dir / "discs" / "Game", spec);
        write_file(*s_dir / "discs" / "blank.bin", std::string(2352 * 40, '\0'));
    }
    static void TearDownTestSuite() { delete s_dir; }
    void SetUp() override
    {
        fakes::reset();
        g_disc_serials.clear();
        g_disc_netplay_fps.clear();
        g_netplay_disc_expect = {};
        g_lnch_expected_serial.clear();
        g_lnch_expected_crc = 0;
        g_lnch_has_crc = false;
        g_lnch_netplay_available = false;
        // A numbered folder for each test keeps one test's sidecars out of the next. The file
        // argv0 names is not created; it tells the functions which folder the sidecars belong in.
        app = *s_dir / ("app" + std::to_string(++s_apps));
        fs::create_directories(app);
        argv0 = (app / "game").string();
        bios_select_set_game_name("Velko Drift");
    }
    static TempDir *s_dir;
    static fs::path s_cue;
    static int s_apps;
    fs::path app;
    std::string argv0;
};
TempDir *DiscSelect::s_dir;
fs::path DiscSelect::s_cue;
int DiscSelect::s_apps;

std::string text_of(const fs::path &p)
{
    const auto bytes = read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(DiscSelect, SidecarFiles)
{
    EXPECT_TRUE(read_cached_path(argv0.c_str(), "disc.cfg").empty());
    write_file(app / "disc.cfg", std::string("C:dummy\r\n"));
    EXPECT_EQ(app / "C:dummy", read_cached_path(argv0.c_str(), "disc.cfg")); // CRLF removed, relative anchored
    write_file(app / "disc.cfg", std::string("\n"));
    EXPECT_TRUE(read_cached_path(argv0.c_str(), "disc.cfg").empty());
    // A set whose first disc is not chosen yet begins with an empty line; a line naming a missing file
    // gives way to one naming an existing file.
    write_file(app / "disc.cfg", "\n" + s_cue.string() + "\n");
    EXPECT_EQ(s_cue, read_cached_path(argv0.c_str(), "disc.cfg"));
    // The first line names a missing file and the second is empty, so the third wins. In the
    // earlier C:dummy case no line named an existing file, and the missing path was returned
    // anyway.
    write_file(app / "disc.cfg", "gone.cue\r\n\n" + s_cue.string() + "\n");
    EXPECT_EQ(s_cue, read_cached_path(argv0.c_str(), "disc.cfg"));

    // Inside the executable's folder the path is stored relative to it, so the folder can move.
    write_file(app / "discs" / "game.cue", std::string("x"));
    write_cached_path(argv0.c_str(), "disc.cfg", app / "discs" / "game.cue");
    EXPECT_EQ("discs/game.cue\n", text_of(app / "disc.cfg"));
    const fs::path moved = *s_dir / "moved";
    // After the move the stored discs/game.cue must resolve against the new folder. The folder is
    // then moved back because argv0 still points to the old place.
    fs::rename(app, moved);
    EXPECT_EQ(moved / "discs" / "game.cue", read_cached_path((moved / "game").c_str(), "disc.cfg"));
    fs::rename(moved, app);

    write_cached_path(argv0.c_str(), "disc.cfg", s_cue);
    EXPECT_EQ(s_cue.string() + "\n", text_of(app / "disc.cfg"));
    // An empty path clears the memory: the file stays, holding only a line end.
    write_cached_path(argv0.c_str(), "disc.cfg", "");
    EXPECT_EQ("\n", text_of(app / "disc.cfg"));

    // No stray temporary files; a folder that cannot be written keeps the old content.
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(app))
        entries += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(0u, entries);
    write_cached_path(argv0.c_str(), "disc.cfg", s_cue);
    if (geteuid() != 0) { // root writes anywhere
        // Without write permission no new file can be created in the folder. The permission is
        // restored before the check, as the steps below and the final clean-up need it.
        chmod(app.c_str(), 0500);
        write_cached_path(argv0.c_str(), "disc.cfg", "/other/path.cue");
        chmod(app.c_str(), 0700);
        EXPECT_EQ(s_cue.string() + "\n", text_of(app / "disc.cfg"));
    }
    write_cached_path((app / "missing-folder" / "game").c_str(), "disc.cfg", s_cue);
    EXPECT_FALSE(fs::exists(app / "missing-folder"));

    // A replacement that cannot be put in place leaves nothing half-written behind.
    fs::remove(app / "disc.cfg");
    // A folder that is not empty stands where the file should go, and a rename cannot replace it,
    // so the write fails at its last step.
    fs::create_directories(app / "disc.cfg" / "keep");
    write_cached_path(argv0.c_str(), "disc.cfg", s_cue);
    EXPECT_TRUE(fs::is_directory(app / "disc.cfg" / "keep"));
    for (const auto &e : fs::directory_iterator(app))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

// A sidecar write killed at any moment leaves the old path or the new one; reading the sidecar at the
// next start sweeps what the killed writes left.
TEST_F(DiscSelect, KilledSidecarWritesLeaveAWholeFile)
{
    // The files need not exist, since only the text is stored. The paths are 2016 and 3016
    // characters long, so a file cut short or mixed from both equals neither.
    const fs::path a = fs::path("/discs") / std::string(2000, 'a') / "game.cue";
    const fs::path b = fs::path("/discs") / std::string(3000, 'b') / "game.cue";
    // Written once before the first kill, so that each round has a whole file to find.
    write_cached_path(argv0.c_str(), "bios.cfg", a);
    int left = 0;
    const KillRounds k = kill_writer_rounds(
        16, 31337, [&](uint64_t i) { write_cached_path(argv0.c_str(), "bios.cfg", i & 1 ? a : b); },
        [&](int round) {
            // The file is read directly because read_cached_path would sweep away the temporaries
            // counted below.
            const std::string now = text_of(app / "bios.cfg");
            ASSERT_TRUE(now == a.string() + "\n" || now == b.string() + "\n") << "a torn sidecar after round " << round;
            left += temporaries_in(app.string()) > 0;
        },
        3000);
    // These two checks keep the test meaningful: at least half of the kills must land during a
    // write, and some round must have left a temporary file, or the sweep would have nothing to
    // remove.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    // This read does the sweeping, so it has to come before the count.
    EXPECT_FALSE(read_cached_path(argv0.c_str(), "bios.cfg").empty());
    EXPECT_EQ(0, temporaries_in(app.string()));
}

TEST_F(DiscSelect, RosterAndSerials)
{
    const std::vector<fs::path> roster = {"/d/DISC 1.bin", "/d/Disc 2.cue"};
    // Discs are matched by stem alone, ignoring folder, extension and case, so Disc 1.cue finds
    // DISC 1.bin.
    EXPECT_EQ(0, roster_index_for_disc(roster, "/elsewhere/Disc 1.cue"));
    EXPECT_EQ(1, roster_index_for_disc(roster, "disc 2.iso"));
    EXPECT_EQ(-1, roster_index_for_disc(roster, "Disc 3.cue"));
    EXPECT_EQ(-1, roster_index_for_disc(roster, ""));

    EXPECT_EQ("SLUS-12345", expected_serial_for_disc("/d/any.cue", "SLUS-12345"));
    g_disc_serials["DISC 1"] = "SLUS-00001";
    EXPECT_EQ("SLUS-00001", expected_serial_for_disc("/x/disc 1.bin", "SLUS-12345"));
    // Once serials are listed per disc, a disc not in the list expects none; the general serial no
    // longer stands in for it.
    EXPECT_EQ("", expected_serial_for_disc("/x/bonus.bin", "SLUS-12345"));

    g_netplay_disc_expect.required_tracks = 2;
    g_netplay_disc_expect.required_disc_fp = "aa";
    g_disc_netplay_fps["DISC 2"] = "bb";
    // A fingerprint listed for the disc replaces the general one. Disc 1 has none and keeps aa,
    // and the track count stays common to both.
    EXPECT_EQ("bb", netplay_expect_for_disc("/x/Disc 2.cue").required_disc_fp);
    EXPECT_EQ("aa", netplay_expect_for_disc("/x/Disc 1.cue").required_disc_fp);
    EXPECT_EQ(2, netplay_expect_for_disc("/x/Disc 2.cue").required_tracks);
}

TEST_F(DiscSelect, LaunchValidation)
{
    struct Case {
        const char *what;
        fs::path disc;
        std::string serial;
        bool ok;
        std::string title, text;
    };
    const fs::path missing = *s_dir / "discs" / "missing.iso";
    // Only a disc that cannot be opened stops the launch. A wrong serial or a missing file system
    // brings up one warning and still returns true, and the text shows scus-94455 in upper case.
    const Case k_cases[] = {
        {"expected game", s_cue, "SLUS-12345", true, "", ""},
        {"no serial expected", s_cue, "", true, "", ""},
        {"another game", s_cue, "scus-94455", true, "Disc Image Warning",
         "The disc header is readable, but it does not contain the expected game ID SCUS-94455 in the early disc "
         "metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway."},
        {"no file system", *s_dir / "discs" / "blank.bin", "", true, "Disc Image Warning",
         "No ISO9660 CD001 header was found at the standard PS1 disc locations.\n\nThis may be the wrong game or a "
         "corrupt image. The runtime will try to run it anyway."},
        {"missing", missing, "", false, "Disc Image Not Found",
         "Could not open the disc image or its CUE-referenced BIN file.\n\nSelected path:\n" + missing.string()},
    };
    for (const Case &c : k_cases) {
        fakes::messages.clear();
        EXPECT_EQ(c.ok, validate_disc_for_launch(c.disc, c.serial)) << c.what;
        if (c.title.empty()) {
            EXPECT_TRUE(fakes::messages.empty()) << c.what;
        } else {
            ASSERT_EQ(1u, fakes::messages.size()) << c.what;
            EXPECT_EQ(c.title, fakes::messages[0].title) << c.what;
            EXPECT_EQ(c.text, fakes::messages[0].text) << c.what;
        }
    }
}

TEST_F(DiscSelect, RunResolution)
{
    const fs::path track = *s_dir / "discs" / "Game.bin";
    // The command line decides alone, normalised to the sheet that names the chosen file.
    EXPECT_EQ(s_cue, resolve_disc_for_runtime({}, track.c_str(), "", argv0.c_str()));
    // With a good disc remembered, the empty result below shows that a bad path on the command
    // line does not fall back to it.
    write_cached_path(argv0.c_str(), "disc.cfg", s_cue);
    EXPECT_TRUE(resolve_disc_for_runtime({}, (*s_dir / "nope.cue").c_str(), "", argv0.c_str()).empty());
    // Configured, then the remembered disc.
    EXPECT_EQ(s_cue, resolve_disc_for_runtime(track, nullptr, "", argv0.c_str()));
    EXPECT_EQ(s_cue, resolve_disc_for_runtime(*s_dir / "gone.cue", nullptr, "", argv0.c_str()));
    fs::copy_file(track, app / "local.bin");
    EXPECT_EQ(app / "local.bin", resolve_disc_for_runtime("local.bin", nullptr, "", argv0.c_str())); // beside the exe

    // With the memory cleared no source is left, so the function has to ask, which a headless run
    // can only report on stderr.
    write_cached_path(argv0.c_str(), "disc.cfg", "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(resolve_disc_for_runtime({}, nullptr, "", argv0.c_str()).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("korvalith: headless — cannot prompt for 'Select Velko Drift disc image (.cue / "
                                          ".bin / .img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>"))
        << err;
    fakes::reset();
    g_headless = false;
    testing::internal::CaptureStderr();
    resolve_disc_for_runtime({}, nullptr, "", argv0.c_str());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("no graphical file picker on this platform"));
}

TEST_F(DiscSelect, LauncherCheck)
{
    struct Case {
        const char *what;
        fs::path disc;
        std::string serial;
        bool has_crc;
        uint32_t crc;
        bool netplay;
        int verdict, identified, netplay_ok;
        std::string serial_out;
    };
    // The lambda keeps the bytes alive while their CRC is taken and lets the result be const.
    const uint32_t good_crc = [&] {
        const auto bytes = read_file(*s_dir / "discs" / "Game.bin");
        return crc32_compute(bytes.data(), bytes.size());
    }();
    // Verdict 1 is a fit, 2 a differing CRC, and 3 a differing serial or an image that could not
    // be identified. For the blank image the serial shown is the expected one, as none could be
    // read. The bit flipped by ^ 1 makes the CRC wrong for certain.
    const Case k_cases[] = {
        {"expected game", s_cue, "SLUS-12345", false, 0, false, 1, 1, 1, "SLUS-12345"},
        {"another game", s_cue, "SCES-00001", false, 0, false, 3, 1, 1, "SLUS-12345"},
        {"blank image", *s_dir / "discs" / "blank.bin", "SCES-00001", false, 0, false, 3, 0, 1, "SCES-00001"},
        {"crc matches", s_cue, "", true, good_crc, false, 1, 1, 1, "SLUS-12345"},
        {"crc differs", s_cue, "", true, good_crc ^ 1, false, 2, 1, 1, "SLUS-12345"},
        {"netplay, fit", s_cue, "", false, 0, true, 1, 1, 1, "SLUS-12345"},
    };
    for (const Case &c : k_cases) {
        g_lnch_expected_serial = c.serial;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = c.crc;
        g_lnch_netplay_available = c.netplay;
        MirselLauncherCDiscVerify v;
        // Filling the struct with a non-zero pattern makes a field that ae_disc_verify leaves
        // unset show up in the checks.
        std::memset(&v, 0x5A, sizeof v);
        ASSERT_EQ(1, ae_disc_verify(c.disc.c_str(), &v)) << c.what;
        EXPECT_EQ(c.verdict, v.verdict) << c.what;
        EXPECT_EQ(c.identified, v.identified) << c.what;
        EXPECT_EQ(c.netplay_ok, v.netplay_ok) << c.what;
        EXPECT_EQ(c.serial_out, v.serial) << c.what;
        EXPECT_EQ(c.disc.string(), g_launcher_disc_path) << c.what;
        if (c.netplay) {
            EXPECT_EQ(64u, std::strlen(v.fingerprint)) << c.what;
            EXPECT_EQ(1, v.netplay_tracks) << c.what;
            EXPECT_TRUE(g_session_netplay_disc_ok) << c.what;
            EXPECT_EQ(g_session_disc_fp, fakes::lobby_fingerprints.back()) << c.what;
        } else {
            EXPECT_STREQ("", v.fingerprint) << c.what;
            EXPECT_TRUE(g_session_disc_fp.empty()) << c.what;
        }
    }
    // The disc has one track, so requiring 3 gives verdict 2. The call still returns 1: that says
    // the check ran, not that the disc fits.
    g_lnch_netplay_available = true;
    g_lnch_expected_serial.clear();
    g_netplay_disc_expect.required_tracks = 3;
    MirselLauncherCDiscVerify v;
    ASSERT_EQ(1, ae_disc_verify(s_cue.c_str(), &v));
    EXPECT_EQ(2, v.verdict);
    EXPECT_EQ(0, v.netplay_ok);
    EXPECT_STREQ("Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump).", v.message);
    EXPECT_FALSE(g_session_netplay_disc_ok);

    // An empty path, a null path or a null result struct is refused with 0.
    EXPECT_EQ(0, ae_disc_verify("", &v));
    EXPECT_EQ(0, ae_disc_verify(nullptr, &v));
    EXPECT_EQ(0, ae_disc_verify("x", nullptr));
}

} // namespace
