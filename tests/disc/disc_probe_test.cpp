/*
 * Runs the probe program as a separate process on a split disc and looks for expected pieces in
 * its output. The fingerprint it must print comes from calling identify_disc here, so program and
 * library have to agree.
 */
#include "disc/disc_identity.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_test;

TEST(DiscProbe, PrintsTracksIdentityAndResolution)
{
    TempDir dir;
    write_game_tree(dir / "tree");
    write_wav(dir / "a.wav", 0.5, 440);
    DiscSpec spec;
    spec.audio = {dir / "a.wav"};
    spec.layout = "split";
    const fs::path cue = build_disc(dir / "tree", dir / "Game", spec);
    const std::string fp = KorvalithV4::identify_disc(cue, "", 0, false, false).toc_fingerprint;

    std::string out;
    ASSERT_EQ(0, run_program({DISC_PROBE_PATH, "--crc", (dir / "Game (Track 02).bin").string()}, &out)) << out;
    for (const std::string &want :
         {std::string("\"mount_path\": \"") + cue.string() + "\"", std::string("\"sibling_cue_used\": true"),
          std::string("\"message\": \"Mounting \\\"Game.cue\\\" instead of \\\"Game (Track 02).bin\\\" so the disc's 2 "
                      "tracks (including CD audio) are available.\""),
          std::string("{\"number\": 2, \"audio\": true"), std::string("\"serial\": \"SLUS-12345\""),
          std::string("\"region\": \"NTSC-U\""), "\"toc_fingerprint\": \"" + fp + "\"", std::string("\"crc32\": \"")})
        EXPECT_NE(std::string::npos, out.find(want)) << want << "\n" << out;

    // Exit status 1 means the disc could not be identified, with the error still printed in the
    // output; status 2 means no disc was given on the command line.
    EXPECT_EQ(1, run_program({DISC_PROBE_PATH, (dir / "none.chd").string()}, &out));
    EXPECT_NE(std::string::npos, out.find("\"error\": \"Could not open or decode the CHD disc image.\"")) << out;
    EXPECT_EQ(2, run_program({DISC_PROBE_PATH}, &out));
}

} // namespace
