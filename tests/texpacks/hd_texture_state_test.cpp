// The "HDT1" tracking blob: golden bytes, a round trip into a fresh pack, and every refusal on reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/hd_texture_pack.h"
#include "texpacks/hd_texture_pack_internal.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// An empty result means that saving was refused, since even a blob without uploads has a 24-byte
// header. The buffer belongs to the caller and is returned with free, not delete.
Bytes save(const HdTexturePack *pack)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &data, &size))
        return {};
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// Overwrites two bytes in place, low byte first, and drops the higher bits of v. The vector must
// already reach at + 1.
void put_u16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put_u32(Bytes &b, size_t at, uint32_t v)
{
    put_u16(b, at, v & 0xFFFF);
    put_u16(b, at + 2, v >> 16);
}

// Two packs are made from one folder: old_ collects uploads and writes the blob, and fresh_ starts
// without any and reads it. Both know the same single PNG, named after the CRC of the words that
// track() uploads.
class HdTextureState : public ::testing::Test {
protected:
    void SetUp() override
    {
        words_.assign(48 * 16, 0);
        for (size_t i = 0; i < words_.size(); i++)
            words_[i] = uint16_t(i * 7 + 1);
        // The PNG is named after this CRC in hex, so the tracked uploads have a replacement in the
        // pack. It must be written before make(), which reads the folder.
        crc_ = hd_texture_crc32_words_le(words_.data(), words_.size());
        char name[32];
        std::snprintf(name, sizeof name, "%x-0.png", crc_);
        std::ofstream(dir_ / name) << "png";
        old_ = make();
        fresh_ = make();
    }
    void TearDown() override
    {
        hd_texture_pack_destroy(old_);
        hd_texture_pack_destroy(fresh_);
    }
    HdTexturePack *make()
    {
        HdTexturePack *pack = nullptr;
        char error[256];
        EXPECT_EQ(hd_texture_pack_create(dir_.c_str(), &pack, error, sizeof error), 1) << error;
        return pack;
    }
    // Each call uploads the same 48 x 16 words, so records differ in id and place but share their
    // CRC.
    void track(HdTexturePack *pack, int32_t x, int32_t y)
    {
        ASSERT_EQ(hd_texture_pack_track_upload(pack, x, y, 48, 16, words_.data(), words_.size(), nullptr), 1);
    }

    texpack_fixtures::ScratchFolder scratch_;
    const fs::path        dir_ = scratch_.path;
    std::vector<uint16_t> words_;
    uint32_t              crc_ = 0;
    HdTexturePack        *old_ = nullptr, *fresh_ = nullptr;
};

TEST_F(HdTextureState, GoldenBlobs)
{
    // The header is little-endian: the magic "HDT1", version 1 at byte 4, the next id at 8, the
    // number of uploads at 16 and a reserved word at 20. A null pack saves as this empty state and
    // is not refused.
    const Bytes empty = {0x48, 0x44, 0x54, 0x31, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(save(nullptr), empty);
    EXPECT_EQ(save(old_), empty);

    // A row is 1024 words wide, so 24 of the 48 columns fit from x = 1000 and the other 24
    // continue at x = 0.
    track(old_, 1000, 0);  // two fragments across the right edge
    Bytes one = empty;
    one[8] = 2;   // next id
    one[16] = 1;  // one upload
    // In the 20-byte record the id is at 0, the CRC at 8, width and height at 12 and 14, and the
    // fragment count at 16.
    const uint8_t record[20] = {1, 0, 0, 0, 0, 0, 0, 0, uint8_t(crc_), uint8_t(crc_ >> 8), uint8_t(crc_ >> 16),
                                uint8_t(crc_ >> 24), 48, 0, 16, 0, 2, 0, 0, 0};
    one.insert(one.end(), record, record + 20);
    // A fragment is six 16-bit values: x, y, width, height and its source position in the upload.
    // The total is 24 + 20 + 2 * 12 = 68 bytes.
    const uint8_t fragments[24] = {0xE8, 0x03, 0, 0, 24, 0, 16, 0, 0, 0, 0, 0,   // (1000, 0, 24, 16) from (0, 0)
                                   0,    0,    0, 0, 24, 0, 16, 0, 24, 0, 0, 0};  // (0, 0, 24, 16) from (24, 0)
    one.insert(one.end(), fragments, fragments + 24);
    const Bytes saved = save(old_);
    EXPECT_EQ(saved.size(), 68u);
    EXPECT_EQ(saved, one);
}

TEST_F(HdTextureState, RoundTripContinuesWhereTheOldPackStopped)
{
    track(old_, 1000, 0);
    track(old_, 200, 100);
    // The hole covers columns 210 to 211 and rows 105 to 106 of the upload at (200, 100), so what
    // remains needs four rectangles.
    hd_texture_pack_invalidate(old_, 210, 105, 2, 2);  // four fragments
    const Bytes blob = save(old_);
    ASSERT_FALSE(blob.empty());
    ASSERT_EQ(hd_texture_pack_tracking_state_load(fresh_, blob.data(), blob.size()), 1);
    // Saving the loaded state gives the same bytes, so the order of uploads and fragments survives
    // as well.
    EXPECT_EQ(save(fresh_), blob);
    EXPECT_EQ(fresh_->next_upload_id, old_->next_upload_id);

    // The VRAM fields stay null here and are filled in the loop. The last two draws differ in
    // their first row: 106 is still in the hole, 108 is below it.
    const HdTextureDrawQuery draws[] = {
        {960, 0, 2, 40, 111, 0, 15, 0, 0, nullptr, 0},  // the wrapped upload's both halves
        {192, 0, 2, 8, 40, 106, 115, 0, 0, nullptr, 0},  // touches the cut
        {192, 0, 2, 8, 40, 108, 115, 0, 0, nullptr, 0},  // avoids it
    };
    std::vector<uint16_t> vram(k_hd_texture_vram_words);
    for (HdTextureDrawQuery q : draws) {
        q.vram = vram.data();
        q.vram_words = vram.size();
        HdTextureMatch a, b;
        // The two packs are compared with each other, not with a fixed answer, so this checks only
        // that loading changed nothing about matching.
        EXPECT_EQ(hd_texture_pack_match(old_, &q, &a), hd_texture_pack_match(fresh_, &q, &b));
        EXPECT_EQ(a.upload_id, b.upload_id);
        EXPECT_EQ(a.offset_x, b.offset_x);
        EXPECT_EQ(a.offset_y, b.offset_y);
    }
    track(old_, 0, 300);
    track(fresh_, 0, 300);
    // The next id is part of the state, so the same new upload gets the same id in both packs.
    EXPECT_EQ(old_->uploads.back().id, fresh_->uploads.back().id);
    // A valid blob is accepted even without a pack to load it into.
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, blob.data(), blob.size()), 1);
}

TEST_F(HdTextureState, RefusesBadBlobs)
{
    track(old_, 1000, 0);
    const Bytes good = save(old_);
    ASSERT_EQ(good.size(), 68u);
    struct Case {
        const char *what;
        void (*mutate)(Bytes &);
    };
    // The record starts at byte 24 and its fragments at 44 and 56. Each change just breaks one
    // limit: a source x of 25 plus width 24 is 49, above 48, and x = 1001 plus 24 is 1025, beyond
    // the edge at 1024.
    const Case cases[] = {
        {"one byte too many", [](Bytes &b) { b.push_back(0); }},
        {"a byte short", [](Bytes &b) { b.pop_back(); }},
        {"23 bytes", [](Bytes &b) { b.resize(23); }},
        {"8 MiB and one byte", [](Bytes &b) { b.resize((8u << 20) + 1); }},
        {"magic", [](Bytes &b) { b[3] = '2'; }},
        {"version 2", [](Bytes &b) { put_u32(b, 4, 2); }},
        {"reserved word", [](Bytes &b) { put_u32(b, 20, 1); }},
        {"next id 0", [](Bytes &b) { put_u32(b, 8, 0); }},
        {"record id equal to the next id", [](Bytes &b) { put_u32(b, 24, 2); }},
        {"record id 0", [](Bytes &b) { put_u32(b, 24, 0); }},
        {"8193 uploads", [](Bytes &b) { put_u32(b, 16, 8193); }},
        {"width 0", [](Bytes &b) { put_u16(b, 24 + 12, 0); }},
        {"height 513", [](Bytes &b) { put_u16(b, 24 + 14, 513); }},
        {"no fragments", [](Bytes &b) { put_u32(b, 24 + 16, 0); }},
        {"overlapping fragments", [](Bytes &b) { put_u16(b, 24 + 20 + 12, 1000); }},
        {"src_x + w above the width", [](Bytes &b) { put_u16(b, 24 + 20 + 12 + 8, 25); }},
        {"fragment past the right edge", [](Bytes &b) { put_u16(b, 24 + 20, 1001); }},
        {"zero-width fragment", [](Bytes &b) { put_u16(b, 24 + 20 + 4, 0); }},
    };
    for (const Case &c : cases) {
        // Each case starts from a new copy, so just one change is tested at a time.
        Bytes blob = good;
        c.mutate(blob);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 0) << c.what;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(fresh_, blob.data(), blob.size()), 0) << c.what;
        // The same pack serves all cases, so a load that kept part of a refused blob would show
        // here.
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(fresh_), 0u) << c.what << ": the pack changed";
    }

    // Two records with one id.
    track(old_, 0, 100);
    Bytes twins = save(old_);
    // The first record and its two fragments take 20 + 24 = 44 bytes, so this is the id of the
    // second record, changed from 2 to 1.
    put_u32(twins, 24 + 44, 1);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(twins.data(), twins.size()), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
    // The unchanged blob passes, so the refusals above come from the changes.
    EXPECT_EQ(hd_texture_pack_tracking_state_check(good.data(), good.size()), 1);
}

TEST_F(HdTextureState, SavingRefusesWhatItCouldNotReadBack)
{
    track(old_, 0, 0);
    old_->uploads[0].id = old_->next_upload_id;  // not below the next id
    // Neither value is meant for use: they show that a refused save resets both outputs to null
    // and 0.
    uint8_t *data = reinterpret_cast<uint8_t *>(this);
    size_t size = 5;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(old_, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(old_, nullptr, &size), 0);

    hd_texture_pack_reset_tracking(old_);
    // The uploads are put straight into the list, one more than the 8192 that a blob may hold.
    // Each covers one word of its own, the last at (0, 8), so only the count can be the reason for
    // the refusal.
    for (int i = 0; i < 8193; i++)
        old_->uploads.push_back({old_->next_upload_id++, 0, 1, 1, {}, {{uint32_t(i % 1024), uint32_t(i / 1024), 1, 1, 0, 0}}, {}});
    EXPECT_TRUE(save(old_).empty());
    old_->uploads.pop_back();
    // At the limit saving works again: every upload takes a 20-byte record and one 12-byte
    // fragment, 32 bytes, for 262,168 in total.
    EXPECT_EQ(save(old_).size(), 24u + 8192 * 32);
}

}  // namespace
