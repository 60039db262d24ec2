#include "disc/cue_sheet.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace KorvalithV4;
using disc_test::TempDir;
using disc_test::write_file;

CueSheet parse(const TempDir &dir, const std::string &text)
{
    write_file(dir / "disc.cue", text);
    return parse_cue_sheet(dir / "disc.cue");
}

TEST(CueSheet, SingleTrackSheet)
{
    TempDir dir;
    write_file(dir / "game.bin", std::string(2352, '\0'));
    const CueSheet s = parse(dir, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(s.opened);
    ASSERT_EQ(1u, s.files.size());
    ASSERT_EQ(1u, s.tracks.size());
    const CueTrackRef &t = s.tracks[0];
    EXPECT_EQ(1, t.number);
    EXPECT_FALSE(t.audio);
    EXPECT_EQ(0u, t.file_index);
    EXPECT_EQ(0, t.index1);
    EXPECT_FALSE(t.has_index0);
    EXPECT_EQ(0, t.pregap);
    EXPECT_EQ(0, t.postgap);
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ("game.bin", s.files[0].name);
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(0u, s.data_file_index());
}

// One track per case, described by the lines between FILE and the end of the sheet.
TEST(CueSheet, TrackLinesAndTimes)
{
    struct Case {
        const char *lines;
        size_t tracks;
        int32_t index1, index0;
        bool has_index0;
        int32_t pregap, postgap;
        bool audio;
    };
    const Case k_cases[] = {
        {"track 01 mode2/2352\r\nindex 01 00:00:00\r\n", 1, 0, 0, false, 0, 0, false},  // lower case, CRLF
        {"  Track 01 Audio\n  Index 00 00:00:00\n  Index 01 00:02:00\n", 1, 150, 0, true, 0, 0, true},
        {"TRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n", 1, 0, 0, false, 150, 0, true},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n", 1, 0, 0, false, 0, 0, true},  // too late
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n", 1, 0, 0, false, 0, 150, true},
        {"TRACK 01 AUDIO\nPOSTGAP 00:02:00\nINDEX 01 00:00:00\n", 1, 0, 0, false, 0, 0, true},  // too early
        {"TRACK 01 MODE1/2048\nINDEX 01 01:02:03\n", 1, 4653, 0, false, 0, 0, false},
        {"TRACK 01 MODE1/2048\nINDEX 01 00:60:00\n", 1, 4500, 0, false, 0, 0, false},       // no range check
        {"TRACK 01 MODE1/2048\nINDEX 02 00:01:00\nINDEX 01 00:00:05\n", 1, 5, 0, false, 0, 0, false},
        {"TRACK 01 MODE1/2048\n", 0, 0, 0, false, 0, 0, false},                                // no INDEX 01
        {"TRACK 01\nINDEX 01 00:00:00\n", 0, 0, 0, false, 0, 0, false},                       // no mode token
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:05:00\n", 1, 0, 0, false, 0, 0, true}, // second INDEX 01
    };
    for (const Case &c : k_cases) {
        TempDir dir;
        const CueSheet s = parse(dir, std::string("FILE \"x.bin\" BINARY\n") + c.lines);
        ASSERT_EQ(c.tracks, s.tracks.size()) << c.lines;
        if (c.tracks == 0)
            continue;
        const CueTrackRef &t = s.tracks[0];
        EXPECT_EQ(c.index1, t.index1) << c.lines;
        EXPECT_EQ(c.index0, t.index0) << c.lines;
        EXPECT_EQ(c.has_index0, t.has_index0) << c.lines;
        EXPECT_EQ(c.pregap, t.pregap) << c.lines;
        EXPECT_EQ(c.postgap, t.postgap) << c.lines;
        EXPECT_EQ(c.audio, t.audio) << c.lines;
    }
}

// A PREGAP belongs to its own track: the next TRACK line starts without one, whether or not the track
// before it had one.
TEST(CueSheet, PregapsOfSomeTracksOnly)
{
    TempDir dir;
    const CueSheet s = parse(dir, "FILE \"x.bin\" BINARY\n"
                                  "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                  "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 10:00:00\n"
                                  "TRACK 03 AUDIO\nINDEX 01 12:00:00\n"
                                  "TRACK 04 AUDIO\nPREGAP 00:01:00\nINDEX 01 14:00:00\n"
                                  "TRACK 05 AUDIO\nPREGAP 00:03:00\n"  // no INDEX 01: not a track
                                  "TRACK 06 AUDIO\nINDEX 00 15:58:00\nINDEX 01 16:00:00\n");
    const int32_t k_pregaps[] = {0, 150, 0, 75, 0};
    const int32_t k_numbers[] = {1, 2, 3, 4, 6};
    ASSERT_EQ(5u, s.tracks.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(k_numbers[i], s.tracks[i].number) << i;
        EXPECT_EQ(k_pregaps[i], s.tracks[i].pregap) << "track " << s.tracks[i].number;
    }
}

TEST(CueSheet, FileLines)
{
    struct Case {
        const char *line;
        size_t files;
        const char *name;
        bool binary;
    };
    const Case k_cases[] = {
        {"FILE \"My Game (Track 1).bin\" BINARY", 1, "My Game (Track 1).bin", true},
        {"FILE game.bin binary", 1, "game.bin", true},
        {"FILE game.bin", 1, "game.bin", false},
        {"FILE \"song.wav\" WAVE", 1, "song.wav", false},
        {"FILE \"\" BINARY", 0, "", false},
        {"FILE \"unterminated.bin BINARY", 0, "", false},
        {"FILE", 0, "", false},
        // FILE is a keyword only at the start of a line.
        {"CDTEXTFILE \"disc.cdt\"", 0, "", false},
        {"REM FILE \"other.bin\" BINARY", 0, "", false},
        {"TITLE \"PROFILE\"", 0, "", false},
    };
    for (const Case &c : k_cases) {
        TempDir dir;
        const CueSheet s = parse(dir, std::string(c.line) + "\n");
        ASSERT_EQ(c.files, s.files.size()) << c.line;
        if (c.files) {
            EXPECT_EQ(c.name, s.files[0].name) << c.line;
            EXPECT_EQ(c.binary, s.files[0].binary) << c.line;
            EXPECT_EQ(!c.binary, s.has_non_binary_file()) << c.line;
            EXPECT_FALSE(s.usable()) << c.line; // the file does not exist
        }
    }
}

// Lines that merely mention FILE neither add files nor drop the track being read.
TEST(CueSheet, CommentsAndCdTextKeepTheTrack)
{
    TempDir dir;
    const CueSheet s = parse(dir, "FILE \"a.bin\" BINARY\n"
                                  "CDTEXTFILE \"a.cdt\"\n"
                                  "  TRACK 01 MODE2/2352\n"
                                  "    TITLE \"My profile\"\n"
                                  "    REM the FILE above is the data\n"
                                  "    INDEX 01 00:00:00\n");
    EXPECT_EQ(1u, s.files.size());
    ASSERT_EQ(1u, s.tracks.size());
    EXPECT_EQ(0u, s.tracks[0].file_index);
}

TEST(CueSheet, TracksFollowTheirFileLine)
{
    TempDir dir;
    const CueSheet s = parse(dir, "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"      // before any FILE: dropped
                                  "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "FILE \"b.bin\" BINARY\nTRACK 02 MODE2/2352\n"
                                  "FILE \"c.bin\" BINARY\nINDEX 01 00:00:00\n" // FILE between TRACK and INDEX
                                  "TRACK 03 MODE2/2352\nINDEX 01 00:00:00\n");
    ASSERT_EQ(3u, s.files.size());
    ASSERT_EQ(2u, s.tracks.size());
    EXPECT_EQ(1, s.tracks[0].number);
    EXPECT_EQ(0u, s.tracks[0].file_index);
    EXPECT_EQ(3, s.tracks[1].number);
    EXPECT_EQ(2u, s.tracks[1].file_index);
    EXPECT_EQ(2u, s.data_file_index()); // the first data track's file, after an audio track
}

TEST(CueSheet, DataFileIndex)
{
    TempDir dir;
    EXPECT_EQ(1u, parse(dir, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                             "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n")
                      .data_file_index());
    EXPECT_EQ(0u, parse(dir, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                             "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n")
                      .data_file_index());
}

TEST(CueSheet, FileNamesResolveAgainstTheSheet)
{
    TempDir dir;
    write_file(dir / "sub" / "track.bin", std::string(2352, '\0'));
    write_file(dir / "abs.bin", std::string(2352, '\0'));
    struct Case {
        std::string name;
        disc_test::fs::path expect;
    };
    const Case k_cases[] = {
        {"sub/track.bin", dir / "sub" / "track.bin"},
        {"sub\\track.bin", dir / "sub" / "track.bin"},
        {"sub/TRACK.BIN", dir / "sub" / "track.bin"}, // the last component may differ in case
        {(dir / "abs.bin").string(), dir / "abs.bin"},
    };
    for (const Case &c : k_cases) {
        const CueSheet s = parse(dir, "FILE \"" + c.name + "\" BINARY\n");
        ASSERT_EQ(1u, s.files.size());
        EXPECT_EQ(c.expect, s.files[0].path) << c.name;
        EXPECT_TRUE(s.files[0].exists) << c.name;
        EXPECT_TRUE(s.usable()) << c.name;
    }
    // Only the last component is searched without regard to case.
    const CueSheet folder_case = parse(dir, "FILE \"SUB/track.bin\" BINARY\n");
    EXPECT_FALSE(folder_case.files[0].exists);
}

TEST(CueSheet, MissingSheet)
{
    const CueSheet s = parse_cue_sheet("/nonexistent/none.cue");
    EXPECT_FALSE(s.opened);
    EXPECT_TRUE(s.files.empty());
    EXPECT_TRUE(s.tracks.empty());
    EXPECT_FALSE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());
    EXPECT_EQ(0u, s.data_file_index());
}

TEST(CueSheet, ExtensionTest)
{
    struct Case {
        const char *path;
        bool cue;
    };
    const Case k_cases[] = {{"DISC.CUE", true}, {"dir/disc.Cue", true}, {"disc.cue.bak", false},
                            {"disc", false},    {".cue", false},         {"disc.cu", false}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.cue, path_has_extension_ci(c.path, ".cue")) << c.path;
}

} // namespace
