// config.yaml layout upload tracking: snapshots, coalescing, invalidation with cuts and VRAM-edge wrap,
// copies, the snapshot budget with its eviction, the tracking copy of a reload and the reset.
#include <gtest/gtest.h>

#include <vector>

#include "tests/texpacks/texpack_fixtures.h"
#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace {

constexpr size_t k_vram_words = 1024 * 512;

// The test owns the VRAM and the pack only sees it through the pointer of each call. Tests change
// vram_ first and then report the change, so comparing a snapshot with vram_ tells when it was
// taken.
class YamlTextureTracking : public ::testing::Test {
protected:
    void SetUp() override { pack_ = open("pack"); }
    // Destroys both packs; other_ stays null in tests that need only one.
    void TearDown() override
    {
        yaml_texture_pack_destroy(pack_);
        yaml_texture_pack_destroy(other_);
    }
    // The folder need not exist, as a missing root loads as an empty pack. Opening the same name
    // twice gives two packs with one root.
    YamlTexturePack *open(const char *name)
    {
        char error[256];
        YamlTexturePack *pack = nullptr;
        EXPECT_EQ(yaml_texture_pack_create((scratch_.path / name).c_str(), &pack, error, sizeof error), 1) << error;
        return pack;
    }
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed)
    {
        // The value depends on row and column, so a snapshot with shifted or swapped rows does not
        // match. With seed 1, row 1 and column 2 give 1 + 131 + 14 = 146.
        for (uint32_t row = 0; row < h; row++)
            for (uint32_t col = 0; col < w; col++)
                vram_[size_t(y + row) * 1024 + x + col] = uint16_t(seed + row * 131 + col * 7);
    }
    // Writes the pixels and reports them, in that order, because the pack copies them during the
    // call.
    int track(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t seed = 1)
    {
        // A rectangle that leaves VRAM would write outside the vector, so it is not filled, but it
        // still goes to the pack to test the refusal.
        if (uint32_t(x) + w <= 1024 && uint32_t(y) + h <= 512)
            fill(x, y, w, h, seed);
        return yaml_texture_pack_track_upload(pack_, x, y, w, h, vram_.data(), vram_.size());
    }
    // Lists the rectangles in the order the pack keeps them; several tests compare that order too.
    std::vector<YamlRect> upload_rects() const
    {
        std::vector<YamlRect> rects;
        for (const YamlUpload &u : pack_->uploads)
            rects.push_back(u.rect);
        return rects;
    }
    // The words of a rectangle row after row, the layout in which a snapshot stores its pixels.
    std::vector<uint16_t> vram_rows(const YamlRect &r) const
    {
        std::vector<uint16_t> words;
        for (uint32_t row = 0; row < r.h; row++)
            words.insert(words.end(), vram_.begin() + (r.y + row) * 1024 + r.x, vram_.begin() + (r.y + row) * 1024 + r.x + r.w);
        return words;
    }

    texpack_fixtures::ScratchFolder scratch_;
    YamlTexturePack                *pack_ = nullptr;
    YamlTexturePack                *other_ = nullptr;
    std::vector<uint16_t>           vram_ = std::vector<uint16_t>(k_vram_words);
};

TEST_F(YamlTextureTracking, UploadsKeepACopyOfTheirHalfwords)
{
    ASSERT_EQ(track(100, 20, 16, 8, 77), 1);
    ASSERT_EQ(pack_->uploads.size(), 1u);
    // Only usable while the pack keeps this source. The last upload of this test drops it, so
    // nothing after that may read the reference.
    const YamlTextureSource &source = *pack_->uploads[0].source;
    const YamlRect rect{100, 20, 16, 8};
    EXPECT_EQ(source.rect, rect);
    EXPECT_EQ(source.pixels, vram_rows(rect));
    EXPECT_EQ(source.hash, yaml_texture_hash_rect(vram_.data(), vram_.size(), 100, 20, 16, 8));
    // The rectangle is relative to the snapshot: 2 and 3 inside an upload at 100, 20 are 102 and
    // 23 in VRAM.
    EXPECT_EQ(yaml_texture_snapshot_hash(source, {2, 3, 5, 4}),
              yaml_texture_hash_rect(vram_.data(), vram_.size(), 102, 23, 5, 4));
    // No rows means no words, which gives the hash of empty input and not the 0 of a refusal.
    EXPECT_EQ(yaml_texture_snapshot_hash(source, {0, 0, 4, 0}), yaml_texture_hash_words_le(nullptr, 0));
    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack_, &info);
    EXPECT_EQ(info.snapshot_bytes, 16u * 8 * 2);

    // Later VRAM writes leave the copy as it was.
    fill(100, 20, 16, 8, 5);
    EXPECT_NE(source.pixels, vram_rows(rect));

    struct Refused {
        const char *what;
        uint16_t    x, y, w, h;
        size_t      words;
    } refused[] = {
        {"leaves VRAM on the right", 1020, 0, 5, 1, k_vram_words},
        {"leaves VRAM at the bottom", 0, 510, 1, 3, k_vram_words},
        {"no width", 0, 0, 0, 4, k_vram_words},
        {"short VRAM", 0, 0, 4, 4, k_vram_words - 1},
    };
    for (const Refused &r : refused)
        EXPECT_EQ(yaml_texture_pack_track_upload(pack_, r.x, r.y, r.w, r.h, vram_.data(), r.words), 0) << r.what;
    EXPECT_EQ(yaml_texture_pack_track_upload(pack_, 0, 0, 4, 4, nullptr, k_vram_words), 0);
    EXPECT_EQ(yaml_texture_pack_track_upload(nullptr, 0, 0, 4, 4, vram_.data(), k_vram_words), 0);
    // A refused upload still overwrote what lay under it, wrapping at the edge.
    EXPECT_EQ(track(1020, 20, 200, 1), 0);
    EXPECT_TRUE(pack_->uploads.empty());
    EXPECT_EQ(pack_->snapshot_bytes, 0u);
}

TEST_F(YamlTextureTracking, AdjacentUploadsCoalesceOnlyWhenAllowed)
{
    EXPECT_EQ(track(0, 0, 64, 32), 1);
    EXPECT_EQ(track(64, 0, 64, 32), 1);
    EXPECT_EQ(pack_->uploads.size(), 2u);  // default limits of 0

    yaml_texture_pack_reset_tracking(pack_);
    // The limits apply to the side of the new upload along which it is joined, not to the result:
    // two 64 wide halves may become 128, and a strip 16 high may go below them.
    pack_->config.max_vram_write_coalesce_width = 64;
    pack_->config.max_vram_write_coalesce_height = 16;
    EXPECT_EQ(track(0, 0, 64, 32, 3), 1);
    EXPECT_EQ(track(64, 0, 64, 32, 9), 1);      // beside, same rows
    EXPECT_EQ(track(0, 32, 128, 16, 4), 1);     // below, same columns
    ASSERT_EQ(pack_->uploads.size(), 1u);
    const YamlRect whole{0, 0, 128, 48};
    EXPECT_EQ(pack_->uploads[0].rect, whole);
    // The three parts were filled with different seeds, so the match shows that the joined
    // snapshot covers all of them.
    EXPECT_EQ(pack_->uploads[0].source->pixels, vram_rows(whole));  // captured afresh
    EXPECT_EQ(pack_->sources.size(), 1u);
    EXPECT_EQ(pack_->snapshot_bytes, 128u * 48 * 2);

    // Each case misses one condition: 65 is one over the width limit, y 1 shifts the rows, and x
    // 129 leaves column 128 between the two.
    struct Apart {
        const char *what;
        uint16_t    x, y, w, h;
    } apart[] = {
        {"wider than the limit", 128, 0, 65, 48},
        {"other rows", 128, 1, 8, 48},
        {"a gap", 129, 0, 8, 48},
    };
    for (const Apart &a : apart) {
        yaml_texture_pack_reset_tracking(pack_);
        track(0, 0, 128, 48);
        track(a.x, a.y, a.w, a.h);
        EXPECT_EQ(pack_->uploads.size(), 2u) << a.what;
    }
    // A drawn upload is never coalesced.
    yaml_texture_pack_reset_tracking(pack_);
    track(0, 0, 16, 16);
    // The next upload has the same rows and is within the limit, so this flag alone keeps the two
    // apart.
    pack_->uploads[0].source->drawn = true;
    track(16, 0, 16, 16);
    EXPECT_EQ(pack_->uploads.size(), 2u);
}

TEST_F(YamlTextureTracking, OverwritesDropOrCutUploads)
{
    track(100, 100, 10, 10);
    // With no splits allowed, a single overwritten pixel costs the whole upload and its snapshot.
    yaml_texture_pack_invalidate(pack_, 104, 104, 1, 1);
    EXPECT_TRUE(pack_->uploads.empty());  // MaxVRAMWriteSplits 0
    EXPECT_TRUE(pack_->sources.empty());

    pack_->config.max_vram_write_splits = 1;
    track(100, 100, 10, 10);
    yaml_texture_pack_invalidate(pack_, 104, 105, 1, 2);
    // Order is above, below, left, right. The strips above and below keep the full width, with 5
    // and 3 rows; the two overwritten rows keep 4 columns to the left and 5 to the right. That is
    // 98 of 100 pixels.
    const std::vector<YamlRect> pieces = {{100, 100, 10, 5}, {100, 107, 10, 3}, {100, 105, 4, 2}, {105, 105, 5, 2}};
    EXPECT_EQ(upload_rects(), pieces);
    for (const YamlUpload &u : pack_->uploads) {
        EXPECT_EQ(u.splits, 1u);
        EXPECT_EQ(u.source, pack_->uploads[0].source);  // pieces share the snapshot
    }
    // The piece already carries one split and the limit is 1, so it is not cut again. The snapshot
    // stays because other pieces still use it.
    yaml_texture_pack_invalidate(pack_, 101, 101, 1, 1);  // a second hit drops that piece
    EXPECT_EQ(pack_->uploads.size(), 3u);
    EXPECT_EQ(pack_->sources.size(), 1u);
    // A write covering an upload whole drops it.
    yaml_texture_pack_invalidate(pack_, 100, 107, 10, 3);
    EXPECT_EQ(pack_->uploads.size(), 2u);

    // A write past the VRAM corner touches the four corners.
    yaml_texture_pack_reset_tracking(pack_);
    pack_->config.max_vram_write_splits = 0;
    // The write below covers columns 1020 to 1023 and 0 to 3 on rows 510, 511, 0 and 1. The first
    // four pixels lie on it, one in each corner; the last two lie just outside.
    for (const YamlRect &r : std::vector<YamlRect>{{1023, 511, 1, 1}, {3, 511, 1, 1}, {1023, 1, 1, 1}, {3, 1, 1, 1},
                                                  {4, 2, 1, 1}, {1019, 509, 1, 1}})
        track(uint16_t(r.x), uint16_t(r.y), 1, 1);
    const uint64_t revision = yaml_texture_pack_revision(pack_);
    yaml_texture_pack_invalidate(pack_, 1020, 510, 8, 4);
    const std::vector<YamlRect> outside = {{4, 2, 1, 1}, {1019, 509, 1, 1}};
    EXPECT_EQ(upload_rects(), outside);
    // One call counts as one change, however many uploads it removes.
    EXPECT_EQ(yaml_texture_pack_revision(pack_), revision + 1);

    // Nothing for an empty rectangle, everything for one wider than VRAM.
    yaml_texture_pack_invalidate(pack_, 4, 2, 0, 5);
    EXPECT_EQ(yaml_texture_pack_revision(pack_), revision + 1);
    EXPECT_EQ(pack_->uploads.size(), 2u);
    // Neither remaining upload touches row 300, so it is the width over 1024 that clears
    // everything.
    yaml_texture_pack_invalidate(pack_, 900, 300, 1025, 1);
    EXPECT_TRUE(pack_->uploads.empty());
    EXPECT_TRUE(pack_->sources.empty());
    EXPECT_EQ(pack_->snapshot_bytes, 0u);
}

TEST_F(YamlTextureTracking, CopiesInvalidateTheirDestinationOrCarryUploadsAlong)
{
    track(0, 0, 32, 32);
    track(200, 0, 8, 8);
    // A source leaving VRAM refuses the copy; only its destination is overwritten.
    EXPECT_EQ(yaml_texture_pack_begin_copy(pack_, 1020, 0, 200, 0, 8, 8, vram_.data(), vram_.size()), 0);
    EXPECT_EQ(pack_->uploads.size(), 1u);
    EXPECT_EQ(yaml_texture_pack_end_copy(pack_, vram_.data(), vram_.size()), 0);

    // Without ConvertCopiesToWrites a copy into an upload drops it.
    EXPECT_EQ(yaml_texture_pack_begin_copy(pack_, 500, 0, 8, 8, 4, 4, vram_.data(), vram_.size()), 1);
    EXPECT_TRUE(pack_->uploads.empty());
    EXPECT_EQ(yaml_texture_pack_end_copy(pack_, vram_.data(), vram_.size()), 1);
    EXPECT_EQ(yaml_texture_pack_end_copy(pack_, vram_.data(), vram_.size()), 0);  // no copy open

    // With it, the upload is captured again after the copy with its own rectangle; one inside the
    // destination is dropped.
    pack_->config.convert_copies_to_writes = true;
    track(0, 0, 32, 32);
    // Lies wholly inside the second destination, columns 599 to 602, so there is nothing of it
    // left to carry along.
    track(600, 0, 2, 2);
    fill(500, 0, 4, 4, 900);
    ASSERT_EQ(yaml_texture_pack_begin_copy(pack_, 500, 0, 8, 8, 4, 4, vram_.data(), vram_.size()), 1);
    ASSERT_EQ(yaml_texture_pack_begin_copy(pack_, 500, 0, 599, 0, 4, 4, vram_.data(), vram_.size()), 1);
    // Affected uploads leave the list at begin_copy and can only come back at end_copy.
    EXPECT_TRUE(pack_->uploads.empty());
    // Starts over with a fresh pack while the copies are still open. SetUp overwrites the pointer,
    // so the old pack has to be destroyed first, and the setting must be made again.
    yaml_texture_pack_destroy(pack_);
    SetUp();
    pack_->config.convert_copies_to_writes = true;
    track(0, 0, 32, 32);
    ASSERT_EQ(yaml_texture_pack_begin_copy(pack_, 500, 0, 8, 8, 4, 4, vram_.data(), vram_.size()), 1);
    // The pack does not move pixels, so the test does it, between begin and end: end_copy takes
    // its snapshot from VRAM as it is then.
    for (uint32_t row = 0; row < 4; row++)
        std::copy_n(vram_.begin() + row * 1024 + 500, 4, vram_.begin() + (8 + row) * 1024 + 8);
    ASSERT_EQ(yaml_texture_pack_end_copy(pack_, vram_.data(), vram_.size()), 1);
    ASSERT_EQ(pack_->uploads.size(), 1u);
    const YamlRect whole{0, 0, 32, 32};
    EXPECT_EQ(pack_->uploads[0].rect, whole);
    EXPECT_EQ(pack_->uploads[0].source->pixels, vram_rows(whole));
    EXPECT_EQ(pack_->sources.size(), 1u);
}

TEST_F(YamlTextureTracking, TheSnapshotBudgetEvictsTheOldestSource)
{
    // One upload of 512 x 512 halfwords takes 512 KiB, so two of them fill this budget to the last
    // byte.
    pack_->hash_cache_budget = 1u << 20;
    track(0, 0, 512, 512);
    track(512, 0, 512, 512);
    EXPECT_EQ(pack_->snapshot_bytes, 1u << 20);
    // A texture page copy for dumping makes room by dropping the older upload.
    ASSERT_TRUE(yaml_texture_capture_source(pack_, {0, 0, 64, 256}, vram_.data(), YAML_TEXTURE_PAGE));
    const std::vector<YamlRect> left = {{512, 0, 512, 512}};
    EXPECT_EQ(upload_rects(), left);
    // The page copy is a source without an upload, so this list is longer by one.
    EXPECT_EQ(pack_->sources.size(), 2u);
    EXPECT_EQ(pack_->snapshot_bytes, (512u << 10) + (32u << 10));

    // A budget of 0 refuses every capture with a reason.
    yaml_texture_pack_reset_tracking(pack_);
    pack_->hash_cache_budget = 0;
    EXPECT_EQ(track(0, 0, 1, 1), 0);
    EXPECT_EQ(pack_->dump_error, "upload snapshot exceeds bounded authoring budget");
    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack_, &info);
    EXPECT_STREQ(info.notes, "upload snapshot exceeds bounded authoring budget");

    // No more than 8192 uploads are tracked.
    yaml_texture_pack_reset_tracking(pack_);
    // Large enough that 8193 snapshots of two bytes each stay far below it; only the count limit
    // can act.
    pack_->hash_cache_budget = 64u << 20;
    for (uint32_t i = 0; i < 8193; i++)
        ASSERT_EQ(track(uint16_t(i % 1024), uint16_t(i / 1024), 1, 1), 1);
    EXPECT_EQ(pack_->uploads.size(), 8192u);
    EXPECT_EQ(pack_->sources.size(), 8192u);
    // The upload at 0, 0 came first and made room for the last one, which was accepted and not
    // refused.
    EXPECT_EQ(pack_->uploads.front().rect, (YamlRect{1, 0, 1, 1}));
}

TEST_F(YamlTextureTracking, AReloadedPackTakesTheTrackingOver)
{
    pack_->config.max_vram_write_splits = 1;
    track(0, 0, 16, 16);
    yaml_texture_pack_invalidate(pack_, 4, 4, 2, 2);  // four pieces of one source
    track(100, 0, 8, 8);
    const uint64_t revision = yaml_texture_pack_revision(pack_);
    // Copying a pack onto itself succeeds and must change nothing, not even the revision.
    EXPECT_EQ(yaml_texture_pack_copy_tracking(pack_, pack_), 1);
    EXPECT_EQ(yaml_texture_pack_revision(pack_), revision);
    EXPECT_EQ(yaml_texture_pack_copy_tracking(pack_, nullptr), 0);

    other_ = open("pack");  // the same root: the dump history is shared
    // The copy is deep: the new pack gets sources of its own with equal pixels and itself as
    // owner, so either pack can be destroyed without the other.
    ASSERT_EQ(yaml_texture_pack_copy_tracking(other_, pack_), 1);
    ASSERT_EQ(other_->uploads.size(), 5u);
    EXPECT_EQ(other_->sources.size(), 2u);
    EXPECT_EQ(other_->snapshot_bytes, pack_->snapshot_bytes);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(other_->uploads[i].rect, pack_->uploads[i].rect);
        EXPECT_EQ(other_->uploads[i].source->pixels, pack_->uploads[i].source->pixels);
        EXPECT_NE(other_->uploads[i].source, pack_->uploads[i].source);
        EXPECT_EQ(other_->uploads[i].source->owner, other_);
    }
    // Uploads that shared a snapshot share one again in the new pack, so the 4 pieces are not
    // stored 4 times.
    EXPECT_EQ(other_->uploads[0].source, other_->uploads[3].source);
    EXPECT_EQ(other_->dump_history, pack_->dump_history);

    yaml_texture_pack_destroy(other_);
    other_ = open("elsewhere");
    const auto own_history = other_->dump_history;
    ASSERT_EQ(yaml_texture_pack_copy_tracking(other_, pack_), 1);
    // With another root the new pack keeps the history it was opened with.
    EXPECT_EQ(other_->dump_history, own_history);
    // Sources nothing refers to stay behind; a destination budget too small refuses and changes nothing.
    yaml_texture_pack_destroy(other_);
    other_ = open("small");
    // The two sources need 512 + 128 = 640 bytes.
    other_->hash_cache_budget = 100;
    EXPECT_EQ(yaml_texture_pack_copy_tracking(other_, pack_), 0);
    EXPECT_TRUE(other_->uploads.empty());
}

}  // namespace
