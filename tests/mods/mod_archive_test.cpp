// Package archives: archives from zip, streamed zip, Python's zipfile and raw zlib streams install byte
// for byte; hostile names, versions and sizes write nothing outside the mods root; version removal.
#include "mods/deflate.h"
#include "mods/mod_packages_detail.h"
#include "tests/mods/mod_test_util.h"
#include "tools/mod_pack/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using namespace KorvalithV4;
using mod_test::run;
using mod_test::ScratchDir;

namespace {

const char k_manifest[] = "format_version = 1\nid = \"arc\"\nversion = \"1.0.0\"\nname = \"Arc\"\n[[target]]\ngame_id = \"*\"\n";

std::string bytes_of(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> vec(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Payload files: random bytes with repeats far apart (long distances), text, an empty file, a deep file.
std::map<std::string, std::string> payload_files()
{
    std::mt19937 rng(52);
    std::string random(300000, '\0');
    for (char &c : random)
        c = char(rng() & 0xFF);
    random.replace(200000, 30000, random.substr(1000, 30000));
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i % 37) + " of the demo package\n";
    return {{"manifest.toml", k_manifest}, {"data/random.bin", random}, {"data/text.txt", text}, {"empty.bin", ""},
            {"sub/deep/file.bin", std::string(70000, 'z')}};
}

std::vector<ZipWriterEntry> writer_entries(int level, int strategy, bool descriptor = false)
{
    std::vector<ZipWriterEntry> entries;
    for (const auto &[name, data] : payload_files())
        entries.push_back({name, vec(data), true, level, strategy, descriptor});
    return entries;
}

void write_archive(const std::filesystem::path &path, const std::vector<ZipWriterEntry> &entries)
{
    std::vector<uint8_t> archive;
    ASSERT_TRUE(zip_write(entries, archive));
    mod_test::write_file(path, bytes_of(archive));
}

struct Install {
    bool ok;
    std::string id, version, error;
};

Install install(ModPackageManager &m, const std::filesystem::path &archive)
{
    Install r;
    r.ok = m.install_archive(archive, &r.id, &r.version, &r.error);
    return r;
}

}  // namespace

TEST(ModArchive, EveryWriterInstallsByteForByte)
{
    ScratchDir dir;
    const auto src = dir / "src";
    for (const auto &[name, data] : payload_files())
        mod_test::write_file(src / name, data);
    const auto a = [&](const char *name) { return mod_test::quoted(dir / name); };
    struct Case {
        const char *label;
        std::function<void(const std::filesystem::path &)> make;
    };
    const auto shell = [&](const std::string &command) {
        return [command](const std::filesystem::path &) {
            int status = 0;
            const std::string out = run(command + " 2>&1", &status);
            ASSERT_EQ(0, status) << command << "\n" << out;
        };
    };
    const auto python = [&](const char *compression) {
        return shell("cd " + mod_test::quoted(src) + " && python3 -c 'import os,sys,zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile." + compression + ") as z:\n"
                     "    for d, _, fs in sorted(os.walk(\".\")):\n"
                     "        for f in sorted(fs): z.write(os.path.join(d, f)[2:])' " + a("py.zip"));
    };
    const Case k_cases[] = {
        {"zip -0", shell("cd " + mod_test::quoted(src) + " && zip -q -0 -r " + a("z0.zip") + " .")},
        {"zip -9", shell("cd " + mod_test::quoted(src) + " && zip -q -9 -r " + a("z9.zip") + " .")},
        {"streamed zip", shell("cd " + mod_test::quoted(src) + " && zip -q -r - . | cat > " + a("zs.zip"))},
        {"python deflated", python("ZIP_DEFLATED")},
        {"python stored", python("ZIP_STORED")},
        {"zlib fixed", [&](const std::filesystem::path &p) { write_archive(p, writer_entries(6, Z_FIXED)); }},
        {"zlib huffman only", [&](const std::filesystem::path &p) { write_archive(p, writer_entries(6, Z_HUFFMAN_ONLY)); }},
        {"zlib level 0", [&](const std::filesystem::path &p) { write_archive(p, writer_entries(0, Z_DEFAULT_STRATEGY)); }},
        {"zlib rle with descriptors", [&](const std::filesystem::path &p) { write_archive(p, writer_entries(9, Z_RLE, true)); }},
    };
    const char *k_names[] = {"z0.zip", "z9.zip", "zs.zip", "py.zip", "py.zip", "f.zip", "h.zip", "l0.zip", "rle.zip"};
    for (size_t i = 0; i < std::size(k_cases); ++i) {
        const auto archive = dir / k_names[i];
        std::filesystem::remove(archive);
        k_cases[i].make(archive);
        ModPackageManager m(dir / ("mods" + std::to_string(i)));
        const Install r = install(m, archive);
        ASSERT_TRUE(r.ok) << k_cases[i].label << ": " << r.error;
        EXPECT_EQ("arc", r.id);
        EXPECT_EQ("1.0.0", r.version);
        const auto installed = m.root / "installed/arc/1.0.0";
        EXPECT_EQ(installed, m.packages.at("arc").at("1.0.0").directory);
        for (const auto &[name, data] : payload_files()) {
            const std::string unzipped = run("unzip -p " + mod_test::quoted(archive) + " " + mod_test::quoted(name));
            EXPECT_EQ(unzipped, mod_test::read_text(installed / name)) << k_cases[i].label << " " << name;
            EXPECT_EQ(data.size(), unzipped.size()) << k_cases[i].label << " " << name;
        }
        EXPECT_TRUE(std::filesystem::is_empty(m.root / ".staging")) << k_cases[i].label;
    }
}

TEST(ModArchive, HostileArchivesWriteNothingOutsideTheModsRoot)
{
    ScratchDir dir;
    const auto manifest = [](const std::string &version) {
        return "format_version = 1\nid = \"arc\"\nversion = \"" + version + "\"\nname = \"Arc\"\n[[target]]\ngame_id = \"*\"\n";
    };
    struct Case {
        const char *label;
        std::vector<ZipWriterEntry> entries;
        std::string message;
    };
    const auto e = [](const std::string &name, const std::string &data) { return ZipWriterEntry{name, vec(data)}; };
    const Case k_cases[] = {
        {"parent", {e("manifest.toml", k_manifest), e("../evil", "x")}, "unsafe ZIP path: ../evil"},
        {"deep parent", {e("manifest.toml", k_manifest), e("a/../../evil", "x")}, "unsafe ZIP path: a/../../evil"},
        {"absolute", {e("/tmp/evil", "x")}, "unsafe ZIP path: /tmp/evil"},
        {"drive", {e("C:evil", "x")}, "unsafe ZIP path: C:evil"},
        {"back-slashed parent", {e("..\\evil", "x")}, "unsafe ZIP path: ../evil"},
        {"folder of two slashes", {e("a//", "")}, "unsafe ZIP path: a/"},
        {"NUL", {e(std::string("ok\0../../evil", 13), "x")}, std::string("unsafe ZIP path: ok\0../../evil", 30)},
        {"control byte", {e("a\x1b[2Jb", "x")}, "unsafe ZIP path: a\x1b[2Jb"},
        {"not UTF-8", {e("caf\xe9", "x")}, "unsafe ZIP path: caf\xe9"},
        {"manifest in a folder", {e("pkg/manifest.toml", k_manifest)}, "archive root does not contain manifest.toml"},
        {"version with a slash", {e("manifest.toml", manifest("1.0.0-a/../../../evil"))},
         (dir / "mods/.staging").string() + "/install-@CRC@/manifest.toml: invalid semantic version"},
        {"version of dots", {e("manifest.toml", manifest(".."))},
         (dir / "mods/.staging").string() + "/install-@CRC@/manifest.toml: invalid semantic version"},
    };
    const auto check = [&](const std::string &label, std::string message) {
        const std::string archive = mod_test::read_text(dir / "bad.zip");
        const size_t at = message.find("@CRC@");
        if (at != std::string::npos)
            message.replace(at, 5, std::to_string(crc32_compute(archive.data(), archive.size())));
        ModPackageManager m(dir / "mods");
        const Install r = install(m, dir / "bad.zip");
        EXPECT_FALSE(r.ok) << label;
        EXPECT_EQ(message, r.error) << label;
        EXPECT_TRUE(m.packages.empty());
        EXPECT_TRUE(mod_test::files_below(dir / "mods").empty()) << label;
        EXPECT_EQ((std::vector<std::string>{"bad.zip"}), mod_test::files_below(dir.path())) << label;
    };
    for (const Case &c : k_cases) {
        write_archive(dir / "bad.zip", c.entries);
        check(c.label, c.message);
    }
    // Python's zipfile writes the names it is given as they stand.
    for (const char *name : {"../evil", "a/../../evil", "/etc/evil"}) {
        int status = 0;
        mod_test::run("python3 -c 'import sys,zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                      "    z.writestr(\"manifest.toml\", \"x\")\n    z.writestr(sys.argv[2], \"x\")' " +
                          mod_test::quoted(dir / "bad.zip") + " '" + name + "'",
                      &status);
        ASSERT_EQ(0, status);
        check(name, std::string("unsafe ZIP path: ") + name);
    }
}

TEST(ModArchive, MalformedArchivesAndEntries)
{
    ScratchDir dir;
    std::vector<uint8_t> good;
    ASSERT_TRUE(zip_write({{"manifest.toml", vec(k_manifest), true, 9, 0, false}, {"data.bin", vec("payload")}}, good));
    const size_t directory = good.size() - 22 - (46 + 13) - (46 + 8);  // the central directory's offset
    struct Case {
        const char *label;
        std::function<std::vector<uint8_t>()> make;
        std::string message;
    };
    const auto edit = [&](size_t offset, std::vector<uint8_t> bytes) {
        return [&good, offset, bytes] {
            std::vector<uint8_t> a = good;
            std::copy(bytes.begin(), bytes.end(), a.begin() + std::ptrdiff_t(offset));
            return a;
        };
    };
    const size_t second = directory + 46 + 13;  // data.bin's central record
    const Case k_cases[] = {
        {"21 bytes", [] { return std::vector<uint8_t>(21, 0); }, "not a ZIP archive"},
        {"no end record", [] { return std::vector<uint8_t>(100, 0); }, "ZIP end record is missing"},
        {"4097 entries", edit(good.size() - 12, {0x01, 0x10}), "ZIP central directory is invalid"},
        {"directory past the end", edit(good.size() - 6, {0xFF, 0xFF, 0, 0}), "ZIP central directory is invalid"},
        {"bad record", edit(second, {0, 0, 0, 0}), "ZIP entry record is invalid"},
        {"encrypted", edit(second + 8, {1, 0}), "encrypted ZIP entries are not supported"},
        {"bzip2", edit(second + 10, {12, 0}), "ZIP compression method is not supported"},
        {"name past the end", edit(second + 28, {0xFF, 0x0F}), "ZIP entry name is truncated"},
        {"expanded size", edit(second + 24, {0xFF, 0xFF, 0xFF, 0x0F}), "expanded archive exceeds the size limit"},
        {"local header", edit(second + 42, {0xF0, 0, 0, 0}), "ZIP local entry is invalid"},
        {"payload past the end", edit(second + 20, {0xFF, 0xFF, 0, 0}), "ZIP entry payload is invalid"},
        {"checksum", edit(second + 16, {0, 0, 0, 0}), "ZIP entry checksum failed: data.bin"},
        {"size claims more", edit(second + 24, {0xFF, 0, 0, 0}), "cannot inflate ZIP entry: data.bin"},
    };
    for (const Case &c : k_cases) {
        mod_test::write_file(dir / "a.zip", bytes_of(c.make()));
        ModPackageManager m(dir / "mods");
        const Install r = install(m, dir / "a.zip");
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_EQ(c.message, r.error) << c.label;
        EXPECT_TRUE(mod_test::files_below(dir / "mods").empty()) << c.label;
        if (std::filesystem::exists(dir / "mods/.staging")) {
            EXPECT_TRUE(std::filesystem::is_empty(dir / "mods/.staging")) << c.label;
        }
    }

    // Sizes that add up to exactly 256 MiB pass the limit (and then fail to inflate).
    std::vector<uint8_t> limit = good;
    const uint32_t first_size = 0x10000000 - 7;
    std::memcpy(limit.data() + directory + 24, &first_size, 4);
    mod_test::write_file(dir / "a.zip", bytes_of(limit));
    ModPackageManager m(dir / "mods");
    EXPECT_EQ("cannot inflate ZIP entry: manifest.toml", install(m, dir / "a.zip").error);
}

TEST(ModArchive, NamesTwiceAndBackSlashes)
{
    ScratchDir dir;
    write_archive(dir / "a.zip", {{"manifest.toml", vec(k_manifest)}, {"pkg\\data.bin", vec("one")}, {"a//b/", {}},
                                  {"a/../b/c.bin", vec("c")}, {"pkg/data.bin", vec("two")}});
    ModPackageManager m(dir / "mods");
    Install r = install(m, dir / "a.zip");
    ASSERT_TRUE(r.ok) << r.error;
    const auto installed = m.root / "installed/arc/1.0.0";
    EXPECT_EQ("two", mod_test::read_text(installed / "pkg/data.bin"));  // a later entry overwrites
    EXPECT_EQ("c", mod_test::read_text(installed / "b/c.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(installed / "a/b"));

    r = install(m, dir / "a.zip");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("package version is already installed", r.error);
    EXPECT_TRUE(std::filesystem::is_empty(m.root / ".staging"));

    // A leftover staging folder of the same archive blocks it until removed.
    ModPackageManager other(dir / "other");
    const std::string archive = mod_test::read_text(dir / "a.zip");
    const auto staging = other.root / ".staging" / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    std::filesystem::create_directories(staging);
    EXPECT_EQ("install staging path already exists; remove " + staging.string(), install(other, dir / "a.zip").error);
}

TEST(ModArchive, InstalledOverlaysPointIntoTheInstalledFolder)
{
    ScratchDir dir;
    const std::string manifest = "format_version = 1\nid = \"ov\"\nversion = \"1.0.0\"\nname = \"Ov\"\n"
                                 "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + std::string(64, 'd') + "\"\n"
                                 "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                                 "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"o.bin\"\n"
                                 "sha256 = \"" + mod_test::sha256_text("OVER") + "\"\n";
    write_archive(dir / "a.zip", {{"manifest.toml", vec(manifest)}, {"o.bin", vec("OVER")}});
    ModPackageManager m(dir / "mods");
    const Install r = install(m, dir / "a.zip");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(m.root / "installed/ov/1.0.0/o.bin", m.packages.at("ov").at("1.0.0").overlay.at(0).file);
    const ModResolution plan = m.resolve("G", "", std::string(64, 'd'), false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_EQ(1u, plan.overlays.size());
}

TEST(ModArchive, RemovalChecksWhatNeedsTheVersion)
{
    ScratchDir dir;
    ModPackageManager m(dir / "mods");
    const std::string game = "[[target]]\ngame_id = \"*\"\n";
    mod_test::add_version(m.root, "bundled", "ship", "1.0.0", game);
    mod_test::add_version(m.root, "installed", "a", "1.0.0", game);
    mod_test::add_version(m.root, "installed", "a", "2.0.0", game);
    mod_test::add_version(m.root, "installed", "b", "1.0.0", "[[dependency]]\nid = \"a\"\nversion = \"<2.0.0\"\n" + game);
    mod_test::add_version(m.root, "installed", "c", "1.0.0", game);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.set_enabled("a", true, &error));
    ASSERT_TRUE(m.set_enabled("b", true, &error));
    EXPECT_FALSE(m.remove_version("ship", "1.0.0", &error));
    EXPECT_EQ("cannot remove a bundled package; it ships with the game", error);
    EXPECT_FALSE(m.remove_version("a", "2.0.0", &error));
    EXPECT_EQ("cannot remove an active package version", error);
    EXPECT_FALSE(m.remove_version("a", "1.0.0", &error));  // not in use, but b's range holds it
    EXPECT_EQ("cannot remove a version required by b", error);
    EXPECT_FALSE(m.remove_version("c", "9.0.0", &error));
    EXPECT_EQ("package version is not installed", error);

    // A pin on the removed version goes with it, so the package switched off resolves again.
    ASSERT_TRUE(m.select_version("c", "1.0.0", &error));
    ASSERT_TRUE(m.remove_version("c", "1.0.0", &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(m.root / "installed/c/1.0.0"));
    EXPECT_TRUE(std::filesystem::is_directory(m.root / "installed/c"));
    EXPECT_FALSE(m.packages.count("c"));
    EXPECT_TRUE(m.selections.at("c").version.empty());
    ASSERT_TRUE(m.set_enabled("b", false, &error));
    const ModResolution plan = m.resolve("G", "", "", false);
    EXPECT_TRUE(plan.ok) << plan.errors.front();
}

namespace {

// Bits least significant first; Huffman codes go most significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    unsigned used = 0;
    void bits(uint32_t value, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (used % 8));
            ++used;
        }
    }
    void code(uint32_t code, unsigned n)
    {
        for (unsigned i = n; i-- > 0;)
            bits((code >> i) & 1, 1);
    }
};

std::vector<uint8_t> fixed_stream(const std::function<void(BitWriter &)> &symbols)
{
    BitWriter w;
    w.bits(1, 1);  // final
    w.bits(1, 2);  // fixed Huffman
    symbols(w);
    return w.bytes;
}

void literal(BitWriter &w, uint8_t c) { c < 144 ? w.code(0x30 + c, 8) : w.code(0x190 + c - 144, 9); }
void end_of_block(BitWriter &w) { w.code(0, 7); }

}  // namespace

TEST(ModArchive, DeflateStreamsTheDecoderRefuses)
{
    struct Case {
        const char *label;
        std::vector<uint8_t> stream;
        size_t size;
        bool ok;
    };
    const Case k_cases[] = {
        {"literals", fixed_stream([](BitWriter &w) { literal(w, 'h'), literal(w, 0xFF), end_of_block(w); }), 2, true},
        {"trailing bytes ignored",
         [] {
             auto s = fixed_stream([](BitWriter &w) { literal(w, 'h'), end_of_block(w); });
             s.push_back(0xAB);
             return s;
         }(),
         1, true},
        {"output longer than declared", fixed_stream([](BitWriter &w) { literal(w, 'h'), literal(w, 'i'), end_of_block(w); }), 1,
         false},
        {"output shorter than declared", fixed_stream([](BitWriter &w) { literal(w, 'h'), end_of_block(w); }), 2, false},
        {"no end of block", fixed_stream([](BitWriter &w) { literal(w, 'h'); }), 1, false},
        {"distance before the output", fixed_stream([](BitWriter &w) { w.code(1, 7), w.code(0, 5), end_of_block(w); }), 3, false},
        {"length symbol 286", fixed_stream([](BitWriter &w) { literal(w, 'h'), w.code(0xC6, 8), end_of_block(w); }), 4, false},
        {"distance symbol 30", fixed_stream([](BitWriter &w) { literal(w, 'h'), w.code(1, 7), w.code(30, 5), end_of_block(w); }),
         4, false},
        {"block type 3", {0x07}, 0, false},
        {"stored block", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'o', 'k'}, 2, true},
        {"stored length mismatch", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'o', 'k'}, 2, false},
        {"stored block cut short", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'o'}, 2, false},
        {"empty input", {}, 0, false},
    };
    for (const Case &c : k_cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(c.ok, deflate_decode(c.stream.data(), c.stream.size(), c.size, out)) << c.label;
    }

    // A dynamic block of two literal/length codes ('\0' and end of block) and one distance code: with
    // that code's length 0 the distance set is all zero and refused, with length 1 it is accepted.
    for (const uint32_t distance_length : {0u, 1u}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);   // 257 literal/length codes
        w.bits(0, 5);   // 1 distance code
        w.bits(14, 4);  // 18 code-length code lengths, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
        const uint8_t k_code_lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        for (const uint8_t l : k_code_lengths)
            w.bits(l, 3);
        // Code-length codes: 18 -> 0, 0 -> 10, 1 -> 11.
        w.code(3, 2);                   // '\0' has length 1
        w.code(0, 1), w.bits(127, 7);   // 138 zeros
        w.code(0, 1), w.bits(106, 7);   // 117 zeros
        w.code(3, 2);                   // end of block has length 1
        w.code(distance_length ? 3 : 2, 2);
        w.code(0, 1);  // '\0'
        w.code(1, 1);  // end of block
        std::vector<uint8_t> out;
        EXPECT_EQ(distance_length == 1, deflate_decode(w.bytes.data(), w.bytes.size(), 1, out)) << distance_length;
    }
}
