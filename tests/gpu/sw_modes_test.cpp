// Software rasteriser: every primitive kind under every combination of drawing modes, drawn over random
// VRAM (random texels, CLUTs and mask bits), must keep giving the same pixels. Each kind's scene is reduced
// to a hash of the whole 1x VRAM (and of the hi-res output at scale 2): the hashes pin the pixels down, so
// a specialised inner loop has to match the general one bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/gpu_sw_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "widescreen/widescreen.h"

namespace {

uint16_t s_vram[512 * 1024];

enum Kind {
    k_flat_tri,
    k_gouraud_tri,
    k_textured_tri,
    k_textured_tri_persp,
    k_shaded_tri,
    k_shaded_tri_persp,
    k_shaded_tri_raw,
    k_flat_rect,
    k_textured_rect,
    k_textured_rect_scaled,
    k_lines,
    k_gouraud_tri_alike,  // vertex colours from two per triangle: rows of one colour as well as graded ones
    k_shaded_tri_alike,   // the same for shaded textured triangles, one of the two often the neutral colour
    k_shaded_tri_alike_persp,
    k_textured_tri_onto_page,   // drawn onto its own texture page, each pixel's texel a few columns to its left
    k_textured_rect_onto_page,  // the same for sprites, each row reading its own row
    k_textured_tri_onto_clut,   // drawn across its own CLUT's line: spans store entries later pixels look up
    k_textured_rect_onto_clut,  // the same for sprites
};

uint64_t fnv(const void *data, size_t n, uint64_t h = 1469598103934665603ull) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Draws one primitive of the kind at random; r() gives raw 32-bit random numbers.
void draw_one(Kind kind, std::mt19937 &r, int depth) {
    auto coord = [&](int base, int spread) { return base + int(r() % unsigned(2 * spread + 1)) - spread; };
    int bx = int(r() % 1100) - 40, by = int(r() % 580) - 30;
    const int spread = 4 + int(r() % 40);
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = coord(bx, spread);
        y[i] = coord(by, spread);
        u[i] = int(r() % 256);
        v[i] = int(r() % 256);
        c[i] = r() & 0xFFFFFF;
    }
    // Texture page anywhere (4-bit pages reach the right end of VRAM, 8-bit and 15-bit ones wrap), CLUTs
    // anywhere on a 16-pixel grid (8-bit ones wrap past column 1023).
    const uint16_t tpage = uint16_t((r() % 32) | (depth << 7));
    uint16_t clut_x = uint16_t((r() % 64) * 16), clut_y = uint16_t(r() % 512);
    if (kind == k_textured_tri_persp || kind == k_shaded_tri_persp || kind == k_shaded_tri_alike_persp) {
        const float q[3] = {0.25f + float(r() % 1000) / 400.0f, 0.25f + float(r() % 1000) / 400.0f,
                            0.25f + float(r() % 1000) / 400.0f};
        sw_set_perspective_triangle(1, q[0], q[1], q[2]);
    }
    if (r() % 2) {
        int32_t p[6];
        for (int i = 0; i < 3; ++i) {
            p[2 * i] = x[i] * 65536 + int32_t(r() % 65536) - 32768;
            p[2 * i + 1] = y[i] * 65536 + int32_t(r() % 65536) - 32768;
        }
        sw_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    if (kind == k_textured_tri_onto_page) {
        // u runs with x, a few columns behind: the pixels of a span read the ones it stored just before.
        const int texels_per_column = 4 >> depth, width = 256 / texels_per_column;
        const int page_x = int(tpage & 0xF) * 64, page_y = (tpage & 0x10) ? 256 : 0, behind = 1 + int(r() % 6);
        const int near = std::min(spread, width / 4 - 2);
        const int px = 8 + near + int(r() % unsigned(width - 8 - 2 * near)), py = int(r() % 256);
        for (int i = 0; i < 3; ++i) {
            x[i] = page_x + coord(px, near);
            y[i] = page_y + std::clamp(coord(py, near), 0, 255);
            u[i] = std::clamp((x[i] - page_x - behind) * texels_per_column, 0, 255);
            v[i] = y[i] - page_y;
        }
    }
    if (kind == k_textured_rect_onto_page) {
        const int texels_per_column = 4 >> depth;
        const int page_x = int(tpage & 0xF) * 64, page_y = (tpage & 0x10) ? 256 : 0, behind = 1 + int(r() % 6);
        u[0] = int(r() % 200);
        v[0] = int(r() % 240);
        bx = page_x + u[0] / texels_per_column + behind;
        by = page_y + v[0];
    }
    if (kind == k_textured_tri_onto_clut) {
        const int y0 = std::min({y[0], y[1], y[2]}), y1 = std::max({y[0], y[1], y[2]});
        clut_y = uint16_t(std::clamp(y0 + int(r() % unsigned(y1 - y0 + 1)), 0, 511));
        clut_x = uint16_t(std::clamp(std::min({x[0], x[1], x[2]}) + int(r() % 24), 0, 1023) & ~15);
    }
    if (kind == k_textured_rect_onto_clut) {
        clut_y = uint16_t(std::clamp(by + int(r() % 8), 0, 511));
        clut_x = uint16_t(std::clamp(bx + int(r() % 24), 0, 1023) & ~15);
    }
    switch (kind) {
    case k_flat_tri: sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], uint16_t(c[0])); break;
    case k_gouraud_tri:
        sw_draw_gouraud_triangle(x[0], y[0], uint16_t(c[0]), x[1], y[1], uint16_t(c[1]), x[2], y[2], uint16_t(c[2]));
        break;
    case k_textured_tri:
    case k_textured_tri_persp:
    case k_textured_tri_onto_page:
    case k_textured_tri_onto_clut:
        sw_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], clut_x,
                                  clut_y, tpage);
        break;
    case k_shaded_tri:
    case k_shaded_tri_persp:
    case k_shaded_tri_raw:
        sw_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2], y[2],
                                         u[2], v[2], c[2], clut_x, clut_y, tpage, kind == k_shaded_tri_raw);
        break;
    case k_flat_rect:
        sw_draw_flat_rect(bx, by, int(r() % 70), int(r() % 50), uint16_t(c[0]));
        break;
    case k_textured_rect:
    case k_textured_rect_onto_page:
    case k_textured_rect_onto_clut:
        sw_draw_textured_rect(bx, by, int(r() % 70), int(r() % 50), u[0], v[0], clut_x, clut_y, tpage);
        break;
    case k_textured_rect_scaled:
        sw_draw_textured_rect_scaled(bx, by, 1 + int(r() % 70), 1 + int(r() % 50), u[0], v[0], u[1], v[1], clut_x,
                                     clut_y, tpage);
        break;
    case k_gouraud_tri_alike: {
        uint16_t cs[3];
        for (int i = 0; i < 3; ++i) cs[i] = uint16_t(r() % 3 == 0 ? c[1] : c[0]);
        sw_draw_gouraud_triangle(x[0], y[0], cs[0], x[1], y[1], cs[1], x[2], y[2], cs[2]);
        break;
    }
    case k_shaded_tri_alike:
    case k_shaded_tri_alike_persp: {
        const uint32_t pair[2] = {r() % 2 ? 0x808080u : c[0], c[1]};
        uint32_t       cs[3];
        for (int i = 0; i < 3; ++i) cs[i] = pair[r() % 3 == 0];
        sw_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], cs[0], x[1], y[1], u[1], v[1], cs[1], x[2], y[2],
                                         u[2], v[2], cs[2], clut_x, clut_y, tpage, 0);
        break;
    }
    case k_lines:
        sw_draw_line(x[0], y[0], x[1], y[1], uint16_t(c[0]));
        sw_draw_shaded_line(x[1], y[1], uint16_t(c[1]), x[2], y[2], uint16_t(c[2]));
        break;
    }
}

// The kind drawn under every combination of blending (off, modes 0-3), mask check and set, texture window,
// modulation (neutral, half, uneven, raw) and draw area, then hashed.
uint64_t scene_hash(Kind kind, int scale, bool filter) {
    fake::reset();
    std::mt19937 r(uint32_t(kind) * 7919u + uint32_t(scale) * 31u + (filter ? 5u : 0u));
    for (uint16_t &p : s_vram) {
        const uint32_t w = r();
        p = (w >> 20) % 8 == 0 ? 0 : uint16_t(w);  // some texels and CLUT entries transparent
    }
    sw_renderer_set_scale(scale);
    sw_renderer_init(s_vram);
    if (scale > 1) sw_vram_transfer_in(0, 0, 1024, 512, std::vector<uint16_t>(s_vram, s_vram + 512 * 1024).data());
    sw_set_texture_filter(filter ? 1 : 0);
    static const uint32_t k_mod[4][4] = {{128, 128, 128, 0}, {64, 64, 64, 0}, {200, 40, 255, 0}, {9, 9, 9, 1}};
    int combo = 0;
    for (int semi = -1; semi < 4; ++semi)
        for (int check = 0; check < 2; ++check)
            for (int set = 0; set < 2; ++set)
                for (int window = 0; window < 2; ++window)
                    for (int mod = 0; mod < 4; ++mod, ++combo) {
                        sw_set_semi_transparency(semi >= 0, uint32_t(semi < 0 ? 0 : semi));
                        sw_set_mask_bits(set, check);
                        sw_set_texture_window(window ? (3u | (1u << 5) | (1u << 10) | (6u << 15)) : 0u);
                        sw_set_color_modulation(k_mod[mod][0], k_mod[mod][1], k_mod[mod][2], int32_t(k_mod[mod][3]));
                        if (combo % 3 == 2) sw_set_draw_area(100, 37, 901, 466);
                        else sw_set_draw_area(0, 0, 1023, 511);
                        for (int n = 0; n < 6; ++n) draw_one(kind, r, int(r() % 3));
                    }
    uint64_t h = fnv(s_vram, sizeof s_vram);
    if (scale > 1) {
        std::vector<uint32_t> out(size_t(1024 * scale) * size_t(512 * scale));
        sw_render_display_hires(out.data(), 1024 * scale * 4, 0, 0, 1024, 512);
        h = fnv(out.data(), out.size() * 4, h);
    }
    sw_set_texture_filter(0);
    sw_renderer_set_scale(1);
    return h;
}

TEST(SwModes, EveryKindGivesTheSamePixelsUnderEveryModeCombination) {
    gpu_ws_set_nw_phase_backdrop(0);
    sw_wide_configure(0, 0);
    sw_set_faithful_authority(0);
    struct Case {
        const char *name;
        Kind        kind;
        int         scale;
        bool        filter;
        uint64_t    hash;
    };
    const Case k_cases[] = {
        {"flat triangle", k_flat_tri, 1, false, 6885744075728121926ull},
        {"gouraud triangle", k_gouraud_tri, 1, false, 12592177497768856768ull},
        {"textured triangle", k_textured_tri, 1, false, 485678491887456302ull},
        {"perspective textured triangle", k_textured_tri_persp, 1, false, 6698577724867989930ull},
        {"shaded textured triangle", k_shaded_tri, 1, false, 916808030876039770ull},
        {"perspective shaded textured triangle", k_shaded_tri_persp, 1, false, 906194781147087433ull},
        {"raw shaded textured triangle", k_shaded_tri_raw, 1, false, 8267153310142363383ull},
        {"flat rectangle", k_flat_rect, 1, false, 13104169318860787658ull},
        {"textured rectangle", k_textured_rect, 1, false, 10383959293821003892ull},
        {"scaled textured rectangle", k_textured_rect_scaled, 1, false, 5649226192585038755ull},
        {"lines", k_lines, 1, false, 8893575761302676184ull},
        {"shaded textured triangle with alike vertex colours", k_shaded_tri_alike, 1, false, 15306234344150290159ull},
        {"perspective shaded textured triangle with alike vertex colours", k_shaded_tri_alike_persp, 1, false,
         10344444117879650417ull},
        {"shaded textured triangle with alike vertex colours at scale 2", k_shaded_tri_alike, 2, false,
         16474830632037187846ull},
        {"gouraud triangle with alike vertex colours", k_gouraud_tri_alike, 1, false, 8447439750037211696ull},
        {"gouraud triangle at scale 2", k_gouraud_tri, 2, false, 112090421595042606ull},
        {"textured triangle at scale 2", k_textured_tri, 2, false, 2470197808155287164ull},
        {"perspective shaded textured triangle at scale 2", k_shaded_tri_persp, 2, false, 10836438864387714999ull},
        {"flat rectangle at scale 2", k_flat_rect, 2, false, 12338428199065666839ull},
        {"textured rectangle at scale 2", k_textured_rect, 2, false, 7938676507172448075ull},
        {"gouraud triangle with alike vertex colours at scale 2", k_gouraud_tri_alike, 2, false,
         15997422264293394614ull},
        {"filtered textured triangle", k_textured_tri, 1, true, 652429532741412338ull},
        {"textured triangle drawn onto its own page", k_textured_tri_onto_page, 1, false, 8165168593383669371ull},
        {"textured rectangle drawn onto its own page", k_textured_rect_onto_page, 1, false, 7650814053228218112ull},
        {"textured triangle drawn across its own CLUT", k_textured_tri_onto_clut, 1, false, 4975770141755741193ull},
        {"textured rectangle drawn across its own CLUT", k_textured_rect_onto_clut, 1, false, 13607325304500023328ull},
        {"filtered perspective shaded textured triangle at scale 2", k_shaded_tri_persp, 2, true,
         12345658948280800006ull},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(scene_hash(c.kind, c.scale, c.filter), c.hash) << c.name;
}

}  // namespace
