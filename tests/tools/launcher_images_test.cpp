// The launcher's pictures as the build draws them: every file the frame loop loads is there at its size,
// with alpha (a 32-bit TGA, which the pad loader keeps as it is), transparent around the shape and
// coloured inside it.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Picture {
    const char *name;
    int width, height;
    int inside_x, inside_y;  // a pixel of the shape
};

} // namespace

TEST(LauncherImages, EveryPictureIsDrawnWithAlpha)
{
    const std::string dir = KORVALITH_BINARY_DIR "/assets/";
    const Picture k_pictures[] = {
        {"img/verdict_ok.tga", 48, 48, 24, 10},    {"img/verdict_warn.tga", 48, 48, 24, 40},
        {"img/verdict_bad.tga", 48, 48, 24, 10},   {"img/verdict_none.tga", 48, 48, 24, 10},
        {"img/memcard.tga", 96, 128, 48, 90},      {"img/pad.tga", 480, 300, 240, 80},
        {"img/pad_analog.tga", 480, 300, 240, 80}, {"img/pad_digital.tga", 480, 300, 240, 80},
        {"img/brand_psx.tga", 160, 48, 26, 24},    {"img/brand_mark.tga", 160, 48, 26, 24},
        {"img/boxart.tga", 256, 256, 128, 10},     {"korvalith.png", 64, 64, 32, 6},
    };
    for (const Picture &p : k_pictures) {
        const std::string path = dir + p.name;
        if (std::string(p.name).ends_with(".tga")) {
            std::ifstream in(path, std::ios::binary);
            char header[18] = {};
            ASSERT_TRUE(in.read(header, sizeof header)) << path;
            EXPECT_EQ(32, header[16]) << path << ": 32 bits per pixel";
        }
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 4);
        ASSERT_NE(nullptr, px) << path;
        EXPECT_EQ(p.width, w) << path;
        EXPECT_EQ(p.height, h) << path;
        auto alpha = [&](int x, int y) { return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]; };
        EXPECT_EQ(0, alpha(0, h - 1)) << path << ": a corner is transparent";
        EXPECT_EQ(255, alpha(p.inside_x, p.inside_y)) << path << ": the shape is opaque";
        stbi_image_free(px);
    }
}

TEST(LauncherImages, FontsAreCopiedFromTheFontPackages)
{
    for (const char *font : {"LatoLatin-Regular.ttf", "NotoSansSymbols2-Regular.ttf"}) {
        std::ifstream in(std::string(KORVALITH_BINARY_DIR "/assets/fonts/") + font, std::ios::binary);
        char tag[4] = {};
        ASSERT_TRUE(in.read(tag, 4)) << font;
        EXPECT_EQ(std::string("\0\1\0\0", 4), std::string(tag, 4)) << font << ": a TrueType file";
    }
}
