// Hashes.ini upload tracking and matching: fragments across the VRAM edges, cuts, the cell index, and
// matching draws to the one covering upload; a property run checks the fragments against an owner map.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/hd_texture_pack.h"
#include "texpacks/hd_texture_pack_internal.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

// A word depends only on its index, the seed and the 16-bit cut, so equal sizes and seeds give
// equal words and one CRC wherever the upload lies. The multiplier is odd, so words within one
// upload do not repeat for the first 65536 indices.
std::vector<uint16_t> words_of(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint16_t> words(size_t(w) * h);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint16_t((i + 1) * 40503u ^ seed * 2654435761u);
    return words;
}

// Position and size count VRAM halfwords, not texels. The position plays no part in the CRC.
struct UploadSpec {
    int32_t  x, y, w, h;
    uint32_t seed;
};

// A pack in a temporary folder whose PNG names are the given keys; tracking starts empty.
class HdTextureTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All of VRAM is zero but row 480, whose first 256 halfwords are distinct, since i * 3
        // stays below 0x8000. The 16 entries of a 4-bit CLUT and the 256 of an 8-bit one therefore
        // hash different data.
        vram_.assign(k_hd_texture_vram_words, 0);
        for (int i = 0; i < 256; i++)
            vram_[480 * 1024 + i] = uint16_t(0x8000 | i * 3);  // a CLUT row
    }
    // Runs before the members are destroyed, so the pack goes while its folder still exists.
    void TearDown() override { hd_texture_pack_destroy(pack_); }
    // Uses the same generator as track(), so a test can name a key file before the upload has been
    // tracked.
    static uint32_t crc(const UploadSpec &u)
    {
        const std::vector<uint16_t> words = words_of(uint32_t(u.w), uint32_t(u.h), u.seed);
        return hd_texture_crc32_words_le(words.data(), words.size());
    }
    // Lower-case hex without leading zeros: 0xDEAD and 0xBEEF give dead-beef.png. The content is
    // no real image, as these tests look only at names. Keys are written before open(), which
    // creates the pack from the folder.
    void key_file(uint32_t texture_crc, uint32_t clut_crc)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%x-%x.png", texture_crc, clut_crc);
        std::ofstream(dir_ / name) << "png";
    }
    void open()
    {
        key_file(0xDEAD, 0xBEEF);  // a pack needs one PNG
        char error[256];
        ASSERT_EQ(hd_texture_pack_create(dir_.c_str(), &pack_, error, sizeof error), 1) << error;
    }
    void track(const UploadSpec &u)
    {
        const std::vector<uint16_t> words = words_of(uint32_t(u.w), uint32_t(u.h), u.seed);
        ASSERT_EQ(hd_texture_pack_track_upload(pack_, u.x, u.y, u.w, u.h, words.data(), words.size(), nullptr), 1);
    }
    // Both ends of a range are included, so u 0..63 is 64 texels, and u0 above u1 means that the
    // range wraps within the page. The query points into vram_, which must not be resized while a
    // query is in use.
    HdTextureDrawQuery query(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1)
    {
        return {page_x, page_y, mode, u0, u1, v0, v1, 0, 480, vram_.data(), vram_.size()};
    }
    uint32_t clut_crc(uint8_t mode) { return hd_texture_hash_clut(vram_.data(), vram_.size(), 0, 480, mode); }

    // Must stay above dir_, which is initialised from its path.
    texpack_fixtures::ScratchFolder scratch_;
    const fs::path        dir_ = scratch_.path;
    HdTexturePack        *pack_ = nullptr;
    std::vector<uint16_t> vram_;
};

// Flattens fragments to plain numbers so that a whole list compares in one step and prints on
// failure. The order of the fragments is part of what is compared.
std::vector<std::vector<uint32_t>> fragments_of(const HdTextureUpload &u)
{
    std::vector<std::vector<uint32_t>> out;
    for (const HdTextureFragment &f : u.fragments)
        out.push_back({f.x, f.y, f.w, f.h, f.src_x, f.src_y});
    return out;
}

TEST_F(HdTextureTracking, UploadsSplitAtTheVramEdges)
{
    open();
    track({1000, 40, 48, 8, 1});
    ASSERT_EQ(pack_->uploads.size(), 1u);
    const HdTextureUpload &right = pack_->uploads[0];
    // 1000 + 48 runs 24 columns past 1024. The second piece starts again at x 0 and reads the
    // upload from its column 24.
    EXPECT_EQ(fragments_of(right), (std::vector<std::vector<uint32_t>>{{1000, 40, 24, 8, 0, 0}, {0, 40, 24, 8, 24, 0}}));
    // One rectangle has to hold both ends of the row, so the bounds widen to the full width of
    // VRAM.
    EXPECT_EQ(right.bounds.x, 0u);
    EXPECT_EQ(right.bounds.w, 1024u);
    EXPECT_EQ(right.cells.size(), 32u);  // every column of its one row of cells

    track({1020, 500, 8, 20, 2});
    const HdTextureUpload &corner = pack_->uploads[1];
    // 1020 + 8 passes the right edge by 4 and 500 + 20 passes the bottom by 8, which gives four
    // pieces. The source offsets, 4 across and 12 down, are what fitted before each edge.
    EXPECT_EQ(fragments_of(corner), (std::vector<std::vector<uint32_t>>{
                                        {1020, 500, 4, 12, 0, 0}, {0, 500, 4, 12, 4, 0}, {1020, 0, 4, 8, 0, 12},
                                        {0, 0, 4, 8, 4, 12}}));
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 2u);
}

TEST_F(HdTextureTracking, CutsRemoveAndSplitUploads)
{
    open();
    track({64, 64, 64, 64, 1});
    const uint64_t first_id = pack_->uploads[0].id;
    track({64, 64, 64, 64, 2});  // the same rectangle again replaces it
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack_), 1u);
    EXPECT_GT(pack_->uploads[0].id, first_id);

    hd_texture_pack_invalidate(pack_, 80, 70, 1, 1);
    // The hole at (80, 70) leaves full-width bands above (rows 64 to 69) and below (rows 71 to
    // 127), then the rest of row 70 to its left and right. Each source offset is the position
    // minus 64, and the areas add up to 4095, one less than the whole.
    EXPECT_EQ(fragments_of(pack_->uploads[0]),
              (std::vector<std::vector<uint32_t>>{
                  {64, 64, 64, 6, 0, 0}, {64, 71, 64, 57, 0, 7}, {64, 70, 16, 1, 0, 6}, {81, 70, 47, 1, 17, 6}}));

    // An empty size, or one larger than the 1024 x 512 VRAM, cuts nothing; it is neither clamped
    // nor wrapped.
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {1025, 1}, {1, 513}}) {
        hd_texture_pack_invalidate(pack_, 64, 64, uint16_t(w), uint16_t(h));
        EXPECT_EQ(pack_->uploads[0].fragments.size(), 4u) << w << "x" << h;
    }
    // Takes all four fragments at once; an upload without fragments leaves the list and the
    // tracked bounds become empty.
    hd_texture_pack_invalidate(pack_, 64, 64, 64, 64);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 0u);
    EXPECT_EQ(pack_->tracked_bounds.w, 0u);

    const std::vector<uint16_t> words = words_of(4, 4, 3);
    // Starts nonzero to show that a refused upload still writes 0 here.
    uint32_t crc = 7;
    EXPECT_EQ(hd_texture_pack_track_upload(pack_, 0, 0, 4, 4, words.data(), 15, &crc), 0);  // one word short
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(hd_texture_pack_track_upload(pack_, 0, 0, 4, 4, words.data(), 16, &crc), 1);
    EXPECT_EQ(crc, hd_texture_crc32_words_le(words.data(), 16));
    const uint64_t id = pack_->uploads[0].id;
    hd_texture_pack_reset_tracking(pack_);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 0u);
    track({0, 0, 4, 4, 3});
    EXPECT_EQ(pack_->uploads[0].id, id + 1);  // ids are never reused
    hd_texture_pack_invalidate(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
}

TEST_F(HdTextureTracking, MatchingFindsTheOneCoveringUpload)
{
    // None of these rectangles overlap, even after wrapping, so no upload cuts another. The
    // wrapping one covers x 960 to 1023 and then 0 to 191, in rows 256 to 271.
    const UploadSpec direct = {640, 0, 64, 64, 1};       // 15-bit texture
    const UploadSpec indexed = {512, 256, 16, 64, 2};    // 4-bit texture, 64 texels wide
    const UploadSpec wrapping = {960, 256, 256, 16, 3};  // runs past the right edge
    const UploadSpec page = {0, 0, 256, 16, 4};
    const UploadSpec left = {256, 0, 32, 32, 5}, right = {288, 0, 32, 32, 6};  // halves of one area
    const UploadSpec twin_a = {384, 0, 16, 16, 7}, twin_b = {384, 16, 16, 16, 7};
    const UploadSpec unnamed = {448, 0, 16, 16, 8};
    // A 15-bit draw has no CLUT, so its key ends in 0; only the 4-bit texture is named with a CLUT
    // hash.
    key_file(crc(direct), 0);
    key_file(crc(indexed), clut_crc(0));
    key_file(crc(wrapping), 0);
    key_file(crc(page), 0);
    key_file(crc(left), 0);
    key_file(crc(right), 0);
    // twin_b has the same size and seed and so the same key, which makes this one file serve both.
    // The last upload gets no file on purpose.
    key_file(crc(twin_a), 0);
    open();
    for (const UploadSpec &u : {direct, indexed, wrapping, page, left, right, twin_a, twin_b, unnamed})
        track(u);

    // Offsets run from the corner of the upload as it was tracked, in halfwords across and rows
    // down, not in texels.
    struct Case {
        const char        *what;
        HdTextureDrawQuery q;
        int                result;
        uint32_t           crc;
        uint16_t           offset_x, offset_y;
    };
    // In 4-bit mode four texels share a halfword, so texel 5 gives offset 5 / 4 = 1. Page 960
    // reaches x 0 at u 64, still column 64 of its upload. For u 250..5 both runs lie in one upload
    // and the offset is where the first begins, while v 250..3 needs rows 250 to 255, which nobody
    // uploaded. Columns 272 to 303 touch two uploads, so neither covers the draw; 292 to 303 lie
    // in the right one, at 292 - 288 = 4.
    const Case cases[] = {
        {"15-bit whole", query(640, 0, 2, 0, 63, 0, 63), 1, crc(direct), 0, 0},
        {"15-bit inner", query(640, 0, 2, 5, 20, 3, 9), 1, crc(direct), 5, 3},
        {"15-bit past the upload", query(640, 0, 2, 0, 64, 0, 63), 0, 0, 0, 0},
        {"4-bit: 64 texels in 16 halfwords", query(512, 256, 0, 0, 63, 0, 63), 1, crc(indexed), 0, 0},
        {"4-bit from texel 5", query(512, 256, 0, 5, 63, 0, 10), 1, crc(indexed), 1, 0},
        {"4-bit with the wrong mode's CLUT", query(512, 256, 1, 0, 31, 0, 63), 0, 0, 0, 0},
        {"page 960 splits in two", query(960, 256, 2, 0, 255, 0, 15), 1, crc(wrapping), 0, 0},
        {"page 960 second half", query(960, 256, 2, 64, 100, 0, 15), 1, crc(wrapping), 64, 0},
        {"u 250..5 wraps the page", query(0, 0, 2, 250, 5, 0, 15), 1, crc(page), 250, 0},
        {"v wraps the page", query(0, 0, 2, 0, 10, 250, 3), 0, 0, 0, 0},
        {"split between two uploads", query(256, 0, 2, 16, 47, 0, 8), 0, 0, 0, 0},
        {"one half alone", query(256, 0, 2, 36, 47, 0, 8), 1, crc(right), 4, 0},
        {"one of two uploads with one key", query(384, 0, 2, 0, 15, 16, 31), 1, crc(twin_a), 0, 0},
        {"covered but unnamed", query(448, 0, 2, 0, 15, 0, 15), 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Fresh in each round, so a case without a match cannot pass or fail on values from the
        // one before.
        HdTextureMatch m;
        EXPECT_EQ(hd_texture_pack_match(pack_, &c.q, &m), c.result) << c.what;
        EXPECT_EQ(m.texture_crc, c.crc) << c.what;
        EXPECT_EQ(m.offset_x, c.offset_x) << c.what;
        EXPECT_EQ(m.offset_y, c.offset_y) << c.what;
    }
    HdTextureMatch m;
    const HdTextureDrawQuery whole = query(640, 0, 2, 0, 63, 0, 63);
    ASSERT_EQ(hd_texture_pack_match(pack_, &whole, &m), 1);
    EXPECT_EQ(m.clut_crc, 0u);
    EXPECT_EQ(m.upload_width, 64);
    EXPECT_EQ(m.upload_height, 64);
    char name[32];
    std::snprintf(name, sizeof name, "%x-0.png", crc(direct));
    EXPECT_EQ(m.path, (dir_ / name).string());
    EXPECT_STREQ(m.name, "");

    // A part overwritten: draws that avoid it still match, draws that touch it do not.
    hd_texture_pack_invalidate(pack_, 650, 10, 2, 2);
    // The hole covers rows 10 and 11. Rows 12 to 63 are still whole, and their offset is 12
    // because a fragment remembers its place in the original upload; rows 0 to 20 cross the hole.
    const HdTextureDrawQuery avoid = query(640, 0, 2, 0, 63, 12, 63), touch = query(640, 0, 2, 0, 63, 0, 20);
    EXPECT_EQ(hd_texture_pack_match(pack_, &avoid, &m), 1);
    EXPECT_EQ(m.offset_y, 12);
    EXPECT_EQ(hd_texture_pack_match(pack_, &touch, &m), 0);

    // The same draw as the one that just matched, but with VRAM one word short: bad arguments give
    // -1, apart from the 0 for no match.
    HdTextureDrawQuery short_vram = query(640, 0, 2, 0, 63, 12, 63);
    short_vram.vram_words = k_hd_texture_vram_words - 1;
    EXPECT_EQ(hd_texture_pack_match(pack_, &short_vram, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(pack_, nullptr, &m), -1);
    // The mode sits in the two bits from bit 7; 3 is none of the modes 0 to 2 used above and is
    // refused.
    EXPECT_EQ(hd_texture_pack_match_draw(pack_, 3 << 7, 0, 480, 0, 63, 0, 63, vram_.data(), vram_.size(), &m), -1);
    // texpage 10 (x 640), 15-bit: the same draw as `avoid`.
    EXPECT_EQ(hd_texture_pack_match_draw(pack_, 10 | 2 << 7, 0, 480, 0, 63, 12, 63, vram_.data(), vram_.size(), &m), 1);
}

TEST_F(HdTextureTracking, AmbiguousEntryGivesTwo)
{
    // Tracking never leaves two uploads over one halfword (the owner-map run below), so ambiguity comes from
    // the key: two files spelling it differently.
    const UploadSpec a = {0, 0, 32, 32, 1};
    char name[64];
    // Upper case, padding zeros and the .PNG ending still parse to the key that key_file() writes
    // below, so two files claim one key.
    std::snprintf(name, sizeof name, "%08X-00000000.PNG", crc(a));
    std::ofstream(dir_ / name) << "png";
    key_file(crc(a), 0);
    open();
    track(a);
    HdTextureMatch m;
    const HdTextureDrawQuery q = query(0, 0, 2, 0, 15, 0, 15);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 2);
    // An ambiguous result names neither file nor upload, so a caller cannot take one of the two by
    // accident.
    EXPECT_EQ(m.path, nullptr);
    EXPECT_EQ(m.upload_id, 0u);
}

// Random uploads and cuts against a map of which upload owns each halfword (and which of its pixels).
TEST_F(HdTextureTracking, FragmentsAgreeWithAnOwnerMap)
{
    open();
    struct Owner {
        // 0 marks a halfword that no upload owns.
        uint64_t id;
        uint32_t src_x, src_y;
    };
    std::vector<Owner> owners(k_hd_texture_vram_words, Owner{0, 0, 0});
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    for (int step = 0; step < 120; step++) {
        // Sizes are mostly small, but each 7th step may be as wide and each 11th as tall as VRAM.
        // They never go beyond it, so a rectangle cannot wrap onto itself.
        const uint32_t x = pick(0, 1023), y = pick(0, 511), w = pick(1, step % 7 == 0 ? 1024 : 96),
                       h = pick(1, step % 11 == 0 ? 512 : 64);
        const bool upload = pick(0, 2) != 0;
        if (upload) {
            const std::vector<uint16_t> words = words_of(w, h, uint32_t(step));
            ASSERT_EQ(hd_texture_pack_track_upload(pack_, int32_t(x), int32_t(y), int32_t(w), int32_t(h),
                                                   words.data(), words.size(), nullptr),
                      1);
        } else {
            hd_texture_pack_invalidate(pack_, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
        }
        // The newest id is one below the counter, which holds only until the next upload is
        // tracked.
        const uint64_t id = upload ? pack_->next_upload_id - 1 : 0;
        // The plain model of the same step: the last writer owns a halfword, and the masks wrap,
        // so x 1020 with dx 5 lands on column 1.
        for (uint32_t dy = 0; dy < h; dy++)
            for (uint32_t dx = 0; dx < w; dx++)
                owners[((y + dy) & 511) * 1024 + ((x + dx) & 1023)] = upload ? Owner{id, dx, dy} : Owner{0, 0, 0};

        // Rebuilt from the fragments after each step, so a failure names the first step that went
        // wrong.
        std::vector<Owner> seen(k_hd_texture_vram_words, Owner{0, 0, 0});
        for (const HdTextureUpload &u : pack_->uploads) {
            ASSERT_FALSE(u.fragments.empty());
            for (const HdTextureFragment &f : u.fragments)
                for (uint32_t fy = f.y; fy < f.y + f.h; fy++)
                    for (uint32_t fx = f.x; fx < f.x + f.w; fx++) {
                        ASSERT_EQ(seen[fy * 1024 + fx].id, 0u) << "fragments overlap at " << fx << "," << fy;
                        seen[fy * 1024 + fx] = {u.id, f.src_x + fx - f.x, f.src_y + fy - f.y};
                    }
        }
        // Comparing every halfword catches both a lost piece and one left behind after a cut.
        for (size_t i = 0; i < owners.size(); i++) {
            ASSERT_EQ(seen[i].id, owners[i].id) << "step " << step << " at " << i % 1024 << "," << i / 1024;
            ASSERT_EQ(seen[i].src_x, owners[i].src_x);
            ASSERT_EQ(seen[i].src_y, owners[i].src_y);
        }
    }
}

}  // namespace
