// The virtual disc over the demo's disc image: disc writes and overlays in both address spaces, their
// guards at install and while reading, appended extents and CD audio, and files of the patched image.
#include "disc/iso_reader.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <cstring>

using namespace KorvalithV4;
using mod_test::capture;
using mod_test::one_feature;
using mod_test::RuntimeRoot;

namespace {

std::string hex_of(const uint8_t *p, size_t n) { return hex_bytes(std::vector<uint8_t>(p, p + n)); }

struct Sectors {
    uint8_t user[2048];
    uint8_t raw[2352];
};

Sectors stock(uint32_t lba)
{
    PS1::ISOReader reader;
    Sectors s{};
    EXPECT_TRUE(reader.Open(DEMO_DISC_CUE));
    EXPECT_TRUE(reader.ReadSector(lba, s.user));
    EXPECT_TRUE(reader.ReadRawSector(lba, s.raw));
    return s;
}

std::string disc_patch(const char *target, uint64_t offset, const std::string &expected, const std::string &replace)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"" + std::string(target) + "\"\noffset = " + std::to_string(offset) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

uint32_t image_sectors()
{
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(DEMO_DISC_CUE));
    return reader.GetSectorCount();
}

// Disc overlays are allowed only on a target that names the exact disc: the demo's.
std::string demo_disc_feature()
{
    std::string error, hash;
    EXPECT_TRUE(sha256_file(raw_image_path(DEMO_DISC_CUE, &error), hash, &error)) << error;
    return "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + hash +
           "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";
}

std::vector<uint8_t> g_extent_bodies;
std::vector<uint32_t> g_appended;

void activate_extent()
{
    uint32_t lba = 0;
    g_appended.push_back(psx_mod_append_disc_extent("ext", 0, 2, &lba) ? lba : 0);
    RazOveCddaTrackSpec specs[3] = {{nullptr, 0, 0, 2}, {nullptr, 0, 0, 2}, {"missing", 0, 1, 0}};
    uint32_t starts[3] = {9, 9, 9}, counts[3] = {9, 9, 9};
    g_appended.push_back(uint32_t(psx_mod_append_cdda_tracks(specs, 3, starts, counts)));
    g_appended.push_back(starts[0] + counts[0]);
    g_appended.push_back(uint32_t(psx_mod_append_cdda_tracks(specs, 1, starts, counts)));
    g_appended.push_back(starts[0]);
}

}  // namespace

TEST(ModVirtualDisc, PatchesEachAddressSpaceAndDisablesItselfOnAGuardMismatch)
{
    const Sectors s16 = stock(16), s17 = stock(17);
    ASSERT_EQ(0, std::memcmp(s16.user + 1, "CD001", 5));
    ASSERT_EQ(2, s16.raw[15]);  // Mode 2 Form 1
    RuntimeRoot root;
    const std::string overlay(8, 'O');
    mod_test::write_file(root.path("o.bin"), overlay);
    const auto dir = root.package(
        "d", demo_disc_feature() + disc_patch("disc_user", 16 * 2048 + 1, "4344303031", "5858585858") +
                 disc_patch("disc_raw", 16 * 2352 + 2100, hex_of(s16.raw + 2100, 2), "abcd") +
                 "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(17 * 2048 - 4) +
                 "\nfile = \"o.bin\"\nsha256 = \"" + mod_test::sha256_text(overlay) + "\"\n");
    std::filesystem::copy_file(root.path("o.bin"), dir / "o.bin");
    root.init();
    ASSERT_TRUE(root.commit(DEMO_DISC_CUE));

    // Nothing until the drive has the disc.
    Sectors a = s16;
    mod_runtime_patch_disc_sector(16, 0, a.user, 2048);
    EXPECT_EQ(0, std::memcmp(a.user, s16.user, 2048));
    mod_runtime_enable_disc_patches();

    // A user write shows in 2048-byte reads and in the user data of a raw Mode 2 Form 1 read; a raw write
    // only in raw reads.
    mod_runtime_patch_disc_sector(16, 0, a.user, 2048);
    EXPECT_EQ(0, std::memcmp(a.user + 1, "XXXXX", 5));
    EXPECT_EQ(0, std::memcmp(a.user + 6, s16.user + 6, 2038));  // the last 4 bytes are the overlay's
    mod_runtime_patch_disc_sector(16, 1, a.raw, 2352);
    EXPECT_EQ(0, std::memcmp(a.raw + 25, "XXXXX", 5));
    EXPECT_EQ(0xab, a.raw[2100]);
    EXPECT_EQ(0xcd, a.raw[2101]);

    // An overlay across two sectors: each gets its part.
    Sectors b = s17;
    uint8_t end16[2048];
    std::memcpy(end16, s16.user, 2048);
    mod_runtime_patch_disc_sector(16, 0, end16, 2048);
    mod_runtime_patch_disc_sector(17, 0, b.user, 2048);
    EXPECT_EQ(0, std::memcmp(end16 + 2044, "OOOO", 4));
    EXPECT_EQ(0, std::memcmp(b.user, "OOOO", 4));

    // The patched image as files: lookups read the volume descriptor the game sees, and this one no longer
    // names a file system.
    uint32_t size = 7;
    EXPECT_EQ(0, psx_mod_read_disc_file("data/car.mdl;1", nullptr, 0, &size));
    EXPECT_EQ(0u, size);

    // A sector that no longer holds the guarded bytes: one message, and the overlay is off for good.
    Sectors c = s16;
    c.user[1] = 0;
    const mod_test::Printed p = capture([&] { mod_runtime_patch_disc_sector(16, 0, c.user, 2048); });
    EXPECT_NE(std::string::npos, p.err.find("korvalith: disc mod plan " + mod_runtime_fingerprint() +
                                            " rejected at LBA 16+1 (expected-byte guard failed; disc overlay disabled)"))
        << p.err;
    EXPECT_EQ(0, c.user[1]);
    Sectors d = s16;
    mod_runtime_patch_disc_sector(16, 0, d.user, 2048);
    EXPECT_EQ(0, std::memcmp(d.user, s16.user, 2048));
    EXPECT_EQ(0, psx_mod_read_disc_file("data/car.mdl", nullptr, 0, &size));
}

TEST(ModVirtualDisc, AGuardThatTheImageDoesNotHoldRefusesTheCommit)
{
    RuntimeRoot root;
    root.package("d", one_feature(disc_patch("disc_user", 16 * 2048 + 1, "4344303032", "5858585858")));
    root.init();
    std::string error;
    EXPECT_FALSE(root.commit(DEMO_DISC_CUE, &error));
    EXPECT_EQ("d/f: disc write rejected at LBA 16+5 (expected-byte guard failed)", error);
    EXPECT_FALSE(state().installed.ok);
}

TEST(ModVirtualDisc, ExtentsAndAudioTracksAppendedAtActivation)
{
    ASSERT_TRUE(mod_register_activation_plugin("test.disc-extent", activate_extent));
    // Two Mode 2 bodies: subheader copies equal, user data numbered.
    g_extent_bodies.assign(2 * 2336, 0);
    for (int s = 0; s < 2; ++s) {
        uint8_t *body = g_extent_bodies.data() + s * 2336;
        body[2] = body[6] = 8;
        std::memset(body + 8, 'A' + s, 2048);
    }
    RuntimeRoot root;
    const std::string bytes(g_extent_bodies.begin(), g_extent_bodies.end());
    mod_test::write_file(root.path("ext.bin"), bytes);
    root.package("x", one_feature("[[resource]]\nfeature = \"f\"\nid = \"ext\"\nlabel = \"Extent\"\nsize = " +
                                  std::to_string(bytes.size()) + "\nsha256 = \"" + mod_test::sha256_text(bytes) +
                                  "\"\n[[plugin]]\nfeature = \"f\"\nid = \"test.disc-extent\"\n"));
    root.init();
    std::string error;
    ASSERT_TRUE(state().manager.set_feature_resource_path("x", "f", "ext", root.path("ext.bin"), &error)) << error;
    ASSERT_TRUE(root.commit(DEMO_DISC_CUE));
    g_appended.clear();
    mod_runtime_activate_plugins();
    const uint32_t n = image_sectors();
    // The extent follows the image; three audio specs with a missing resource append nothing; one from
    // the disc's audio track starts at LBA 150.
    ASSERT_EQ((std::vector<uint32_t>{n, 0, 0, 1, 150}), g_appended);
    EXPECT_EQ(0u, mod_runtime_disc_extent_start());  // not armed yet
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(n, mod_runtime_disc_extent_start());
    EXPECT_EQ(n + 2, mod_runtime_disc_sector_count(n));

    uint8_t raw[2352], user[2048];
    ASSERT_EQ(1, mod_runtime_read_disc_extent(n + 1, 1, raw, sizeof raw));
    const uint32_t a = n + 1 + 150;
    const auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    EXPECT_EQ((std::vector<uint8_t>{bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75), 2}),
              std::vector<uint8_t>(raw + 12, raw + 16));
    EXPECT_EQ(0, std::memcmp(raw + 16, g_extent_bodies.data() + 2336, 2336));
    ASSERT_EQ(1, mod_runtime_read_disc_extent(n, 0, user, sizeof user));
    EXPECT_EQ('A', user[0]);
    EXPECT_EQ(0, mod_runtime_read_disc_extent(n + 2, 0, user, sizeof user));
    EXPECT_EQ(0, mod_runtime_read_disc_extent(n, 1, raw, 2351));

    // The CD audio view: the data track, then the appended track.
    EXPECT_EQ(2u, mod_runtime_cdda_track_count());
    EXPECT_EQ(0u, mod_runtime_cdda_track_start(1));
    EXPECT_EQ(150u, mod_runtime_cdda_track_start(2));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(DEMO_DISC_CUE));
    const uint32_t source = reader.TrackStartLBA(2);
    uint32_t at = 0;
    EXPECT_EQ(2, mod_runtime_read_cdda_sector(160, raw, 2352, &at));
    EXPECT_EQ(source + 10, at);
    EXPECT_EQ(0, mod_runtime_read_cdda_sector(160, raw, 2351, &at));
    const uint32_t track_end = reader.TrackCount() > 2 ? reader.TrackPregapLBA(3) : reader.GetSectorCount();
    EXPECT_EQ(150 + track_end - source, mod_runtime_cdda_track_start(0));  // the lead-out
}

TEST(ModVirtualDisc, FilesAreFoundWithoutCaseOrVersionAndReadWhole)
{
    RuntimeRoot root;
    root.init();
    ASSERT_TRUE(root.commit(DEMO_DISC_CUE));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(DEMO_DISC_CUE));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("SYSTEM.CNF", entry));

    uint32_t size = 0, lba = 0;
    EXPECT_EQ(1, psx_mod_read_disc_file("\\system.cnf;1", nullptr, 0, &size));
    EXPECT_EQ(entry.size, size);
    std::vector<char> text(size);
    EXPECT_EQ(0, psx_mod_read_disc_file("SYSTEM.CNF", text.data(), size - 1, &size));
    EXPECT_EQ(0u, size);
    ASSERT_EQ(1, psx_mod_read_disc_file("SYSTEM.CNF", text.data(), uint32_t(text.size()), &size));
    EXPECT_EQ(0, std::string(text.begin(), text.end()).rfind("BOOT", 0));
    EXPECT_EQ(1, psx_mod_disc_file_extent("//data//car.mdl", &lba, &size));
    EXPECT_GT(lba, 16u);

    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mod_runtime_read_disc_file_sectors("system.cnf", 0, bytes, lba, size, &error)) << error;
    EXPECT_EQ(entry.size, size);
    EXPECT_EQ(2048u, bytes.size());
    struct Case {
        const char *path;
        uint32_t limit;
        std::string reason;
    };
    const Case cases[] = {{"///", 0, "not found on the disc"},
                          {"DATA", 0, "not found on the disc"},
                          {"NOWHERE.BIN", 0, "not found on the disc"},
                          {"SYSTEM.CNF", 4, "unsupported size " + std::to_string(entry.size)}};
    for (const Case &c : cases) {
        EXPECT_FALSE(mod_runtime_read_disc_file_sectors(c.path, c.limit, bytes, lba, size, &error));
        EXPECT_EQ(std::string(c.path) + ": " + c.reason, error);
        EXPECT_TRUE(bytes.empty());
    }
}
