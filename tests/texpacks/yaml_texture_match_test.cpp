// config.yaml layout matching: the draws that find texupload and texpage replacements, clipping, palettes,
// deduplication, order, the budgets and the caches.
#include <gtest/gtest.h>

#include <vector>

#include "tests/texpacks/texpack_fixtures.h"
#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace {

// Checks which replacement entries a draw finds. Tests put patterned halfwords into an in-memory
// VRAM, build keys whose hashes are taken from that VRAM, add them as entries and then ask for the
// matches of a draw's texel box. Hashes are computed at the moment a key is built, so texels and
// palette must be in place first. Later writes have to be reported to the pack, because it keeps
// answers and region hashes between calls; several tests look at those caches directly.
constexpr size_t k_vram_words = 1024 * 512;

// Each test starts with an empty pack. match() leaves its result in found_ and count_, which the
// next call overwrites.
class YamlTextureMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char error[256];
        ASSERT_EQ(yaml_texture_pack_create((scratch_.path / "pack").c_str(), &pack_, error, sizeof error), 1) << error;
    }
    void TearDown() override { yaml_texture_pack_destroy(pack_); }

    // A key covering a whole upload of w x h halfwords with the whole palette at (0, 480) as it stands.
    YamlTextureKey upload_key(uint8_t mode, uint64_t hash, uint16_t w, uint16_t h)
    {
        // Texels per halfword: 4 for P4, 2 for P8 and 1 for C16. Key widths are in texels, source
        // widths in halfwords.
        const uint16_t ratio = uint16_t(yaml_texture_ratio(mode));
        YamlTextureKey key{};
        key.kind = YAML_TEXTURE_UPLOAD;
        key.mode = mode;
        key.hash = hash;
        key.source_width = w;
        key.source_height = h;
        key.width = uint16_t(w * ratio);
        key.height = h;
        // The index of the last palette entry, so the hash below covers 16 or 256 words. C16 has
        // no palette and keeps a hash of 0; another value there prevents a match.
        key.palette_max = mode == YAML_TEXTURE_P4 ? 15 : mode == YAML_TEXTURE_P8 ? 255 : 0;
        if (mode != YAML_TEXTURE_C16)
            key.palette_hash = yaml_texture_hash_words_le(vram_.data() + 480 * 1024, key.palette_max + 1u);
        return key;
    }
    // The source size is the whole page in halfwords, 64 x 256 for P4, while offset and size are
    // texels within it. The hash stays 0 until with_page_hash() fills it in.
    YamlTextureKey page_key(uint8_t mode, uint16_t ox, uint16_t oy, uint16_t w, uint16_t h)
    {
        YamlTextureKey key = upload_key(mode, 0, uint16_t(256 / yaml_texture_ratio(mode)), 256);
        key.kind = YAML_TEXTURE_PAGE;
        key.offset_x = ox;
        key.offset_y = oy;
        key.width = w;
        key.height = h;
        return key;
    }
    // The key's hash taken from VRAM as it stands for a draw of page (page_x, page_y).
    YamlTextureKey &with_page_hash(YamlTextureKey &key, uint16_t page_x, uint16_t page_y)
    {
        // Offset and width become halfwords: for P4 on page x 128, offset 32 and width 64 give x
        // 136 and 16 halfwords. Both should be multiples of the ratio, since the division drops a
        // remainder.
        const uint32_t ratio = yaml_texture_ratio(key.mode);
        key.hash = yaml_texture_hash_rect(vram_.data(), vram_.size(), uint16_t(page_x + key.offset_x / ratio),
                                          uint16_t(page_y + key.offset_y), uint16_t(key.width / ratio), key.height);
        return key;
    }
    // Returns the new entry's id; ids count from 1 in the order of adding.
    uint64_t add(const YamlTextureKey &key, const char *path = "r.png")
    {
        yaml_texture_pack_add_entry(pack_, key, path);
        return pack_->entries.size();
    }
    // Writes a pattern that differs by row, column and seed. The pack is not told, so a test that
    // needs tracking uses upload() instead.
    void fill(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t seed)
    {
        for (uint32_t row = 0; row < h; row++)
            for (uint32_t col = 0; col < w; col++)
                vram_[size_t(y + row) * 1024 + x + col] = uint16_t(seed + row * 131 + col * 7);
    }
    // Writes and tracks an upload, returning its hash.
    uint64_t upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t seed)
    {
        fill(x, y, w, h, seed);
        EXPECT_EQ(yaml_texture_pack_track_upload(pack_, x, y, w, h, vram_.data(), vram_.size()), 1);
        // The newest upload is at the back of the list.
        return pack_->uploads.back().source->hash;
    }
    HdTextureDrawQuery query(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 480)
    {
        return {page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, vram_.data(), vram_.size()};
    }
    // found_ always has 64 slots, and capacity is only what the pack is told, so it must not
    // exceed 64. count_ starts at 99 so that a 0 read afterwards was written by the call.
    int match(const HdTextureDrawQuery &q, int semi = 0, size_t capacity = 64)
    {
        found_.assign(64, YamlTextureMatch{});
        count_ = 99;
        return yaml_texture_pack_match_parts(pack_, &q, semi, found_.data(), capacity, &count_);
    }

    texpack_fixtures::ScratchFolder scratch_;
    YamlTexturePack                *pack_ = nullptr;
    std::vector<uint16_t>           vram_ = std::vector<uint16_t>(k_vram_words);
    std::vector<YamlTextureMatch>   found_;
    size_t                          count_ = 0;
};

TEST_F(YamlTextureMatchTest, QueriesOutsideVramOrMalformedFindNothing)
{
    // An entry that a proper draw does match, so the zeros below come from the queries and not
    // from an empty pack.
    add(upload_key(YAML_TEXTURE_C16, upload(0, 0, 64, 64, 5), 64, 64));
    // In the last case the 256 halfwords of a C16 page would reach from x 960 to 1216, past the
    // 1024 of a VRAM row.
    struct Case {
        const char        *what;
        HdTextureDrawQuery q;
    } cases[] = {
        {"page_y 128", query(0, 128, YAML_TEXTURE_C16, 0, 10, 0, 10)},
        {"page_x 32", query(32, 0, YAML_TEXTURE_C16, 0, 10, 0, 10)},
        {"mode 3", query(0, 0, 3, 0, 10, 0, 10)},
        {"u_max below u_min", query(0, 0, YAML_TEXTURE_C16, 10, 9, 0, 10)},
        {"page leaves VRAM", query(960, 0, YAML_TEXTURE_C16, 0, 10, 0, 10)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(match(c.q), 0) << c.what;
    HdTextureDrawQuery short_vram = query(0, 0, YAML_TEXTURE_C16, 0, 10, 0, 10);
    // One halfword less than a full VRAM is enough for a refusal, even though the box itself lies
    // far from the end.
    short_vram.vram_words = k_vram_words - 1;
    EXPECT_EQ(match(short_vram), 0);
    EXPECT_TRUE(pack_->match_cache.empty());  // refused queries are not cached
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 10, 0, 10)), 1);

    size_t count = 7;
    const HdTextureDrawQuery q = query(0, 0, YAML_TEXTURE_C16, 0, 10, 0, 10);
    EXPECT_EQ(yaml_texture_pack_match_parts(pack_, &q, 0, nullptr, 0, nullptr), -1);
    // Room for one match but nowhere to put it is an error, and the count is still reset from 7 to
    // 0.
    EXPECT_EQ(yaml_texture_pack_match_parts(pack_, &q, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(yaml_texture_pack_match_parts(nullptr, &q, 0, nullptr, 0, &count), -1);
}

TEST_F(YamlTextureMatchTest, TexuploadMatchesAreClippedToTheDrawAndTheUpload)
{
    // 64 x 64 halfwords of 4-bit texels at (640, 0): the key covers 256 x 64 texels.
    const uint64_t id = add(upload_key(YAML_TEXTURE_P4, upload(640, 0, 64, 64, 9), 64, 64));
    // The draw's box is smaller than the key's area, so the match reports the full texture's
    // origin and size along with the part that the box covers.
    ASSERT_EQ(match(query(640, 0, YAML_TEXTURE_P4, 0, 63, 0, 31)), 1);
    ASSERT_EQ(count_, 1u);
    // Refers to the slot in found_, so the next match() changes what m shows. Its key is read
    // again further down, after a call that found the same entry.
    const YamlTextureMatch &m = found_[0];
    EXPECT_EQ(m.entry_id, id);
    EXPECT_STREQ(m.path, "r.png");
    EXPECT_EQ(m.origin_u, 0);
    EXPECT_EQ(m.origin_v, 0);
    EXPECT_EQ(m.width, 256);
    EXPECT_EQ(m.height, 64);
    EXPECT_EQ(m.clip_u, 0);
    EXPECT_EQ(m.clip_v, 0);
    EXPECT_EQ(m.clip_width, 64);
    EXPECT_EQ(m.clip_height, 32);

    // A box reaching past the upload's right edge is cut where the upload ends.
    ASSERT_EQ(match(query(640, 0, YAML_TEXTURE_P4, 200, 255, 60, 100)), 1);
    EXPECT_EQ(found_[0].clip_u, 200);
    EXPECT_EQ(found_[0].clip_width, 56);
    // The upload has 64 rows, so of rows 60 to 100 only 60 to 63 are left.
    EXPECT_EQ(found_[0].clip_v, 60);
    EXPECT_EQ(found_[0].clip_height, 4);

    // The same halfwords uploaded 16 halfwords further right begin at u 64, outside the box 0..63.
    const uint64_t hash = m.key.hash;
    // Ends the tracking at the old place, so that what follows can match only at the new one.
    yaml_texture_pack_invalidate(pack_, 640, 0, 64, 64);
    // The same seed gives the same halfwords, and the hash does not depend on where they lie.
    EXPECT_EQ(upload(656, 0, 64, 64, 9), hash);
    EXPECT_EQ(match(query(640, 0, YAML_TEXTURE_P4, 0, 63, 0, 31)), 0);
    ASSERT_EQ(match(query(640, 0, YAML_TEXTURE_P4, 0, 127, 0, 31)), 1);
    // The upload starts 16 halfwords into the page, at four texels each.
    EXPECT_EQ(found_[0].origin_u, 64);
    EXPECT_EQ(found_[0].clip_u, 64);
    EXPECT_EQ(found_[0].clip_width, 64);

    // A cut upload gives only what still stands: its right half was overwritten.
    pack_->config.max_vram_write_splits = 1;
    // The upload covers x 656 to 719 and the write starts at 688, so 32 halfwords, or 128 texels,
    // remain. It stays tracked as one cut piece.
    yaml_texture_pack_invalidate(pack_, 688, 0, 32, 64);
    ASSERT_EQ(pack_->uploads.size(), 1u);
    ASSERT_EQ(match(query(640, 0, YAML_TEXTURE_P4, 0, 255, 0, 31)), 1);
    EXPECT_EQ(found_[0].origin_u, 64);
    EXPECT_EQ(found_[0].clip_u, 64);
    EXPECT_EQ(found_[0].clip_width, 128);
}

TEST_F(YamlTextureMatchTest, PalettesMustHashAsTheKeyNamesThem)
{
    fill(0, 480, 1024, 1, 3);  // the CLUT row
    fill(64, 0, 16, 16, 1);
    // Start of the palette row that the expected hashes are taken from.
    const uint16_t *clut = vram_.data() + 480 * 1024;
    // At clut_x 1008 only 16 entries fit before the row ends. A whole P8 palette is hashed over
    // those 16, but a range of 0 to 20 needs 21 and is refused.
    struct Case {
        const char *what;
        uint8_t     mode, palette_min, palette_max;
        uint64_t    palette_hash;
        uint16_t    clut_x;
        bool        matches;
    } cases[] = {
        {"P4 whole palette", YAML_TEXTURE_P4, 0, 15, yaml_texture_hash_words_le(clut, 16), 0, true},
        {"P4 range 2..5: entries 2 to 5", YAML_TEXTURE_P4, 2, 5, yaml_texture_hash_words_le(clut + 2, 4), 0, true},
        {"P4 range 2..5 hashed from the first word", YAML_TEXTURE_P4, 2, 5, yaml_texture_hash_words_le(clut, 4), 0,
         false},
        {"P4 other palette", YAML_TEXTURE_P4, 0, 15, yaml_texture_hash_words_le(clut + 16, 16), 0, false},
        {"P4 CLUT not on 16", YAML_TEXTURE_P4, 0, 15, yaml_texture_hash_words_le(clut + 8, 16), 8, false},
        {"P8 whole palette", YAML_TEXTURE_P8, 0, 255, yaml_texture_hash_words_le(clut, 256), 0, true},
        {"P8 whole palette cut at the VRAM edge", YAML_TEXTURE_P8, 0, 255,
         yaml_texture_hash_words_le(clut + 1008, 16), 1008, true},
        {"P8 range past the VRAM edge", YAML_TEXTURE_P8, 0, 20, yaml_texture_hash_words_le(clut + 1008, 16), 1008,
         false},
        {"C16 with a palette hash", YAML_TEXTURE_C16, 0, 0, 1, 0, false},
    };
    for (const Case &c : cases) {
        // A new pack for every case leaves just that case's entry to be found. vram_ belongs to
        // the fixture and keeps the palette row and texels.
        yaml_texture_pack_destroy(pack_);
        SetUp();
        // Tracks the halfwords already there; upload() would write a new pattern first.
        ASSERT_EQ(yaml_texture_pack_track_upload(pack_, 64, 0, 16, 16, vram_.data(), vram_.size()), 1);
        YamlTextureKey key = upload_key(c.mode, pack_->uploads.back().source->hash, 16, 16);
        key.palette_min = c.palette_min;
        key.palette_max = c.palette_max;
        key.palette_hash = c.palette_hash;
        yaml_texture_pack_add_entry(pack_, key, "r.png");
        EXPECT_EQ(match(query(64, 0, c.mode, 0, 15, 0, 15, c.clut_x, 480)), c.matches ? 1 : 0) << c.what;
    }
}

TEST_F(YamlTextureMatchTest, TexpageMatchesFollowVramWhereverItCameFrom)
{
    fill(128, 0, 64, 256, 11);  // never uploaded: a texpage key needs no tracking
    // Covers u 32 to 95 and v 16 to 47 of the page.
    YamlTextureKey key = page_key(YAML_TEXTURE_P4, 32, 16, 64, 32);
    const uint64_t id = add(with_page_hash(key, 128, 0));
    ASSERT_EQ(match(query(128, 0, YAML_TEXTURE_P4, 40, 200, 0, 20)), 1);
    EXPECT_EQ(found_[0].entry_id, id);
    EXPECT_EQ(found_[0].origin_u, 32);
    EXPECT_EQ(found_[0].origin_v, 16);
    EXPECT_EQ(found_[0].clip_u, 40);
    // The box 40 to 200 meets 32 to 95 in 40 to 95, which is 56 texels; rows 0 to 20 meet 16 to 47
    // in 16 to 20, which is 5.
    EXPECT_EQ(found_[0].clip_width, 56);
    EXPECT_EQ(found_[0].clip_v, 16);
    EXPECT_EQ(found_[0].clip_height, 5);
    // The region's hash is kept, so another draw of this page need not read VRAM again.
    EXPECT_EQ(pack_->rect_hashes.size(), 1u);

    // Another page with other contents does not match; an overwrite of the region ends the match.
    EXPECT_EQ(match(query(192, 0, YAML_TEXTURE_P4, 40, 200, 0, 20)), 0);
    // The region is x 136 to 151 and rows 16 to 47, so this halfword belongs to it.
    vram_[20 * 1024 + 140]++;
    yaml_texture_pack_invalidate(pack_, 140, 20, 1, 1);
    EXPECT_EQ(pack_->rect_hashes.size(), 1u);  // only the other page's region is left
    EXPECT_EQ(match(query(128, 0, YAML_TEXTURE_P4, 40, 200, 0, 20)), 0);
    // Restoring the value restores the hash. The invalidation must follow again, or the answer
    // stored after the change would still be given.
    vram_[20 * 1024 + 140]--;
    yaml_texture_pack_invalidate(pack_, 140, 20, 1, 1);
    EXPECT_EQ(match(query(128, 0, YAML_TEXTURE_P4, 40, 200, 0, 20)), 1);

    // Without a region hash cache every uncached draw hashes again, with the same answers.
    pack_->hash_cache_limit = 0;
    pack_->rect_hashes.clear();
    // Cleared too, as a stored answer would be returned without any hashing.
    pack_->match_cache.clear();
    EXPECT_EQ(match(query(128, 0, YAML_TEXTURE_P4, 40, 200, 0, 20)), 1);
    // One texel wider than the draw before, so it cannot be answered from the match cache.
    EXPECT_EQ(match(query(128, 0, YAML_TEXTURE_P4, 40, 201, 0, 20)), 1);
    EXPECT_TRUE(pack_->rect_hashes.empty());
}

TEST_F(YamlTextureMatchTest, EqualReplacementsKeepTheOneOfTheDrawsTransparency)
{
    // The two keys differ only in the transparency flag, so both fit either draw.
    YamlTextureKey key = page_key(YAML_TEXTURE_C16, 0, 0, 32, 32);
    with_page_hash(key, 0, 0);
    const uint64_t opaque = add(key, "opaque.png");
    key.semi_transparent = 1;
    const uint64_t semi = add(key, "semi.png");
    for (int draw_semi : {0, 1}) {
        ASSERT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 31, 0, 31), draw_semi), 1);
        // One match comes back instead of an ambiguity, and it is the entry whose flag equals the
        // draw's.
        ASSERT_EQ(count_, 1u);
        EXPECT_EQ(found_[0].entry_id, draw_semi ? semi : opaque);
    }
}

TEST_F(YamlTextureMatchTest, MatchesComeTexpageFirstThenLargerThenEarlier)
{
    const uint64_t hash = upload(0, 0, 64, 64, 21);
    YamlTextureKey small = upload_key(YAML_TEXTURE_C16, hash, 64, 64);
    small.width = small.height = 16;
    YamlTextureKey large = small;
    large.width = large.height = 32;
    YamlTextureKey small_later = small;
    small_later.offset_x = 16;
    YamlTextureKey page = page_key(YAML_TEXTURE_C16, 48, 48, 8, 8);
    // The ids rise in the order small, large, small_later, page, so the expected order cannot come
    // from adding alone. The page entry is the last added and the smallest, yet comes first.
    const uint64_t small_id = add(small), large_id = add(large), later_id = add(small_later);
    const uint64_t page_id = add(with_page_hash(page, 0, 0));
    ASSERT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 63, 0, 63)), 1);
    ASSERT_EQ(count_, 4u);
    const uint64_t order[] = {page_id, large_id, small_id, later_id};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(found_[i].entry_id, order[i]) << i;

    // Too little room refuses, and a later call with room is answered from the cache.
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 63, 0, 63), 0, 1), -1);
    // A refusal reports no matches rather than the part that would have fitted.
    EXPECT_EQ(count_, 0u);
    const size_t cached = pack_->match_cache.size();
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 63, 0, 63)), 1);
    EXPECT_EQ(count_, 4u);
    // An unchanged size shows that the repeated draw was not stored a second time.
    EXPECT_EQ(pack_->match_cache.size(), cached);
}

TEST_F(YamlTextureMatchTest, DuplicateNamesAreAmbiguous)
{
    const YamlTextureKey key = upload_key(YAML_TEXTURE_C16, upload(0, 0, 32, 32, 2), 32, 32);
    add(key, "a.png");
    add(key, "b.png");
    // Two entries with the same key cannot be told apart, so the call returns 2 and hands out
    // neither.
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 31, 0, 31)), 2);
    EXPECT_EQ(count_, 0u);
}

TEST_F(YamlTextureMatchTest, BudgetsRefuseAndTheBudgetNoteIsGivenOnce)
{
    const uint64_t hash = upload(0, 0, 128, 1, 4);
    for (uint16_t i = 0; i < 65; i++) {
        YamlTextureKey key = upload_key(YAML_TEXTURE_C16, hash, 128, 1);
        // One-texel keys at u 0 to 64: a box ending at 127 meets all 65, one ending at 63 meets
        // 64, which just fits.
        key.offset_x = i;
        key.width = 1;
        add(key);
    }
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 127, 0, 0)), -1);  // 65 distinct candidates
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, 63, 0, 0)), 1);    // 64 of them
    EXPECT_EQ(count_, 64u);
    // Having too many candidates refuses the draw without leaving a note.
    EXPECT_EQ(pack_->note_count, 0u);

    // 4,097 keys of the upload's hash for other upload sizes: every one is a visit.
    for (uint16_t i = 0; i < 4097; i++) {
        // Heights run from 2 to 501, never the upload's 1, so none of these can match. The offset
        // goes up every 500 keys, which keeps each key distinct: key 500 has height 2 again, but
        // offset 1.
        YamlTextureKey key = upload_key(YAML_TEXTURE_C16, hash, 128, uint16_t(2 + i % 500));
        key.offset_x = uint16_t(i / 500);
        key.width = key.height = 1;
        add(key);
    }
    // Three different boxes, so each call does its own search and could add its own note.
    for (uint8_t u_max : {100, 101, 102})
        EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_C16, 0, u_max, 0, 0)), -1);
    EXPECT_EQ(pack_->note_count, 1u);
    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack_, &info);
    EXPECT_STREQ(info.notes, "page candidate geometry/hash budget exceeded");
}

TEST_F(YamlTextureMatchTest, AWriteDropsTheCachedDrawsThatReadWhereItWrote)
{
    ASSERT_EQ(match(query(0, 0, YAML_TEXTURE_P8, 0, 20, 0, 20)), 0);       // page (0, 0), CLUT (0, 480)
    ASSERT_EQ(match(query(768, 256, YAML_TEXTURE_C16, 0, 20, 0, 20)), 0);  // page (768, 256)
    ASSERT_EQ(pack_->match_cache.size(), 2u);
    yaml_texture_pack_invalidate(pack_, 600, 100, 8, 8);  // between the two pages: neither read it
    EXPECT_EQ(pack_->match_cache.size(), 2u);
    // Inside the second page, which spans x 768 to 1023 and rows 256 to 511.
    yaml_texture_pack_invalidate(pack_, 1000, 300, 1, 1);
    ASSERT_EQ(pack_->match_cache.size(), 1u);
    // The draw of page (0, 0) is the one that remains.
    EXPECT_EQ(pack_->match_cache[0].query.page_x, 0);
    // After the cache has emptied, a new answer is dropped by a write over its own CLUT row.
    yaml_texture_pack_reset_tracking(pack_);
    // This draw's palette is the 16 entries from x 32 to 47 in row 100.
    ASSERT_EQ(match(query(512, 0, YAML_TEXTURE_P4, 0, 20, 0, 20, 32, 100)), 0);
    yaml_texture_pack_invalidate(pack_, 0, 480, 256, 1);  // the first draw's CLUT row, not this one's
    EXPECT_EQ(pack_->match_cache.size(), 1u);
    // The last entry of that palette, far from the page at x 512, so only the palette can cause
    // the drop.
    yaml_texture_pack_invalidate(pack_, 47, 100, 1, 1);
    EXPECT_EQ(pack_->match_cache.size(), 0u);
}

TEST_F(YamlTextureMatchTest, RepeatedDrawsAreAnsweredFromTheCacheUntilVramChanges)
{
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_P8, 0, 20, 0, 20)), 0);
    ASSERT_EQ(pack_->match_cache.size(), 1u);
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_P8, 0, 20, 0, 20)), 0);
    EXPECT_EQ(pack_->match_cache.size(), 1u);
    // A write into the page or into the CLUT row drops the answer; one elsewhere keeps it.
    yaml_texture_pack_invalidate(pack_, 500, 300, 4, 4);
    // The write at (500, 300) touches neither the page, x 0 to 127 and rows 0 to 255, nor the
    // palette row 480.
    EXPECT_EQ(pack_->match_cache.size(), 1u);
    yaml_texture_pack_invalidate(pack_, 200, 480, 1, 1);  // CLUT (0, 480), 256 entries
    EXPECT_EQ(pack_->match_cache.size(), 0u);
    EXPECT_EQ(match(query(0, 0, YAML_TEXTURE_P8, 0, 20, 0, 20)), 0);
    // The last halfword of the page: 256 texels at two to a halfword end at x 127.
    yaml_texture_pack_invalidate(pack_, 127, 255, 1, 1);
    EXPECT_EQ(pack_->match_cache.size(), 0u);
    // The cache holds at most 256 answers.
    for (int v = 0; v < 200; v++)
        for (int u = 0; u < 2; u++)
            match(query(0, 0, YAML_TEXTURE_P8, uint8_t(u), 200, uint8_t(v), 255));
    // The loops ask for 400 different boxes, more than the cache keeps.
    EXPECT_EQ(pack_->match_cache.size(), 256u);
}

TEST_F(YamlTextureMatchTest, MatchDrawWantsOneMatchCoveringTheWholeBox)
{
    const uint64_t hash = upload(0, 0, 32, 32, 8);
    YamlTextureKey half = upload_key(YAML_TEXTURE_C16, hash, 32, 32);
    // Covers u 0 to 15 of a box that runs to 31.
    half.width = 16;
    add(half);
    const HdTextureDrawQuery q = query(0, 0, YAML_TEXTURE_C16, 0, 31, 0, 31);
    YamlTextureMatch m;
    // The partial match does not count here, although it overlaps the box.
    EXPECT_EQ(yaml_texture_pack_match(pack_, &q, &m), 0);

    const uint64_t whole_id = add(upload_key(YAML_TEXTURE_C16, hash, 32, 32));
    // Drops the stored answer for q, which was found before the new entry existed.
    pack_->match_cache.clear();
    // The half entry still overlaps the box but is passed over, so the one that covers it all is
    // the single match.
    EXPECT_EQ(yaml_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.entry_id, whole_id);

    YamlTextureKey page = page_key(YAML_TEXTURE_C16, 0, 0, 32, 32);
    add(with_page_hash(page, 0, 0));
    pack_->match_cache.clear();
    // The page entry covers the same box as the whole upload entry, and with two full covers the
    // result is ambiguous.
    EXPECT_EQ(yaml_texture_pack_match_draw(pack_, &q, 0, &m), 2);
    EXPECT_EQ(yaml_texture_pack_match_draw(pack_, &q, 0, nullptr), -1);
}

}  // namespace
