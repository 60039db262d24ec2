// ISO 9660 records and the memory-card directory, built for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "kernel_cardfs.h"
#include "kernel_iso.h"
}

namespace {

// Stores v low byte first whatever the host's byte order, so 0x16 becomes 16 00 00 00.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Appends one directory record (both-endian fields as on a disc) at pos; returns the next pos.
size_t add_record(uint8_t *sector, size_t pos, const std::string &name, uint32_t lba, uint32_t size, bool dir)
{
    // The fixed part is 33 bytes and a record must have an even length. A 1-byte name gives 34,
    // "DATA" gives 37 rounded up to 38, and the 12-byte "SYSTEM.CNF;1" gives 45 rounded up to 46.
    const size_t len = (33 + name.size() + 1) & ~size_t(1);
    std::memset(sector + pos, 0, len);
    sector[pos] = uint8_t(len);
    // Only the little-endian halves at offsets 2 and 10 are filled. The big-endian copies that
    // follow each one stay zero from the memset, so the parser has to read the first half.
    put32(sector + pos + 2, lba);
    put32(sector + pos + 10, size);
    sector[pos + 25] = dir ? 2 : 0;
    sector[pos + 32] = uint8_t(name.size());
    std::memcpy(sector + pos + 33, name.data(), name.size());
    return pos + len;
}

} // namespace

TEST(BiosIso, PrimaryDescriptorAndRecords)
{
    std::vector<uint8_t> pvd(2048, 0);
    // The literal is split because "\x01CD001" would take the C, D and digits as part of the hex
    // escape.
    std::memcpy(pvd.data(), "\x01" "CD001", 6);
    // The root directory's record is embedded in the descriptor at offset 156, so its LBA and size
    // sit at the same +2 and +10 as in add_record.
    put32(&pvd[156 + 2], 22);
    put32(&pvd[156 + 10], 4096);
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(iso_read_root(pvd.data(), &lba, &size));
    EXPECT_EQ(lba, 22u);
    EXPECT_EQ(size, 4096u);
    pvd[5] = '2';
    EXPECT_FALSE(iso_read_root(pvd.data(), &lba, &size)) << "not a data disc";

    std::vector<uint8_t> sector(2048, 0);
    // The one-byte names 0 and 1 stand for the directory itself and its parent. They need the
    // count constructor, since a "\0" literal would make an empty string. The reader reports both
    // with an empty name.
    size_t pos = add_record(sector.data(), 0, std::string(1, '\0'), 22, 4096, true);
    pos = add_record(sector.data(), pos, std::string(1, '\1'), 22, 4096, true);
    pos = add_record(sector.data(), pos, "SYSTEM.CNF;1", 30, 68, false);
    pos = add_record(sector.data(), pos, "DATA", 31, 2048, true);
    add_record(sector.data(), pos, "README.;1", 40, 5, false);

    struct Want {
        const char *name;
        uint32_t lba, size;
        int is_dir;
    };
    // Names come back without the ";1" version and without a trailing dot, so "README.;1" is
    // expected as "README".
    const Want want[] = {{"", 22, 4096, 1}, {"", 22, 4096, 1}, {"SYSTEM.CNF", 30, 68, 0}, {"DATA", 31, 2048, 1},
                         {"README", 40, 5, 0}};
    size_t at = 0;
    IsoEntry e;
    for (const Want &w : want) {
        ASSERT_TRUE(iso_next_record(sector.data(), &at, &e));
        EXPECT_STREQ(e.name, w.name);
        EXPECT_EQ(e.lba, w.lba);
        EXPECT_EQ(e.size, w.size);
        EXPECT_EQ(e.is_dir, w.is_dir);
    }
    // The five records take 34 + 34 + 46 + 38 + 42 bytes, so the byte at offset 194 is the first
    // one still zero.
    EXPECT_FALSE(iso_next_record(sector.data(), &at, &e)) << "a zero length byte ends the sector";
    // Only 8 bytes are left here, fewer than the 33-byte fixed part of a record.
    size_t near_end = 2040;
    EXPECT_FALSE(iso_next_record(sector.data(), &near_end, &e));
}

TEST(BiosIso, NamesAndPatterns)
{
    struct NameCase {
        const char *component, *record;
        bool equal;
    };
    // The component is passed with its length, and the record name is already stripped. Case,
    // version and a trailing dot must not matter, but a name that is one character shorter or
    // longer must still differ.
    const NameCase names[] = {
        {"SYSTEM.CNF;1", "SYSTEM.CNF", true}, {"system.cnf", "SYSTEM.CNF", true}, {"SYSTEM.CN", "SYSTEM.CNF", false},
        {"SYSTEM.CNFX", "SYSTEM.CNF", false}, {"README.", "README", true},         {"DATA", "DATA", true},
    };
    for (const NameCase &c : names)
        EXPECT_EQ(iso_name_equal(c.component, std::strlen(c.component), c.record) != 0, c.equal) << c.component;

    struct PatternCase {
        const char *pattern, *name;
        int fold;
        bool match;
    };
    const PatternCase patterns[] = {
        {"*", "ANY", 0, true},       {"A?C", "ABC", 0, true},     {"A?C", "AC", 0, false},
        {"ab*", "ABXYZ", 1, true},   {"ab*", "ABXYZ", 0, false},  {"ABC", "ABCD", 0, false},
        {"BESLES*", "BESLES-1234", 0, true}, {"", "", 0, true},   {"??", "A", 0, false},
    };
    for (const PatternCase &c : patterns)
        EXPECT_EQ(k_pattern_match(c.pattern, c.name, c.fold) != 0, c.match) << c.pattern << " ~ " << c.name;
}

// Starts each test from an empty card directory: frame 0 is the header and frames 1 to 15 describe
// blocks 1 to 15. A file is identified by the number of its first block, which is also its frame
// number.
class BiosCardFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 16; ++i)
            cardfs_format_frame(i, dir + i * CARD_FRAME);
    }
    uint8_t dir[2048];
};

TEST_F(BiosCardFs, FormattedFrames)
{
    uint8_t frame[CARD_FRAME];
    cardfs_format_frame(0, frame);
    EXPECT_EQ(frame[0], 'M');
    EXPECT_EQ(frame[1], 'C');
    // The checksum is an XOR of the bytes before it: 'M' (0x4D) ^ 'C' (0x43) = 0x0E.
    EXPECT_EQ(frame[0x7F], 0x0E);
    cardfs_format_frame(63, frame);
    EXPECT_EQ(std::memcmp(frame, dir, CARD_FRAME), 0) << "frame 63 repeats frame 0";
    cardfs_format_frame(5, frame);
    EXPECT_EQ(frame[0], CARD_STATE_FREE);
    // Bytes 8 and 9 hold the link to the next block, and 0xFFFF means there is none.
    EXPECT_EQ(frame[8], 0xFF);
    EXPECT_EQ(frame[9], 0xFF);
    EXPECT_EQ(frame[0x7F], cardfs_checksum(frame));
    cardfs_format_frame(20, frame);
    EXPECT_EQ(frame[0], 0xFF) << "empty broken-sector list";
    cardfs_format_frame(40, frame);
    for (uint8_t b : frame)
        EXPECT_EQ(b, 0);
    EXPECT_TRUE(cardfs_formatted(dir));
}

TEST_F(BiosCardFs, CreateFindChainSectorsAndLimits)
{
    uint32_t dirty = 0;
    const int a = cardfs_create(dir, "BESLES-00001LAP", 1, &dirty);
    EXPECT_EQ(a, 1);
    // Bit n of dirty stands for directory frame n, which tells the caller which frames to write
    // back. The test clears the mask before a call when it checks the exact bits.
    EXPECT_EQ(dirty, 1u << 1);
    dirty = 0;
    const int b = cardfs_create(dir, "BIG", 3, &dirty);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(dirty, (1u << 2) | (1u << 3) | (1u << 4));
    EXPECT_EQ(dir[2 * CARD_FRAME], CARD_STATE_FIRST);
    EXPECT_EQ(dir[3 * CARD_FRAME], CARD_STATE_MIDDLE);
    EXPECT_EQ(dir[4 * CARD_FRAME], CARD_STATE_LAST);
    for (int f = 1; f <= 4; ++f)
        EXPECT_EQ(dir[f * CARD_FRAME + 0x7F], cardfs_checksum(dir + f * CARD_FRAME)) << f;
    EXPECT_EQ(cardfs_file_size(dir, b), 3u * 8192);
    uint8_t chain[16];
    ASSERT_EQ(cardfs_chain(dir, b, chain), 3);
    EXPECT_EQ(chain[0], 2);
    EXPECT_EQ(chain[2], 4);

    EXPECT_EQ(cardfs_find(dir, "BIG", 0), b);
    EXPECT_EQ(cardfs_find(dir, "BI", 0), -1);
    EXPECT_EQ(cardfs_create(dir, "BIG", 1, &dirty), -1) << "names are unique";
    // A block is 64 sectors of 128 bytes. Offset 8192 + 256 falls in the second block of the
    // chain, block 3, at sector 256 / 128 = 2, which gives 3 * 64 + 2 = 194. The first offset past
    // the 24576-byte file gives -1.
    EXPECT_EQ(cardfs_sector(dir, b, 0), 2 * 64);
    EXPECT_EQ(cardfs_sector(dir, b, 8192 + 256), 3 * 64 + 2);
    EXPECT_EQ(cardfs_sector(dir, b, 3 * 8192), -1);
    EXPECT_EQ(cardfs_create(dir, "HUGE", 12, &dirty), -1) << "11 blocks are left";
    // The failed request for 12 blocks must not have claimed any, or these 11 would no longer fit.
    EXPECT_EQ(cardfs_create(dir, "REST", 11, &dirty), 5);
    EXPECT_EQ(cardfs_create(dir, "ONE", 1, &dirty), -1) << "full";

    dir[3 * CARD_FRAME + 8] = 1; // BIG's middle block now links back to itself
    dir[3 * CARD_FRAME + 9] = 0;
    // On a card the link holds the next block's number minus one. Frame 2 therefore leads to block
    // 3 and frame 3 back to block 2, and the walk would never meet an end marker.
    dir[2 * CARD_FRAME + 8] = 2;
    EXPECT_EQ(cardfs_chain(dir, b, chain), 0) << "a looping chain is broken";
}

TEST_F(BiosCardFs, DeleteUndeleteRenameAndReuse)
{
    uint32_t dirty = 0;
    const int a = cardfs_create(dir, "SAVE", 2, &dirty);
    const int keep = cardfs_create(dir, "KEEP", 1, &dirty);
    dirty = 0;
    ASSERT_TRUE(cardfs_delete(dir, a, &dirty));
    EXPECT_EQ(dirty, (1u << 1) | (1u << 2));
    // Deleting changes the state but keeps the first and last roles, which is what lets
    // cardfs_undelete rebuild the same file.
    EXPECT_EQ(dir[1 * CARD_FRAME], CARD_STATE_DELETED_FIRST);
    EXPECT_EQ(dir[2 * CARD_FRAME], CARD_STATE_DELETED_LAST);
    EXPECT_EQ(cardfs_find(dir, "SAVE", 0), -1);
    // The last argument selects deleted files instead of live ones, and the block number stays the
    // same.
    EXPECT_EQ(cardfs_find(dir, "SAVE", 1), a);
    EXPECT_FALSE(cardfs_delete(dir, a, &dirty)) << "already deleted";
    ASSERT_TRUE(cardfs_undelete(dir, a, &dirty));
    EXPECT_EQ(cardfs_find(dir, "SAVE", 0), a);

    EXPECT_FALSE(cardfs_rename(dir, a, "KEEP", &dirty)) << "target name taken";
    ASSERT_TRUE(cardfs_rename(dir, a, "SAVE2", &dirty));
    EXPECT_EQ(cardfs_find(dir, "SAVE2", 0), a);
    EXPECT_EQ(cardfs_find(dir, "SAVE", 0), -1);

    cardfs_delete(dir, a, &dirty);
    dirty = 0;
    // KEEP holds block 3 and the deleted file blocks 1 and 2, so the new file goes to block 4
    // although lower numbers could be reused. This keeps deleted files recoverable for longer.
    const int fresh = cardfs_create(dir, "NEW", 1, &dirty);
    EXPECT_EQ(fresh, keep + 1) << "free blocks go before deleted ones";
    (void)fresh;
}
