// The overlay cache's file names, folder segments, manifest grammar and folder scans.
#include "interp/overlay_cache.h"

#include "disc/digest.h"
#include "interp/overlay_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A module name is eight hex digits, an underscore, eight more and ".so", with an optional third
// group of eight before the extension. Hex digits may be in either case, but the extension must be
// lower case. The rejected rows break one part at a time: a wrong separator, a short first group,
// a letter past F, a nine-digit third group.
TEST(OverlayCacheNames, ModuleNameForms)
{
    struct Case {
        const char *name;
        bool module;
        uint32_t region, crc;
    };
    const Case k_cases[] = {
        {"80010000_1234ABCD.so", true, 0x80010000, 0x1234ABCD},
        {"80010000_1234abcd_00000001.so", true, 0x80010000, 0x1234ABCD},
        {"0001f000_deadBEEF_fFfFfFfF.so", true, 0x0001F000, 0xDEADBEEF},
        {"80010000-1234ABCD.so", false, 0, 0},
        {"8001000_1234ABCD.so", false, 0, 0},
        {"80010000_1234ABCD.SO", false, 0, 0},
        {"80010000_1234ABCD.ranges", false, 0, 0},
        {"80010000_1234ABCG.so", false, 0, 0},
        {"80010000_1234ABCD-00000001.so", false, 0, 0},
        {"80010000_1234ABCD_0000001x.so", false, 0, 0},
        {"80010000_1234ABCD_000000001.so", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : k_cases) {
        // Both outputs start at zero and the rejected rows expect zero, so a parser that stores
        // the region before it finds a bad later field fails here. In "80010000_1234ABCG.so" the
        // region is well formed, yet it must not be written.
        uint32_t region = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.module ? 1 : 0) << c.name;
        EXPECT_EQ(region, c.region) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
    }
    // A null name must be turned down before either output pointer is used, since both are null as
    // well.
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
}

// The segment comes from a whole folder name, compared without regard to case: "seg-kuseg2" and
// "seg-kseg" match nothing and fall back to KSEG0, 0x80000000. The rank is 2 for a "gcc" folder, 1
// for "tcc" and 0 for neither. Where both names occur, as in "/c/gcc/tcc/seg-kseg/x.so", the
// result is 2. "gccx" does not count as "gcc", and a relative path may begin with the segment
// folder.
TEST(OverlayCacheNames, SegmentAndTierFromPath)
{
    struct Case {
        const char *path;
        uint32_t segment;
        uint8_t rank;
    };
    const Case k_cases[] = {
        {"/c/g/gcc/linux-x64/cg/80010000_1234ABCD.so", 0x80000000, 2},
        {"/c/g/tcc/linux-x64/cg/seg-kuseg/00010000_1234ABCD.so", 0x00000000, 1},
        {"/c/g/TCC/x/SEG-KUSEG/00010000_1234ABCD.so", 0x00000000, 1},
        {"/c/g/gcc/x/Seg-Kseg1/A0010000_1234ABCD.so", 0xA0000000, 2},
        {"/c/g/gcc/x/seg-kuseg2/00010000_1234ABCD.so", 0x80000000, 2},
        {"/c/gcc/tcc/seg-kseg/x.so", 0x80000000, 2},
        {"seg-kuseg/x.so", 0x00000000, 0},
        {"x.so", 0x80000000, 0},
        {"/c/gccx/tc/x.so", 0x80000000, 0},
    };
    for (const Case &c : k_cases) {
        EXPECT_EQ(overlay_cache_segment_of_path(c.path), c.segment) << c.path;
        EXPECT_EQ(overlay_cache_tier_rank_of_path(c.path), c.rank) << c.path;
    }
}

// Both path builders return 1 on success and 0 when the result does not fit the buffer, so a
// caller has to test the result before using the text.
TEST(OverlayCacheNames, TagFolderAndCompanions)
{
    char out[k_overlay_path_max];
    // The last argument is printed as eight lower-case hex digits with leading zeros, so 0x12AB
    // becomes "gc000012ab" in the folder name.
    ASSERT_EQ(overlay_cache_tag_dir(out, sizeof out, "/cache", "SLUS_000.01", "gcc", 0x12AB), 1);
    EXPECT_STREQ(out, "/cache/SLUS_000.01/gcc/linux-x64/cg18_0bea7895_gc000012ab_f2");
    // The folders after this root add 44 characters, so the full path would need 804 plus its
    // terminator. The builder must refuse it rather than cut it short, because a cut path would
    // name a different folder.
    const std::string long_root(760, 'r');
    EXPECT_EQ(overlay_cache_tag_dir(out, sizeof out, long_root.c_str(), "g", "tcc", 0), 0);
    char small[8];
    EXPECT_EQ(overlay_cache_tag_dir(small, sizeof small, "/c", "g", "gcc", 0), 0);

    ASSERT_EQ(overlay_cache_companion_path(out, sizeof out, "/d/80010000_1234ABCD.so", ".ranges"), 1);
    EXPECT_STREQ(out, "/d/80010000_1234ABCD.ranges");
    // The companion name is made by swapping the ".so" ending for the given one. A ".dll" path has
    // no such ending, so the call fails though the buffer is large enough.
    EXPECT_EQ(overlay_cache_companion_path(out, sizeof out, "/d/module.dll", ".ranges"), 0);
    EXPECT_EQ(overlay_cache_companion_path(small, sizeof small, "/d/80010000_1234ABCD.so", ".ranges"), 0);
}

// A manifest with one sound entry, for cases that change one line.
constexpr char k_one_entry[] = "F 80010000 DEADBEEF\nR 80010000 100\n";

// An F line opens an entry with its address and CRC, and the R lines after it add ranges to that
// entry. S picks the segment and has to come before the first entry; P may occur once. Lines of
// other kinds are skipped, and so is an R line with no entry open. Blanks, tabs and a CR before
// the newline are tolerated, and the final newline may be missing.
TEST(OverlayManifest, Grammar)
{
    const std::string header = "# korvalith overlay provenance ";
    // One character over the limit for the text of a line. The rows with a CR inside show a second
    // limit on the raw line: 128 characters, a CR and 30 more make 159 and pass, while 31 more
    // make 160 and fail.
    const std::string long_comment = "# " + std::string(127, 'x');  // 129 characters
    // For an accepted text, kind is 0 without a provenance header, 1 for hosted-v1, 2 for
    // orphan-v1, and -1 when the header is unknown or given twice. An odd header therefore does
    // not make the manifest fail. The last three fields of a rejected row are not compared.
    struct Case {
        std::string text;
        bool accepted;
        int kind;
        uint32_t segment;
        size_t entries;
    };
    // Entry addresses must lie in the declared segment while range starts are KSEG0 addresses:
    // under "S 0" the entry 00010000 belongs with the range 80010000. Ranges of different entries
    // may overlap, but one entry address may not appear twice, even with another CRC. Numbers are
    // limited by digit count, so a leading zero that makes an address nine digits long is an
    // error.
    const Case k_cases[] = {
        {k_one_entry, true, 0, 0x80000000, 1},
        {header + "hosted-v1\n" + k_one_entry, true, 1, 0x80000000, 1},
        {header + "orphan-v1\r\n" + k_one_entry, true, 2, 0x80000000, 1},
        {std::string(k_one_entry) + header + "orphan-v1\n", true, 2, 0x80000000, 1},
        {header + "hosted-v2\n" + k_one_entry, true, -1, 0x80000000, 1},
        {header + "hosted-v1x\n" + k_one_entry, true, -1, 0x80000000, 1},
        {header + "hosted-v1\n" + header + "hosted-v1\n" + k_one_entry, true, -1, 0x80000000, 1},
        {"S 0\nF 00010000 1\nR 80010000 4\n", true, 0, 0x00000000, 1},
        {"S A0000000\nF A0010000 1\nR 80010000 4\n", true, 0, 0xA0000000, 1},
        {"\t \fF\t80010000 1 \r\n R 80010000 4\r\n", true, 0, 0x80000000, 1},
        {"R 80000000 4\nFoo\nRx 1 2\n# comment\nunknown text\n" + std::string(k_one_entry), true, 0, 0x80000000, 1},
        {"F 80010000 1\nR 80010000 8\nF 80010004 2\nR 80010000 8\n", true, 0, 0x80000000, 2},
        {"F 80010000 1\nR 80010000 4", true, 0, 0x80000000, 1},
        {"P 0123456789abcdef\n" + std::string(k_one_entry), true, 0, 0x80000000, 1},
        {"", false, 0, 0, 0},
        {"# just a comment\n", false, 0, 0, 0},
        {"F A0010000 1\nR 80010000 4\n", false, 0, 0, 0},  // KSEG1 entry without an S line
        {"P 1\nP 1\n" + std::string(k_one_entry), false, 0, 0, 0},
        {std::string(k_one_entry) + "S 80000000\n", false, 0, 0, 0},
        {"S 80000000\nS 80000000\n" + std::string(k_one_entry), false, 0, 0, 0},
        {"S 20000000\n" + std::string(k_one_entry), false, 0, 0, 0},
        {"F 80010000 1\nR 80010000 0\n", false, 0, 0, 0},
        {"F 80010000 1\nR 80010000\n", false, 0, 0, 0},
        {"F 80010000 1 2\nR 80010000 4\n", false, 0, 0, 0},
        {"F 80010000 1\nR 80010000 4 junk\n", false, 0, 0, 0},
        {"F 80010000 1x\nR 80010000 4\n", false, 0, 0, 0},
        {"F 080010000 1\nR 80010000 4\n", false, 0, 0, 0},
        {"P 10123456789abcdef\n" + std::string(k_one_entry), false, 0, 0, 0},
        {"F 80010000 1\n", false, 0, 0, 0},                              // no range
        {"F 80010000 1\nR 80010000 4\nF 80020000 1\n", false, 0, 0, 0},  // last entry without a range
        {"F 80010000 1\nR 80020000 4\n", false, 0, 0, 0},                // entry outside its ranges
        {"F 80010000 1\nR 807FFFF0 20\n", false, 0, 0, 0},               // range past 8 MiB
        {"F 80010000 1\nR 80010000 8\nF 80010000 2\nR 80010000 8\n", false, 0, 0, 0},
        {"S 0\nF 00010000 1\nR 80010000 4\nF 00010000 1\nR 80010000 4\n", false, 0, 0, 0},
        {"S 0\nF 00010000 1\nR 00010000 4\n", false, 0, 0, 0},  // range start not in KSEG0
        {long_comment + "\n" + k_one_entry, false, 0, 0, 0},
        {"# " + std::string(126, 'x') + "\r" + std::string(30, 'y') + "\n" + k_one_entry, true, 0, 0x80000000, 1},
        {"# " + std::string(126, 'x') + "\r" + std::string(31, 'y') + "\n" + k_one_entry, false, 0, 0, 0},
        {std::string("# caf\xc3\xa9\n") + k_one_entry, false, 0, 0, 0},
        {std::string("# a\0b\n", 6) + k_one_entry, false, 0, 0, 0},
    };
    for (const Case &c : k_cases) {
        OverlayManifest manifest;
        char error[160] = "";
        // The length is passed apart from the pointer, so the row with a zero byte inside its
        // comment reaches the parser whole instead of ending at that byte.
        int result = overlay_manifest_parse(c.text.data(), c.text.size(), &manifest, error, sizeof error);
        ASSERT_EQ(result, c.accepted ? 0 : -1) << c.text << "\n" << error;
        // A rejected text must leave a message and no entries, even when the bad line follows a
        // good entry, as in the row whose second F has no range. A caller then cannot pick up half
        // a manifest.
        if (!c.accepted) {
            EXPECT_NE(error[0], 0) << c.text;
            EXPECT_TRUE(manifest.entries.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(manifest.kind, c.kind) << c.text;
        EXPECT_EQ(manifest.segment, c.segment) << c.text;
        EXPECT_EQ(manifest.entries.size(), c.entries) << c.text;
    }
}

// Checks the stored values rather than just acceptance, and fills one entry to its limit of
// sixteen ranges.
TEST(OverlayManifest, RecordsKeepTheirValues)
{
    std::string text = "P FEDCBA9876543210\nF 80010008 0badf00d\n";
    for (int i = 0; i < 16; ++i) {  // 16 ranges of 16 bytes, back to back
        char line[32];
        // Range i starts at 0x80010000 + i * 0x10, so the last one, i = 15, starts at 0x800100F0
        // and ends at 0x80010100.
        std::snprintf(line, sizeof line, "R %08X 10\n", 0x80010000 + i * 0x10);
        text += line;
    }
    OverlayManifest manifest;
    char error[160] = "";
    ASSERT_EQ(overlay_manifest_parse(text.data(), text.size(), &manifest, error, sizeof error), 0) << error;
    EXPECT_TRUE(manifest.has_pair);
    EXPECT_EQ(manifest.pair_id, 0xFEDCBA9876543210u);
    ASSERT_EQ(manifest.entries.size(), 1u);
    const OverlayManifestEntry &entry = manifest.entries[0];
    EXPECT_EQ(entry.entry, 0x80010008u);
    EXPECT_EQ(entry.crc, 0x0BADF00Du);
    EXPECT_EQ(entry.valid, 1);
    // Fatal on purpose: the checks on index 15 mean something only if sixteen ranges were stored.
    ASSERT_EQ(entry.range_count, 16);
    EXPECT_EQ(entry.range_start[15], 0x800100F0u);
    EXPECT_EQ(entry.range_length[15], 0x10u);

    // This range starts just where the sixteenth ends, so it is aligned, in RAM and free of
    // overlap. The count alone makes the parser refuse it.
    text += "R 80010100 10\n";  // a seventeenth range
    EXPECT_EQ(overlay_manifest_parse(text.data(), text.size(), &manifest, error, sizeof error), -1);

    std::string long_line = "# " + std::string(158, 'x') + "\n" + k_one_entry;
    EXPECT_EQ(overlay_manifest_parse(long_line.data(), long_line.size(), &manifest, error, sizeof error), -1);
}

// Builds an entry directly, without the parser, so that tests can make ones the grammar would
// refuse. The braces zero every field first, which the loop needs because range_count is also the
// write index. The list must not be longer than the ranges an entry can hold.
OverlayManifestEntry make_entry(uint32_t address, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
    OverlayManifestEntry entry{};
    entry.entry = address;
    entry.valid = 1;
    for (auto [start, length] : ranges) {
        entry.range_start[entry.range_count] = start;
        entry.range_length[entry.range_count] = length;
        ++entry.range_count;
    }
    return entry;
}

// An entry is sound when its valid flag is set, its address is word aligned and inside RAM through
// KUSEG, KSEG0 or KSEG1, and its word lies in one of its ranges. Ranges must be aligned KSEG0
// spans that stay in RAM and do not overlap. The entry is matched by physical address: 0xA0010010
// lies in the range at 0x80010010. At the top of RAM, 0x807FFFF0 plus 0x10 just fits, while plus
// 0x14 ends at 0x80800004 and fails.
TEST(OverlayManifest, StructuralTest)
{
    struct Case {
        const char *what;
        OverlayManifestEntry entry;
        bool sound;
    };
    // The same entry as the first row apart from the flag, so the flag alone decides the result.
    OverlayManifestEntry invalid = make_entry(0x80010000, {{0x80010000, 4}});
    invalid.valid = 0;
    const Case k_cases[] = {
        {"one word", make_entry(0x80010000, {{0x80010000, 4}}), true},
        {"kuseg entry", make_entry(0x00010000, {{0x80010000, 4}}), true},
        {"kseg1 entry", make_entry(0xA0010010, {{0x80010000, 4}, {0x80010010, 8}}), true},
        {"last word of RAM", make_entry(0x807FFFFC, {{0x807FFFF0, 0x10}}), true},
        {"not valid", invalid, false},
        {"no range", make_entry(0x80010000, {}), false},
        {"unaligned entry", make_entry(0x80010002, {{0x80010000, 8}}), false},
        {"entry past RAM", make_entry(0x80800000, {{0x80010000, 4}}), false},
        {"kseg2 entry", make_entry(0xC0010000, {{0x80010000, 4}}), false},
        {"kuseg range", make_entry(0x00010000, {{0x00010000, 4}}), false},
        {"kseg1 range", make_entry(0x80010000, {{0xA0010000, 4}}), false},
        {"unaligned range", make_entry(0x80010004, {{0x80010002, 8}}), false},
        {"unaligned length", make_entry(0x80010000, {{0x80010000, 6}}), false},
        {"range past RAM", make_entry(0x807FFFF0, {{0x807FFFF0, 0x14}}), false},
        {"overlapping ranges", make_entry(0x80010000, {{0x80010000, 8}, {0x80010004, 8}}), false},
        {"entry in the last three bytes", make_entry(0x80010004, {{0x80010000, 4}}), false},
        {"entry before its ranges", make_entry(0x8000FFFC, {{0x80010000, 4}}), false},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(overlay_manifest_entry_sound(c.entry), c.sound) << c.what;
}

// Each row is put through two checks, delay slots alone and then the full match against RAM, and
// both must give the same verdict. On MIPS the instruction after a jump or branch runs before
// control moves, so that word has to be covered by the ranges too.
TEST(OverlayCodeCheck, DelaySlotsAndCrcAgainstRam)
{
    constexpr uint32_t nop = 0x00000000, addiu = 0x24210001, jr_ra = 0x03E00008, jalr = 0x0040F809,
                       j = 0x08004000, beq = 0x10000001, bgezal = 0x04110001, mfc2 = 0x48010000;
    // Transfers that make an entry unsound even with a nop in the slot. A likely branch skips its
    // slot when it is not taken, unlike the plain forms above.
    constexpr uint32_t beql = 0x50000001, bltzl = 0x04020001, bc0f = 0x41000001;
    struct Case {
        const char *what;
        std::vector<uint32_t> words;  // placed at physical 0x10000
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        bool sound;
    };
    // In "slot outside the ranges" the eight bytes end at 0x80010008, just where the slot of jr_ra
    // sits. A second range starting there makes the row sound; one starting at 0x80010010 still
    // leaves the slot uncovered.
    const Case k_cases[] = {
        {"straight code", {addiu, addiu, nop}, {{0x80010000, 12}}, true},
        {"return with its slot", {addiu, jr_ra, nop}, {{0x80010000, 12}}, true},
        {"every plain transfer", {jalr, nop, j, nop, beq, nop, bgezal, mfc2}, {{0x80010000, 32}}, true},
        {"slot in the next range", {addiu, jr_ra, nop}, {{0x80010000, 8}, {0x80010008, 4}}, true},
        {"slot outside the ranges", {addiu, jr_ra, nop}, {{0x80010000, 8}}, false},
        {"slot in a far range", {addiu, jr_ra, nop}, {{0x80010000, 8}, {0x80010010, 4}}, false},
        {"transfer in a slot", {jr_ra, beq, nop}, {{0x80010000, 12}}, false},
        {"likely branch", {addiu, beql, nop}, {{0x80010000, 12}}, false},
        {"REGIMM likely form", {bltzl, nop}, {{0x80010000, 8}}, false},
        {"coprocessor branch", {bc0f, nop}, {{0x80010000, 8}}, false},
        {"no range", {addiu}, {}, false},
        {"range past RAM", {addiu}, {{0x8001FFFC, 8}}, false},
    };
    for (const Case &c : k_cases) {
        // 128 KiB of zeros, so words that a row does not set read as nop. The row past RAM ends at
        // 0x1FFFC + 8 = 0x20004, four bytes beyond the end.
        std::vector<uint8_t> ram(0x20000);
        // Words are stored low byte first, as the guest sees them: 0x24210001 becomes the bytes 01
        // 00 21 24.
        for (size_t i = 0; i < c.words.size(); ++i)
            for (int b = 0; b < 4; ++b)
                ram[0x10000 + i * 4 + b] = uint8_t(c.words[i] >> (8 * b));
        OverlayManifestEntry entry = make_entry(0x80010000, {});
        for (auto [start, length] : c.ranges) {
            entry.range_start[entry.range_count] = start;
            entry.range_length[entry.range_count++] = length;
        }
        EXPECT_EQ(overlay_entry_delay_slots_sound(entry, ram.data(), uint32_t(ram.size())), c.sound) << c.what;

        // The CRC runs over the ranges in order, so two ranges give the CRC of their bytes joined.
        std::vector<uint8_t> joined;
        // Stays false once a range is missing or leaves RAM, and nothing more is joined after
        // that.
        bool in_ram = !c.ranges.empty();
        for (auto [start, length] : c.ranges) {
            uint32_t at = start & 0x1FFFFFFF;
            in_ram = in_ram && at + length <= ram.size();
            if (in_ram)
                joined.insert(joined.end(), ram.begin() + at, ram.begin() + at + length);
        }
        entry.crc = crc32_compute(joined.data(), joined.size());
        // Starts at a value other than zero so that the rows expecting zero prove the function
        // wrote its output.
        uint32_t crc = 1;
        // The entry holds the right CRC here, so a row with a bad delay slot must be refused for
        // its code alone. The CRC found is still reported for such a row.
        EXPECT_EQ(overlay_entry_matches_ram(entry, ram.data(), uint32_t(ram.size()), &crc), c.sound) << c.what;
        EXPECT_EQ(crc, in_ram ? entry.crc : 0u) << c.what;
        if (c.sound) {
            entry.crc ^= 1;
            EXPECT_FALSE(overlay_entry_matches_ram(entry, ram.data(), uint32_t(ram.size()), &crc)) << c.what;
            EXPECT_EQ(crc, entry.crc ^ 1) << "the CRC found is reported even when it differs";
        }
    }
}

class OverlayCacheFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/overlay_cache_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    // Makes missing parent folders first. The stream is a temporary and closes at the end of its
    // statement, so the file is complete before a scan looks at it.
    void touch(const fs::path &path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    fs::path root_;
};

// Returning 0 asks the scan to go on. The context must be a vector of strings, since the cast is
// not checked.
int collect(const OverlayScanRecord *record, void *context)
{
    static_cast<std::vector<std::string> *>(context)->push_back(record->path);
    return 0;
}

// Any record ends the scan, because the result is not zero; the counter shows how often the scan
// called back.
int stop_at_first(const OverlayScanRecord *, void *context)
{
    ++*static_cast<int *>(context);
    return 1;
}

// Three of the seven names count: the two module files and the link to one of them. The folder,
// the dangling link, the ".ranges" file and "notes.so" do not, so a link is judged by what it
// points to.
TEST_F(OverlayCacheFolder, ScanListsRegularModuleFiles)
{
    touch(root_ / "80010000_1234ABCD.so");
    touch(root_ / "80020000_1234abcd_00000001.so");
    touch(root_ / "80010000_1234ABCD.ranges");
    touch(root_ / "notes.so");
    fs::create_directories(root_ / "80030000_00000000.so");  // a folder with a module's name
    fs::create_symlink(root_ / "80010000_1234ABCD.so", root_ / "80040000_00000000.so");
    fs::create_symlink(root_ / "missing", root_ / "80050000_00000000.so");

    std::vector<std::string> seen;
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(root_.c_str(), collect, &seen), 3);
    // Folder order is not specified, so the paths are sorted before the first is compared.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (root_ / "80010000_1234ABCD.so").string());

    // Without a callback the scan only counts. With one that stops it, the count includes the
    // record that stopped it, so the result is 1.
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(root_.c_str(), nullptr, nullptr), 3);
    int calls = 0;
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(root_.c_str(), stop_at_first, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir((root_ / "absent").c_str(), collect, &seen), 0);
}

// Before the cg17 folder is added, each candidate fails for its own reason: the first is the
// current tag, "xx_other" holds a module but lacks the "cg" start, and "cg_empty" has the start
// but no module.
TEST_F(OverlayCacheFolder, OtherTagIsFoundOnlyWithModules)
{
    char found[64] = "";
    fs::create_directories(root_ / "cg18_0bea7895_gc00000001_f2");
    touch(root_ / "cg18_0bea7895_gc00000001_f2" / "80010000_1234ABCD.so");
    touch(root_ / "xx_other" / "80010000_1234ABCD.so");
    touch(root_ / "cg_empty" / "notes.txt");
    EXPECT_EQ(psx_overlay_posix_find_other_cache_tag(root_.c_str(), "cg18_0bea7895_gc00000001_f2", found,
                                                     sizeof found),
              0);
    touch(root_ / "cg17_0bea7895_gc00000001_f2" / "80010000_1234ABCD.so");
    ASSERT_EQ(psx_overlay_posix_find_other_cache_tag(root_.c_str(), "cg18_0bea7895_gc00000001_f2", found,
                                                     sizeof found),
              1);
    EXPECT_STREQ(found, "cg17_0bea7895_gc00000001_f2");
}

TEST_F(OverlayCacheFolder, CanonicalPathsAndManifestFiles)
{
    touch(root_ / "a" / "80010000_1234ABCD.ranges");
    fs::create_symlink(root_ / "a", root_ / "link");
    char out[k_overlay_path_max];
    ASSERT_EQ(overlay_path_canonicalize((root_ / "link" / ".." / "a").c_str(), out, sizeof out), 1);
    // Compared with the canonical form of the folder, because the temporary folder's own path may
    // contain a link.
    EXPECT_EQ(std::string(out), fs::canonical(root_ / "a").string());
    char tiny[4];
    EXPECT_EQ(overlay_path_canonicalize(root_.c_str(), tiny, sizeof tiny), 0);
    EXPECT_EQ(overlay_path_canonicalize("", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize((root_ / "missing").c_str(), out, sizeof out), 0);
    // A size of 1 leaves room for the terminator only, so the result must be a failure and not an
    // empty path.
    EXPECT_EQ(overlay_path_canonicalize(root_.c_str(), out, 1), 0);

    std::ofstream(root_ / "good.ranges") << k_one_entry;
    OverlayManifest manifest;
    char error[160] = "";
    EXPECT_EQ(overlay_manifest_parse_file((root_ / "good.ranges").c_str(), &manifest, error, sizeof error), 0);
    EXPECT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(overlay_manifest_parse_file((root_ / "missing.ranges").c_str(), &manifest, error, sizeof error), -1);
    EXPECT_NE(std::string(error).find("missing.ranges"), std::string::npos);
}

// A failed open returns null with a message that names the file. The symbol and entry lookups
// accept a null library and return null, and closing null must simply return.
TEST(OverlayLibraries, RefusalsCarryAReason)
{
    char error[256] = "";
    EXPECT_EQ(psx_overlay_posix_library_open("/nonexistent/80010000_1234ABCD.so", error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("80010000_1234ABCD.so"), std::string::npos) << error;
    EXPECT_EQ(psx_overlay_posix_library_symbol(nullptr, "overlay_abi"), nullptr);
    EXPECT_EQ(psx_overlay_posix_library_entry(nullptr, 0x80010000), nullptr);
    psx_overlay_posix_library_close(nullptr);
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

}  // namespace
