// Hashes.ini pack loading: the two folder layouts, the numeric PNG names, Hashes.ini lines and the counts,
// on small packs made in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "texpacks/hd_texture_pack.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Tests lay out files below root_ with write(), load them with create() and check the outcome
// through info() and lookups. A pack does not notice later changes on disk, so a test that adds
// files has to call create() again.
class HdTexturePackLoad : public ::testing::Test {
protected:
    // The folder exists from the start, so create() with its default argument finds a directory
    // even before anything is written.
    void SetUp() override { fs::create_directories(root_ / "pack"); }
    void TearDown() override { hd_texture_pack_destroy(pack_); }
    // Files are never opened as images while loading, so any bytes do.
    void write(const fs::path &relative, const std::string &text = "png")
    {
        // Missing parents are made here, so writing "pack/Game-Texture-Replacements/a-b.png" also
        // creates the replacement folder.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    // The previous pack is destroyed first, so a test can load several times without leaking. The
    // pointer is cleared before the new call, so it never refers to the freed pack.
    int create(const fs::path &relative = "pack")
    {
        hd_texture_pack_destroy(pack_);
        pack_ = nullptr;
        return hd_texture_pack_create((root_ / relative).c_str(), &pack_, error_, sizeof error_);
    }
    HdTexturePackInfo info()
    {
        HdTexturePackInfo i;
        hd_texture_pack_get_info(pack_, &i);
        return i;
    }

    texpack_fixtures::ScratchFolder scratch_;
    // Built from scratch_.path, so it must stay declared after scratch_, since members are
    // initialised in order of declaration.
    const fs::path                  root_ = scratch_.path;
    HdTexturePack                  *pack_ = nullptr;
    char           error_[256] = {};
};

TEST_F(HdTexturePackLoad, NumericNamesAndDuplicateKeys)
{
    // Accepted names are two hex numbers of up to eight digits with a dash between them, and
    // letter case matters neither in the digits nor in the extension. The first two names are the
    // same key, 0x1A and 0x2B.
    for (const char *name : {"1A-2B.png", "0000001a-0000002B.PNG", "1-2.PnG", "ffffffff-0.png"})
        write(fs::path("pack") / name);
    // Each name breaks one rule, such as a missing dash, a third number, nine digits, an empty
    // half, a sign or a prefix. The last has a valid name but lies in a subfolder, which is not
    // searched.
    for (const char *name : {"1a2b.png", "1-2-3.png", "123456789-1.png", "-1.png", "1-.png", "1-2.png.bak",
                             "1-2 .png", "0x1-2.png", "+1-2.png", "sub/3-4.png"})
        write(fs::path("pack") / name);
    fs::create_directories(root_ / "pack" / "5-6.png");  // a folder with a numeric name
    ASSERT_EQ(create(), 1) << error_;
    const HdTexturePackInfo i = info();
    EXPECT_EQ(i.root, (root_ / "pack").string());
    EXPECT_EQ(i.replacement_dir, (root_ / "pack").string());
    // Files are counted here, keys below: two files share the ambiguous key and the other two have
    // a key each, so 4 files give 2 unique keys and 1 ambiguous.
    EXPECT_EQ(i.png_count, 4u);
    EXPECT_EQ(i.unique_keys, 2u);
    EXPECT_EQ(i.ambiguous_keys, 1u);
    EXPECT_EQ(i.hashes_ini_entries, 0u);

    HdTextureLookup found;
    // Lookup answers 1 for a usable key, 2 for an ambiguous one, 0 for an unknown one and -1
    // without a pack. An ambiguous key yields no path, so neither file is preferred.
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 0x1A, 0x2B, &found), 2);
    EXPECT_EQ(found.path, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 1, 2, &found), 1);
    EXPECT_EQ(found.path, (root_ / "pack" / "1-2.PnG").string());
    // Without a Hashes.ini entry the name is an empty string, not null.
    EXPECT_STREQ(found.name, "");
    // A null result pointer is allowed when only the answer matters.
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 0xFFFFFFFF, 0, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 3, 4, &found), 0);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, &found), -1);
}

TEST_F(HdTexturePackLoad, HashesIniNamesKeys)
{
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows, so "\xBF" would swallow "0009". The mark makes the first line's key
    // unreadable, which is why 9-9 has no name below.
    write("pack/Hashes.ini", "\xEF\xBB\xBF" "0009-0009=bom\n"
                             "[Hashes]\r\n"
                             "  0001-0002 = Name = x  \r\n"
                             "#0003-0004=a\n"
                             "0003-0004=\n"
                             "no equals\n"
                             "zz-1=bad key\n"
                             "5-6=first\n"
                             "5-6=second\n"
                             "7-8=no png\n");
    for (const char *name : {"1-2.png", "3-4.png", "5-6.png", "9-9.png"})
        write(fs::path("pack") / name);
    ASSERT_EQ(create(), 1) << error_;
    // The marked first line, the comment line, the empty name, the line without an equals sign and
    // the bad key add nothing. The repeated 5-6 counts once, and 7-8 counts although it has no
    // PNG.
    EXPECT_EQ(info().hashes_ini_entries, 3u);  // 1-2, 5-6 and 7-8
    // This count follows the PNG files, so 7-8 is not in it.
    EXPECT_EQ(info().unique_keys, 4u);
    struct Case {
        uint32_t    texture, clut;
        const char *name;
    };
    // A line is split at its first equals sign and trimmed, so the name "Name = x" keeps its own
    // sign and loses the blanks and the carriage return. For a repeated key the last line wins.
    const Case cases[] = {{1, 2, "Name = x"}, {3, 4, ""}, {5, 6, "second"}, {9, 9, ""}};
    for (const Case &c : cases) {
        HdTextureLookup found;
        ASSERT_EQ(hd_texture_pack_lookup(pack_, c.texture, c.clut, &found), 1);
        EXPECT_STREQ(found.name, c.name) << c.texture;
    }
}

TEST_F(HdTexturePackLoad, HashesIniOfTheParentServesAFlatPack)
{
    // The ini lies one level above the PNGs, and the pack is still opened by its own folder.
    write("Hashes.ini", "1-2=from parent\n");
    write("pack/1-2.png");
    ASSERT_EQ(create(), 1) << error_;
    HdTextureLookup found;
    ASSERT_EQ(hd_texture_pack_lookup(pack_, 1, 2, &found), 1);
    EXPECT_STREQ(found.name, "from parent");
}

TEST_F(HdTexturePackLoad, ReplacementFolderBesideHashesIni)
{
    write("pack/Hashes.ini", "a-b=named\n");
    // The folder suffix is matched without regard to case.
    write("pack/Game-Texture-Replacements/a-b.png");
    // A plain file with the right suffix must not count, or the root would seem to hold two
    // replacement folders and be refused.
    write("pack/notes-texture-replacements", "a file, not a folder");
    ASSERT_EQ(create(), 1) << error_;
    EXPECT_EQ(info().replacement_dir, (root_ / "pack" / "Game-Texture-Replacements").string());
    HdTextureLookup found;
    ASSERT_EQ(hd_texture_pack_lookup(pack_, 0xA, 0xB, &found), 1);
    EXPECT_EQ(found.path, (root_ / "pack" / "Game-Texture-Replacements" / "a-b.png").string());
    EXPECT_STREQ(found.name, "named");

    // Numeric PNGs in the root win over the folder.
    write("pack/c-d.png");
    ASSERT_EQ(create(), 1) << error_;
    EXPECT_EQ(info().replacement_dir, (root_ / "pack").string());
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 0xC, 0xD, nullptr), 1);
    // The two places are not merged: once the root has a numeric PNG, keys found only in the
    // folder are unknown.
    EXPECT_EQ(hd_texture_pack_lookup(pack_, 0xA, 0xB, nullptr), 0);
}

TEST_F(HdTexturePackLoad, RefusesWithItsReason)
{
    struct Case {
        const char              *what;
        std::vector<const char *> files;  // a trailing '/' makes a folder
        const char              *dir;
        const char              *message;
    };
    // The order of the checks shows in the messages: the root must be a directory, then it needs
    // numeric PNGs or a Hashes.ini, then exactly one replacement folder, and finally numeric PNGs
    // in that folder.
    const Case cases[] = {
        {"missing root", {}, "absent", "HD asset root is not a directory"},
        {"root is a file", {"file"}, "file", "HD asset root is not a directory"},
        {"empty root", {}, "pack", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"folder without Hashes.ini", {"pack/x-texture-replacements/1-2.png"}, "pack",
         "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"two folders", {"pack/Hashes.ini", "pack/a-texture-replacements/", "pack/B-TEXTURE-REPLACEMENTS/"}, "pack",
         "pack root must contain exactly one *-texture-replacements directory"},
        {"no folder", {"pack/Hashes.ini", "pack/notes-texture-replacements"}, "pack",
         "pack root must contain exactly one *-texture-replacements directory"},
        {"folder without numeric PNGs", {"pack/Hashes.ini", "pack/a-texture-replacements/readme.png"}, "pack",
         "replacement directory has no numeric PNGs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The tree is rebuilt for each case, since a Hashes.ini or folder left by an earlier one
        // would change the reason given.
        fs::remove_all(root_);
        fs::create_directories(root_ / "pack");
        for (std::string file : c.files) {
            if (file.back() == '/')
                fs::create_directories(root_ / file);
            else
                write(file);
        }
        // Any value other than null will do. It is never followed, and it shows that a refusal
        // writes null rather than leaving the pointer alone, which TearDown also depends on.
        pack_ = reinterpret_cast<HdTexturePack *>(&error_);  // must come back null
        EXPECT_EQ(hd_texture_pack_create((root_ / c.dir).c_str(), &pack_, error_, sizeof error_), 0);
        EXPECT_EQ(pack_, nullptr);
        EXPECT_STREQ(error_, c.message);
    }
    EXPECT_EQ(hd_texture_pack_create("pack", nullptr, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "out_pack is null");
    // Ten bytes hold the nine characters "HD asset " and the terminator, so a long message is cut
    // but stays terminated.
    char small[10];
    EXPECT_EQ(hd_texture_pack_create((root_ / "absent").c_str(), &pack_, small, sizeof small), 0);
    EXPECT_STREQ(small, "HD asset ");
}

TEST_F(HdTexturePackLoad, EnvironmentNamesTheRootWhenNoFolderIsGiven)
{
    write("pack/1-2.png");
    // A value inherited from the shell would otherwise be used as the root, and the refusal below
    // would not happen.
    unsetenv("KORVALITH_HD_TEXTURE_ROOT");
    // An empty string counts as no folder, just like the null passed further down.
    EXPECT_EQ(hd_texture_pack_create("", &pack_, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "HD asset root is unset (KORVALITH_HD_TEXTURE_ROOT)");
    // The path is relative to the working directory, so the root reported below can match only if
    // the pack makes it absolute.
    const fs::path relative = fs::relative(root_ / "pack" / ".." / "pack");
    setenv("KORVALITH_HD_TEXTURE_ROOT", relative.c_str(), 1);
    ASSERT_EQ(hd_texture_pack_create(nullptr, &pack_, error_, sizeof error_), 1) << error_;
    unsetenv("KORVALITH_HD_TEXTURE_ROOT");
    EXPECT_EQ(info().root, (root_ / "pack").string());  // absolute and normalised
    // Filled with values other than null and 0 to show that a null pack makes get_info clear the
    // structure instead of returning early.
    HdTexturePackInfo none{"x", "y", 1, 1, 1, 1};
    hd_texture_pack_get_info(nullptr, &none);
    EXPECT_EQ(none.root, nullptr);
    EXPECT_EQ(none.png_count, 0u);
}

}  // namespace
