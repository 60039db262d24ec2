// config.yaml layout texture dumping: what the draws record, the names and images the records become, the
// files the worker writes (read back with zlib), and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include "tests/texpacks/texpack_fixtures.h"
#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace fs = std::filesystem;

namespace {

// Checks the pack's texture dumping through its C-style calls and the files they leave on disk. A
// test fills an in-memory VRAM image with texels, tracks them as an upload, offers draws that
// sample them, then flushes and lists the dumps folder. An offer only records what was drawn;
// files are looked for after a flush or after the pack is destroyed, so the order upload, offer,
// flush, list matters. Uploads and queries share the same VRAM vector, and some tests read the
// pack's internal fields to see what a call recorded or queued.
constexpr size_t k_vram_words = 1024 * 512;

// A rejected file gives the default value, so width 0 and an empty rgba mean failure. idat_length
// keeps the size of the last IDAT chunk, which lets a test compare it with the exact size it
// expects.
struct Png {
    uint32_t             width = 0, height = 0;
    uint32_t             idat_length = 0;
    std::vector<uint8_t> rgba;
};

// PNG stores its numbers big-endian: 00 00 01 02 reads as 258. The casts come before the shifts so
// that a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads an 8-bit RGBA PNG with zlib, checking every chunk's CRC; empty on any fault.
Png read_png(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Png png;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size is tested first because std::equal would otherwise read past the end of a file
    // shorter than the signature.
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin()))
        return {};
    std::vector<uint8_t> idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes plus the
    // data. The loop ends when not even an empty chunk fits.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(&file[at]);
        // Must come before the CRC test, which reads the data and the four bytes after it.
        if (at + 12 + length > file.size())
            return {};
        const uint8_t *type = &file[at + 4], *data = &file[at + 8];
        // The CRC covers the type and the data but not the length field, hence the start at type
        // and length + 4 bytes.
        if (be32(data + length) != uint32_t(crc32(0, type, length + 4)))
            return {};
        const std::string name(reinterpret_cast<const char *>(type), 4);
        if (name == "IHDR") {
            png.width = be32(data);
            png.height = be32(data + 4);
            if (data[8] != 8 || data[9] != 6)
                return {};
        } else if (name == "IDAT") {
            png.idat_length = length;
            // The zlib stream may be split over several IDAT chunks, so their data is joined
            // before it is inflated.
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    // Each row is one filter byte and four bytes per pixel: a 32 x 32 image needs 32 * 129 = 4128
    // bytes.
    std::vector<uint8_t> raw(size_t(png.width * 4 + 1) * png.height);
    uLongf size = uLongf(raw.size());
    // uncompress takes the capacity in size and returns the length written. Too much data makes
    // the call fail, and too little is caught by the comparison.
    if (uncompress(raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != raw.size())
        return {};
    for (uint32_t row = 0; row < png.height; row++) {
        const uint8_t *line = &raw[size_t(row) * (png.width * 4 + 1)];
        // Filter type 0 means the row holds plain pixel bytes. Other types are refused because
        // nothing here undoes them.
        if (line[0] != 0)
            return {};
        png.rgba.insert(png.rgba.end(), line + 1, line + 1 + png.width * 4);
    }
    return png;
}

// Gives each test a fresh pack in a scratch folder, a zeroed VRAM with a palette, and short forms
// of the pack's calls. A test that destroys pack_ itself must put a new pack or null there, since
// TearDown destroys whatever it finds.
class YamlTextureDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = scratch_.path / "pack";
        // Needs root_ to be set, as open() creates the pack from that path.
        pack_ = open();
        // A 4-bit palette at (0, 480): entry i is the colour (i, 2i, 31 - i).
        for (uint16_t i = 0; i < 256; i++)
            vram_[480 * 1024 + i] = uint16_t((i & 31) | ((2 * i) & 31) << 5 | (31 - (i & 31)) << 10);
    }
    void TearDown() override { yaml_texture_pack_destroy(pack_); }
    // Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. Calling
    // it again after a destroy opens the same folder with a new pack.
    YamlTexturePack *open()
    {
        char error[256];
        YamlTexturePack *pack = nullptr;
        EXPECT_EQ(yaml_texture_pack_create(root_.c_str(), &pack, error, sizeof error), 1) << error;
        return pack;
    }
    // Uploads w x h halfwords of 4-bit indices cycling through `first` .. `last`.
    void upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t first = 0, uint8_t last = 15)
    {
        // n runs on across words and rows. With first 2 and last 5 the texels go 2, 3, 4, 5 and
        // each halfword becomes 0x5432.
        uint32_t n = 0;
        for (uint32_t row = 0; row < h; row++)
            for (uint32_t col = 0; col < w; col++) {
                uint16_t word = 0;
                // The leftmost texel sits in the lowest four bits, the order in which the pixel
                // check of the first test reads them back.
                for (int nibble = 0; nibble < 4; nibble++, n++)
                    word |= uint16_t(first + n % (last - first + 1u)) << (4 * nibble);
                vram_[size_t(y + row) * 1024 + x + col] = word;
            }
        // VRAM already holds the new texels here, because the pack is handed the whole image along
        // with the rectangle. A failing ASSERT leaves only this helper, not the test that called
        // it.
        ASSERT_EQ(yaml_texture_pack_track_upload(pack_, x, y, w, h, vram_.data(), vram_.size()), 1);
    }
    // The box bounds are inclusive, so 0 to 31 is 32 texels. The page row is fixed at 0 and the
    // palette row at 480; clut_x 16 selects a different palette, as entry 0 is (0, 0, 31) and
    // entry 16 is (16, 0, 15).
    HdTextureDrawQuery query(uint16_t page_x, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t clut_x = 0)
    {
        return {page_x, 0, mode, u0, u1, v0, v1, clut_x, 480, vram_.data(), vram_.size()};
    }
    // Clears the message first, so that a text found in error_ afterwards comes from this call.
    // The tests expect 1 for a draw that added something, 0 for one that did not and -1 once
    // dumping has failed.
    int offer(const HdTextureDrawQuery &q, int semi = 0)
    {
        error_[0] = 0;
        return yaml_texture_pack_dump_draw(pack_, &q, semi, error_, sizeof error_);
    }
    int flush()
    {
        error_[0] = 0;
        return yaml_texture_pack_flush_dumps(pack_, error_, sizeof error_);
    }
    // The error_code overload turns a missing dumps folder into an empty list instead of an
    // exception. Sorting is needed because directory iteration has no defined order.
    std::vector<fs::path> dumps() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(root_ / "dumps", ec))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    texpack_fixtures::ScratchFolder scratch_;
    fs::path                        root_;
    YamlTexturePack                *pack_ = nullptr;
    // Written with = because a member initializer cannot use parentheses, and braces around the
    // size would be taken as a list of elements.
    std::vector<uint16_t>           vram_ = std::vector<uint16_t>(k_vram_words);
    char                            error_[256] = {};
};

TEST_F(YamlTextureDump, ADrawOfAnUploadBecomesOnePngOfItsTexels)
{
    upload(640, 0, 16, 64);
    // The offer is accepted all the same; the small size shows only in the flush, which succeeds
    // without making a file.
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 7, 0, 7)), 1);  // 8 x 8 texels: below the thresholds
    EXPECT_EQ(flush(), 1);
    EXPECT_TRUE(dumps().empty());

    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);  // 8 x 32 halfwords
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 0);  // nothing new
    EXPECT_EQ(flush(), 1) << error_;
    const std::vector<fs::path> files = dumps();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("texupload-", 0), 0u) << name;
    YamlTextureKey key;
    ASSERT_TRUE(yaml_texture_parse_name(name.c_str(), &key)) << name;
    // The source size is the upload's, in halfwords, while width and height are the drawn area in
    // texels. The 16 halfwords hold 64 texels, of which the draw used 32.
    EXPECT_EQ(key.source_width, 16);
    EXPECT_EQ(key.source_height, 64);
    EXPECT_EQ(key.width, 32);
    EXPECT_EQ(key.height, 32);
    EXPECT_EQ(key.hash, pack_->uploads[0].source->hash);
    // Counts jobs since the pack was made, so it also shows that the 8 x 8 draw never became one.
    EXPECT_EQ(pack_->dumps_queued, 1u);

    const Png png = read_png(files[0]);
    ASSERT_EQ(png.width, 32u);
    ASSERT_EQ(png.height, 32u);
    // 2 bytes of zlib header, 5 of block header, 32 rows of 129 bytes and a 4-byte checksum make
    // 4139.
    EXPECT_EQ(png.idat_length, 2u + 5 + 32 * 129 + 4);  // one stored block
    for (uint32_t v = 0; v < 32; v++)
        for (uint32_t u = 0; u < 32; u++) {
            // Four texels share a halfword: u 5 is in the word at x 641, shifted right by 4.
            const uint16_t index = (vram_[v * 1024 + 640 + u / 4] >> (u % 4 * 4)) & 15;
            const uint16_t colour = vram_[480 * 1024 + index];
            const uint8_t *p = &png.rgba[(v * 32 + u) * 4];
            // Widens 5 bits to 8 with rounding: 16 becomes (4080 + 15) / 31 = 132 and 31 becomes
            // 255.
            ASSERT_EQ(p[0], ((colour & 31) * 255 + 15) / 31) << u << "," << v;
            ASSERT_EQ(p[2], ((colour >> 10 & 31) * 255 + 15) / 31) << u << "," << v;
            // None of the 16 palette entries used is 0x0000, the value that would come out
            // transparent in an opaque draw.
            ASSERT_EQ(p[3], 255);
        }
    // An outside check that runs only where pngcheck is installed, so the test does not depend on
    // it.
    if (std::system("command -v pngcheck > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("pngcheck -q '" + files[0].string() + "' > /dev/null").c_str()), 0);
    }

    // Once dumped, the same texture is not queued again.
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    EXPECT_EQ(flush(), 1);
    EXPECT_EQ(pack_->dumps_queued, 1u);
}

TEST_F(YamlTextureDump, RecordsGrowAndPalettesMakeTheirOwnFiles)
{
    upload(640, 0, 16, 64);
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    // The record keeps the union of the boxes: u 0 to 47 and v 8 to 39 joined with v 0 to 31 give
    // 48 x 40.
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 16, 47, 8, 39)), 1);  // grows the record to 48 x 40
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31, 16)), 1);  // another palette
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31), 1), 1);  // now also semi-transparent
    // The draw with semi set changed an existing record, which is why its offer returned 1
    // although there are still two.
    ASSERT_EQ(pack_->uploads[0].source->records.size(), 2u);
    EXPECT_EQ(flush(), 1);
    const std::vector<fs::path> files = dumps();
    ASSERT_EQ(files.size(), 2u);
    std::vector<uint32_t> widths;
    for (const fs::path &file : files) {
        const Png png = read_png(file);
        // Packs both sizes into one number, 48 x 40 as 48040, and the sort below makes the result
        // independent of the file names' order.
        widths.push_back(png.width * 1000 + png.height);
    }
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<uint32_t>{32032, 48040}));
    EXPECT_EQ(pack_->palette_record_count, 0u);
    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack_, &info);
    EXPECT_EQ(info.palette_records, 0u);
    EXPECT_EQ(info.dumps_queued, 2u);
}

TEST_F(YamlTextureDump, AReducedPaletteDumpReplacesItsOwnTexture)
{
    // Only indices 2 to 5 occur in the texels, so the dump's name carries that range and the hash
    // of just those four palette entries.
    upload(640, 0, 16, 64, 2, 5);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 63, 0, 63)), 1);
    ASSERT_EQ(flush(), 1);
    const std::vector<fs::path> files = dumps();
    ASSERT_EQ(files.size(), 1u);
    YamlTextureKey key;
    ASSERT_TRUE(yaml_texture_parse_name(files[0].filename().c_str(), &key));
    EXPECT_EQ(key.palette_min, 2);
    EXPECT_EQ(key.palette_max, 5);
    EXPECT_EQ(key.palette_hash, yaml_texture_hash_words_le(vram_.data() + 480 * 1024 + 2, 4));

    // The dump copied into replacements/ is found for the same draw by a new pack.
    fs::create_directories(root_ / "replacements");
    // The file name is the key, so the copy must keep it. It has to be in place before open(),
    // whose new pack is expected to list it at once.
    fs::copy_file(files[0], root_ / "replacements" / files[0].filename());
    yaml_texture_pack_destroy(pack_);
    pack_ = open();
    ASSERT_EQ(pack_->entries.size(), 1u);
    // The new pack knows no uploads, and this key names an upload, so the same VRAM has to be
    // tracked again before matching.
    ASSERT_EQ(yaml_texture_pack_track_upload(pack_, 640, 0, 16, 64, vram_.data(), vram_.size()), 1);
    const HdTextureDrawQuery q = query(640, YAML_TEXTURE_P4, 0, 63, 0, 63);
    YamlTextureMatch m;
    ASSERT_EQ(yaml_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.entry_id, 1u);
}

TEST_F(YamlTextureDump, DirectColoursAndAlpha)
{
    pack_->config.dump_c16_textures = true;
    // Black with the top bit clear, black with it set, red 31, green 16, blue 1 and white. They
    // repeat along the row, so the first six pixels of the image show them all.
    const uint16_t colours[] = {0x0000, 0x8000, 31, 16 << 5, 1 << 10, 0x7FFF};
    for (uint32_t row = 0; row < 16; row++)
        for (uint32_t col = 0; col < 16; col++)
            vram_[row * 1024 + col] = colours[col % 6];
    ASSERT_EQ(yaml_texture_pack_track_upload(pack_, 0, 0, 16, 16, vram_.data(), vram_.size()), 1);
    struct Case {
        const char *what;
        bool        semi, force;
        uint8_t     alpha_8000;
    } cases[] = {{"opaque draw", false, false, 255}, {"semi-transparent draw", true, false, 143},
                 {"alpha forced", true, true, 255}};
    for (const Case &c : cases) {
        // Without this a name dumped in an earlier case would still be known and its texture would
        // not be written again. Removing the folder then leaves exactly this case's file to read.
        yaml_texture_pack_reset_dump(pack_);
        pack_->config.dump_texture_force_alpha_channel = c.force;
        fs::remove_all(root_ / "dumps");
        ASSERT_EQ(offer(query(0, YAML_TEXTURE_C16, 0, 15, 0, 15), c.semi), 1) << c.what;
        ASSERT_EQ(flush(), 1) << error_;
        const std::vector<fs::path> files = dumps();
        ASSERT_EQ(files.size(), 1u) << c.what;
        const Png png = read_png(files[0]);
        ASSERT_EQ(png.width, 16u);
        const uint8_t *p = png.rgba.data();
        EXPECT_EQ(p[3], c.force ? 255 : 0) << c.what;                            // 0x0000
        // The top bit matters only for this black: it is opaque in an opaque draw and gets 143 in
        // a semi-transparent one, unless alpha is forced.
        EXPECT_EQ(p[4 + 3], c.alpha_8000) << c.what;                              // 0x8000
        EXPECT_EQ(std::vector<uint8_t>(p + 4, p + 7), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(p[8], 255);                                                      // red 31
        EXPECT_EQ(p[12 + 1], 132);                                                 // green 16
        EXPECT_EQ(p[16 + 2], 8);                                                   // blue 1
    }
    // With the switch off a direct-colour draw is not recorded at all, so the offer returns 0.
    pack_->config.dump_c16_textures = false;
    EXPECT_EQ(offer(query(0, YAML_TEXTURE_C16, 0, 15, 0, 15)), 0);
}

TEST_F(YamlTextureDump, PageDumpsNameTheRegionTheDrawSampled)
{
    pack_->config.dump_texture_pages = true;
    upload(640, 0, 16, 64);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 4, 35, 8, 39)), 1);
    ASSERT_EQ(pack_->page_sources.size(), 1u);
    // The source is the whole page, 256 texels at four to a halfword, although the upload covers
    // only 16 x 64 halfwords of it.
    EXPECT_EQ(pack_->page_sources[0].source->rect, (YamlRect{640, 0, 64, 256}));
    ASSERT_EQ(flush(), 1);
    const std::vector<fs::path> files = dumps();
    ASSERT_EQ(files.size(), 1u);
    YamlTextureKey key;
    ASSERT_TRUE(yaml_texture_parse_name(files[0].filename().c_str(), &key));
    EXPECT_EQ(key.kind, YAML_TEXTURE_PAGE);
    EXPECT_EQ(key.offset_x, 4);
    EXPECT_EQ(key.offset_y, 8);
    EXPECT_EQ(key.width, 32);
    // Four texels of offset are one halfword, so the region starts at x 641, and its 32 texels are
    // 8 halfwords wide.
    EXPECT_EQ(key.hash, yaml_texture_hash_rect(vram_.data(), vram_.size(), 641, 8, 8, 32));
    // Overwriting the page drops the page source.
    yaml_texture_pack_invalidate(pack_, 700, 100, 1, 1);
    // The halfword at (700, 100) is inside the page, x 640 to 703, but outside both the upload and
    // the sampled region; that is enough.
    EXPECT_TRUE(pack_->page_sources.empty());
}

TEST_F(YamlTextureDump, AnExistingFileStaysAndAFailureLeavesNothing)
{
    upload(640, 0, 16, 64);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    const fs::path file = dumps().at(0);
    // Four bytes that no dump would write, so the size check below can tell whether the file was
    // replaced.
    std::ofstream(file, std::ios::trunc) << "mine";
    yaml_texture_pack_reset_dump(pack_);  // forgets the name: the job runs and finds the file
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(dumps(), std::vector<fs::path>{file});  // no temporary either
    EXPECT_EQ(fs::file_size(file), 4u);

    // A dumps folder that cannot be made fails the job, and every later offer and flush with it.
    fs::remove_all(root_ / "dumps");
    std::ofstream(root_ / "dumps") << "in the way";
    yaml_texture_pack_reset_dump(pack_);
    // Recording still works, as the folder is not needed until the job runs; the failure shows up
    // in the flush.
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    EXPECT_EQ(flush(), -1);
    EXPECT_EQ(std::string(error_).rfind("cannot create texture dump directory: ", 0), 0u) << error_;
    // A wider box would normally be something new to record, but the earlier failure is reported
    // again with its message.
    EXPECT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 63, 0, 31)), -1);
    EXPECT_EQ(std::string(error_).rfind("cannot create texture dump directory: ", 0), 0u) << error_;
    EXPECT_TRUE(fs::is_regular_file(root_ / "dumps"));

    // A reset of the dump state lets dumps be tried again.
    fs::remove(root_ / "dumps");
    yaml_texture_pack_reset_dump(pack_);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    EXPECT_EQ(flush(), 1) << error_;
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(YamlTextureDump, DestroyingThePackWritesWhatWasRecorded)
{
    upload(640, 0, 16, 64);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    yaml_texture_pack_destroy(pack_);
    // Keeps TearDown from destroying the same pack twice.
    pack_ = nullptr;
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read_png(dumps()[0]).width, 32u);
}

TEST_F(YamlTextureDump, AnOverwrittenUploadIsDumpedAsItWas)
{
    upload(640, 0, 16, 64);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    // Read before the second upload, which takes the place of this entry in uploads.
    const uint64_t hash = pack_->uploads[0].source->hash;
    // The helper changes VRAM before it tells the pack, so by then the old texels can no longer be
    // read from there.
    upload(640, 0, 16, 64, 3, 3);  // retires the first source: its dump is queued
    ASSERT_EQ(flush(), 1);
    ASSERT_EQ(dumps().size(), 1u);
    YamlTextureKey key;
    ASSERT_TRUE(yaml_texture_parse_name(dumps()[0].filename().c_str(), &key));
    EXPECT_EQ(key.hash, hash);
}

TEST_F(YamlTextureDump, TheHistoryForgetsItsOldestNameAfter8192)
{
    upload(640, 0, 16, 64);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    const fs::path first = dumps().at(0);
    // 8191 later names fill the history.
    YamlDumpHistory &history = *pack_->dump_history;
    for (int i = 1; i < 8192; i++) {
        // names and order are filled together, as a dump would leave them: one answers whether a
        // name is known, the other which is oldest.
        history.names.insert("later-" + std::to_string(i));
        history.order.push_back("later-" + std::to_string(i));
    }
    // With the file gone, a dump that did run would be visible as a new file.
    fs::remove(first);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_TRUE(dumps().empty()) << "the name is still known";

    // The 8193rd name pushes the first out, and its texture is dumped again.
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 63, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    // The history holds names without their extension, hence stem().
    EXPECT_EQ(history.names.count(first.stem().string()), 0u);
    EXPECT_EQ(history.names.size(), 8192u);
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(dumps().size(), 2u);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(history.names.size(), 8192u);
    // Dumping the first texture again made it the newest name and pushed out the next oldest, so
    // the size stays at 8192.
    EXPECT_EQ(history.names.count("later-1"), 0u);
}

// The numbers after ".partial-" of the temporary files made in the watched folders, in the order they were made.
class TemporaryNames {
public:
    // A watch reports only what happens after it is added and needs an existing folder, so the
    // folders are made here and the object must exist before the first dump. One descriptor serves
    // all folders, which keeps their events in a common order.
    explicit TemporaryNames(const std::vector<fs::path> &folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const fs::path &folder : folders) {
            fs::create_directories(folder);
            EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0) << folder;
        }
    }
    ~TemporaryNames() { close(fd_); }
    // Drains the queue; the descriptor is non-blocking, so the loop ends when no event is waiting.
    std::vector<uint64_t> read()
    {
        std::vector<uint64_t> numbers;
        // The buffer is read as inotify_event structures, so it needs their alignment.
        alignas(inotify_event) char buffer[16384];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const std::string name = event->len ? event->name : "";
                // The numbers start 13 characters further on, the length of this marker.
                const size_t mark = name.find(".png.partial-");
                if (mark != std::string::npos)
                    numbers.push_back(std::strtoull(name.c_str() + mark + 13, nullptr, 10));
                // Events vary in size: a fixed header followed by len bytes of padded name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return numbers;
    }

private:
    int fd_;
};

TEST_F(YamlTextureDump, TemporaryNamesCountUpAcrossPacks)
{
    const fs::path other_root = scratch_.path / "other";
    YamlTexturePack *other = nullptr;
    ASSERT_EQ(yaml_texture_pack_create(other_root.c_str(), &other, error_, sizeof error_), 1) << error_;
    // Made before any flush, or the first temporary file would be missed.
    TemporaryNames temporaries({root_ / "dumps", other_root / "dumps"});
    upload(640, 0, 16, 64);
    // The helper tracks the upload in pack_ only, so the second pack is told about the same VRAM
    // separately.
    ASSERT_EQ(yaml_texture_pack_track_upload(other, 640, 0, 16, 64, vram_.data(), vram_.size()), 1);
    const HdTextureDrawQuery q = query(640, YAML_TEXTURE_P4, 0, 31, 0, 31);
    ASSERT_EQ(offer(q), 1);
    // Each flush finishes before the next offer, which fixes the order of the three files: this
    // pack, the other, this pack.
    ASSERT_EQ(flush(), 1);
    ASSERT_EQ(yaml_texture_pack_dump_draw(other, &q, 0, error_, sizeof error_), 1);
    ASSERT_EQ(yaml_texture_pack_flush_dumps(other, error_, sizeof error_), 1) << error_;
    ASSERT_EQ(offer(query(640, YAML_TEXTURE_P4, 0, 63, 0, 31)), 1);
    ASSERT_EQ(flush(), 1);
    yaml_texture_pack_destroy(other);
    const std::vector<uint64_t> numbers = temporaries.read();
    ASSERT_EQ(numbers.size(), 3u);
    // Consecutive numbers from two different packs mean that they share one counter.
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[1] + 1);
    // The count started from the monotonic clock when the process did.
    const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t hour = uint64_t(std::chrono::steady_clock::duration(std::chrono::hours(1)).count());
    EXPECT_LT(numbers[2], now);
    // Allows the process an hour of running time. The condition avoids an unsigned wrap when the
    // clock itself reads less than an hour.
    EXPECT_GT(numbers[0], now > hour ? now - hour : 0);
}

}  // namespace
