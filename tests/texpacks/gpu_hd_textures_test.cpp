// The texture-replacement session: configure, reload and shutdown, the layout choice, the VRAM hooks,
// dump switching and its failures, diagnostics, and the image a draw is handed (direct or composed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/texpacks/texpack_fixtures.h"
#include "texpacks/gpu_hd_textures.h"
#include "texpacks/gpu_hd_textures_internal.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace fs = std::filesystem;

// The OpenGL renderer's side of the session, as the session drives it.
namespace {
int s_renderer_mode = -1;
int s_renderer_clears = 0;
}  // namespace
void gl_renderer_set_hd_texture_mode(int on) { s_renderer_mode = on; }
void gl_renderer_clear_hd_texture_cache(void) { s_renderer_clears++; }

namespace {

constexpr size_t k_vram_words = 1024 * 512;

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class HdTextureSession : public ::testing::Test {
protected:
    void SetUp() override { gpu_hd_textures_set_vram(vram_.data()); }
    void TearDown() override
    {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }
    int configure(const fs::path &dir, int replace, int dump)
    {
        error_[0] = 'x';
        return gpu_hd_textures_configure(dir.c_str(), replace, dump, error_, sizeof error_);
    }
    void upload(uint32_t x, uint32_t y, int32_t w, int32_t h, uint16_t seed)
    {
        gpu_hd_textures_begin_upload(x, y, w, h);
        for (int32_t row = 0; row < h; row++)
            for (int32_t col = 0; col < w; col++)
                vram_[((y + row) & 511) * 1024 + ((x + col) & 1023)] = uint16_t(seed + row * 37 + col);
        gpu_hd_textures_track_upload(x, y, w, h, vram_.data());
    }
    YamlTexturePack *yaml() const { return gpu_hd_session()->yaml_pack; }
    // A config.yaml replacement over the C16 upload at the left of page 0, `w` x `h` texels of it.
    void replacement(const fs::path &root, uint64_t upload_hash, uint16_t sw, uint16_t sh, uint16_t w, uint16_t h,
                     uint32_t png_w, uint32_t png_h, uint32_t rgba)
    {
        YamlTextureKey key{};
        key.kind = YAML_TEXTURE_UPLOAD;
        key.mode = YAML_TEXTURE_C16;
        key.hash = upload_hash;
        key.source_width = sw;
        key.source_height = sh;
        key.width = w;
        key.height = h;
        char name[k_yaml_texture_name_max];
        ASSERT_TRUE(yaml_texture_format_name(&key, name, sizeof name));
        write_file(root / "replacements" / (std::string(name) + ".png"),
                   texpack_fixtures::png_file(png_w, png_h, rgba));
    }
    // Asks for the draw's image until the decode has landed (or a minute has gone).
    int acquire(const uint32_t range[4], GpuHdImage *image, uint16_t tpage = 2 << 7)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int got;
        while (!(got = gpu_hd_textures_acquire_draw(tpage, 0, 480, range, 0, 0, image)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return got;
    }

    texpack_fixtures::ScratchFolder scratch_;
    std::vector<uint16_t>           vram_ = std::vector<uint16_t>(k_vram_words);
    char                            error_[256] = {};
};

TEST_F(HdTextureSession, ConfigureOpensReplacesAndShutsDown)
{
    const fs::path pack = scratch_.path / "pack";
    ASSERT_EQ(configure(pack, 1, 0), 1) << error_;
    EXPECT_EQ(error_[0], 0);
    EXPECT_TRUE(fs::is_directory(pack / "replacements"));
    EXPECT_TRUE(fs::is_directory(pack / "dumps"));
    EXPECT_TRUE(gpu_hd_textures_active());
    EXPECT_EQ(s_renderer_mode, 1);
    GpuHdTexturesDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_STREQ(diag.pack_path, pack.c_str());
    EXPECT_EQ(diag.format, 2);
    EXPECT_EQ(diag.replacements, 1);
    EXPECT_EQ(diag.dumping, 0);
    const char *text = diag.diagnostic;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.diagnostic, text);  // unchanged text, same pointer

    // An empty folder with a switch on is refused and changes nothing; with both off it ends the session.
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "Select an external texture-pack directory.");
    EXPECT_TRUE(gpu_hd_textures_active());
    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, error_, sizeof error_), 1);
    EXPECT_FALSE(gpu_hd_textures_active());
    EXPECT_EQ(s_renderer_mode, 0);
    gpu_hd_textures_get_diag(&diag);
    EXPECT_STREQ(diag.pack_path, "");
    EXPECT_EQ(diag.format, 0);
    EXPECT_EQ(gpu_hd_textures_reload(error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "No texture-pack session is active.");

    // A folder named "replacements" stands for its parent: "dumps" goes beside it.
    ASSERT_EQ(configure(scratch_.path / "other" / "replacements", 0, 1), 1) << error_;
    EXPECT_TRUE(fs::is_directory(scratch_.path / "other" / "dumps"));
    EXPECT_FALSE(fs::exists(scratch_.path / "other" / "replacements" / "dumps"));
    EXPECT_EQ(s_renderer_mode, 1);  // dumping alone also takes the renderer's HD mode
}

TEST_F(HdTextureSession, TheLayoutIsChosenByTheFolder)
{
    // A "-texture-replacements" folder is a Hashes.ini pack for sure: its failure ends configure.
    const fs::path strict = scratch_.path / "game-texture-replacements";
    fs::create_directories(strict);
    EXPECT_EQ(configure(strict, 1, 0), 0);
    EXPECT_STRNE(error_, "");
    EXPECT_FALSE(fs::exists(strict / "replacements"));
    EXPECT_EQ(gpu_hd_session(), nullptr);

    // A folder of numeric PNGs without Hashes.ini is tried as one, quietly, and wins.
    write_file(strict / "0000001a-0000002b.png", texpack_fixtures::png_file(4, 4, 0xFF0000FF));
    ASSERT_EQ(configure(strict, 1, 0), 1) << error_;
    GpuHdTexturesDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.format, 1);
    EXPECT_EQ(diag.replacement_count, 1u);
    EXPECT_FALSE(fs::exists(strict / "dumps"));
}

TEST_F(HdTextureSession, AReloadWhileActiveKeepsTheTrackedUploads)
{
    const fs::path pack = scratch_.path / "pack";
    ASSERT_EQ(configure(pack, 1, 0), 1) << error_;
    upload(0, 0, 16, 16, 5);
    upload(1020, 100, 8, 2, 9);  // wraps: invalidated, not tracked by this layout
    upload(0, 0, 1024, 511, 1);  // tracked
    ASSERT_EQ(yaml()->uploads.size(), 1u);
    EXPECT_EQ(yaml()->uploads[0].rect, (YamlRect{0, 0, 1024, 511}));
    upload(0, 0, 16, 16, 5);
    ASSERT_EQ(gpu_hd_textures_reload(error_, sizeof error_), 1) << error_;
    ASSERT_EQ(yaml()->uploads.size(), 1u);
    EXPECT_EQ(yaml()->uploads[0].rect, (YamlRect{0, 0, 16, 16}));

    upload(0, 0, 1024, 512, 1);  // the whole VRAM: tracking starts again
    EXPECT_TRUE(yaml()->uploads.empty());

    // From an idle session a reconfigure starts empty.
    upload(0, 0, 16, 16, 5);
    ASSERT_EQ(configure(pack, 0, 0), 1);
    upload(0, 0, 16, 16, 5);
    ASSERT_EQ(configure(pack, 1, 0), 1);
    EXPECT_TRUE(yaml()->uploads.empty());
}

TEST_F(HdTextureSession, ADumpFailureStopsOffersUntilDumpingIsSwitchedAgain)
{
    const fs::path pack = scratch_.path / "pack";
    ASSERT_EQ(configure(pack, 0, 1), 1) << error_;
    yaml()->config.dump_c16_textures = true;
    upload(0, 0, 32, 32, 3);
    const uint32_t range[4] = {0, 0, 31, 31};
    fs::remove_all(pack / "dumps");
    std::ofstream(pack / "dumps") << "in the way";
    gpu_hd_textures_observe_draw(2 << 7, 0, 480, range, 0, 0);
    upload(0, 0, 32, 32, 4);  // the first snapshot retires: its dump is queued and fails
    EXPECT_EQ(yaml_texture_pack_flush_dumps(yaml(), nullptr, 0), -1);
    gpu_hd_textures_observe_draw(2 << 7, 0, 480, range, 0, 0);
    GpuHdTexturesDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.dumping, 0);
    EXPECT_NE(std::string(diag.diagnostic).find("cannot create texture dump directory: "), std::string::npos)
        << diag.diagnostic;
    const uint64_t queries = diag.draw_queries;
    gpu_hd_textures_observe_draw(2 << 7, 0, 480, range, 0, 0);
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.draw_queries, queries);  // not offered

    // Switching off succeeds although nothing can be written; switching on tries again.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_FALSE(gpu_hd_textures_dump_enabled());
    fs::remove(pack / "dumps");
    gpu_hd_textures_set_dump_enabled(1);
    yaml()->config.dump_c16_textures = true;
    upload(0, 0, 32, 32, 6);
    gpu_hd_textures_observe_draw(2 << 7, 0, 480, range, 0, 0);
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.dumping, 1);
    EXPECT_EQ(yaml_texture_pack_flush_dumps(yaml(), error_, sizeof error_), 1) << error_;
    EXPECT_EQ(std::distance(fs::directory_iterator(pack / "dumps"), fs::directory_iterator()), 1);

    // A reconfigure is never blocked by an old failure.
    fs::remove_all(pack / "dumps");
    std::ofstream(pack / "dumps") << "in the way";
    upload(0, 0, 32, 32, 7);
    gpu_hd_textures_observe_draw(2 << 7, 0, 480, range, 0, 0);
    upload(0, 0, 32, 32, 8);
    EXPECT_EQ(yaml_texture_pack_flush_dumps(yaml(), nullptr, 0), -1);
    fs::remove(pack / "dumps");
    EXPECT_EQ(gpu_hd_textures_reload(error_, sizeof error_), 1) << error_;
}

TEST_F(HdTextureSession, ADrawIsHandedItsReplacementOrAComposedImage)
{
    for (int i = 0; i < 16 * 16; i++)
        vram_[(i / 16) * 1024 + i % 16] = uint16_t(31 << 10 | (i & 1 ? 0x8000 : 0));  // blue, odd texels semi
    const uint64_t hash = yaml_texture_hash_rect(vram_.data(), vram_.size(), 0, 0, 16, 16);
    const fs::path whole_pack = scratch_.path / "whole", parts_pack = scratch_.path / "parts";
    replacement(whole_pack, hash, 16, 16, 16, 16, 64, 64, 0x00FF00FF);  // all of it, green, 4x
    replacement(parts_pack, hash, 16, 16, 8, 16, 16, 32, 0xFF000000);   // the left half, alpha 0, 2x
    replacement(parts_pack, hash, 16, 16, 8, 8, 16, 16, 0xFF0000FF);    // the upper left, red, 2x

    ASSERT_EQ(configure(whole_pack, 1, 0), 1) << error_;
    gpu_hd_textures_begin_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(0, 0, 16, 16, vram_.data());
    GpuHdImage image;
    const uint32_t box[4] = {0, 0, 15, 15};
    ASSERT_EQ(acquire(box, &image), 1);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.mode, 2);
    EXPECT_EQ(image.key[0], 1u);
    EXPECT_EQ(image.key[1], gpu_hd_generation());
    EXPECT_EQ(image.src_w, 16);
    EXPECT_EQ(image.pixels[1], 0xFF);
    EXPECT_NE(image.hold, nullptr);
    gpu_hd_textures_release_image(&image);
    EXPECT_EQ(image.pixels, nullptr);
    gpu_hd_textures_release_image(&image);  // safe on an empty record
    GpuHdTexturesDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.ready_draws, 1u);

    ASSERT_EQ(configure(parts_pack, 1, 0), 1) << error_;
    gpu_hd_textures_begin_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(0, 0, 16, 16, vram_.data());
    ASSERT_EQ(acquire(box, &image), 1);
    EXPECT_EQ(image.mode, 4);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    EXPECT_EQ(image.src_w, 16);
    const auto pixel = [&](int x, int y) {
        return std::vector<uint8_t>(image.pixels + (y * 32 + x) * 4, image.pixels + (y * 32 + x) * 4 + 4);
    };
    EXPECT_EQ(pixel(2, 2), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));   // the smaller piece, painted last
    EXPECT_EQ(pixel(2, 30), (std::vector<uint8_t>{0, 0, 0, 0}));         // alpha 0 over an opaque native texel
    EXPECT_EQ(pixel(16, 2), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));  // native texel 8: opaque blue
    EXPECT_EQ(pixel(18, 2), (std::vector<uint8_t>{0, 0, 0xFF, 128}));   // native texel 9 has bit 15
    const uint64_t key = image.key[0];
    EXPECT_NE(key & uint64_t(1) << 63, 0u);
    gpu_hd_textures_release_image(&image);
    ASSERT_EQ(acquire(box, &image), 1);
    EXPECT_EQ(image.key[0], key);  // the same composition again
    gpu_hd_textures_release_image(&image);

    // Sixteen more distinct draws keep sixteen compositions: the one used longest ago goes.
    for (uint32_t k = 1; k <= 16; k++) {
        const uint32_t other[4] = {k == 16 ? 1u : 0u, k == 16 ? 0u : k, 15, 15};
        ASSERT_EQ(acquire(other, &image), 1) << k;
        gpu_hd_textures_release_image(&image);
    }
    EXPECT_EQ(gpu_hd_session()->compositions.size(), 16u);
    for (const auto &c : gpu_hd_session()->compositions)
        EXPECT_NE(c->id, key);
}

TEST_F(HdTextureSession, ACompositionWiderThan8192PixelsIsRefused)
{
    // Two 48 x 16 C16 uploads, each with a replacement of its left 16 texels decoded 2730 and 2731 wide: a draw
    // of a whole upload composes at 2730 / 16 and 2731 / 16 times its 48 texels, 8190 and 8193 pixels.
    const fs::path pack = scratch_.path / "wide";
    for (uint16_t i = 0; i < 2; i++) {
        for (int row = 0; row < 16; row++)
            for (int col = 0; col < 48; col++)
                vram_[(16 * i + row) * 1024 + col] = uint16_t(0x1000 * i + row * 48 + col + 1);
        const uint64_t hash = yaml_texture_hash_rect(vram_.data(), vram_.size(), 0, uint16_t(16 * i), 48, 16);
        replacement(pack, hash, 48, 16, 16, 16, 2730 + i, 16, 0x00FF00FF);
    }
    ASSERT_EQ(configure(pack, 1, 0), 1) << error_;
    for (uint32_t i = 0; i < 2; i++) {
        gpu_hd_textures_begin_upload(0, 16 * i, 48, 16);
        gpu_hd_textures_track_upload(0, 16 * i, 48, 16, vram_.data());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((yaml_texture_pack_request_decode(yaml(), 1) != 1 || yaml_texture_pack_request_decode(yaml(), 2) != 1) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GpuHdImage image;
    const uint32_t narrower[4] = {0, 0, 47, 15}, wider[4] = {0, 16, 47, 31};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 480, narrower, 0, 0, &image), 1);
    EXPECT_EQ(image.mode, 4);
    EXPECT_EQ(image.width, 8190);
    EXPECT_EQ(image.height, 16);
    gpu_hd_textures_release_image(&image);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 480, wider, 0, 0, &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(gpu_hd_session()->compositions.size(), 1u);
}

TEST_F(HdTextureSession, AHashesIniMatchSpansItsWholeUpload)
{
    // A 4-bit upload starting two halfwords left of page 64: the draw's u 5 lies in its fourth halfword.
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++)
            vram_[row * 1024 + 62 + col] = uint16_t(0x1111 * (col % 15) + row);
    std::vector<uint16_t> words;
    for (int row = 0; row < 16; row++)
        words.insert(words.end(), vram_.begin() + row * 1024 + 62, vram_.begin() + row * 1024 + 78);
    const uint32_t texture_crc = hd_texture_crc32_words_le(words.data(), words.size());
    const uint32_t clut_crc = hd_texture_hash_clut(vram_.data(), vram_.size(), 0, 480, 0);
    char name[32];
    std::snprintf(name, sizeof name, "%08X-%08X.png", texture_crc, clut_crc);
    const fs::path pack = scratch_.path / "ini";
    write_file(pack / name, texpack_fixtures::png_file(128, 32, 0x102030FF));
    ASSERT_EQ(configure(pack, 1, 0), 1) << error_;
    gpu_hd_textures_begin_upload(62, 0, 16, 16);
    gpu_hd_textures_track_upload(62, 0, 16, 16, vram_.data());
    GpuHdImage image;
    const uint32_t range[4] = {5, 0, 20, 10};
    ASSERT_EQ(acquire(range, &image, 1), 1);  // page 64, 4-bit
    EXPECT_EQ(image.mode, 1);
    EXPECT_EQ(image.key[0], uint64_t(texture_crc) << 32 | clut_crc);
    EXPECT_EQ(image.src_x, 5 - 1 - 12);
    EXPECT_EQ(image.src_y, 0);
    EXPECT_EQ(image.src_w, 64);
    EXPECT_EQ(image.src_h, 16);
    EXPECT_EQ(image.width, 128);
    gpu_hd_textures_release_image(&image);
}

TEST_F(HdTextureSession, DumpingAloneOffersEveryDrawAndHandsNothingOut)
{
    ASSERT_EQ(configure(scratch_.path / "pack", 0, 1), 1) << error_;
    GpuHdImage image;
    const uint32_t range[4] = {0, 0, 15, 15};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 480, range, 0, 0, &image), 0);
    GpuHdTexturesDiag diag;
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.draw_queries, 1u);
    const uint32_t reversed[4] = {10, 0, 9, 15};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 480, reversed, 0, 0, &image), 0);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(3 << 7, 0, 480, range, 0, 0, &image), 0);  // mode 3
}

TEST_F(HdTextureSession, TheTextureWindowBoundsTheSampledTexels)
{
    struct Case {
        uint32_t lo, hi, window;
        uint8_t  min, max;
    } cases[] = {
        {0, 255, 0, 0, 255},
        {0, 255, 0x1F, 0, 7},                    // mask 31: only the low 3 bits stay
        {0, 255, 0x1F | 2 << 10, 16, 23},        // offset 2 (x8)
        {40, 60, 1, 32, 55},                     // mask 1 clears bit 3
    };
    HdTextureDrawQuery q;
    for (const Case &c : cases) {
        const uint32_t range[4] = {c.lo, 0, c.hi, 0};
        ASSERT_TRUE(gpu_hd_build_query(0, 0, 0, range, c.window, &q));
        EXPECT_EQ(q.u_min, c.min) << c.window;
        EXPECT_EQ(q.u_max, c.max) << c.window;
    }
}

}  // namespace
