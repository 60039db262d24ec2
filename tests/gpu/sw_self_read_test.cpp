// Software rasteriser: a primitive that reads texels or CLUT entries from under its own pixels sees, at
// each pixel, what the pixels drawn before it wrote. The reference draws the same primitive once per
// pixel, through a draw area of that one pixel, in drawing order (rows top down, each left to right).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gpu/gpu_sw_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"

namespace {

uint16_t s_vram[512 * 1024];

enum class Shape { sprite, sprite_scaled, sprite_window, flat_triangle, shaded_triangle, perspective_triangle };
enum class Under { page, clut };

struct Case {
    const char *name;
    Shape       shape;
    int         depth;  // 0 4-bit, 1 8-bit, 2 15-bit
    Under       under;
};

// A pattern with no zero texels; CLUT entries and page words alike.
void fill_pattern(void) {
    uint32_t h = 0x9E3779B9u;
    for (uint16_t &p : s_vram) {
        h = h * 1664525u + 1013904223u;
        p = uint16_t((h >> 16) | 0x0421);
    }
}

constexpr int k_clut_x = 64, k_clut_y = 40;

uint16_t tpage(int depth) { return uint16_t(depth << 7); }  // page 0, 0

// The primitive of a case, drawn with the current draw area. Pages sit at VRAM (0, 0); the primitive
// covers pixels of the page (page cases) or the CLUT line (CLUT cases).
void draw(const Case &c) {
    const int      y0 = c.under == Under::clut ? k_clut_y - 2 : 10;
    const int      x0 = c.under == Under::clut ? k_clut_x - 3 : 2;
    const uint16_t page = tpage(c.depth);
    switch (c.shape) {
    case Shape::sprite:
    case Shape::sprite_window:
        sw_draw_textured_rect(x0, y0, 40, 6, 0, y0, k_clut_x, k_clut_y, page);
        break;
    case Shape::sprite_scaled:
        sw_draw_textured_rect_scaled(x0, y0, 40, 6, 0, y0, 20, y0 + 3, k_clut_x, k_clut_y, page);
        break;
    case Shape::flat_triangle:
        sw_draw_textured_triangle(x0, y0, 0, y0, x0 + 40, y0, 39, y0, x0, y0 + 8, 0, y0 + 8, k_clut_x, k_clut_y,
                                  page);
        break;
    case Shape::shaded_triangle:
        sw_draw_shaded_textured_triangle(x0, y0, 0, y0, 0x806040, x0 + 40, y0, 39, y0, 0x2080FF, x0, y0 + 8, 0,
                                         y0 + 8, 0x404040, k_clut_x, k_clut_y, page, 0);
        break;
    case Shape::perspective_triangle:
        sw_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
        sw_draw_textured_triangle(x0, y0, 0, y0, x0 + 40, y0, 39, y0, x0, y0 + 8, 0, y0 + 8, k_clut_x, k_clut_y,
                                  page);
        break;
    }
}

void prepare(const Case &c) {
    fake::reset();
    fill_pattern();
    sw_renderer_set_scale(1);
    sw_set_faithful_authority(0);
    sw_renderer_init(s_vram);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_semi_transparency(1, 0);  // texels with bit 15 blend with the pixel they land on
    sw_set_texture_window(c.shape == Shape::sprite_window ? (1u | (1u << 10)) : 0u);
}

TEST(SwSelfRead, EachPixelSeesWhatThePixelsBeforeItWrote) {
    const Case k_cases[] = {
        {"sprite 15-bit page", Shape::sprite, 2, Under::page},
        {"sprite 8-bit page", Shape::sprite, 1, Under::page},
        {"sprite 4-bit page", Shape::sprite, 0, Under::page},
        {"sprite 4-bit clut", Shape::sprite, 0, Under::clut},
        {"sprite 8-bit clut", Shape::sprite, 1, Under::clut},
        {"scaled sprite 15-bit page", Shape::sprite_scaled, 2, Under::page},
        {"scaled sprite 4-bit clut", Shape::sprite_scaled, 0, Under::clut},
        {"windowed sprite 15-bit page", Shape::sprite_window, 2, Under::page},
        {"windowed sprite 8-bit clut", Shape::sprite_window, 1, Under::clut},
        {"flat triangle 15-bit page", Shape::flat_triangle, 2, Under::page},
        {"flat triangle 4-bit page", Shape::flat_triangle, 0, Under::page},
        {"flat triangle 8-bit clut", Shape::flat_triangle, 1, Under::clut},
        {"shaded triangle 15-bit page", Shape::shaded_triangle, 2, Under::page},
        {"shaded triangle 4-bit clut", Shape::shaded_triangle, 0, Under::clut},
        {"perspective triangle 15-bit page", Shape::perspective_triangle, 2, Under::page},
        {"perspective triangle 8-bit clut", Shape::perspective_triangle, 1, Under::clut},
    };
    std::vector<uint16_t> whole(std::size(s_vram));
    for (const Case &c : k_cases) {
        prepare(c);
        draw(c);
        std::memcpy(whole.data(), s_vram, sizeof s_vram);

        prepare(c);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x) {
                sw_set_draw_area(x, y, x, y);
                draw(c);
            }
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != s_vram[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << c.name << ": first difference at (" << first % 1024 << ", " << first / 1024 << ")";
    }
}

// The 15-bit sprite that reads the pixel to its left copies the first texel along the whole run.
TEST(SwSelfRead, SpriteReadingThePixelToItsLeft) {
    fake::reset();
    std::memset(s_vram, 0, sizeof s_vram);
    sw_renderer_init(s_vram);
    const uint16_t row[5] = {1, 2, 3, 4, 5};
    sw_vram_transfer_in(0, 20, 5, 1, row);
    sw_set_color_modulation(0, 0, 0, 1);
    sw_draw_textured_rect(1, 20, 4, 1, 0, 20, 0, 0, tpage(2));
    EXPECT_EQ(s_vram[20 * 1024 + 0], 1);
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(s_vram[20 * 1024 + x], 1) << x;
    EXPECT_EQ(s_vram[20 * 1024 + 5], 0);
}

}  // namespace
