/*
 * Checks the disc reader by opening the same content in many containers and demanding the same
 * tracks, sectors and files from each. The IsoReaderFormats tests share images that are built once
 * from one game tree and two WAV files, and compare cue layouts, CHD codecs and cooked images with
 * each other. The plain IsoReader tests build their own small images for volume names, CHD pregap
 * kinds and damaged input. File tests rely on the names, sizes and byte patterns that
 * write_game_tree() puts on the disc.
 */
#include "disc/iso_reader.h"

#include "disc/cd_sector.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace disc_test;

// One reference disc (data track and two audio tracks) in every form the reader takes.
class IsoReaderFormats : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share these images: a test may add files to
    // s_dir under new names but must not alter the ones built here.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        const fs::path tree = *s_dir / "tree";
        write_game_tree(tree);
        write_wav(*s_dir / "a1.wav", 1.5, 440, 2);
        write_wav(*s_dir / "a2.wav", 0.7, 660, 1);
        DiscSpec spec;
        spec.audio = {*s_dir / "a1.wav", *s_dir / "a2.wav"};
        // spec is reused for the later builds, so iso and audio stay set there and only the layout
        // and pregap change. The single.iso that other tests open comes from this flag.
        spec.iso = true;
        s_single = build_disc(tree, *s_dir / "single", spec);
        spec.layout = "split";
        s_split = build_disc(tree, *s_dir / "split", spec);
        // The layout goes back to one file so that this disc differs from s_single only in its
        // pregaps, which become PREGAP lines instead of stored sectors.
        spec.layout = "single";
        spec.pregap = "cue";
        s_virtual = build_disc(tree, *s_dir / "virtual", spec);
    }
    static void TearDownTestSuite() { delete s_dir; }

    static TempDir *s_dir;
    static fs::path s_single, s_split, s_virtual;
};
TempDir *IsoReaderFormats::s_dir;
fs::path IsoReaderFormats::s_single, IsoReaderFormats::s_split, IsoReaderFormats::s_virtual;

// A failed ASSERT returns from this helper only, so the caller goes on to its next image. The
// count checks come first because the loops below use the counts of a for both readers.
void expect_same_disc(PS1::ISOReader &a, PS1::ISOReader &b, const std::string &what)
{
    ASSERT_EQ(a.GetSectorCount(), b.GetSectorCount()) << what;
    ASSERT_EQ(a.TrackCount(), b.TrackCount()) << what;
    for (int t = 1; t <= a.TrackCount(); ++t) {
        EXPECT_EQ(a.TrackIsAudio(t), b.TrackIsAudio(t)) << what << " track " << t;
        EXPECT_EQ(a.TrackStartLBA(t), b.TrackStartLBA(t)) << what << " track " << t;
        EXPECT_EQ(a.TrackPregapLBA(t), b.TrackPregapLBA(t)) << what << " track " << t;
    }
    uint8_t x[2352], y[2352];
    int differing = 0;
    for (uint32_t lba = 0; lba < a.GetSectorCount(); ++lba) {
        ASSERT_TRUE(a.ReadRawSector(lba, x)) << what << " lba " << lba;
        ASSERT_TRUE(b.ReadRawSector(lba, y)) << what << " lba " << lba;
        // Mismatches are counted and checked once after the loop, so a wrong image gives one
        // failure with a total instead of one for each sector.
        differing += std::memcmp(x, y, sizeof x) != 0;
    }
    EXPECT_EQ(0, differing) << what;
    EXPECT_EQ(a.GetVolumeID(), b.GetVolumeID()) << what;
}

TEST_F(IsoReaderFormats, CueLayoutsAndChdReadTheSameSectors)
{
    PS1::ISOReader ref;
    ASSERT_TRUE(ref.Open(s_single.string())) << ref.GetOpenError();
    EXPECT_EQ(3, ref.TrackCount());
    EXPECT_EQ("TESTDISC", ref.GetVolumeID());

    std::vector<fs::path> images = {s_split};
    // The first entry is a list of three codecs for one file; its commas become underscores,
    // giving chd_cdlz_cdzl_cdfl.chd.
    for (const char *codec : {"cdlz,cdzl,cdfl", "cdzl", "cdlz", "cdfl", "lzma", "zlib", "huff", "flac", "none"}) {
        std::string file = std::string("chd_") + codec + ".chd";
        for (char &c : file)
            if (c == ',')
                c = '_';
        const fs::path chd = make_chd(s_single, *s_dir / file, codec);
        ASSERT_FALSE(chd.empty()) << "chdman could not make " << codec;
        images.push_back(chd);
    }
    for (const fs::path &image : images) {
        PS1::ISOReader other;
        ASSERT_TRUE(other.Open(image.string())) << image << ": " << other.GetOpenError();
        expect_same_disc(ref, other, image.filename().string());
    }
}

TEST_F(IsoReaderFormats, AudioPregapsInTheFileOrLeftOut)
{
    PS1::ISOReader stored, gapless;
    ASSERT_TRUE(stored.Open(s_single.string()));
    ASSERT_TRUE(gapless.Open(s_virtual.string()));
    for (PS1::ISOReader *r : {&stored, &gapless}) {
        // INDEX 00 held in the file, or a PREGAP line: either way a 150-sector area before INDEX 01.
        EXPECT_EQ(r->TrackPregapLBA(2) + 150, r->TrackStartLBA(2));
        EXPECT_EQ(r->TrackPregapLBA(3) + 150, r->TrackStartLBA(3));
        uint8_t raw[2352];
        // Ten sectors into the pregap, both discs must give 2352 zero bytes, whether the silence
        // is read from the file or made up by the reader.
        ASSERT_TRUE(r->ReadRawSector(r->TrackPregapLBA(2) + 10, raw));
        EXPECT_EQ(std::vector<uint8_t>(2352, 0), std::vector<uint8_t>(raw, raw + 2352));
    }
    // The PREGAP silence is not in the file: the span holding it has no file.
    const PS1::BinSpan *gap = gapless.SpanForLBA(gapless.TrackPregapLBA(2));
    ASSERT_NE(nullptr, gap);
    // Segment -1 marks a span with no file behind it, while the stored pregap below belongs to
    // segment 0, the sheet's only file.
    EXPECT_EQ(-1, gap->segment);
    EXPECT_EQ(150u, gap->count);
    const PS1::BinSpan *stored_gap = stored.SpanForLBA(stored.TrackPregapLBA(2));
    ASSERT_NE(nullptr, stored_gap);
    EXPECT_EQ(0, stored_gap->segment);

    // Both CHD pregap forms: stored in the CHD, and silence outside it.
    PS1::ISOReader chd_stored, chd_virtual;
    ASSERT_TRUE(chd_stored.Open(make_chd(s_single, *s_dir / "gap_stored.chd", "cdzl").string()));
    ASSERT_TRUE(chd_virtual.Open(make_chd(s_virtual, *s_dir / "gap_virtual.chd", "cdzl").string()));
    expect_same_disc(stored, chd_stored, "stored pregap");
    expect_same_disc(gapless, chd_virtual, "virtual pregap");
}

TEST_F(IsoReaderFormats, TwoFileSheetLaysTheSecondFileAfterTheFirst)
{
    PS1::ISOReader split;
    ASSERT_TRUE(split.Open(s_split.string()));
    // The first file holds the data track alone in 2352-byte sectors, so its sector count is the
    // LBA where the second file, starting with its pregap, is laid.
    const uint32_t data_sectors = uint32_t(fs::file_size(*s_dir / "split (Track 01).bin") / 2352);
    EXPECT_EQ(data_sectors, split.TrackPregapLBA(2));
    EXPECT_EQ(data_sectors + 150, split.TrackStartLBA(2));
}

TEST_F(IsoReaderFormats, CookedAndRawSingleFilesGiveTheSameUserData)
{
    PS1::ISOReader raw, cooked;
    const fs::path data_track = *s_dir / "data.img";
    // Track 1 of the split layout is the data track by itself, so the copy has as many sectors as
    // single.iso and the two can be compared one by one.
    fs::copy_file(*s_dir / "split (Track 01).bin", data_track, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(raw.Open(data_track.string()));
    ASSERT_TRUE(cooked.Open((*s_dir / "single.iso").string()));
    ASSERT_EQ(raw.GetSectorCount(), cooked.GetSectorCount());
    EXPECT_EQ(1, cooked.TrackCount());
    uint8_t a[2048], b[2048], full[2352];
    for (uint32_t lba = 0; lba < raw.GetSectorCount(); ++lba) {
        ASSERT_TRUE(raw.ReadSector(lba, a));
        ASSERT_TRUE(cooked.ReadSector(lba, b));
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << lba;
    }
    ASSERT_TRUE(raw.ReadRawSector(16, full));
    ASSERT_TRUE(raw.ReadSector(16, a));
    // The cooked 2048 bytes sit after 24 bytes of sync, header and subheader in the raw sector.
    EXPECT_EQ(0, std::memcmp(full + 24, a, 2048));
    // A cooked image holds no sync or header bytes, so a raw read has to fail rather than return a
    // partly filled sector.
    EXPECT_FALSE(cooked.ReadRawSector(16, full));
    EXPECT_EQ("TESTDISC", cooked.GetVolumeID());
}

// Raw or cooked follows the data, not only the size: a 2048-byte image whose size is also a multiple
// of 2352 is still cooked, and a raw image named .iso is raw.
TEST_F(IsoReaderFormats, RawOrCookedFollowsTheData)
{
    std::vector<uint8_t> iso = read_file(*s_dir / "single.iso");
    // 2048 * 147 = 301056 = 2352 * 128 is the smallest size that divides both ways. Rounding up to
    // it turns 400000 bytes into 602112, which could be 294 cooked or 256 raw sectors; the added
    // bytes are zero.
    iso.resize(2048 * 147 * ((iso.size() + 2048 * 147 - 1) / (2048 * 147)), 0); // multiple of 2048 and 2352
    ASSERT_EQ(0u, iso.size() % 2352);
    write_file(*s_dir / "both.iso", iso);
    write_file(*s_dir / "both.bin", iso);
    for (const char *name : {"both.iso", "both.bin"}) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((*s_dir / name).string())) << name;
        // The sector count exposes a wrong choice, since 301056 bytes make 147 cooked sectors but
        // only 128 raw ones.
        EXPECT_EQ(iso.size() / 2048, r.GetSectorCount()) << name;
        EXPECT_EQ("TESTDISC", r.GetVolumeID()) << name;
        EXPECT_NE(0u, r.GetFileSize("SYSTEM.CNF")) << name;
    }
    fs::copy_file(*s_dir / "split (Track 01).bin", *s_dir / "raw.iso", fs::copy_options::overwrite_existing);
    PS1::ISOReader raw_iso;
    ASSERT_TRUE(raw_iso.Open((*s_dir / "raw.iso").string()));
    uint8_t full[2352];
    // This read succeeds only if the file was taken as raw, because a cooked image refuses it.
    EXPECT_TRUE(raw_iso.ReadRawSector(0, full));
    EXPECT_EQ("TESTDISC", raw_iso.GetVolumeID());
}

TEST_F(IsoReaderFormats, FileLookup)
{
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(s_single.string()));
    struct Case {
        const char *path;
        bool found;
    };
    // Letter case, a leading slash and the kind of slash do not matter, but a version suffix such
    // as ;1 is not accepted, and a path fails if any directory in it is missing.
    const Case k_cases[] = {{"SYSTEM.CNF", true},   {"system.cnf", true},    {"/SYSTEM.CNF", true},
                            {"\\SYSTEM.CNF", true}, {"SYSTEM.CNF;1", false}, {"DATA/LEVEL1.DAT", true},
                            {"data\\music.dat", true}, {"A/B/C.DAT", false}, {"DATA/B/C.DAT", false},
                            {"MISSING.TXT", false}};
    PS1::ISOFileEntry root_entry;
    ASSERT_TRUE(r.FindFile("SYSTEM.CNF", root_entry));
    for (const Case &c : k_cases) {
        PS1::ISOFileEntry e;
        EXPECT_EQ(c.found, r.FindFile(c.path, e)) << c.path;
        // The search is case-sensitive, so it picks the three upper-case spellings that are found;
        // each must lead to the same entry as the plain name.
        if (c.found && std::string(c.path).find("SYSTEM") != std::string::npos) {
            EXPECT_EQ(root_entry.lba, e.lba) << c.path;
        }
    }
    // The buffer is larger than the file, so the expected 70000 shows that the result is the bytes
    // read and not the space offered. The file covers 35 sectors, which also tests the joins
    // between them.
    std::vector<uint8_t> data(80000);
    EXPECT_EQ(70000u, r.ReadFile("DATA/MUSIC.DAT", data.data(), uint32_t(data.size())));
    // Byte i is i * 7 modulo 256, so i = 300 must hold 52.
    for (size_t i = 0; i < 70000; ++i)
        ASSERT_EQ(uint8_t(i * 7), data[i]) << i;
    // A buffer smaller than the file limits the read to its own size.
    EXPECT_EQ(100u, r.ReadFile("DATA/MUSIC.DAT", data.data(), 100));
    EXPECT_EQ(10000u, r.GetFileSize("DATA/LEVEL1.DAT"));
    std::vector<std::string> names;
    for (const auto &e : r.ListFiles(""))
        names.push_back(e.name);
    // The vectors are compared in order, so this also fixes the listing order and shows that names
    // come without a version suffix.
    EXPECT_EQ((std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}), names);
    // Only the two files are counted, so the directory's own entries for itself and its parent are
    // left out.
    EXPECT_EQ(2u, r.ListFiles("data").size());
    EXPECT_TRUE(r.ListFiles("NOPE").empty());
}

TEST(IsoReader, VolumeIdDropsBlanks)
{
    TempDir dir;
    write_game_tree(dir / "tree");
    DiscSpec spec;
    spec.volume = "MY DISC";
    const fs::path cue = build_disc(dir / "tree", dir / "d", spec);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(cue.string()));
    EXPECT_EQ("MYDISC", r.GetVolumeID());
}

TEST(IsoReader, ChdPregapKinds)
{
    TempDir dir;
    std::vector<uint8_t> data(2352 * 20), audio(2352 * 300);
    // 2352 is 48 modulo 256, so neighbouring sectors start with different bytes and a read from
    // the wrong one shows. The audio pattern starts at 1, which tells its first frame from
    // silence.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = uint8_t(i * 3 + 1);
    // A pregap type starting with V says the pregap frames are among the track's stored frames;
    // otherwise they are extra and not stored.
    for (const char *pgtype : {"VAUDIO", "MODE1"}) {
        ChdTrack t1{"MODE2_RAW", 20, 0, "MODE1", data};
        ChdTrack t2{"AUDIO", 300, 150, pgtype, audio};
        const fs::path chd = dir / (std::string(pgtype) + ".chd");
        write_chd(chd, {t1, t2}, "zlib");
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(chd.string())) << r.GetOpenError();
        // Both kinds give the same layout: data at LBA 0 to 19, pregap at 20 to 169 and INDEX 01
        // at 170. Only the total differs, 20 + 300 against 20 + 150 + 300.
        EXPECT_EQ(20u, r.TrackPregapLBA(2));
        EXPECT_EQ(170u, r.TrackStartLBA(2));
        uint8_t raw[2352];
        if (pgtype[0] == 'V') {
            // The pregap is the first 150 stored frames; 300 frames in all.
            EXPECT_EQ(320u, r.GetSectorCount());
            ASSERT_TRUE(r.ReadRawSector(20, raw));
            EXPECT_EQ(0, std::memcmp(raw, audio.data(), 2352));
        } else {
            // 150 frames of silence not stored, then the 300 stored frames.
            EXPECT_EQ(470u, r.GetSectorCount());
            ASSERT_TRUE(r.ReadRawSector(20, raw));
            EXPECT_EQ(std::vector<uint8_t>(2352, 0), std::vector<uint8_t>(raw, raw + 2352));
            ASSERT_TRUE(r.ReadRawSector(170, raw));
            EXPECT_EQ(0, std::memcmp(raw, audio.data(), 2352));
        }
        ASSERT_TRUE(r.ReadSector(3, raw));
        EXPECT_EQ(0, std::memcmp(raw, data.data() + 3 * 2352 + 24, 2048)); // Mode 2: user data at 24
    }
}

// Every way a file image can be broken gives a failed open or a failed read, never a crash.
TEST(IsoReader, BrokenImages)
{
    TempDir dir;
    write_file(dir / "ok.bin", std::string(2352 * 3, '\x11'));
    write_file(dir / "empty.bin", std::string());
    write_file(dir / "short.bin", std::string(1000, '\x22'));
    struct Case {
        const char *name;
        std::string cue;
        bool opens;
    };
    // At 4500 sectors a minute, a pregap of 400000 minutes is 1,800,000,000 sectors, and two of
    // them pass the signed 32-bit limit, so huge.cue must be refused. The 99999999 minutes of
    // wrapped.cue do not fit in 32 bits at all, yet that sheet is expected to open. Any sheet that
    // opens must end up with a modest sector count, as the loop below visits every sector.
    const Case k_cases[] = {
        {"missing.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", false},
        {"empty.cue", "FILE \"empty.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", false},
        {"nofile.cue", "REM nothing\n", false},
        {"wave.cue", "FILE \"ok.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false},
        {"short.cue", "FILE \"short.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", false},
        {"huge.cue", "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP 400000:00:00\nINDEX 01 00:00:00\n"
                     "TRACK 02 AUDIO\nPREGAP 400000:00:00\nINDEX 01 00:00:01\n", false},
        {"wrapped.cue", "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP 99999999:00:00\nINDEX 01 00:00:00\n", true},
        {"negative.cue", "FILE \"ok.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 -5:00:00\n"
                         "TRACK 02 AUDIO\nINDEX 00 -1:00:00\nINDEX 01 00:00:01\nPOSTGAP 00:00:02\n", true},
        {"beyond.cue", "FILE \"ok.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                       "TRACK 02 AUDIO\nINDEX 01 10:00:00\n", true},
        {"notracks.cue", "FILE \"ok.bin\" BINARY\n", true},
    };
    for (const Case &c : k_cases) {
        write_file(dir / c.name, c.cue);
        PS1::ISOReader r;
        const bool opened = r.Open((dir / c.name).string());
        EXPECT_EQ(c.opens, opened) << c.name;
        if (!opened) {
            EXPECT_FALSE(r.GetOpenError().empty()) << c.name;
            continue;
        }
        uint8_t buffer[2352];
        // Reads run five sectors past the end with their results ignored; only the first LBA past
        // the end is required to fail.
        for (uint32_t lba = 0; lba < r.GetSectorCount() + 5; ++lba)
            r.ReadRawSector(lba, buffer);
        EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), buffer)) << c.name;
        // This holds for notracks.cue too, so a sheet without TRACK lines still reports a track.
        EXPECT_GE(r.TrackCount(), 1) << c.name;
    }

    // A raw image cut inside its last sector: the whole sectors read, the cut one does not exist.
    std::string cut_bytes(2352 * 2 + 100, '\x33');
    // The size, 4804 bytes, is a multiple of neither 2352 nor 2048, so the sync pattern at the
    // front is what marks the data as raw.
    cut_bytes.replace(0, 12, reinterpret_cast<const char *>(k_cd_sync_pattern), 12);
    write_file(dir / "cut.bin", cut_bytes);
    PS1::ISOReader cut;
    ASSERT_TRUE(cut.Open((dir / "cut.bin").string()));
    uint8_t buffer[2352];
    EXPECT_TRUE(cut.ReadRawSector(1, buffer));
    // LBA 0 and 1 are whole; LBA 2 has only the 100 leftover bytes.
    EXPECT_FALSE(cut.ReadRawSector(2, buffer));
    // Sector 1 has just been read, so the null buffer is the only reason for this to fail.
    EXPECT_FALSE(cut.ReadSector(1, nullptr));
    PS1::ISOReader closed;
    // A reader that was never opened must refuse reads and report zero sectors.
    EXPECT_FALSE(closed.ReadSector(0, buffer));
    EXPECT_EQ(0u, closed.GetSectorCount());
    EXPECT_FALSE(closed.Open((dir / "nothing-here.bin").string()));
}

} // namespace
