// Memory-card image files: the fresh-card layout, binding at start-up (created, refused, disabled), sector
// access, write-back through a temporary file (links and permissions kept, failures retried), the launcher
// summary, and the import, export and re-binding operations.
#include "input/memcard.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Whole-card comparisons below take their expected bytes from memcard_format itself;
// FreshCardLayout, which spells the bytes out by hand, is what anchors them.
Bytes fresh_card()
{
    Bytes image(k_memcard_bytes);
    memcard_format(image.data());
    return image;
}

// Copies one 128-byte frame: frame 700 is bytes 89600 to 89727. There is no range check, so the
// image must hold at least (n + 1) * 128 bytes; an empty one would send the iterators out of
// bounds.
Bytes frame_of(const Bytes &image, uint32_t n)
{
    return Bytes(image.begin() + n * 128, image.begin() + n * 128 + 128);
}

TEST(MemcardFormat, FreshCardLayout)
{
    const Bytes image = fresh_card();
    Bytes header(128, 0x00);
    header[0] = 'M';
    header[1] = 'C';
    // The last byte is the XOR of the 127 before it: 0x4D ^ 0x43 = 0x0E. In the directory frames
    // below the two 0xFF bytes cancel, which leaves 0xA0.
    header[127] = 0x0E;
    EXPECT_EQ(frame_of(image, 0), header);
    Bytes dir(128, 0x00);
    dir[0] = 0xA0;
    dir[8] = dir[9] = 0xFF;
    dir[127] = 0xA0;
    for (uint32_t n = 1; n <= 15; ++n)
        EXPECT_EQ(frame_of(image, n), dir) << n;
    Bytes spare(128, 0x00);
    spare[0] = spare[1] = spare[2] = spare[3] = 0xFF;
    // Six 0xFF bytes cancel in pairs, so the checksum byte of these frames stays 0x00.
    spare[8] = spare[9] = 0xFF;
    for (uint32_t n = 16; n <= 35; ++n)
        EXPECT_EQ(frame_of(image, n), spare) << n;
    for (uint32_t n = 36; n <= 62; ++n)
        EXPECT_EQ(frame_of(image, n), Bytes(128, 0x00)) << n;
    EXPECT_EQ(frame_of(image, 63), header);
    // The data area starts at byte 8192. ASSERT stops at the first wrong byte, where EXPECT could
    // print up to 122880 failures.
    for (size_t i = 64 * 128; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0xFF) << i;
}

// The module's functions take no handle, so its bindings live outside the fixture and outlast a
// test. The folder is new for each test, which therefore has to bind its slots itself before
// relying on them.
class Memcard : public ::testing::Test {
protected:
    // File names count from 1 and slots from 0: card(1) is the default file of slot 0.
    std::string card(int n) const { return dir_.file("card" + std::to_string(n) + ".mcd"); }
    void init() { memcard_init(dir_.path().c_str()); }
    // Starts from -1, so a query that writes nothing cannot pass for a clean (0) or a dirty (1)
    // slot.
    static int32_t dirty(int32_t slot)
    {
        int32_t d = -1;
        memcard_debug_info(slot, nullptr, nullptr, nullptr, &d);
        return d;
    }
    TempDir dir_;
};

TEST_F(Memcard, MissingFilesAreCreatedInNestedFolders)
{
    const std::string nested = dir_.file("a/b/cards/");
    memcard_init(nested.c_str());
    for (int n = 1; n <= 2; ++n) {
        // The folder was given with a trailing slash. The doubled slash here names the same file,
        // since POSIX treats a run of slashes as one.
        const std::string path = dir_.file("a/b/cards//card" + std::to_string(n) + ".mcd");
        EXPECT_EQ(read_file(path), fresh_card()) << n;
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(memcard_is_present(1));
    const char *path = nullptr;
    uint8_t magic[2] = {};
    int32_t present = 0;
    EXPECT_EQ(memcard_debug_info(1, &path, magic, &present, nullptr), 0);
    EXPECT_NE(std::string(path).find("card2.mcd"), std::string::npos);
    EXPECT_EQ(magic[0], 'M');
    EXPECT_EQ(present, 1);
    EXPECT_EQ(memcard_debug_info(2, &path, magic, &present, nullptr), -1);
}

// Files that are there but are not whole cards: the slot stays empty and the file is never touched.
TEST_F(Memcard, ForeignFilesAreLeftAlone)
{
    struct Case {
        const char *what;
        size_t size;
    };
    // A whole card is 131072 bytes, so these sizes miss it from both sides: 131071 by one byte,
    // 134976 by 3904 extra.
    const Case k_cases[] = {{"empty", 0}, {"short", 100000}, {"one byte short", 131071}, {"longer", 134976}};
    for (const Case &c : k_cases) {
        const std::string bytes(c.size, 'x');
        write_file(card(1), bytes);
        init();
        EXPECT_FALSE(memcard_is_present(0)) << c.what;
        EXPECT_TRUE(memcard_is_present(1)) << c.what;
        uint8_t frame[128] = {};
        // An empty slot refuses the write, so the flush below has no image to put over the foreign
        // file.
        EXPECT_EQ(memcard_write_sector(0, 1, frame), -1) << c.what;
        memcard_flush_all();
        EXPECT_EQ(read_text(card(1)), bytes) << c.what;
        fs::remove(card(2));
    }
    // A folder where the card should be, and a card that cannot be read: refused, not replaced.
    fs::remove(card(1));
    fs::create_directory(card(1));
    write_file(card(2), std::string(k_memcard_bytes, 'y'));
    ::chmod(card(2).c_str(), 0000);
    // Root passes the permission check whatever the mode and could load this card, so the slot 1
    // expectation is skipped then. The question has to be asked while the mode is still 0000.
    const bool root_reads_anything = ::access(card(2).c_str(), R_OK) == 0;
    init();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_TRUE(fs::is_directory(card(1)));
    if (!root_reads_anything) {
        EXPECT_FALSE(memcard_is_present(1));
    }
    ::chmod(card(2).c_str(), 0644);
    EXPECT_EQ(read_text(card(2)), std::string(k_memcard_bytes, 'y'));
}

TEST_F(Memcard, DisabledSlotsAndExplicitPaths)
{
    // Creates card2.mcd first, so that slot 1 is later empty because of its flag and not for want
    // of a file.
    init();
    const std::string custom = dir_.file("elsewhere/mine.mcd");
    fs::create_directories(dir_.file("elsewhere"));
    const MemcardSlotConfig cfg{custom.c_str(), 1, nullptr, 0};
    memcard_init_slots(dir_.path().c_str(), &cfg);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(fs::exists(custom));
    EXPECT_FALSE(memcard_is_present(1));  // disabled, although card2.mcd exists
    // No folder and no explicit path: nothing is bound.
    const MemcardSlotConfig none{nullptr, 1, "", 1};
    // Both slots are enabled here; a null path and an empty one count alike as no path.
    memcard_init_slots(nullptr, &none);
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_FALSE(memcard_is_present(1));
    // A path that does not fit the slot's record is not cut to a different file.
    const std::string long_dir = dir_.file(std::string(600, 'd'));
    memcard_init(long_dir.c_str());
    EXPECT_FALSE(memcard_is_present(0));
}

TEST_F(Memcard, SectorAccessAndWriteBack)
{
    init();
    uint8_t frame[128];
    EXPECT_EQ(memcard_read_sector(0, 1024, frame), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, frame), -1);
    EXPECT_EQ(memcard_read_sector(0, 0, nullptr), -1);
    ASSERT_EQ(memcard_read_sector(0, 1023, frame), 0);
    EXPECT_EQ(frame[0], 0xFF);
    // Byte i holds i, so a shifted copy shows up. The read at offset 4 of this sector finds a 4
    // for the same reason.
    for (int i = 0; i < 128; ++i)
        frame[i] = uint8_t(i);
    ASSERT_EQ(memcard_write_sector(0, 700, frame), 0);
    EXPECT_EQ(dirty(0), 1);
    EXPECT_EQ(frame_of(read_file(card(1)), 700), Bytes(128, 0xFF));  // images stay in memory until flushed
    EXPECT_EQ(memcard_flush(0), 0);
    EXPECT_EQ(dirty(0), 0);
    EXPECT_EQ(frame_of(read_file(card(1)), 700), Bytes(frame, frame + 128));
    EXPECT_FALSE(fs::exists(card(1) + ".tmp"));
    EXPECT_EQ(memcard_flush(0), 0);  // nothing dirty
    EXPECT_EQ(memcard_flush(5), -1);
    uint8_t out[16];
    EXPECT_EQ(memcard_debug_read_buffer(0, 700 * 128 + 4, 16, out), 16u);
    EXPECT_EQ(out[0], 4);
    // Reads are cut at the end of the image: 3 bytes are left, so 3 of the 16 are returned.
    // Starting at the end itself gives 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, k_memcard_bytes - 3, 16, out), 3u);
    EXPECT_EQ(memcard_debug_read_buffer(0, k_memcard_bytes, 16, out), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0, 0, out), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0, 16, nullptr), 0u);
}

TEST_F(Memcard, FailedWriteStaysDirtyAndIsRetried)
{
    const std::string folder = dir_.file("cards");
    memcard_init(folder.c_str());
    uint8_t frame[128];
    std::fill(frame, frame + 128, 0x5A);
    ASSERT_EQ(memcard_write_sector(0, 64, frame), 0);
    fs::rename(folder, dir_.file("moved"));
    // A plain file under the folder's name makes the path unusable for root as well, which removed
    // permissions would not do.
    write_file(folder, "not a folder");
    EXPECT_EQ(memcard_flush(0), -1);
    EXPECT_EQ(dirty(0), 1);
    fs::remove(folder);
    fs::rename(dir_.file("moved"), folder);
    // No sector is written again: the retry takes its data from the image that stayed in memory,
    // marked dirty.
    memcard_flush_all();
    EXPECT_EQ(dirty(0), 0);
    EXPECT_EQ(frame_of(read_file(folder + "/card1.mcd"), 64), Bytes(128, 0x5A));
}

TEST_F(Memcard, WriteBackKeepsLinksAndPermissions)
{
    const std::string real = dir_.file("real.mcd");
    memcard_format_file(real.c_str());
    ::chmod(real.c_str(), 0600);
    fs::create_symlink(real, card(1));
    init();
    ASSERT_TRUE(memcard_is_present(0));
    uint8_t frame[128] = {1, 2, 3};
    memcard_write_sector(0, 100, frame);
    ASSERT_EQ(memcard_flush(0), 0);
    // Renaming a temporary file over the link would leave a regular file here, so the write-back
    // has to replace the link's target instead.
    EXPECT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(read_file(real)[100 * 128 + 2], 3);
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // A newly created temporary file would have default permissions, so the old mode must be
    // carried over. The mask drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Memcard, Summary)
{
    MemcardSummary s{};
    EXPECT_EQ(memcard_summary_path(card(1).c_str(), nullptr), -1);
    EXPECT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.opened, 0);
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(memcard_summary_path("", &s), 0);
    Bytes image = fresh_card();
    // Byte 0 of directory frame n gives the state of block n. The checksums in byte 127 are not
    // updated here, and the blocks are counted all the same.
    image[1 * 128] = 0x51;
    image[2 * 128] = 0x52;
    image[3 * 128] = 0xA1;  // a deleted save is free
    write_file(card(1), std::string(image.begin(), image.end()));
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.opened, 1);
    EXPECT_EQ(s.formatted, 1);
    EXPECT_EQ(s.used_blocks, 2);
    const uint8_t flags[15] = {1, 1};
    EXPECT_EQ(Bytes(s.used_flags, s.used_flags + 15), Bytes(flags, flags + 15));
    EXPECT_EQ(s.bytes_read, int64_t(k_memcard_bytes));
    EXPECT_GT(s.modified, 0);
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The first two keep a valid header, so their size alone must rule them out. The third has the
    // right size but no 'M' and 'C'.
    const Case k_cases[] = {
        {"short", std::string(image.begin(), image.begin() + 1000)},
        {"longer", std::string(image.begin(), image.end()) + "tail"},
        {"not formatted", std::string(k_memcard_bytes, '\0')},
    };
    for (const Case &c : k_cases) {
        write_file(card(1), c.bytes);
        // s still holds the previous result, so the zeros expected below also show that old counts
        // are overwritten.
        ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
        EXPECT_EQ(s.opened, 1) << c.what;
        EXPECT_EQ(s.formatted, 0) << c.what;
        EXPECT_EQ(s.used_blocks, 0) << c.what;
    }
}

TEST_F(Memcard, ImportExportRebindReload)
{
    init();
    Bytes out(k_memcard_bytes);
    ASSERT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, fresh_card());
    EXPECT_EQ(memcard_export_raw(0, nullptr), -1);
    // A card of 0x33 bytes is not formatted; the import takes it without judging the header, and
    // writes the file without a separate flush.
    Bytes in(k_memcard_bytes, 0x33);
    ASSERT_EQ(memcard_import_raw(1, in.data()), 0);
    EXPECT_EQ(read_file(card(2)), in);
    EXPECT_EQ(dirty(1), 0);
    EXPECT_EQ(memcard_import_raw(1, nullptr), -1);
    // Re-bind to another folder: both cards are written there.
    const std::string other = dir_.file("other");
    ASSERT_EQ(memcard_rebind_dir(other.c_str()), 0);
    EXPECT_EQ(read_file(other + "/card2.mcd"), in);
    EXPECT_EQ(read_file(other + "/card1.mcd"), fresh_card());
    EXPECT_EQ(memcard_rebind_dir(""), -1);
    // Unbinding, re-binding to a new folder (created, nothing written), and re-reading.
    ASSERT_EQ(memcard_rebind_path(1, ""), 0);
    EXPECT_FALSE(memcard_is_present(1));
    EXPECT_EQ(memcard_import_raw(1, in.data()), -1);
    const std::string moved = dir_.file("new/dir/c2.mcd");
    ASSERT_EQ(memcard_rebind_path(1, moved.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir_.file("new/dir")));
    EXPECT_FALSE(fs::exists(moved));
    // Null leaves slot 0 bound as it was, and it still holds a card after the reload.
    ASSERT_EQ(memcard_rebind_paths(nullptr, (other + "/card2.mcd").c_str()), 0);
    ASSERT_EQ(memcard_reload_bound(), 0);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(memcard_is_present(1));
    uint8_t frame[128];
    ASSERT_EQ(memcard_read_sector(1, 0, frame), 0);
    EXPECT_EQ(frame[0], 0x33);
    EXPECT_EQ(memcard_format_file(""), -1);
    // Slot 1 is bound elsewhere by now. The function works on the file itself and replaces the
    // 0x33 bytes left by the import.
    EXPECT_EQ(memcard_format_file(card(2).c_str()), 0);
    EXPECT_EQ(read_file(card(2)), fresh_card());
}

} // namespace
