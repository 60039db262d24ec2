// GPU benchmarks: the software rasteriser on a synthetic frame, and GP0 words through the port and
// command execution into a backend that draws nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/gpu/synthetic_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "widescreen/widescreen.h"

namespace {

uint16_t s_vram[512 * 1024];

using Tri = SyntheticTri;

void prepare_textures(void) {
    std::memset(s_vram, 0, sizeof s_vram);
    sw_renderer_init(s_vram);
    // 4-bit texture page at x 640 (page x 10), CLUT of 16 colours at (0, 500).
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 64; ++p) s_vram[v * 1024 + 640 + p] = uint16_t(0x1234 + v * 7 + p * 3) | 0x1111;
    for (int i = 0; i < 16; ++i) s_vram[500 * 1024 + i] = uint16_t(0x0421 * (i + 1) & 0x7FFF);
    sw_set_color_modulation(128, 128, 128, 0);
}

void BM_SwTexturedFrame(benchmark::State &state) {
    fake::reset();
    sw_renderer_set_scale(int32_t(state.range(0)));
    prepare_textures();
    const std::vector<Tri> tris = synthetic_frame();
    const uint16_t         page = 10;  // page x 10, 4-bit
    for (auto _ : state) {
        for (const Tri &t : tris)
            sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2], t.y[2],
                                      t.u[2], t.v[2], 0, 500, page);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
    sw_renderer_set_scale(1);
}
BENCHMARK(BM_SwTexturedFrame)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The primitives the demo draws most, one kind per case, at 1x over the same synthetic frame: 4-bit and
// 8-bit CLUT triangles (affine and with perspective weights, as the demo's texture correction gives them),
// a shaded textured triangle, a gouraud triangle (small, and sixteen times the area as for ground and sky),
// flat rectangles (opaque and blended), 16 x 16 sprites from the 4-bit page, and affine shaded 8-bit CLUT
// triangles (the demo's cars and scenery); then the same big gouraud triangles graded only from top to
// bottom (every row of one colour, as the demo's ground and sky) and the shaded 8-bit triangles lit flat
// (one colour per triangle, as the demo's faces are lit).
enum DemoPrim {
    k_clut4,
    k_clut8,
    k_clut4_persp,
    k_clut8_persp,
    k_shaded_persp,
    k_gouraud,
    k_rect,
    k_rect_blend,
    k_gouraud_big,
    k_sprite,
    k_shaded8,
    k_gouraud_big_rows,
    k_shaded8_lit,
};

void BM_SwDemoPrimitive(benchmark::State &state) {
    fake::reset();
    sw_renderer_set_scale(1);
    prepare_textures();
    // An 8-bit page at x 768 (page x 12) with a 256-entry CLUT at (0, 501).
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 128; ++p) s_vram[v * 1024 + 768 + p] = uint16_t(0x2345 + v * 11 + p * 5);
    for (int i = 0; i < 256; ++i) s_vram[501 * 1024 + i] = uint16_t((0x0421 * (i + 3)) & 0x7FFF);
    const DemoPrim kind = DemoPrim(state.range(0));
    const std::vector<Tri> tris = synthetic_frame();
    const bool persp = kind == k_clut4_persp || kind == k_clut8_persp || kind == k_shaded_persp;
    const bool clut8 = kind == k_clut8 || kind == k_clut8_persp || kind == k_shaded8 || kind == k_shaded8_lit;
    const uint16_t page = clut8 ? uint16_t(12 | (1 << 7)) : uint16_t(10);
    const uint16_t clut_y = clut8 ? 501 : 500;
    sw_set_semi_transparency(kind == k_rect_blend, 0);
    for (auto _ : state) {
        for (const Tri &t : tris) {
            if (persp) sw_set_perspective_triangle(1, 1.0f, 0.75f, 1.25f);
            switch (kind) {
            case k_gouraud:
                sw_draw_gouraud_triangle(t.x[0], t.y[0], 0x7C00, t.x[1], t.y[1], 0x03E0, t.x[2], t.y[2], 0x001F);
                break;
            case k_gouraud_big:
            case k_gouraud_big_rows: {
                // The first two vertices share a row: with their colours alike every row has one colour.
                const uint16_t c1 = kind == k_gouraud_big ? 0x03E0 : 0x7C00;
                sw_draw_gouraud_triangle(t.x[0] * 3, t.y[0] * 2, 0x7C00, t.x[0] * 3 + (t.x[1] - t.x[0]) * 4,
                                         t.y[1] * 2, c1, t.x[2] * 3, t.y[0] * 2 + (t.y[2] - t.y[0]) * 4, 0x001F);
                break;
            }
            case k_shaded8_lit:
                sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], 0x6080A0, t.x[1], t.y[1], t.u[1],
                                                 t.v[1], 0x6080A0, t.x[2], t.y[2], t.u[2], t.v[2], 0x6080A0, 0, clut_y,
                                                 page, 0);
                break;
            case k_shaded_persp:
            case k_shaded8:
                sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], 0x808080, t.x[1], t.y[1], t.u[1],
                                                 t.v[1], 0x4080C0, t.x[2], t.y[2], t.u[2], t.v[2], 0xC08040, 0, clut_y,
                                                 page, 0);
                break;
            case k_sprite:
                sw_draw_textured_rect(t.x[0], t.y[0], 16, 16, t.x[0] & 0xF0, t.y[0] & 0xF0, 0, 500, 10);
                break;
            case k_rect:
            case k_rect_blend: sw_draw_flat_rect(t.x[0] & ~7, t.y[0] & ~7, 8, 8, 0x1234); break;
            default:
                sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2],
                                          t.y[2], t.u[2], t.v[2], 0, clut_y, page);
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    sw_set_semi_transparency(0, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
}
BENCHMARK(BM_SwDemoPrimitive)
    ->ArgName("kind")
    ->DenseRange(k_clut4, k_shaded8_lit)
    ->Unit(benchmark::kMicrosecond);

// The same frame through the GP0 port and command execution into the software backend.
void BM_Gp0TexturedFrame(benchmark::State &state) {
    fake::reset();
    gr_set_backend(0);
    gr_set_scale(1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_init();
    prepare_textures();
    gr_init(gpu_get_vram());
    std::memcpy(gpu_get_vram(), s_vram, sizeof s_vram);
    std::vector<uint32_t> words = {0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u};
    const uint32_t clut = (500u << 6), page = 10;
    auto vtx = [](int x, int y) { return (uint32_t(y & 0x7FF) << 16) | uint32_t(x & 0x7FF); };
    for (const Tri &t : synthetic_frame()) {
        words.insert(words.end(), {0x24808080u, vtx(t.x[0], t.y[0]), (clut << 16) | uint32_t(t.u[0] | t.v[0] << 8),
                                   vtx(t.x[1], t.y[1]), (page << 16) | uint32_t(t.u[1] | t.v[1] << 8),
                                   vtx(t.x[2], t.y[2]), uint32_t(t.u[2] | t.v[2] << 8)});
    }
    for (auto _ : state) {
        for (uint32_t w : words) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_Gp0TexturedFrame)->Unit(benchmark::kMillisecond);

// A backend whose operations do nothing: what remains is the port and command execution.
void    nop_init(uint16_t *) {}
void    nop_i(int32_t) {}
int32_t nop_r(void) { return 1; }
void    nop_semi(int32_t, uint32_t) {}
void    nop_ii(int32_t, int32_t) {}
void    nop_u(uint32_t) {}
void    nop_mod(uint32_t, uint32_t, uint32_t, int32_t) {}
void    nop_precise(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void    nop_persp(int32_t, float, float, float) {}
void    nop_rect(int32_t, int32_t, int32_t, int32_t, uint16_t) {}
void    nop_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void    nop_flat(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t) {}
void    nop_gour(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t) {}
void    nop_tex(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                int32_t, uint16_t, uint16_t, uint16_t) {}
void    nop_stex(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                 int32_t, int32_t, int32_t, uint32_t, uint16_t, uint16_t, uint16_t, int32_t) {}
void    nop_trect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t) {}
void    nop_srect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t, uint16_t,
                  uint16_t) {}
void    nop_sline(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t) {}
int32_t nop_disp(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void    nop_vw(int32_t, int32_t, uint16_t) {}
uint16_t nop_vr(int32_t, int32_t) { return 0; }
void    nop_tin(int32_t, int32_t, int32_t, int32_t, const uint16_t *) {}
void    nop_tout(int32_t, int32_t, int32_t, int32_t, uint16_t *) {}
void    nop_area(int32_t, int32_t, int32_t, int32_t) {}
void    nop_get_area(int32_t *l, int32_t *t, int32_t *r, int32_t *b) { *l = *t = 0, *r = 1023, *b = 511; }

const psx_gpu_backend k_null_backend = {
    "null",       nop_init,  nop_i,     nop_r,     nop_i,     nop_r,    nop_semi, nop_ii,    nop_u,
    nop_mod,      nop_precise, nop_persp, nop_rect, nop_copy, nop_flat, nop_gour, nop_tex,   nop_stex,
    nop_rect,     nop_trect, nop_srect, nop_rect,  nop_sline, nop_disp, nop_disp, nop_vw,    nop_vr,
    nop_tin,      nop_tout,  nop_area,  nop_get_area, nop_ii,
    nullptr,      nullptr,   nullptr,   nullptr,   nullptr,   nullptr,  nullptr,  nullptr,
};

// A display list of a typical 3D frame: textured and shaded textured polygons, sprites, mode changes.
std::vector<uint32_t> display_list(void) {
    std::mt19937          rng(99);
    std::vector<uint32_t> w;
    auto vtx = [&](void) { return (uint32_t(rng() % 240) << 16) | uint32_t(rng() % 320); };
    for (int i = 0; i < 2000; ++i) {
        const unsigned kind = rng() % 10;
        if (kind < 5) {
            w.insert(w.end(), {0x24808080u, vtx(), 0x7F000000u, vtx(), 0x000A0000u, vtx(), 0x00000F0Fu});
        } else if (kind < 7) {
            w.insert(w.end(), {0x3C808080u, vtx(), 0x7F000000u, 0x00404040u, vtx(), 0x000A0000u, 0x00202020u, vtx(),
                               0x00000F00u, 0x00808080u, vtx(), 0x00000F0Fu});
        } else if (kind < 9) {
            w.insert(w.end(), {0x74808080u, vtx(), 0x7F000000u});
        } else {
            w.push_back(0xE100000Au);
        }
    }
    return w;
}

void BM_Gp0WordsNullBackend(benchmark::State &state) {
    fake::reset();
    fake::vk_table = &k_null_backend;
    gr_set_backend(2);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_init();
    for (uint32_t w : {0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u}) gpu_write_gp0(w);
    const std::vector<uint32_t> words = display_list();
    for (auto _ : state) {
        for (uint32_t w : words) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
    gr_set_backend(0);
}
BENCHMARK(BM_Gp0WordsNullBackend);

// CPU-to-VRAM upload words (two pixels each) through the port.
void BM_Gp0UploadWords(benchmark::State &state) {
    fake::reset();
    gr_set_backend(0);
    gpu_init();
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0);
        gpu_write_gp0((256u << 16) | 256u);
        for (int i = 0; i < 256 * 128; ++i) gpu_write_gp0(0x12345678u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (3 + 256 * 128));
}
BENCHMARK(BM_Gp0UploadWords);

// The same upload, then 16 x 16 blocks as decoded video arrives, handed over a block of words at a time.
void BM_Gp0UploadBlock(benchmark::State &state) {
    fake::reset();
    gr_set_backend(0);
    gpu_init();
    const uint32_t side = uint32_t(state.range(0)), count = side * side / 2;
    std::vector<uint32_t> words = {0xA0000000u, 0, (side << 16) | side};
    words.resize(3 + count, 0x12345678u);
    for (auto _ : state) {
        for (int i = 0; i < (256 * 256) / int(side * side); ++i)
            gpu_write_gp0_block(words.data(), uint32_t(words.size()), 0x80100000u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (256 * 256 / int64_t(side * side)) *
                            int64_t(words.size()));
}
BENCHMARK(BM_Gp0UploadBlock)->Arg(256)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
