// config.yaml pack loading: the root rules, the replacement scan with its notes, duplicates, and config.yaml
// settings and aliases, on small packs made in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

// One name for each path through the index: a P4 upload with a palette, a C16 upload without one,
// and a P8 page whose region starts away from the origin, so that swapped fields would show.
const std::string k_p4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15";
const std::string k_c16 = "texupload-C16-00000000000000AA-16x16-0-0-16x16";
const std::string k_page = "texpage-P8-0000000000000001-0000000000000002-128x256-8-16-32x8-P3-200";

// Each test gets its own scratch folder and holds at most one loaded pack. Tests write files first
// and then call load(), since a pack reads the folder when it is created; later writes need
// another load().
class YamlTexturePackLoad : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. The pointer is still null if no load() came before.
    void TearDown() override { yaml_texture_pack_destroy(pack_); }
    // The scan never opens an image, so any bytes do.
    void write(const fs::path &relative, const std::string &text = "img")
    {
        // Parent folders are made on demand, so a test can name a nested file straight away.
        fs::create_directories((root_ / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a load reads it. It also truncates, which lets config() replace an earlier config.yaml,
        // and binary mode keeps line ends as given.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    void config(const std::string &text) { write("config.yaml", text); }
    // Replaces the current pack. The pointer is cleared between destroy and create, so a failed
    // create cannot leave the old address for TearDown to destroy again. Failure comes back as
    // null, which callers check with ASSERT_TRUE.
    YamlTexturePack *load(const fs::path &dir)
    {
        yaml_texture_pack_destroy(pack_);
        pack_ = nullptr;
        EXPECT_EQ(yaml_texture_pack_create(dir.c_str(), &pack_, error_, sizeof error_), 1) << error_;
        return pack_;
    }
    YamlTexturePack *load() { return load(root_); }
    // Turns a null text into an empty string, so tests can compare directly, and returns a copy
    // that does not depend on the pack staying alive.
    std::string notes()
    {
        YamlTexturePackInfo info;
        yaml_texture_pack_get_info(pack_, &info);
        return info.notes ? info.notes : "";
    }

    texpack_fixtures::ScratchFolder scratch_;
    // Must stay below scratch_, because members are initialised in declaration order and this one
    // reads its path.
    const fs::path                  root_ = scratch_.path;
    YamlTexturePack                *pack_ = nullptr;
    char             error_[256] = {};
};

TEST_F(YamlTexturePackLoad, RootRules)
{
    // A non-null dummy that is never dereferenced: only a refusal that resets the output can turn
    // it into null.
    YamlTexturePack *pack = reinterpret_cast<YamlTexturePack *>(&error_);
    EXPECT_EQ(yaml_texture_pack_create("", &pack, error_, sizeof error_), 0);
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(error_, "texture pack root is unset");
    write("file");
    EXPECT_EQ(yaml_texture_pack_create((root_ / "file").c_str(), &pack, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "texture pack root is not a directory");
    EXPECT_EQ(yaml_texture_pack_create("x", nullptr, error_, sizeof error_), 0);

    // A missing root is an empty pack; its dumps go under it.
    ASSERT_TRUE(load(root_ / "absent" / ".." / "missing"));
    // Neither folder exists, so the ".." has to be resolved from the text of the path alone.
    EXPECT_EQ(pack_->root, (root_ / "missing").string());
    EXPECT_EQ(pack_->dumps_dir, root_ / "missing" / "dumps");
    EXPECT_TRUE(pack_->entries.empty());
    EXPECT_EQ(notes(), "");
    EXPECT_FALSE(fs::exists(root_ / "missing"));  // nothing is created on disk

    // Naming the replacements folder loads the pack around it.
    write("replacements/" + k_p4 + ".png");
    // The file lies beside the replacements folder, not in it, so the linear filter checked below
    // can only be on if the parent was taken as the root.
    config("ReplacementScaleLinearFilter: true\n");
    ASSERT_TRUE(load(root_ / "replacements"));
    EXPECT_EQ(pack_->root, root_.string());
    EXPECT_EQ(pack_->dumps_dir, root_ / "dumps");
    EXPECT_EQ(pack_->entries.size(), 1u);
    EXPECT_EQ(yaml_texture_pack_linear_filter(pack_), 1);
    // A loaded pack starts at revision 1, which keeps it apart from the 0 returned for no pack.
    EXPECT_EQ(yaml_texture_pack_revision(pack_), 1u);
    EXPECT_EQ(yaml_texture_pack_linear_filter(nullptr), 0);
    EXPECT_EQ(yaml_texture_pack_revision(nullptr), 0u);
}

TEST_F(YamlTexturePackLoad, ScanFilesEntriesAndNotes)
{
    write("replacements/b/" + k_p4 + ".PNG");
    write("replacements/a/" + k_p4 + ".png");  // sorts first: its path is kept
    write("replacements/c/" + k_p4 + ".webp");  // a third copy: still one duplicate
    write("replacements/" + k_c16 + ".jpeg");
    write("replacements/" + k_page + ".jpg");
    write("replacements/texupload-P4-bad.png");
    write("replacements/" + k_c16 + ".bmp");
    write("replacements/vram-write-0123456789ABCDEF-64x64-0-0-64x64.png");
    write("replacements/readme.txt");
    write("replacements/other.png");
    ASSERT_TRUE(load());
    ASSERT_EQ(pack_->entries.size(), 3u);
    // Counts names that occur more than once, not surplus files: three copies of one name give 1.
    EXPECT_EQ(pack_->duplicate_count, 1u);
    // Sorted paths: a/ b/ c/ before the top-level files.
    EXPECT_EQ(pack_->entries[0].path, (root_ / "replacements" / "a" / (k_p4 + ".png")).string());
    EXPECT_TRUE(pack_->entries[0].duplicate);
    // Among the top-level files "texpage" sorts before "texupload", so the page is entry 1 and the
    // C16 upload entry 2. The index checks below rely on these positions.
    EXPECT_EQ(pack_->entries[1].key.mode, YAML_TEXTURE_P8);
    EXPECT_EQ(pack_->entries[2].key.mode, YAML_TEXTURE_C16);
    // The upload index goes from mode and hash to positions in entries; the duplicates add no
    // further position.
    EXPECT_EQ(pack_->upload_index[YAML_TEXTURE_P4].at(0x0123456789ABCDEFull), std::vector<uint64_t>{0});
    EXPECT_EQ(pack_->upload_index[YAML_TEXTURE_C16].at(0xAA), std::vector<uint64_t>{2});
    // A page region is packed as x, y, width and height in 16 bits each, from the top down: here
    // 8, 16, 32 and 8.
    const uint64_t region = uint64_t(8) << 48 | uint64_t(16) << 32 | uint64_t(32) << 16 | 8;
    // Pages are looked up by region first and by hash second. The key 1 is the hash in the name,
    // and the value 1 is the entry's position.
    EXPECT_EQ(pack_->page_index[YAML_TEXTURE_P8].at(region).hashes.at(1), std::vector<uint64_t>{1});
    EXPECT_EQ(pack_->page_index[YAML_TEXTURE_P8].at(region).width, 32u);
    // Format notes come during the walk (in walk order), name notes after the sort.
    const std::string text = notes();
    EXPECT_NE(text.find("unsupported replacement image format"), std::string::npos) << text;
    EXPECT_EQ(pack_->note_count, 3u) << text;
    // The .bmp file gives the format note; the malformed P4 name and the vram-write name give the
    // other two. Finding the text at position 0 fixes the order.
    EXPECT_EQ(text.find("unsupported replacement image format; invalid or unsupported replacement filename; "
                        "invalid or unsupported replacement filename"),
              0u)
        << text;

    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack_, &info);
    EXPECT_EQ(info.entry_count, 3u);
    EXPECT_EQ(info.duplicate_count, 1u);
    EXPECT_EQ(info.note_count, 3u);
    // The struct is still filled from the call above, so the empty values show that a null pack
    // resets it.
    yaml_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    EXPECT_EQ(info.entry_count, 0u);
}

TEST_F(YamlTexturePackLoad, NestingStopsAtSixteenLevels)
{
    fs::path deep = "replacements";
    // Files directly in replacements have depth 0, so sixteen folders put the next file at depth
    // 16.
    for (int level = 0; level < 16; level++)
        deep /= "d";
    write(deep / (k_p4 + ".png"));  // depth 16: loaded, noted
    write(deep / "e" / (k_c16 + ".png"));  // depth 17: never reached
    ASSERT_TRUE(load());
    ASSERT_EQ(pack_->entries.size(), 1u);
    EXPECT_EQ(pack_->entries[0].key.mode, YAML_TEXTURE_P4);
    // One note is for the image at depth 16 and one for the folder "e" beside it, which is not
    // entered.
    EXPECT_EQ(notes(), "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST_F(YamlTexturePackLoad, NotesStopGrowingButKeepCounting)
{
    for (int i = 0; i < 100; i++)
        write("replacements/vram-write-" + std::to_string(i) + ".png");
    ASSERT_TRUE(load());
    EXPECT_EQ(pack_->note_count, 100u);
    // A note is 43 characters and its separator 2. 45 notes make 2023 characters, the 46th brings
    // the text to 2068, past 2047, and the rest are only counted. The upper bound allows that one
    // overshoot.
    EXPECT_LE(notes().size(), 2047u + 2 + 43);
    EXPECT_GT(notes().size(), 2047u);
}

TEST_F(YamlTexturePackLoad, ConfigSettings)
{
    struct Case {
        const char *text;
        const char *note;  // empty: none
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        bool (*check)(const YamlTexturePack &);
    };
    const Case cases[] = {
        {"", "", [](const YamlTexturePack &p) {
             // An empty file gives the defaults, which the refused values further down must leave
             // in place.
             return p.config.dump_texture_width_threshold == 16 && p.config.dump_vram_write_force_alpha_channel &&
                    p.config.reduce_palette_range && !p.config.dump_c16_textures && p.hash_cache_limit == 256 &&
                    p.hash_cache_budget == 64u << 20 && p.worker.decode_budget == 64u << 20;
         }},
        {"DumpTextureWidthThreshold: 32 # wider\n", "",
         [](const YamlTexturePack &p) { return p.config.dump_texture_width_threshold == 32; }},
        {"DumpTextureWidthThreshold: 70000\n", "invalid config.yaml integer: DumpTextureWidthThreshold",
         [](const YamlTexturePack &p) { return p.config.dump_texture_width_threshold == 16; }},
        {"DumpTextureWidthThreshold: -1\n", "invalid config.yaml integer: DumpTextureWidthThreshold",
         [](const YamlTexturePack &p) { return p.config.dump_texture_width_threshold == 16; }},
        {"DumpC16Textures: Yes\nConvertCopiesToWrites: ON\nReducePaletteRange: off\n", "",
         [](const YamlTexturePack &p) {
             return p.config.dump_c16_textures && p.config.convert_copies_to_writes && !p.config.reduce_palette_range;
         }},
        {"DumpC16Textures: y\n", "invalid config.yaml boolean: DumpC16Textures",
         [](const YamlTexturePack &p) { return !p.config.dump_c16_textures; }},
        {"\"DumpTexturePages\": 'true'\n", "", [](const YamlTexturePack &p) { return p.config.dump_texture_pages; }},
        {"MaxHashCacheEntries: 100000\nMaxHashCacheVRAMUsageMB: 500\nMaxReplacementCacheVRAMUsage: 16\r\n", "",
         [](const YamlTexturePack &p) {
             // Values above the ceiling are lowered without a note: 100000 entries become 4096 and
             // 500 MB becomes 64. The 16 is followed by a carriage return that must not spoil the
             // number.
             return p.hash_cache_limit == 4096 && p.hash_cache_budget == 64u << 20 && p.worker.decode_budget == 16u << 20;
         }},
        {"MaxHashCacheEntries: 0\n", "", [](const YamlTexturePack &p) { return p.hash_cache_limit == 0; }},
        {"MaxHashCacheEntries: 4294967296\n", "invalid config.yaml cache limit: MaxHashCacheEntries",
         [](const YamlTexturePack &p) { return p.hash_cache_limit == 256; }},
        {"dumptexturepages: true\n", "unsupported config.yaml option: dumptexturepages",
         [](const YamlTexturePack &p) { return !p.config.dump_texture_pages; }},
        {"  DumpTexturePages: true\n", "unsupported nested config.yaml option: DumpTexturePages",
         [](const YamlTexturePack &p) { return !p.config.dump_texture_pages; }},
        {"just words\n# comment\n\n", "unsupported config.yaml syntax", [](const YamlTexturePack &) { return true; }},
        {"MaxVRAMWriteSplits: 3", "",  // the last line needs no line feed
         [](const YamlTexturePack &p) { return p.config.max_vram_write_splits == 3; }},
    };
    // Each round overwrites config.yaml and loads a new pack, so no setting carries over from the
    // case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        config(c.text);
        ASSERT_TRUE(load());
        EXPECT_EQ(notes(), c.note);
        EXPECT_TRUE(c.check(*pack_));
    }

    // Only the long line is lost; the next one is still read, and its 1 counts as true.
    config(std::string(5000, 'x') + ": 1\nDumpTexturePages: 1\n");
    ASSERT_TRUE(load());
    EXPECT_EQ(notes(), "oversized config.yaml line");
    EXPECT_TRUE(pack_->config.dump_texture_pages);

    // The first line is valid by itself, so the default checked below shows that an oversized file
    // is dropped whole and not read up to the limit.
    config("DumpTexturePages: true\n" + std::string(2u << 20, '#'));
    ASSERT_TRUE(load());
    EXPECT_EQ(notes(), "config.yaml exceeds 1 MiB");
    EXPECT_FALSE(pack_->config.dump_texture_pages);  // every default holds
}

TEST_F(YamlTexturePackLoad, Aliases)
{
    write("replacements/" + k_p4 + ".png");
    write("replacements/art/shared.png");
    write("replacements/art/picture.bmp");
    // Exists on disk, so the aliases that point at it are refused for their path and not for a
    // missing target.
    write("outside.png");
    const std::string alias_a = "texupload-C16-0000000000000001-16x16-0-0-16x16";
    const std::string alias_b = "texupload-C16-0000000000000002-16x16-0-0-16x16";
    // Each attempt to define this name fails, so it must not appear among the entries.
    const std::string alias_c = "texupload-C16-0000000000000003-16x16-0-0-16x16";
    config("Aliases:\n"
           "  " + alias_a + ": art/shared.png\n"
           "  " + k_p4 + ".png: art/shared.png\n"  // the file keeps its name, no note
           "just words\n"                           // does not close the block
           "# nor does a comment\n"
           "  " + alias_b + ": |\n"
           "      art/shared.png  \n"
           "  " + alias_c + ": |-\n"
           "  DumpTexturePages: true\n"             // used up as the block line
           "  not-a-name: art/shared.png\n"
           "  " + alias_c + ": ../outside.png\n"
           "  " + alias_c + ": " + (root_ / "outside.png").string() + "\n"
           "  " + alias_c + ": art/picture.bmp\n"
           "  " + alias_c + ": art/missing.png\n"
           "  " + alias_a + ": art/shared.png\n"   // an earlier alias keeps the name
           "DumpC16Textures: true\n"
           "  " + alias_c + ": art/shared.png\n"); // the block is closed
    ASSERT_TRUE(load());
    // In file order: the stray words, the "|-" block, the malformed key, then the parent path, the
    // absolute path and the .bmp target, the missing file, and last the alias after the block was
    // closed.
    EXPECT_EQ(notes(), "unsupported config.yaml syntax; unsupported alias block; invalid alias key; "
                       "unsupported alias path; unsupported alias path; unsupported alias path; alias target missing; "
                       "unsupported nested config.yaml option: " + alias_c);
    // The scanned file comes first, then the aliases in the order of the file. shared.png has no
    // entry of its own, as its name is not a layout name.
    ASSERT_EQ(pack_->entries.size(), 3u);
    // Neither the alias for an existing file nor the repeated alias_a counts as a duplicate.
    EXPECT_EQ(pack_->duplicate_count, 0u);
    const std::string shared = (root_ / "replacements" / "art" / "shared.png").string();
    // Alias targets are relative to the replacements folder, and two names may share one image.
    EXPECT_EQ(pack_->entries[1].path, shared);
    EXPECT_EQ(pack_->entries[1].key.hash, 1u);
    EXPECT_EQ(pack_->entries[2].path, shared);
    EXPECT_EQ(pack_->entries[2].key.hash, 2u);
    // The setting was swallowed as the text of the refused block, so it never took effect.
    EXPECT_FALSE(pack_->config.dump_texture_pages);
    EXPECT_TRUE(pack_->config.dump_c16_textures);
}

}  // namespace
