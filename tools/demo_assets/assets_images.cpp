// tools/demo_assets/assets_images.cpp — font, title logo and the 8-bit textures, as one VRAM file.
#include "tools/demo_assets/assets.h"
#include "tools/demo_assets/font5x7.h"

extern "C" {
#include "demo/logic/fixmath.h"
#include "demo/logic/formats.h"
#include "demo/logic/vd_game.h"
}

#include <algorithm>
#include <stdexcept>

namespace assets {
namespace {

using GlyphRows = const char *const *;

// Small letters share the capitals' glyphs. A character without an entry gets the table's first
// glyph instead of an error.
GlyphRows glyph_for(char c)
{
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (const Glyph5x7 &g : k_font5x7)
        if (g.ch == c)
            return g.rows;
    return k_font5x7[0].rows; // blank
}

// Unlike glyph_for, this has no fallback: a code without a glyph stops the build.
GlyphRows kana_for(uint16_t code)
{
    for (const Kana5x7 &k : k_kana5x7)
        if (k.code == code)
            return k.rows;
    throw std::logic_error("no glyph for a kana of the game's text");
}

// Draws a glyph at (x, y) scaled by `scale`, with colour index `ink`.
void draw_glyph(IndexedImage &img, GlyphRows rows, int x, int y, int scale, uint8_t ink)
{
    for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx)
            if (rows[gy][gx] == '#')
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) {
                        const int px = x + gx * scale + sx, py = y + gy * scale + sy;
                        if (px >= 0 && py >= 0 && px < img.width && py < img.height)
                            img.index[size_t(py) * img.width + px] = ink;
                    }
}

// The PlayStation GPU does not draw a texel whose colour is 0. Black therefore becomes 0x8000,
// which is still black but has bit 15 set.
uint16_t opaque(uint16_t c) { return c ? c : 0x8000; }

// An 8-bit texture: a 256-colour ramp from `dark` to `light`, indexed by `shade(u, v)` (0..255).
template <typename Shade>
IndexedImage ramp_texture(const int dark[3], const int light[3], Shade shade)
{
    IndexedImage img;
    img.width = img.height = VD_TEX_SIZE;
    img.bits = 8;
    img.index.resize(size_t(VD_TEX_SIZE) * VD_TEX_SIZE);
    img.clut.resize(256);
    // The division by 255 makes both ends exact: entry 0 is dark and entry 255 is light. For the
    // road's red, entry 128 is 56 + 180 * 128 / 255 = 146.
    for (int i = 0; i < 256; ++i)
        img.clut[i] = opaque(rgb15(dark[0] + (light[0] - dark[0]) * i / 255, dark[1] + (light[1] - dark[1]) * i / 255,
                                   dark[2] + (light[2] - dark[2]) * i / 255));
    // The shade function is called once a texel, row by row. Callers that draw random numbers in
    // it depend on this order for repeatable output.
    for (int v = 0; v < VD_TEX_SIZE; ++v)
        for (int u = 0; u < VD_TEX_SIZE; ++u)
            img.index[size_t(v) * VD_TEX_SIZE + u] = uint8_t(std::clamp(shade(u, v), 0, 255));
    return img;
}

IndexedImage make_road()
{
    uint32_t seed = 0x524F4144; // "ROAD"
    const int dark[3] = {56, 58, 62}, light[3] = {236, 236, 228};
    // Noise is drawn for every texel, also under the lines, so moving a marking leaves the grain
    // elsewhere unchanged. Asphalt gets indices 30 to 69 and markings 230 to 239.
    return ramp_texture(dark, light, [&](int u, int v) {
        const int noise = int(fx_rand_next(&seed) % 40);
        const bool edge_line = u == 2 || u == 3 || u == 60 || u == 61;
        const bool centre_dash = (u == 31 || u == 32) && v < 32;
        return (edge_line || centre_dash) ? 230 + noise / 4 : 30 + noise;
    });
}

IndexedImage make_grass()
{
    uint32_t seed = 0x47525353; // "GRSS"
    const int dark[3] = {24, 70, 20}, light[3] = {120, 190, 70};
    // The upper half gets indices 70 to 159 and the lower half 30 to 119, so the two stripes
    // overlap in tone.
    return ramp_texture(dark, light, [&](int, int v) {
        const int stripe = v < 32 ? 70 : 30;
        return stripe + int(fx_rand_next(&seed) % 90);
    });
}

IndexedImage make_kerb()
{
    uint32_t seed = 0x4B455242; // "KERB"
    const int black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // Indices are 0 to 23 in the upper half and 128 to 151 in the lower, so each half stays inside
    // its own ramp once the table is replaced below.
    IndexedImage img = ramp_texture(black, white,
                                    [&](int, int v) { return int(fx_rand_next(&seed) % 24) + (v < 32 ? 0 : 128); });
    // Two ramps in one table: red for 0..127, white for 128..255.
    for (int i = 0; i < 128; ++i) {
        img.clut[i] = opaque(rgb15(170 + i / 3, 24 + i / 4, 20));
        img.clut[128 + i] = opaque(rgb15(200 + i / 3, 200 + i / 3, 200 + i / 3));
    }
    return img;
}

IndexedImage make_car_paint()
{
    // Bonnet and roof: paint with two racing stripes and a darker edge.
    const int dark[3] = {60, 10, 10}, light[3] = {255, 250, 240};
    // The stripe test comes before the edge test, so the stripes run unbroken to the front and
    // rear edges. Plain paint cycles through indices 120 to 127 down the rows.
    return ramp_texture(dark, light, [&](int u, int v) {
        const bool stripe = (u >= 22 && u < 28) || (u >= 36 && u < 42);
        const bool edge = u < 3 || u >= 61 || v < 3 || v >= 61;
        return stripe ? 250 : edge ? 40 : 120 + (v & 7);
    });
}

} // namespace

IndexedImage make_font_image()
{
    IndexedImage img;
    img.width = VD_FONT_TEX_W;
    img.height = VD_FONT_TEX_H;
    img.bits = 4;
    img.index.assign(size_t(img.width) * img.height, 0);
    // The shadow is drawn first so that the letter covers it where they overlap. Together they use
    // columns 1 to 6 and rows 0 to 7 of an 8x8 cell, so nothing spills into a neighbour.
    auto cell = [&](GlyphRows rows, int cx, int cy) {
        draw_glyph(img, rows, cx + 2, cy + 1, 1, 2); // shadow
        draw_glyph(img, rows, cx + 1, cy, 1, 1);
    };
    // Sixteen cells fill a row: 'A' is 65, so its cell starts at x = 33 % 16 * 8 = 8 and y = 33 /
    // 16 * 8 = 16.
    for (int c = 32; c < 128; ++c)
        cell(glyph_for(char(c)), ((c - 32) % 16) * 8, ((c - 32) / 16) * 8);
    // Glyphs beyond the table are blank: the font holds characters 32..95 and small letters.
    const uint16_t kana[VD_KANA_COUNT] = VD_KANA_CODES;
    for (int i = 0; i < VD_KANA_COUNT; ++i)
        cell(kana_for(kana[i]), i * 8, VD_KANA_V);
    // Index 0 keeps colour 0, so the background of the letters is transparent.
    img.clut.assign(16, 0);
    img.clut[1] = 0x7FFF;
    img.clut[2] = rgb15(24, 24, 40);
    return img;
}

IndexedImage make_logo_image(bool english)
{
    IndexedImage img;
    img.width = VD_LOGO_W;
    img.height = VD_LOGO_H;
    img.bits = 4;
    img.index.assign(size_t(img.width) * img.height, 0);
    const std::string title = "VELKO DRIFT";
    // A letter is 15 texels wide with a gap of 3. The last gap is left out of the centring: with a
    // width of 256, (256 - 198 + 3) / 2 gives 30.
    const int x0 = (img.width - int(title.size()) * 18 + 3) / 2;
    for (size_t i = 0; i < title.size(); ++i)
        draw_glyph(img, glyph_for(title[i]), x0 + int(i) * 18, 10, 3, 1);
    // The subtitle, "demo" in katakana, or its translation.
    std::vector<GlyphRows> sub;
    if (english)
        for (char c : std::string("DEMO DISC"))
            sub.push_back(glyph_for(c));
    else
        sub = {kana_for(0x8366), kana_for(0x8382)};
    // The same centring at scale 2, with letters 10 wide and a gap of 2. At 256 wide, two kana
    // start at 117 and the nine English characters at 75.
    const int x1 = (img.width - int(sub.size()) * 12 + 2) / 2;
    for (size_t i = 0; i < sub.size(); ++i)
        draw_glyph(img, sub[i], x1 + int(i) * 12, 40, 2, 11);
    // Gradient on the title rows, then a dark outline round everything that is lit.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t &p = img.index[size_t(y) * img.width + x];
            // The title covers rows 10 to 30, which map to indices 3 to 10; row 20 gives 3 + 80 /
            // 21 = 6. The subtitle is index 11 and is left alone.
            if (p == 1)
                p = uint8_t(3 + std::clamp((y - 10) * 8 / 21, 0, 7));
        }
    // The search below reads this copy. If it read the image itself, fresh outline texels would
    // count as lit and the outline would keep spreading.
    std::vector<uint8_t> lit = img.index;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (lit[size_t(y) * img.width + x])
                continue;
            bool near = false;
            // The uneven range makes the outline one texel thick to the left and above, but two to
            // the right and below, like a small drop shadow.
            for (int dy = -1; dy <= 2 && !near; ++dy)
                for (int dx = -1; dx <= 2 && !near; ++dx) {
                    const int nx = x - dx, ny = y - dy;
                    near = nx >= 0 && ny >= 0 && nx < img.width && ny < img.height && lit[size_t(ny) * img.width + nx];
                }
            if (near)
                img.index[size_t(y) * img.width + x] = 2;
        }
    img.clut.assign(16, 0);
    img.clut[1] = 0x7FFF;
    img.clut[2] = rgb15(16, 8, 24);
    // These eight entries are the ones the gradient step selects, from deep orange at the top to
    // yellow at the bottom.
    for (int i = 0; i < 8; ++i)
        img.clut[3 + i] = rgb15(255, 80 + i * 22, 20 + i * 10);
    img.clut[11] = rgb15(120, 220, 255);
    return img;
}

std::vector<uint8_t> make_textures()
{
    const IndexedImage font = make_font_image(), logo = make_logo_image();
    // The order here is the texture number: tex_clut and ground_quad in the models count road 0,
    // grass 1, kerb 2 and car 3. Reordering this list alone would give faces the wrong colours.
    const IndexedImage tex[4] = {make_road(), make_grass(), make_kerb(), make_car_paint()};
    const int tex_u[4] = {VD_TEX_ROAD_U, VD_TEX_GRASS_U, VD_TEX_KERB_U, VD_TEX_CAR_U};
    std::vector<VramRect> rects;
    // A texture page starts every 64 VRAM pixels, while U counts texels. It is divided by 4 for
    // these 4-bit images and by 2 for the 8-bit textures below.
    rects.push_back(pack_image(font, VD_TPAGE_FONT_X * 64 + VD_FONT_U / 4, VD_FONT_V));
    rects.push_back(pack_clut(font, VD_CLUT_FONT_X, VD_CLUT_FONT_Y));
    rects.push_back(pack_image(logo, VD_TPAGE_FONT_X * 64 + VD_LOGO_U / 4, VD_LOGO_V));
    rects.push_back(pack_clut(logo, VD_CLUT_LOGO_X, VD_CLUT_LOGO_Y));
    for (int i = 0; i < 4; ++i) {
        rects.push_back(pack_image(tex[i], VD_TPAGE_TEX_X * 64 + tex_u[i] / 2, 0));
        rects.push_back(pack_clut(tex[i], VD_CLUT_TEX_X, VD_CLUT_TEX_Y + i));
    }
    Bytes out;
    out.u32(FMT_VRAM_MAGIC);
    out.u32(uint32_t(rects.size()));
    out.u32(0); // size, filled in below
    // Pixel data follows a 12-byte header and 12 bytes a rectangle. The twelve rectangles put the
    // first pixels at byte 156.
    size_t offset = 12 + rects.size() * 12;
    for (const VramRect &r : rects) {
        out.u16(uint32_t(r.x));
        out.u16(uint32_t(r.y));
        out.u16(uint32_t(r.w));
        out.u16(uint32_t(r.h));
        out.u32(uint32_t(offset));
        offset += r.pixels.size() * 2;
    }
    for (const VramRect &r : rects)
        for (uint16_t p : r.pixels)
            out.u16(p);
    // The total goes into the third header word, known only now that all pixels are written.
    out.put32(8, uint32_t(out.size()));
    return out.data;
}

} // namespace assets
