/*
 * Checks what identify_disc reports for one small game disc in several forms, and tests the boot
 * serial scan, the region lookup and the TOC text with its fingerprint directly. The fixture
 * builds its images once into a shared temporary folder, and its tests compare identities with a
 * reference or a table of expected values. The tests outside the fixture write their own inputs,
 * broken ones among them, or pass text straight to a helper.
 */
#include "disc/disc_identity.h"

#include "disc/digest.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace KorvalithV4;
using namespace disc_test;

// Disc images shared by the tests of this suite, since making them takes the disc builder and
// chdman. The tests only read them, and a test that rewrote one would change what later tests see.
class DiscIdentityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        write_game_tree(*s_dir / "tree");
        write_wav(*s_dir / "a.wav", 0.8, 300);
        DiscSpec spec;
        spec.audio = {*s_dir / "a.wav"};
        spec.iso = true;
        s_single = build_disc(*s_dir / "tree", *s_dir / "single", spec);
        spec.layout = "split";
        s_split = build_disc(*s_dir / "tree", *s_dir / "split", spec);
        // Packed from the single-file disc, so it holds the same sectors as single.bin; the CRC
        // test depends on that. The path is empty when chdman fails, so tests reading s_chd need
        // chdman.
        s_chd = make_chd(s_single, *s_dir / "single.chd", "cdlz,cdzl,cdfl");
        // A fresh spec drops the audio list and the split layout, leaving one data track; iso must
        // be set again because the reset clears it.
        spec = DiscSpec{};
        spec.iso = true;
        s_data_only = build_disc(*s_dir / "tree", *s_dir / "data", spec);
    }
    static void TearDownTestSuite() { delete s_dir; }
    static TempDir *s_dir;
    static fs::path s_single, s_split, s_chd, s_data_only;
};
TempDir *DiscIdentityTest::s_dir;
fs::path DiscIdentityTest::s_single, DiscIdentityTest::s_split, DiscIdentityTest::s_chd, DiscIdentityTest::s_data_only;

TEST_F(DiscIdentityTest, EveryFormOfTheDiscIdentifiesAlike)
{
    const fs::path forms[] = {s_single, s_split, s_chd, *s_dir / "split (Track 01).bin"};
    const DiscIdentity ref = identify_disc(s_single, "SLUS-12345", 0, false, false);
    EXPECT_TRUE(ref.opened);
    EXPECT_TRUE(ref.iso9660_found);
    EXPECT_TRUE(ref.toc_mounted);
    EXPECT_EQ("TESTDISC", ref.volume_id);
    EXPECT_EQ("SLUS-12345", ref.serial);
    EXPECT_EQ("NTSC-U", ref.region);
    EXPECT_TRUE(ref.serial_expected);
    EXPECT_TRUE(ref.serial_match);
    EXPECT_EQ(2, ref.tracks);
    EXPECT_EQ(64u, ref.toc_fingerprint.size());
    EXPECT_TRUE(ref.error.empty()) << ref.error;
    for (const fs::path &p : forms) {
        const DiscIdentity id = identify_disc(p, "SLUS-12345", 0, false, false);
        EXPECT_EQ(ref.serial, id.serial) << p;
        EXPECT_EQ(ref.volume_id, id.volume_id) << p;
        EXPECT_TRUE(id.serial_match) << p;
        EXPECT_EQ(ref.toc_fingerprint, id.toc_fingerprint) << p; // a bare track file mounts through its sheet
        EXPECT_EQ(ref.leadout_lba, id.leadout_lba) << p;
        EXPECT_TRUE(id.error.empty()) << p << ": " << id.error;
    }
    // The loop compares results only. These flags show how they came about: the sheet was found
    // beside the chosen track, and the mount went through it.
    const DiscIdentity bare = identify_disc(*s_dir / "split (Track 01).bin", "", 0, false, false);
    EXPECT_TRUE(bare.sibling_cue_used);
    EXPECT_TRUE(bare.mounted_via_cue);
}

TEST_F(DiscIdentityTest, CrcOfTheImage)
{
    // The vector returned by read_file lives until the end of the full expression, so its data
    // stays valid during the call.
    const uint32_t bin_crc = crc32_compute(read_file(*s_dir / "single.bin").data(), fs::file_size(*s_dir / "single.bin"));
    // `expected` says whether expect_crc counts, so a row can carry a value without requiring it.
    // The call below takes value, expected, compute in that order.
    struct Case {
        fs::path path;
        bool compute, expected;
        uint32_t expect_crc;
        bool computed, match;
    };
    // Flipping the lowest bit with ^ 1 gives a value sure to differ from the real CRC. The fourth
    // row has the right value but no expectation, and the last an expectation but no computation,
    // so neither may report a match.
    const Case k_cases[] = {
        {s_single, true, true, bin_crc, true, true},
        {s_chd, true, true, bin_crc, true, true}, // every raw sector of the CHD: the same bytes
        {s_single, true, true, bin_crc ^ 1, true, false},
        {s_single, true, false, bin_crc, true, false},
        {s_single, false, true, bin_crc, false, false},
    };
    for (const Case &c : k_cases) {
        const DiscIdentity id = identify_disc(c.path, "", c.expect_crc, c.expected, c.compute);
        EXPECT_EQ(c.computed, id.crc_computed) << c.path;
        EXPECT_EQ(c.match, id.crc_match) << c.path;
        if (c.computed) {
            EXPECT_EQ(bin_crc, id.crc32) << c.path;
        }
    }
    // For a multi-file sheet the CRC covers the data track's file only.
    const DiscIdentity split = identify_disc(s_split, "", 0, false, true);
    const auto track1 = read_file(*s_dir / "split (Track 01).bin");
    EXPECT_EQ(crc32_compute(track1.data(), track1.size()), split.crc32);
}

// The .iso holds 2048-byte sectors and the .bin raw 2352-byte ones, so sector 16, home of the
// first volume descriptor, begins at byte 32768 in one and 37632 in the other. Both must give the
// same serial.
TEST_F(DiscIdentityTest, DescriptorLocationsAndSerials)
{
    const DiscIdentity cooked = identify_disc(*s_dir / "data.iso", "", 0, false, false);
    EXPECT_TRUE(cooked.iso9660_found);
    EXPECT_EQ("SLUS-12345", cooked.serial);
    EXPECT_EQ(1, cooked.tracks);
    const DiscIdentity raw = identify_disc(*s_dir / "data.bin", "", 0, false, false);
    EXPECT_TRUE(raw.iso9660_found);
    EXPECT_EQ(cooked.serial, raw.serial);

    struct Case {
        const char *expected;
        bool match;
    };
    // Lower case and the spelling of the boot file still match. An empty serial expects nothing:
    // serial_match is false, and serial_expected tells this apart from a real mismatch such as
    // SCES-99999.
    const Case k_cases[] = {{"SLUS-12345", true}, {"slus-12345", true}, {"SLUS_123.45", true}, {"SCES-99999", false},
                            {"", false}};
    for (const Case &c : k_cases) {
        const DiscIdentity id = identify_disc(*s_dir / "data.iso", c.expected, 0, false, false);
        EXPECT_EQ(c.match, id.serial_match) << c.expected;
        EXPECT_EQ(c.expected[0] != 0, id.serial_expected) << c.expected;
    }
}

TEST(DiscIdentity, ExpectedSerialFoundInTheDirectoryWithoutABootLine)
{
    TempDir dir;
    // Without a BOOT line there is no boot serial to read. The second file is filled with x, so
    // SCES_001.23 occurs only as a name in the directory, and the match must come from there.
    write_file(dir / "tree" / "SYSTEM.CNF", std::string("TCB = 4\r\n"));
    write_file(dir / "tree" / "SCES_001.23", std::string(5000, 'x'));
    DiscSpec spec;
    spec.iso = true;
    build_disc(dir / "tree", dir / "d", spec);
    const DiscIdentity id = identify_disc(dir / "d.iso", "SCES-00123", 0, false, false);
    EXPECT_TRUE(id.serial.empty());
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ("PAL", id.region); // from the expected serial, as none was read
}

TEST(DiscIdentity, BootSerialScan)
{
    struct Case {
        const char *text;
        const char *serial;
    };
    // The prefix counts in either case, with backslashes, slashes or nothing after the colon.
    // SLUS_123.45 becomes SLUS-12345, lower case is raised, and a name of another shape sends the
    // scan on to the next prefix.
    const Case k_cases[] = {
        {"BOOT = cdrom:\\SLUS_123.45;1\r\n", "SLUS-12345"},
        {"BOOT=CDROM:SCES_001.23", "SCES-00123"},
        {"BOOT = cdrom://slps_987.65;1", "SLPS-98765"},
        {"BOOT = cdrom:\\GAME\\SLUS_000.01;1", "SLUS-00001"},   // file name part only
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1", ""},
        {"BOOT = cdrom:\\SLU_123.45;1 cdrom:\\SCUS_944.55", "SCUS-94455"}, // too few letters: next one
        {"BOOT = cdrom:\\SLUS_12.34;1", ""},                      // too few digits
        {"cdrom:", ""},
        {"", ""},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.serial, scan_boot_serial(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text))) << c.text;
}

TEST(DiscIdentity, BootSerialScanFindsThePathAtEveryOffset)
{
    // Fillers where every byte or none may start the prefix; the path at each offset across the scan's
    // 16-byte steps, ending at the buffer's end or followed by more filler, after a path of the wrong shape.
    const char k_path[] = "cdrom:\\SLUS_123.45";
    // 17 characters long, so it is used from offset 17 on. A scan that gave up after this first
    // prefix would miss the real path behind it.
    const std::string bogus = "CDROM:MAIN.EXE;1 ";
    for (const char filler : {'C', 'c', 'x'}) {
        for (size_t offset = 0; offset < 48; ++offset) {
            for (const size_t tail : {size_t(0), size_t(1), size_t(20)}) {
                std::string text(offset, filler);
                if (offset >= bogus.size())
                    text.replace(0, bogus.size(), bogus);
                text += k_path;
                text += std::string(tail, tail ? ';' : filler);
                // The full scan and the cuts share one buffer and differ only in length. The rest
                // of the path still lies in memory behind each cut, so a scan reading past its
                // length would find the serial and fail. The longest cut, offset + 6, holds all of
                // cdrom: but no name.
                const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
                EXPECT_EQ("SLUS-12345", scan_boot_serial(bytes, text.size()))
                    << "filler " << filler << " offset " << offset << " tail " << tail;
                // Cut inside the prefix, or just after it: nothing to find.
                for (size_t cut = offset; cut <= offset + 6; ++cut)
                    EXPECT_EQ("", scan_boot_serial(bytes, cut)) << "cut " << cut;
            }
        }
    }
    // 3 MiB of a letter that may begin the prefix, with the only path at the far end.
    std::string big(3u << 20, 'C');
    big += "BOOT = cdrom:\\SCES_001.23;1";
    EXPECT_EQ("SCES-00123", scan_boot_serial(reinterpret_cast<const uint8_t *>(big.data()), big.size()));
}

TEST(DiscIdentity, RegionFromSerial)
{
    struct Case {
        const char *serial, *region;
    };
    const Case k_cases[] = {{"SCUS-94455", "NTSC-U"}, {"SLUS-00001", "NTSC-U"}, {"LSP9-00000", "NTSC-U"},
                            {"SCES-00001", "PAL"},    {"SLES-00001", "PAL"},    {"SCED-00001", "PAL"},
                            {"SLED-00001", "PAL"},    {"SCPS-10001", "NTSC-J"}, {"SLPS-00001", "NTSC-J"},
                            {"SLPM-80001", "NTSC-J"}, {"SCPM-00001", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
                            {"sces-00001", "PAL"},    {"ABCD-00001", ""},       {"SCU", ""}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.region, region_from_serial(c.serial)) << c.serial;
}

TEST(DiscIdentity, TocTextAndFingerprint)
{
    // The last two numbers of a track are absolute positions: 230150 - 230000 is a pregap of 150
    // sectors, two seconds at 75 a second. The text is compared exactly because the fingerprint is
    // taken from it, and another format would no longer match a fingerprint already required.
    const std::string text = toc_text(250000, {TocTrack{false, 0, 0}, TocTrack{true, 230150, 230000}});
    EXPECT_EQ("korvalith-toc-v1\ntracks=2\nleadout=250000\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=230150,pregap=230000\n",
              text);
    const std::string fp = toc_fingerprint(text);
    EXPECT_EQ(64u, fp.size());
    EXPECT_EQ(std::string::npos, fp.find_first_not_of("0123456789abcdef"));
    // Each variant changes one thing: lead-out, audio flag, start, pregap, then the number of
    // tracks. A field missing from the text would leave its variant with the reference
    // fingerprint.
    const std::vector<std::string> variants = {
        toc_text(250001, {TocTrack{false, 0, 0}, TocTrack{true, 230150, 230000}}),
        toc_text(250000, {TocTrack{false, 0, 0}, TocTrack{false, 230150, 230000}}),
        toc_text(250000, {TocTrack{false, 0, 0}, TocTrack{true, 230151, 230000}}),
        toc_text(250000, {TocTrack{false, 0, 0}, TocTrack{true, 230150, 230001}}),
        toc_text(250000, {TocTrack{false, 0, 0}}),
    };
    for (const std::string &v : variants)
        EXPECT_NE(fp, toc_fingerprint(v)) << v;
}

TEST(DiscIdentity, Failures)
{
    TempDir dir;
    // 34815 bytes is one short of 17 × 2048, so sector 16, where the first volume descriptor
    // belongs, lacks its last byte.
    write_file(dir / "small.iso", std::string(34815, '\0'));
    write_file(dir / "blank.bin", std::string(2352 * 40, '\0'));
    write_file(dir / "lost.cue", std::string("FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"));
    write_file(dir / "junk.chd", std::string("junk"));
    std::vector<ChdTrack> audio_only = {ChdTrack{"AUDIO", 40, 0, "MODE1", std::vector<uint8_t>(2352 * 40, 1)}};
    write_chd(dir / "audio.chd", audio_only, "zlib");
    struct Case {
        const char *name;
        bool opened, toc;
        const char *error;
    };
    const Case k_cases[] = {
        {"small.iso", true, true, "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
        {"blank.bin", true, true, "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
        // The sheet cannot be mounted, but its own text opens as the data file.
        {"lost.cue", true, false, "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
        {"missing.iso", false, false, "Could not open the disc image or its CUE-referenced BIN file."},
        {"junk.chd", false, false, "Could not open or decode the CHD disc image."},
        {"audio.chd", true, true, "No ISO9660 CD001 header was found in the CHD data track."},
    };
    for (const Case &c : k_cases) {
        // The CRC is requested for every row, yet none may be computed, even where the file opens,
        // because no row has an ISO 9660 header.
        const DiscIdentity id = identify_disc(dir / c.name, "SCES-00001", 0, false, true);
        EXPECT_EQ(c.opened, id.opened) << c.name;
        EXPECT_EQ(c.toc, id.toc_mounted) << c.name;
        EXPECT_EQ(c.error, id.error) << c.name;
        EXPECT_FALSE(id.iso9660_found) << c.name;
        EXPECT_FALSE(id.crc_computed) << c.name;
        if (c.opened) {
            EXPECT_EQ("PAL", id.region) << c.name;
        }
    }
    const DiscIdentity missing = identify_disc(dir / "missing.iso", "", 0, false, false);
    EXPECT_FALSE(missing.netplay_ok); // nothing to mount and nothing to read
    // This sheet was never written. The error names the sheet, unlike the general text that
    // missing.iso gets.
    const DiscIdentity lost_cue = identify_disc(dir / "lost2.cue", "", 0, false, false);
    EXPECT_EQ("The cue sheet \"lost2.cue\" could not be read.", lost_cue.error);
}

TEST_F(DiscIdentityTest, NetplayExpectations)
{
    const DiscIdentity ref = identify_disc(s_single, "", 0, false, false);
    // The copy lies in a folder without a sheet, so there is nothing beside it to mount through.
    std::filesystem::create_directories(*s_dir / "bare");
    fs::copy_file(*s_dir / "data.bin", *s_dir / "bare" / "game.bin", fs::copy_options::overwrite_existing);
    struct Case {
        const char *what;
        fs::path disc;
        NetplayDiscExpect expect;
        bool ok;
        std::string message;
    };
    // The initialisers read: sheet required, track count, lead-out required, lead-out,
    // fingerprint. The lead-out row asks for the true count of 2, so the track check passes and
    // the lead-out message can appear. The last row requires nothing and still fails, because its
    // TOC cannot be opened.
    const Case k_cases[] = {
        {"nothing required", s_single, {}, true, ""},
        {"cue required, cue given", s_single, {true, 0, false, 0, ""}, true, ""},
        {"cue required, bare file", *s_dir / "bare" / "game.bin", {true, 0, false, 0, ""}, false,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"track count", s_single, {false, 3, false, 0, ""}, false,
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {"lead-out", s_single, {false, 2, true, 1, ""}, false,
         "Disc lead-out LBA " + std::to_string(ref.leadout_lba) + " != required 1."},
        {"fingerprint", s_chd, {false, 0, false, 0, ref.toc_fingerprint}, true, ""},
        {"other fingerprint", s_single, {false, 0, false, 0, std::string(64, 'a')}, false,
         "Disc TOC fingerprint does not match this build's required dump."},
        {"unmountable", *s_dir / "nothing.cue", {}, false, "Disc TOC could not be opened for netplay."},
    };
    for (const Case &c : k_cases) {
        const DiscIdentity id = identify_disc(c.disc, "", 0, false, false, &c.expect);
        EXPECT_EQ(c.ok, id.netplay_ok) << c.what;
        EXPECT_EQ(c.message, id.netplay_message) << c.what;
    }
}

} // namespace
