#include "disc/cd_sector.h"
#include "disc/iso_reader.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_test;

TEST(DiscBuilder, SameFolderSameImage)
{
    TempDir dir;
    write_game_tree(dir / "tree");
    write_wav(dir / "a.wav", 0.2, 300);
    DiscSpec spec;
    spec.audio = {dir / "a.wav"};
    build_disc(dir / "tree", dir / "one", spec);
    sleep(1); // file system dates would differ from here on
    build_disc(dir / "tree", dir / "two", spec);
    EXPECT_EQ(read_file(dir / "one.bin"), read_file(dir / "two.bin"));

    // Every data sector is a valid Mode 2 Form 1 sector at its own address.
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "one.cue").string()));
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < r.TrackPregapLBA(2); ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        ASSERT_EQ(0, std::memcmp(raw, k_cd_sync_pattern, 12)) << lba;
        ASSERT_EQ(2, raw[15]) << lba;
        ASSERT_EQ(cd_bcd_encode((lba + 150) % 75), raw[14]) << lba;
        ASSERT_TRUE(cd_ecc_verify(raw)) << lba;
        const uint32_t edc = uint32_t(raw[2072]) | uint32_t(raw[2073]) << 8 | uint32_t(raw[2074]) << 16 | uint32_t(raw[2075]) << 24;
        ASSERT_EQ(cd_edc_compute(raw + 16, 2056), edc) << lba;
    }
}

TEST(DiscBuilder, RefusesBadInput)
{
    TempDir dir;
    write_game_tree(dir / "tree");
    write_file(dir / "tree" / "BAD.STR", std::string(1000, 'x'));
    write_file(dir / "mono48k.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xBB\0\0\0\x77\x01\0\x02\0\x10\0data\0\0\0\0", 44));
    write_file(dir / "text.wav", std::string("not a wave"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    const std::string tree = (dir / "tree").string(), out = (dir / "o").string();
    const Case k_cases[] = {
        {{"-o", out}, 2, "usage"},
        {{tree}, 2, "usage"},
        {{"--bogus", "-o", out, tree}, 2, "usage"},
        {{"-o", out, (dir / "none").string()}, 1, "is not a folder"},
        {{"-o", out, "--layout", "wide", tree}, 1, "--layout is single or split"},
        {{"-o", out, "--audio", (dir / "mono48k.wav").string(), tree}, 1, "must be 16-bit PCM at 44100 Hz"},
        {{"-o", out, "--audio", (dir / "text.wav").string(), tree}, 1, "is not a RIFF WAVE file"},
        {{"-o", out, "--xa", "BAD.STR", tree}, 1, "whole number of 2336-byte sectors"},
        {{"--help"}, 0, "usage"},
    };
    for (const Case &c : k_cases) {
        std::vector<std::string> argv = {DISC_BUILDER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string text;
        EXPECT_EQ(c.status, run_program(argv, &text)) << c.says;
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
    }
}

} // namespace
