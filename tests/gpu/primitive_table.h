// tests/gpu/primitive_table.h — a table of GP0 command lists, one per kind of primitive, that a hardware
// backend must draw into VRAM as the software rasteriser does. Every case starts from the same VRAM: a
// gradient background, a 4-bit, an 8-bit and a 15-bit texture page at (512, 0), (576, 0) and (640, 0), and
// their CLUTs on line 300 (4-bit at x 512, 8-bit at x 528).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace primitive_table {

enum class Match {
    exact,         // every pixel equal
    colour_one,    // colours computed in floating point: each 5-bit channel within 1
    colour_two,    // Gouraud shading: the software rasteriser truncates the edges' colours before it
                   // interpolates a span, hardware interpolates the plane: each channel within 2
    texel_choice,  // a textured triangle: hardware interpolates texture coordinates over the plane, the
                   // software rasteriser along its edges and spans, so texels may differ inside `box`
    differs,       // a primitive reading its own pixels: hardware samples VRAM as it was before it
};

struct Case {
    std::string           name;
    std::vector<uint32_t> words;
    Match                 match;
    int                   box[4] = {0, 0, 1023, 511};  // inclusive; where texel_choice may differ
};

inline uint32_t xy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }
inline uint32_t uv(int u, int v, int high = 0) { return uint32_t(high) << 16 | uint32_t(v & 255) << 8 | uint32_t(u & 255); }
inline uint32_t clut(int x, int y) { return uint32_t(y << 6 | (x >> 4)); }
// Texpage attribute: page x in 64-pixel units, depth 0/1/2, semi-transparency mode.
inline uint32_t tpage(int page_x, int depth, int semi = 0) { return uint32_t(page_x | semi << 5 | depth << 7); }

// The VRAM every case starts from, as GP0 words (one upload per area).
inline std::vector<uint32_t> setup_words(void) {
    std::vector<uint32_t> w;
    auto upload = [&](int x, int y, int width, int height, auto pixel) {
        w.push_back(0xA0000000u);
        w.push_back(xy(x, y));
        w.push_back(uint32_t(height) << 16 | uint32_t(width));
        std::vector<uint16_t> px;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) px.push_back(pixel(i, j));
        for (size_t i = 0; i < px.size(); i += 2)
            w.push_back(uint32_t(px[i]) | (i + 1 < px.size() ? uint32_t(px[i + 1]) << 16 : 0));
    };
    // Background: a gradient with the mask bit on every 7th pixel.
    upload(0, 0, 320, 240, [](int i, int j) {
        return uint16_t((i / 10 & 31) | (j / 8 & 31) << 5 | ((i + j) / 20 & 31) << 10 | ((i + j) % 7 == 0 ? 0x8000 : 0));
    });
    // Texture pages: distinct non-zero texels, some with bit 15, a few transparent (0).
    upload(512, 0, 64, 256, [](int i, int j) { return uint16_t(((i * 7 + j * 3) & 0xFFFF) | 0x1111); });
    upload(576, 0, 128, 256, [](int i, int j) { return uint16_t(((i * 5 + j * 11) * 257) & 0xFFFF); });
    upload(640, 0, 256, 256, [](int i, int j) {
        const int v = (i * 3 + j * 5) & 0xFFFF;
        return uint16_t((i + j) % 13 == 0 ? 0 : (v | 1) ^ ((i % 5 == 0) ? 0x8000 : 0));
    });
    upload(512, 300, 16, 1, [](int i, int) { return uint16_t(i == 0 ? 0 : (i * 2 | i << 6 | i << 11) ^ (i & 4 ? 0x8000 : 0)); });
    upload(528, 300, 256, 1, [](int i, int) { return uint16_t(i % 9 == 0 ? 0 : (i * 37 | 1) ^ (i & 8 ? 0x8000 : 0)); });
    w.push_back(0xE3000000u);                 // draw area 0, 0 ..
    w.push_back(0xE4000000u | 511u << 10 | 1023u);  // .. 1023, 511
    w.push_back(0xE5000000u);                 // no offset
    return w;
}

inline std::vector<Case> cases(void) {
    std::vector<Case> out;
    auto add = [&](const std::string &name, std::vector<uint32_t> words, Match m) { out.push_back({name, words, m}); };
    auto triangle = [&](const std::string &name, std::vector<uint32_t> words, int x0, int y0, int x1, int y1) {
        Case c{name, words, Match::texel_choice};
        c.box[0] = x0, c.box[1] = y0, c.box[2] = x1, c.box[3] = y1;
        out.push_back(c);
    };
    const uint32_t p4 = tpage(8, 0), p8 = tpage(9, 1), p15 = tpage(10, 2);
    const uint32_t c4 = clut(512, 300), c8 = clut(528, 300);
    add("flat triangle", {0x20FF8040u, xy(10, 10), xy(150, 30), xy(40, 200)}, Match::exact);
    add("flat quad", {0x28204080u, xy(100, 100), xy(200, 90), xy(90, 220), xy(210, 230)}, Match::exact);
    add("gouraud triangle", {0x30FF0000u, xy(10, 10), 0x0000FF00u, xy(200, 40), 0x000000FFu, xy(60, 210)},
        Match::colour_two);
    for (int mode = 0; mode < 4; ++mode) {
        add("semi flat mode " + std::to_string(mode),
            {0xE1000000u | uint32_t(mode) << 5, 0x22C08040u, xy(20, 20), xy(250, 40), xy(60, 220)}, Match::exact);
        triangle("semi textured 15-bit mode " + std::to_string(mode),
                 {0x26808080u, xy(30, 30), uv(0, 0, c8), xy(200, 30), uv(170, 0, tpage(10, 2, mode)), xy(30, 200),
                  uv(0, 170)},
                 30, 30, 199, 199);
        add("semi sprite 4-bit mode " + std::to_string(mode),
            {0xE1000000u | tpage(8, 0, mode), 0x66808080u, xy(40, 50), uv(0, 0, c4), 0x00600080u}, Match::exact);
    }
    triangle("textured triangle 4-bit", {0x24808080u, xy(10, 10), uv(0, 0, c4), xy(250, 20), uv(255, 0, p4),
                                         xy(20, 200), uv(0, 255)},
             10, 10, 249, 199);
    triangle("textured triangle 8-bit", {0x24808080u, xy(10, 10), uv(0, 0, c8), xy(250, 20), uv(255, 0, p8),
                                         xy(20, 200), uv(0, 255)},
             10, 10, 249, 199);
    triangle("textured triangle 15-bit raw", {0x25000000u, xy(5, 5), uv(10, 10, 0), xy(300, 30), uv(250, 20, p15),
                                              xy(40, 230), uv(30, 240)},
             5, 5, 299, 229);
    triangle("textured quad modulated", {0x2C406080u, xy(10, 10), uv(0, 0, c8), xy(180, 10), uv(128, 0, p8),
                                         xy(10, 170), uv(0, 128), xy(180, 170), uv(128, 128)},
             10, 10, 179, 169);
    triangle("shaded textured triangle", {0x34FF8040u, xy(10, 10), uv(0, 0, c4), 0x0040FF80u, xy(250, 20),
                                          uv(255, 0, p4), 0x008080FFu, xy(20, 200), uv(0, 255)},
             10, 10, 249, 199);
    add("sprite 4-bit", {0xE1000000u | p4, 0x65000000u, xy(20, 20), uv(3, 5, c4), 0x00500070u}, Match::exact);
    add("sprite 8-bit", {0xE1000000u | p8, 0x65000000u, xy(20, 20), uv(3, 5, c8), 0x00500070u}, Match::exact);
    add("sprite 15-bit", {0xE1000000u | p15, 0x65000000u, xy(20, 20), uv(3, 5), 0x00500070u}, Match::exact);
    add("sprite 16 x 16", {0xE1000000u | p15, 0x7C808080u, xy(100, 100), uv(16, 32)}, Match::exact);
    add("texture window", {0xE1000000u | p15, 0xE2000000u | 3u | 2u << 5 | 1u << 10 | 1u << 15, 0x65000000u,
                           xy(30, 30), uv(0, 0), 0x00800080u},
        Match::exact);
    add("mask set then check", {0xE6000001u, 0x60FF0000u, xy(20, 20), 0x00400040u, 0xE6000002u, 0x6000FF00u,
                                xy(40, 40), 0x00400040u, 0x22C08040u, xy(0, 0), xy(120, 0), xy(0, 120)},
        Match::exact);
    add("lines", {0x40FFFFFFu, xy(10, 10), xy(200, 10), 0x4000FF00u, xy(20, 20), xy(20, 200), 0x40FF00FFu,
                  xy(30, 30), xy(130, 130), 0x400000FFu, xy(250, 30), xy(150, 130)},
        Match::exact);
    add("shaded line", {0x50FF0000u, xy(10, 50), 0x0000FF00u, xy(300, 50)}, Match::colour_one);
    add("draw area clip", {0xE3000000u | 20u << 10 | 30u, 0xE4000000u | 100u << 10 | 120u, 0x20FFFFFFu, xy(0, 0),
                           xy(300, 10), xy(10, 230)},
        Match::exact);
    add("wrapped fill", {0x0280FF40u, xy(1008, 500), 0x00200030u}, Match::exact);
    add("overlapping copy", {0x80000000u, xy(10, 10), xy(14, 12), 0x00640080u}, Match::exact);
    add("copy with mask set and check", {0xE6000003u, 0x80000000u, xy(0, 0), xy(50, 60), 0x00400040u}, Match::exact);
    add("upload", {0xA0000000u, xy(100, 100), 0x00020003u, 0x7FFF001Fu, 0x83E00000u, 0x0421FC00u}, Match::exact);
    // A 15-bit sprite over its own page reads the pixel to its left: the software copy sees each pixel as
    // the one before wrote it, hardware the page as it was before the sprite.
    add("sprite reading its own pixels", {0xE1000000u | p15, 0x65000000u, xy(641, 10), uv(0, 10), 0x00010040u},
        Match::differs);
    return out;
}

}  // namespace primitive_table
