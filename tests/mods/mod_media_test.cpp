// Verified media (files, N64 ROMs in three byte orders, disc data tracks) and resource preparation.
#include "mods/mod_media.h"
#include "mods/mod_packages.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using mod_test::ScratchDir;

namespace {

// Needs a size of at least 4, because the header is copied over the first four bytes whatever the
// size is.
std::string rom(const uint8_t head[4], size_t size)
{
    std::string bytes(size, '\0');
    // The body runs 1, 8, 15, 22 and so on. Since 7 shares no factor with 256, no value repeats
    // within 64 bytes, so a body left in the wrong byte order gives a different hash.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    std::copy(head, head + 4, bytes.begin());
    return bytes;
}

}  // namespace

TEST(ModMedia, FilesAndRomsAreCheckedAndNormalised)
{
    ScratchDir dir;
    const uint8_t big[4] = {0x80, 0x37, 0x12, 0x40}, swapped[4] = {0x37, 0x80, 0x40, 0x12};
    const uint8_t little[4] = {0x40, 0x12, 0x37, 0x80}, unknown[4] = {1, 2, 3, 4};
    const std::string native = rom(big, 64);
    std::string bytes_swapped = native, words_swapped = native;
    // Swaps each pair, so the header 80 37 12 40 becomes 37 80 40 12.
    for (size_t i = 0; i < 64; i += 2)
        std::swap(bytes_swapped[i], bytes_swapped[i + 1]);
    // Reverses each four-byte word, so 80 37 12 40 becomes 40 12 37 80.
    for (size_t i = 0; i < 64; i += 4) {
        std::swap(words_swapped[i], words_swapped[i + 3]);
        std::swap(words_swapped[i + 1], words_swapped[i + 2]);
    }
    mod_test::write_file(dir / "native.z64", native);
    mod_test::write_file(dir / "swapped.v64", bytes_swapped);
    mod_test::write_file(dir / "little.n64", words_swapped);
    mod_test::write_file(dir / "unknown.rom", rom(unknown, 64));
    // 66 bytes divide into pairs but not into four-byte words, which is what makes this size
    // invalid despite the good header.
    mod_test::write_file(dir / "odd.rom", rom(big, 66));
    mod_test::write_file(dir / "data.bin", "payload");
    // Checks the fixtures themselves: if a swap loop were wrong, the cases below would fail for a
    // misleading reason.
    ASSERT_EQ(bytes_swapped.substr(0, 4), std::string(reinterpret_cast<const char *>(swapped), 4));
    ASSERT_EQ(words_swapped.substr(0, 4), std::string(reinterpret_cast<const char *>(little), 4));
    // Only the native order is hashed. The swapped and little files must match this same hash,
    // which works only if the loader reorders the bytes before hashing.
    const std::string rom_sha = mod_test::sha256_text(native), data_sha = mod_test::sha256_text("payload");
    struct Case {
        const char *file, *format;
        size_t size;
        std::string sha256, message;  // empty message: loads
    };
    // Some rows break more than one rule, which pins the order of the checks. unknown.rom and
    // odd.rom do not match rom_sha either, yet the byte order or the size must be reported. The
    // row of 64 'A's has the right length but is refused as an invalid hash, not as a mismatch,
    // and so is a declared size of 0.
    const Case k_cases[] = {
        {"data.bin", "file", 7, data_sha, ""},
        {"native.z64", "n64-rom", 64, rom_sha, ""},
        {"swapped.v64", "n64-rom", 64, rom_sha, ""},
        {"little.n64", "n64-rom", 64, rom_sha, ""},
        {"unknown.rom", "n64-rom", 64, rom_sha, "unrecognized N64 ROM byte order"},
        {"odd.rom", "n64-rom", 66, rom_sha, "invalid N64 ROM size"},
        {"data.bin", "file", 8, data_sha, "donor file size does not match"},
        {"data.bin", "file", 7, rom_sha, "donor SHA-256 does not match"},
        {"data.bin", "file", 7, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"data.bin", "file", 0, data_sha, "invalid donor size or SHA-256"},
        {"data.bin", "folder", 7, data_sha, "unsupported donor media format"},
    };
    for (const Case &c : k_cases) {
        // Starts with a non-null buffer and a stale message, so a load that fails must reset the
        // pointer and one that succeeds must clear the text.
        std::shared_ptr<const std::vector<uint8_t>> out = std::make_shared<std::vector<uint8_t>>();
        std::string error = "stale";
        const bool ok = load_mod_media(dir / c.file, c.format, c.size, c.sha256, out, &error);
        EXPECT_EQ(c.message.empty(), ok) << c.file << " " << error;
        EXPECT_EQ(c.message, error) << c.file;
        EXPECT_EQ(ok, out != nullptr) << c.file;
    }
    std::shared_ptr<const std::vector<uint8_t>> out;
    std::string error;
    // The wording for a missing file is left open here; only a non-empty error is required.
    EXPECT_FALSE(load_mod_media(dir / "missing.bin", "file", 7, data_sha, out, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ModMedia, DiscDataTracksComeFromTheIsoVolume)
{
    ScratchDir dir;
    mod_test::write_file(dir / "root/DATA/FILE.BIN", std::string(100000, 'x'));
    int status = 0;
    // Needs genisoimage on the machine. Its error stream is folded into the output, so the
    // assertion below can show why it failed.
    const std::string out = mod_test::run("genisoimage -quiet -o " + mod_test::quoted(dir / "disc.iso") + " " +
                                              mod_test::quoted(dir / "root") + " 2>&1",
                                          &status);
    ASSERT_EQ(0, status) << out;
    const std::string image = mod_test::read_text(dir / "disc.iso");
    // Same length as the real image, so the size check passes and the missing volume is what gets
    // reported.
    mod_test::write_file(dir / "plain.iso", std::string(image.size(), 'p'));
    struct Case {
        const char *file;
        size_t size;
        std::string message;
    };
    // The second row is short by one 2048-byte sector, so it is still a whole number of sectors
    // and fails only by comparison with the file.
    const Case k_cases[] = {
        {"disc.iso", image.size(), ""},
        {"disc.iso", image.size() - 2048, "donor data-track size does not match"},
        {"plain.iso", image.size(), "donor disc is not a 2048-byte ISO9660 volume"},
        {"missing.iso", image.size(), "cannot open donor disc"},
    };
    for (const Case &c : k_cases) {
        std::shared_ptr<const std::vector<uint8_t>> media;
        std::string error;
        // Every row passes the hash of the real image. plain.iso does not match it, so its
        // expected message also shows that the volume is checked before the hash.
        EXPECT_EQ(c.message.empty(), load_mod_media(dir / c.file, "psx-disc", c.size, mod_test::sha256_text(image), media, &error))
            << c.file;
        EXPECT_EQ(c.message, error) << c.file;
    }
}

// The steps build on each other: the manager, the registered preparer and s_output carry over from
// one call to the next, so their order matters.
TEST(ModMedia, PreparersFillResourcePathsOrChangeNothing)
{
    mod_test::ScratchDir dir;
    ModPackageManager m(dir / "mods");
    const std::string sha = mod_test::sha256_text("made");
    // Two required resources with different roles: "input" is a file the user picks and has no
    // hash, while "out" must be exactly the four bytes "made".
    mod_test::add_version(m.root, "installed", "prep", "1.0.0",
                          "prepare = \"test.prep\"\n[[target]]\ngame_id = \"G\"\n"
                          "[[feature]]\nid = \"f\"\nname = \"F\"\n"
                          "[[resource]]\nfeature = \"f\"\nid = \"input\"\nlabel = \"Input file\"\ninput_only = true\nrequired = true\n"
                          "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Output\"\nrequired = true\nsize = 4\n"
                          "sha256 = \"" + sha + "\"\n");
    std::string error;
    // Failures come through two channels, the return value with its error and the scan_errors
    // list, so both are checked.
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.scan_errors.empty()) << m.scan_errors.front();
    // Nothing enabled: the missing preparer does not matter.
    EXPECT_TRUE(m.prepare_resources("G", "", dir.path(), &error, false)) << error;
    ASSERT_TRUE(m.set_feature_enabled("prep", "f", true, &error));
    EXPECT_FALSE(m.prepare_resources("G", "", dir.path(), &error, false));
    EXPECT_EQ("prep: media preparer is not installed", error);
    EXPECT_TRUE(m.prepare_resources("OTHER", "", dir.path(), &error, false));  // not targeted

    // Static storage lets the lambda below read it without a capture, and the test can change the
    // reported output without registering again.
    static std::string s_output;  // what the preparer reports
    ASSERT_TRUE(mod_register_media_preparer(
        "test.prep",
        [](const ModPrepareContext &ctx, std::map<std::string, std::filesystem::path> &outputs, std::string &) {
            // imports_dir is the directory handed to prepare_resources, so the file lands in dir
            // as made.bin.
            mod_test::write_file(ctx.imports_dir / "made.bin", "made");
            outputs[s_output] = ctx.imports_dir / "made.bin";
            return true;
        },
        nullptr));
    // The preparer is now found, but a required input without a path stops the call.
    EXPECT_FALSE(m.prepare_resources("G", "", dir.path(), &error, false));
    EXPECT_EQ("prep: select Input file", error);
    mod_test::write_file(dir / "in.bin", "in");
    ASSERT_TRUE(m.set_feature_resource_path("prep", "f", "input", dir / "in.bin", &error)) << error;

    // A copy, not a reference, so it still holds the old paths after the failed call.
    const auto before = m.selections.at("prep").features.at("f").resources;
    // "input" is declared in the manifest, but as input_only, so it does not count as an output a
    // preparer may fill.
    s_output = "input";
    EXPECT_FALSE(m.prepare_resources("G", "", dir.path(), &error, false));
    EXPECT_EQ("preparer returned an undeclared or unverified output", error);
    EXPECT_EQ(before, m.selections.at("prep").features.at("f").resources);
    s_output = "out";
    // The last argument selects the second function given at registration, which is nullptr here.
    // It gives no reason, so the message ends after the package prefix.
    EXPECT_FALSE(m.prepare_resources("G", "", dir.path(), &error, true));  // no alternate function
    EXPECT_EQ("prep: ", error);
    ASSERT_TRUE(m.prepare_resources("G", "", dir.path(), &error, false)) << error;
    EXPECT_EQ((dir / "made.bin").string(), m.selections.at("prep").features.at("f").resources.at("out"));

    const ModResolution plan = m.resolve("G", "", "", false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // The package declares two resources but the plan carries one: the input_only file feeds the
    // preparer and stays out of the plan.
    ASSERT_EQ(1u, plan.resources.size());
    ASSERT_TRUE(plan.resources[0].media);
    EXPECT_EQ("made", std::string(plan.resources[0].media->begin(), plan.resources[0].media->end()));
    const ModResolution copy = plan;
    EXPECT_EQ(plan.resources[0].media.get(), copy.resources[0].media.get());  // shared, not copied
    EXPECT_TRUE(m.resolve("G", "", "", true).resources.empty());  // deferred while the launcher previews
}
