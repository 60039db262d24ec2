// Checks of the demo's data files: what the game refuses before using a file in place.
#include "demo/logic/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Words, so that the buffers are aligned as the game's load buffer is.
struct File {
    // Owns the storage. Pointers from bytes() and at() stay good only until words is assigned
    // again, so the makers set its length first and fill in the structs afterwards.
    std::vector<uint32_t> words;
    // The file's length in bytes, which may be less than the storage when that was rounded up to
    // whole words.
    uint32_t size = 0;
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data()); }
    template <typename T> T *at(size_t offset) { return reinterpret_cast<T *>(bytes() + offset); }
};

// The smallest model that uses both kinds of face. The parts follow one another without gaps:
// header, vertices, normals, groups, faces. The single normal has the same layout as a vertex,
// which is why the offsets count five of them.
File make_model()
{
    // Four vertices, one normal, one group, a lit quad and a textured triangle.
    File f;
    f.size = sizeof(FmtModelHeader) + 4 * sizeof(FmtVertex) + sizeof(FmtVertex) + sizeof(FmtGroup) + 2 * sizeof(FmtFace);
    f.words.assign(f.size / 4, 0);
    auto *h = f.at<FmtModelHeader>(0);
    *h = {FMT_MODEL_MAGIC, 4, 1, 1, 2, f.size};
    auto *g = f.at<FmtGroup>(sizeof(FmtModelHeader) + 5 * sizeof(FmtVertex));
    *g = {0, 2, 0, 0, 0, 100};
    auto *faces = f.at<FmtFace>(sizeof(FmtModelHeader) + 5 * sizeof(FmtVertex) + sizeof(FmtGroup));
    faces[0].kind = FMT_FACE_QUAD | FMT_FACE_LIT;
    faces[0].v[0] = 0, faces[0].v[1] = 1, faces[0].v[2] = 2, faces[0].v[3] = 3;
    faces[1].kind = FMT_FACE_TEXTURED;
    // The face has no quad flag, so its fourth index is unused. 0xFFFF is far outside the four
    // vertices, so a check that looked at it would refuse the good file.
    faces[1].v[0] = 3, faces[1].v[1] = 2, faces[1].v[2] = 1, faces[1].v[3] = 0xFFFF;
    return f;
}

TEST(DemoFormats, ModelsAreCheckedBeforeUse)
{
    File good = make_model();
    FmtModel m{};
    ASSERT_EQ(fmt_model_open(good.bytes(), good.size, &m), 0);
    EXPECT_EQ(m.header->face_count, 2);
    // The model points into the caller's buffer, so the buffer has to live as long as the model is
    // used.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(m.faces) - good.bytes(),
              ptrdiff_t(sizeof(FmtModelHeader) + 5 * sizeof(FmtVertex) + sizeof(FmtGroup)));
    // Faces are read straight from the file, so a change in the struct's size changes the file
    // format.
    EXPECT_EQ(sizeof(FmtFace), 36u);

    const size_t faces = sizeof(FmtModelHeader) + 5 * sizeof(FmtVertex) + sizeof(FmtGroup);
    const size_t group = sizeof(FmtModelHeader) + 5 * sizeof(FmtVertex);
    struct Case {
        const char *what;
        std::function<void(File &)> damage;
    };
    // Each case spoils one field, mostly to the first value out of range: index 4 of 4 vertices,
    // normal 1 of 1, three faces where the file has two.
    const Case k_cases[] = {
        {"magic", [](File &f) { f.at<FmtModelHeader>(0)->magic ^= 1; }},
        {"size field", [](File &f) { f.at<FmtModelHeader>(0)->size += 4; }},
        {"one more face than the file holds", [](File &f) { f.at<FmtModelHeader>(0)->face_count = 3; }},
        {"vertex index", [=](File &f) { f.at<FmtFace>(faces)->v[3] = 4; }},
        {"normal index of a lit face", [=](File &f) { f.at<FmtFace>(faces)->normal = 1; }},
        {"a triangle's vertex", [=](File &f) { f.at<FmtFace>(faces + sizeof(FmtFace))->v[2] = 9; }},
        {"group past the faces", [=](File &f) { f.at<FmtGroup>(group)->face_count = 3; }},
        {"negative radius", [=](File &f) { f.at<FmtGroup>(group)->radius = -1; }},
    };
    for (const Case &c : k_cases) {
        // A fresh model for each case, so that one damage cannot hide behind another. The null
        // output shows that a file can be checked without being opened.
        File f = make_model();
        c.damage(f);
        EXPECT_EQ(fmt_model_open(f.bytes(), f.size, nullptr), -1) << c.what;
    }
    // A triangle's unused fourth index and an unlit face's normal are not looked at.
    File f = make_model();
    f.at<FmtFace>(faces + sizeof(FmtFace))->normal = 500;
    EXPECT_EQ(fmt_model_open(f.bytes(), f.size, nullptr), 0);
    EXPECT_EQ(fmt_model_open(good.bytes() + 2, good.size - 2, nullptr), -1) << "misaligned";
    EXPECT_EQ(fmt_model_open(good.bytes(), 8, nullptr), -1) << "shorter than a header";
}

// One rectangle with its pixels right behind the table, two bytes each, and nothing after them.
// The storage is rounded up because an odd number of pixels, such as 3x1, ends in the middle of a
// word.
File make_vram(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    File f;
    f.size = uint32_t(sizeof(FmtVramHeader) + sizeof(FmtVramRect) + w * h * 2);
    f.words.assign((f.size + 3) / 4, 0);
    *f.at<FmtVramHeader>(0) = {FMT_VRAM_MAGIC, 1, f.size};
    *f.at<FmtVramRect>(sizeof(FmtVramHeader)) = {x, y, w, h, uint32_t(sizeof(FmtVramHeader) + sizeof(FmtVramRect))};
    return f;
}

TEST(DemoFormats, VideoMemoryImagesStayInsideVideoMemory)
{
    struct Case {
        uint16_t x, y, w, h;
        int result;
    };
    // Video memory is 1024x512. A rectangle may touch its edge, as 1022 + 2 = 1024 does, but not
    // cross it, as 1023 + 2 does.
    const Case k_cases[] = {
        {0, 0, 2, 1, 0},      {1022, 511, 2, 1, 0}, {1023, 0, 2, 1, -1}, {0, 511, 2, 2, -1},
        {0, 0, 0, 4, -1},     {0, 0, 3, 1, -1} /* an odd pixel count is not whole words */,
        {320, 0, 32, 48, 0},
    };
    for (const Case &c : k_cases) {
        File f = make_vram(c.x, c.y, c.w, c.h);
        EXPECT_EQ(fmt_vram_open(f.bytes(), f.size, nullptr, nullptr), c.result) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    File f = make_vram(0, 0, 4, 4);
    // The image ends exactly at the end of the file, so moving its start by one word pushes the
    // last word out.
    f.at<FmtVramRect>(sizeof(FmtVramHeader))->offset += 4;
    EXPECT_EQ(fmt_vram_open(f.bytes(), f.size, nullptr, nullptr), -1) << "data past the end";
    f = make_vram(0, 0, 4, 4);
    f.at<FmtVramHeader>(0)->count = 2;
    EXPECT_EQ(fmt_vram_open(f.bytes(), f.size, nullptr, nullptr), -1) << "more rectangles than the file holds";
}

// The sample table starts at byte 16 and the data at byte 64. Two samples of 64 bytes each fill
// the 128 bytes of data, and the first loops back to its second block.
File make_bank()
{
    File f;
    f.size = 64 + 128;
    f.words.assign(f.size / 4, 0);
    *f.at<FmtBankHeader>(0) = {FMT_BANK_MAGIC, 2, 64, 128};
    auto *s = f.at<FmtSample>(sizeof(FmtBankHeader));
    s[0] = {0, 64, 0x1000, FMT_SAMPLE_LOOP, 16};
    s[1] = {64, 64, 0x0800, 0, 0};
    return f;
}

TEST(DemoFormats, SoundBanksHoldWholeBlocks)
{
    File good = make_bank();
    const FmtSample *samples = nullptr;
    ASSERT_EQ(fmt_bank_open(good.bytes(), good.size, nullptr, &samples), 0);
    EXPECT_EQ(samples[1].pitch, 0x0800);
    struct Case {
        const char *what;
        std::function<void(File &)> damage;
    };
    // The limits at work: 64 + 80 runs past 128 bytes of data, 72 is not a multiple of the 16-byte
    // block, a loop point of 64 equals the sample's size, and 112 is whole ADPCM blocks but not
    // whole 64-byte transfers.
    const Case k_cases[] = {
        {"sample past the data", [](File &f) { f.at<FmtSample>(16)[1].size = 80; }},
        {"sample not on a block", [](File &f) { f.at<FmtSample>(16)[1].offset = 72; }},
        {"loop point at the end", [](File &f) { f.at<FmtSample>(16)[0].loop_offset = 64; }},
        {"empty sample", [](File &f) { f.at<FmtSample>(16)[1].size = 0; }},
        {"table overlapping the data", [](File &f) { f.at<FmtBankHeader>(0)->count = 4; }},
        {"data not whole DMA blocks", [](File &f) { f.at<FmtBankHeader>(0)->data_size = 112; }},
    };
    for (const Case &c : k_cases) {
        File f = make_bank();
        c.damage(f);
        EXPECT_EQ(fmt_bank_open(f.bytes(), f.size, nullptr, nullptr), -1) << c.what;
    }
}

// Only the header sector, which is what fmt_movie_open needs. Two chunks hold three frames: the
// first takes sectors 1 and 2 with frames 0 and 1, the second takes sector 3 with frame 2.
File make_movie()
{
    File f;
    f.size = FMT_MOVIE_SECTOR;
    f.words.assign(f.size / 4, 0);
    auto *h = f.at<FmtMovieHeader>(0);
    h->magic = FMT_MOVIE_MAGIC;
    h->width = 320;
    h->height = 240;
    h->frame_count = 3;
    h->chunk_count = 2;
    h->vblanks_per_frame = 6;
    h->chunks[0] = {1, 2, 0, 2};
    h->chunks[1] = {3, 1, 2, 1};
    h->frames[0] = {0, 512};
    // 512 words are 2048 bytes, so frames 0 and 1 fill the two sectors of their chunk to the last
    // byte. One more word in frame 1 runs over.
    h->frames[1] = {2048, 512};
    // Offsets start again at 0 in each chunk. 480 words are 15 blocks of 32.
    h->frames[2] = {0, 480};
    return f;
}

TEST(DemoFormats, MovieChunksFollowOneAnother)
{
    File good = make_movie();
    const FmtMovieHeader *h = nullptr;
    ASSERT_EQ(fmt_movie_open(good.bytes(), good.size, &h), 0);
    EXPECT_LE(sizeof(FmtMovieHeader), size_t(FMT_MOVIE_SECTOR));
    struct Case {
        const char *what;
        std::function<void(FmtMovieHeader &)> damage;
    };
    // Each value breaks a single rule: 312 is 19.5 macroblocks, while 256 is whole macroblocks but
    // taller than 240 lines, and 100 words are not a multiple of 32.
    const Case k_cases[] = {
        {"a gap between chunks", [](FmtMovieHeader &m) { m.chunks[1].first_sector = 4; }},
        {"a frame counted twice", [](FmtMovieHeader &m) { m.chunks[1].first_frame = 1; }},
        {"a frame past its chunk", [](FmtMovieHeader &m) { m.frames[1].words = 513; }},
        {"words not whole DMA blocks", [](FmtMovieHeader &m) { m.frames[2].words = 100; }},
        {"a frame left out", [](FmtMovieHeader &m) { m.frame_count = 4; }},
        {"a chunk too long to buffer", [](FmtMovieHeader &m) { m.chunks[1].sector_count = FMT_MOVIE_MAX_CHUNK_SECTORS + 1; }},
        {"width not whole macroblocks", [](FmtMovieHeader &m) { m.width = 312; }},
        {"larger than the screen", [](FmtMovieHeader &m) { m.height = 256; }},
        {"no frame rate", [](FmtMovieHeader &m) { m.vblanks_per_frame = 0; }},
    };
    for (const Case &c : k_cases) {
        File f = make_movie();
        c.damage(*f.at<FmtMovieHeader>(0));
        EXPECT_EQ(fmt_movie_open(f.bytes(), f.size, nullptr), -1) << c.what;
    }
}

} // namespace
