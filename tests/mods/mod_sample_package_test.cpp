// The demo's sample package, as the build made it: it installs, and resolves against the demo's real
// executable and disc into guarded writes whose guards are the bytes the disc and executable hold.
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "mods/mod_packages.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KorvalithV4;

namespace {

// Turns the 32 raw bytes of the digest into hexadecimal text, the form that resolve() takes for
// the executable and the disc.
std::string file_sha256(const std::filesystem::path &path)
{
    uint8_t digest[32];
    EXPECT_EQ(PSX_FILE_HASH_OK, psx_sha256_file(path.c_str(), digest)) << path;
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

// Bytes of the disc's 2048-byte user-data view.
std::vector<uint8_t> disc_bytes(PS1::ISOReader &reader, uint64_t offset, size_t length)
{
    std::vector<uint8_t> out;
    uint8_t sector[2048];
    while (out.size() < length) {
        // The next byte wanted is the start plus what has been gathered. Each pass takes the rest
        // of that sector or the rest of the request, whichever is less: offset 2040 and length 16
        // give 8 bytes of sector 0, then 8 of sector 1.
        const uint64_t at = offset + out.size();
        EXPECT_TRUE(reader.ReadSector(uint32_t(at / 2048), sector));
        const size_t take = std::min<size_t>(length - out.size(), 2048 - at % 2048);
        out.insert(out.end(), sector + at % 2048, sector + at % 2048 + take);
    }
    return out;
}

}  // namespace

TEST(ModSamplePackage, InstallsAndResolvesAgainstTheDemo)
{
    mod_test::ScratchDir dir;
    ModPackageManager m(dir / "mods");
    std::string id, version, error;
    ASSERT_TRUE(m.install_archive(DEMO_SAMPLE_MOD, &id, &version, &error)) << error;
    EXPECT_EQ("velko.paintshop", id);
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.scan_errors.empty()) << m.scan_errors.front();

    const std::string exe_sha = file_sha256(DEMO_EXE_FILE);
    // The disc is identified by the digest of its data file, not of the cue sheet, so the sheet is
    // resolved first.
    const std::filesystem::path data_file = resolve_disc_path(DEMO_DISC_CUE).data_path;
    const std::string disc_sha = file_sha256(data_file);

    // Stock paint: nothing but the features that are on by default, and red changes no byte.
    ModResolution plan = m.resolve("VDRF-00001", exe_sha, disc_sha, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.overlays.empty());
    EXPECT_FALSE(m.resolve("VDRF-00001", exe_sha, std::string(64, '0'), false).ok);  // another disc

    // The choices change between two resolutions of the same inputs, so the writes and the overlay
    // checked below come from these three settings.
    ASSERT_TRUE(m.set_feature_option(id, "car-paint", "colour", "blue", &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled(id, "hud-tint", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled(id, "title-art", true, &error)) << error;
    plan = m.resolve("VDRF-00001", exe_sha, disc_sha, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(1u, plan.overlays.size());
    EXPECT_EQ(64u, plan.fingerprint.size());

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(DEMO_DISC_CUE));
    const std::string exe = mod_test::read_text(DEMO_EXE_FILE);
    // The executable's header holds the load address at 0x18. memcpy reads it without an alignment
    // requirement, and the file's little-endian order must be the host's.
    uint32_t load = 0;
    std::memcpy(&load, exe.data() + 0x18, 4);
    int car = 0, hud = 0;
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target == ModPatchTarget::disc_user) {
            ++car;
            // Each guard is compared with the disc itself, read through the same user-data view in
            // which the write's offset counts.
            EXPECT_EQ("car-paint", w.feature);
            EXPECT_EQ(w.guard, disc_bytes(reader, w.offset, w.guard.size())) << w.offset;
        } else {
            ++hud;
            ASSERT_EQ(ModPatchTarget::main_exe, w.target);
            // Offsets of executable writes are memory addresses. The program follows a header of
            // 0x800 bytes, so an address equal to the load address is file offset 0x800.
            const size_t at = 0x800 + size_t(w.offset - load);
            EXPECT_EQ(std::string(w.guard.begin(), w.guard.end()), exe.substr(at, w.guard.size()));
        }
    }
    // The counts keep the loop from passing on an empty or partial plan.
    EXPECT_EQ(6, car);
    EXPECT_EQ(1, hud);
    const ModResolution::Overlay &o = plan.overlays[0];
    const std::vector<uint8_t> stock = disc_bytes(reader, o.offset, o.data.size());
    EXPECT_EQ(o.expected_sha256, fingerprint_text(std::string(stock.begin(), stock.end())));
    // The overlay must differ from the stock bytes, or applying it would change nothing.
    EXPECT_NE(stock, o.data);
}
