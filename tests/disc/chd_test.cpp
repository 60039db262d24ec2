/*
 * Checks CHD reading on images from two sources: small ones the test writes itself, one per codec,
 * and a real one made by chdman from a cue image. Each is read back through the disc reader and
 * compared byte for byte with its source sectors, while the chd_ calls are also checked directly
 * for header, metadata and error codes. The chdman image is built once and shared; the damage test
 * works on copies of its bytes, so the original stays intact for the other test.
 */
#include "disc/chd.h"

#include "disc/cd_sector.h"
#include "disc/iso_reader.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_test;

std::vector<uint8_t> data_sectors(uint32_t count)
{
    std::vector<uint8_t> out(size_t(count) * 2352);
    for (uint32_t lba = 0; lba < count; ++lba) {
        uint8_t *s = out.data() + size_t(lba) * 2352;
        // Bytes 24 to 2071 are the 2048 user bytes, after 12 of sync, 4 of header and 8 of
        // subheader. The pattern depends on the sector, so a swapped sector shows up: byte 24 of
        // LBA 2 is 2 * 13 + 24 = 50.
        for (int i = 24; i < 2072; ++i)
            s[i] = uint8_t(lba * 13 + i);
        const uint8_t sub[4] = {0, 0, 0x08, 0};
        // The payload has to be in place first, as the checksum and parity are computed over it.
        cd_sector_encode_mode2_form1(s, lba, sub);
    }
    return out;
}

std::vector<uint8_t> audio_sectors(uint32_t count)
{
    std::vector<uint8_t> out(size_t(count) * 2352);
    // The multiplication scatters the values, so the codecs also meet data that hardly compresses.
    // Byte 1, for example, becomes 187.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t((i * 2654435761u) >> 13);
    return out;
}

class ChdCodecs : public ::testing::TestWithParam<const char *> {};

// Codecs chdman of this system cannot write are checked on images written by the test, with the
// same layout of hunks, map and metadata.
TEST_P(ChdCodecs, EveryFrameReadsBack)
{
    TempDir dir;
    // Neither count is a multiple of 4, so both tracks need padding: 37 frames become 40 and 45
    // become 48, which gives 88 / 8 = 11 hunks.
    const std::vector<uint8_t> data = data_sectors(37), audio = audio_sectors(45);
    const fs::path path = dir / "disc.chd";
    write_chd(path, {ChdTrack{"MODE2_RAW", 37, 0, "MODE1", data}, ChdTrack{"AUDIO", 45, 0, "MODE1", audio}}, GetParam());

    chd_file *chd = nullptr;
    ASSERT_EQ(CHDERR_NONE, chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd));
    const chd_header *h = chd_get_header(chd);
    EXPECT_EQ(5u, h->version);
    // A unit is one frame of 2352 sector bytes plus 96 of subcode, and a hunk holds eight of them.
    EXPECT_EQ(8u * 2448, h->hunkbytes);
    EXPECT_EQ(2448u, h->unitbytes);
    EXPECT_EQ(11u, h->totalhunks); // 40 + 48 frames, each track padded to a multiple of 4
    chd_close(chd);

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path.string())) << r.GetOpenError();
    // The padding frames must not appear as sectors: 37 + 45 = 82.
    ASSERT_EQ(82u, r.GetSectorCount());
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < 82; ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        // The audio track follows directly, so LBA 37 is audio sector 0.
        const uint8_t *want = lba < 37 ? &data[size_t(lba) * 2352] : &audio[size_t(lba - 37) * 2352];
        ASSERT_EQ(0, std::memcmp(raw, want, 2352)) << GetParam() << " lba " << lba;
    }
}

INSTANTIATE_TEST_SUITE_P(Written, ChdCodecs, ::testing::Values("zstd", "cdzs", "zlib", "cdzl", "none"));

TEST(Chd, MetadataLookup)
{
    TempDir dir;
    const fs::path path = dir / "m.chd";
    write_chd(path, {ChdTrack{"MODE2_RAW", 4, 0, "MODE1", data_sectors(4)}, ChdTrack{"AUDIO", 4, 0, "MODE1", audio_sectors(4)}},
              "zlib");
    chd_file *chd = nullptr;
    ASSERT_EQ(CHDERR_NONE, chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd));
    char text[256] = {};
    uint32_t length = 0, tag = 0;
    uint8_t flags = 0;
    // The index counts matching entries from 0, so 1 finds the second track.
    ASSERT_EQ(CHDERR_NONE, chd_get_metadata(chd, CHD_METADATA_TAG_CHT2, 1, text, sizeof text, &length, &tag, &flags));
    EXPECT_EQ(0, std::strncmp(text, "TRACK:2 TYPE:AUDIO", 18));
    // The reported length includes the terminating zero.
    EXPECT_EQ(std::strlen(text) + 1, length);
    EXPECT_EQ(CHD_METADATA_TAG_CHT2, tag);
    // A buffer that is too small gets a cut entry without a terminator and still succeeds, so the
    // comparison stops at 4 bytes. The last three outputs may be null.
    EXPECT_EQ(CHDERR_NONE, chd_get_metadata(chd, CHD_METADATA_ANY_TAG, 0, text, 4, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, std::strncmp(text, "TRAC", 4));
    EXPECT_EQ(CHDERR_METADATA_NOT_FOUND, chd_get_metadata(chd, CHD_METADATA_TAG_CHT2, 2, text, sizeof text, nullptr, nullptr, nullptr));
    EXPECT_EQ(19, int(CHDERR_METADATA_NOT_FOUND));
    EXPECT_EQ(CHDERR_METADATA_NOT_FOUND, chd_get_metadata(chd, CHD_METADATA_TAG_CHTR, 0, text, sizeof text, nullptr, nullptr, nullptr));
    // The hunk number has to be refused before any output, since text is far smaller than a hunk.
    EXPECT_EQ(CHDERR_HUNK_OUT_OF_RANGE, chd_read(chd, 99, text));
    chd_close(chd);
}

// A real image from chdman: the CD codecs strip sync and parity from data frames and the reader
// rebuilds them; then every kind of damage to the file fails cleanly.
class ChdDamage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        write_game_tree(*s_dir / "tree");
        write_wav(*s_dir / "a.wav", 0.5, 500);
        DiscSpec spec;
        spec.audio = {*s_dir / "a.wav"};
        s_cue = build_disc(*s_dir / "tree", *s_dir / "ref", spec);
        s_chd = make_chd(s_cue, *s_dir / "ref.chd", "cdlz,cdzl,cdfl");
    }
    static void TearDownTestSuite() { delete s_dir; }
    static TempDir *s_dir;
    static fs::path s_cue, s_chd;
};
TempDir *ChdDamage::s_dir;
fs::path ChdDamage::s_cue, ChdDamage::s_chd;

TEST_F(ChdDamage, DataFramesAreRebuilt)
{
    ASSERT_FALSE(s_chd.empty());
    // The counter keeps running across images, so only its growth during this test is compared.
    const uint64_t before = chd_cd_frames_rebuilt();
    PS1::ISOReader chd, cue;
    ASSERT_TRUE(chd.Open(s_chd.string()));
    ASSERT_TRUE(cue.Open(s_cue.string()));
    uint8_t a[2352], b[2352];
    // Only the data track is compared, up to the start of the first audio track.
    for (uint32_t lba = 0; lba < cue.TrackStartLBA(2); ++lba) {
        ASSERT_TRUE(chd.ReadRawSector(lba, a));
        ASSERT_TRUE(cue.ReadRawSector(lba, b));
        ASSERT_EQ(0, std::memcmp(a, b, 2352)) << lba;
    }
    // Up to 150 frames, two seconds of disc, may come back without having been rebuilt.
    EXPECT_GE(chd_cd_frames_rebuilt() - before, uint64_t(cue.TrackStartLBA(2) - 150));
}

TEST_F(ChdDamage, DamagedFilesFailWithoutHarm)
{
    ASSERT_FALSE(s_chd.empty());
    const std::vector<uint8_t> good = read_file(s_chd);
    // The map offset is a big-endian 64-bit field at bytes 40 to 47; its low half is enough for a
    // file of this size.
    const uint32_t map_offset = uint32_t(good[44]) << 24 | uint32_t(good[45]) << 16 | uint32_t(good[46]) << 8 | good[47];
    struct Case {
        const char *what;
        size_t offset; // byte to change, or the new length when truncating
        bool truncate;
        uint8_t xor_mask;
    };
    // Offsets below 64 hit header fields, and those from map_offset on hit the compressed map. The
    // mask is XORed in, so the byte always changes: version 5 becomes 5 ^ 7 = 2, and 0x80 in byte
    // 35 changes the logical size by 2^39.
    const Case k_cases[] = {
        {"empty", 0, true, 0},
        {"header cut", 60, true, 0},
        {"map cut", map_offset + 20, true, 0},
        {"data cut", good.size() / 2, true, 0},
        {"last byte cut", good.size() - 1, true, 0},
        {"tag", 0, false, 0x01},
        {"version", 15, false, 0x07},
        {"hunk size", 58, false, 0x40},
        {"logical size", 35, false, 0x80},
        {"map offset", 44, false, 0x10},
        {"first codec", 16, false, 0x20},
        {"map length", map_offset + 1, false, 0x55},
        {"map crc", map_offset + 10, false, 0x01},
        {"map bits", map_offset + 12, false, 0x3F},
        {"map tree", map_offset + 16, false, 0xFF},
        {"map body", map_offset + 40, false, 0x81},
        {"metadata offset", 52, false, 0x04},
        {"hunk data", good.size() - 3000, false, 0xFF},
        {"hunk data early", good.size() / 3, false, 0x18},
    };
    for (const Case &c : k_cases) {
        // Each case starts from the intact bytes, so it tests a single damage.
        std::vector<uint8_t> bad = good;
        if (c.truncate)
            bad.resize(c.offset);
        else
            bad[c.offset] ^= c.xor_mask;
        const fs::path path = *s_dir / "bad.chd";
        write_file(path, bad);
        PS1::ISOReader r;
        // Two outcomes are accepted: a refusal that carries a message, or an open image in which
        // at least one sector fails to read.
        if (!r.Open(path.string())) {
            EXPECT_FALSE(r.GetOpenError().empty()) << c.what;
            continue;
        }
        // Opened: reading everything must not crash, and at least the damaged part must fail.
        uint8_t raw[2352];
        uint32_t failures = 0;
        for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba)
            failures += !r.ReadRawSector(lba, raw);
        EXPECT_GT(failures, 0u) << c.what;
    }
}

TEST(Chd, OpenRefusals)
{
    TempDir dir;
    // A junk pointer goes in, so the null check below proves that a failed open resets it.
    chd_file *chd = reinterpret_cast<chd_file *>(1);
    EXPECT_EQ(CHDERR_FILE_NOT_FOUND, chd_open((dir / "none.chd").c_str(), CHD_OPEN_READ, nullptr, &chd));
    EXPECT_EQ(nullptr, chd);
    write_file(dir / "text.chd", std::string("not a chd at all, just text"));
    EXPECT_EQ(CHDERR_INVALID_FILE, chd_open((dir / "text.chd").c_str(), CHD_OPEN_READ, nullptr, &chd));
    std::string v4 = "MComprHD";
    // The length 8 is needed because the literal contains zero bytes and would otherwise end at
    // the first. It holds two big-endian numbers, header length 108 and version 4.
    v4 += std::string("\0\0\0\x6c\0\0\0\x04", 8);
    // Padded beyond the 124 bytes of a version 5 header, so that the version is the reason for the
    // refusal and not a short file.
    v4.resize(200, '\0');
    write_file(dir / "v4.chd", v4);
    EXPECT_EQ(CHDERR_UNSUPPORTED_VERSION, chd_open((dir / "v4.chd").c_str(), CHD_OPEN_READ, nullptr, &chd));
    EXPECT_EQ(CHDERR_INVALID_PARAMETER, chd_open(nullptr, CHD_OPEN_READ, nullptr, &chd));
    EXPECT_EQ(CHDERR_INVALID_FILE, chd_open(dir.path.c_str(), CHD_OPEN_READ, nullptr, &chd)); // a folder

    // A parent reference is not supported.
    write_chd(dir / "p.chd", {ChdTrack{"MODE1_RAW", 4, 0, "MODE1", data_sectors(4)}}, "zlib");
    std::vector<uint8_t> with_parent = read_file(dir / "p.chd");
    // Byte 104 starts the parent SHA-1 in a version 5 header; a nonzero hash there means the image
    // depends on a parent.
    with_parent[104] = 0x5A;
    write_file(dir / "p.chd", with_parent);
    EXPECT_EQ(CHDERR_REQUIRES_PARENT, chd_open((dir / "p.chd").c_str(), CHD_OPEN_READ, nullptr, &chd));
}

} // namespace
