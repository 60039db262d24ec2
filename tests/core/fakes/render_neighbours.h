// tests/core/fakes/render_neighbours.h — doubles of the renderers, the host's presentation and video state,
// the geometry coprocessor's diagnostics and the interpreter's tables that the debug commands read. Every
// definition is weak, so a test that links the real subsystem gets the real one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_precise.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "render_passes/render_pass_transaction.h"

struct FakeRender {
    // Renderer backend: which one, its scale, wide surfaces. The displayed pixel at (x, y) of a display
    // with origin row display_y is R = x, G = row & 0xFF, B = row >> 8 (row = display_y + y); the rows asked
    // for are kept.
    int32_t backend = 0;
    int32_t scale = 1;
    bool wide_supported = false;
    int32_t nw_extra = 0;
    int32_t hires_pixels = 0;  // what the backend's high-resolution render answers (0: nothing)
    int32_t wide_w = 0, wide_h = 0;  // the full wide surface; 0: none
    std::vector<uint32_t> rows_asked;
    int gl_syncs = 0, vk_syncs = 0;
    // Present shots.
    bool present_refused = false;
    std::vector<std::string> present_requests;
    uint32_t present_seq = 0;
    int present_ok = 0;
    // Dynamic resolution: enabled, level, floor.
    int dynres[3] = {0, 0, 0};
    // Precision tracking.
    int pgxp_enabled = 0, cpu_mode = 0, position_fallback = 0, preserve_projection = 0, culling = 0;
    float tolerance = 0.5f;
    int geometry = 0, texture = 0, rederives = 0;
    PGXPStoreRecord *store_ring = nullptr;
    uint64_t store_seq = 0;
    GpuTriangleDetail tri_ring[64] = {};
    uint64_t tri_seq = 0;
    PGXPMissRecord miss_ring[16] = {};
    uint64_t miss_seq = 0;
    PGXPValue gpr[34] = {};
    // Near-clip tables and totals.
    std::vector<GteNclipStatEntry> nclip_funcs, nclip_sites;
    uint64_t nclip_totals[3] = {0, 0, 0};
    int nclip_exact = 0;
    // The OpenGL renderer's render-thread report (its members); empty: it writes nothing.
    std::string render_thread_json;
    // The render-pass statistics the transaction hands out.
    RenderPassStats pass_stats = {};
};
extern FakeRender g_render_fake;
void render_fake_reset(void);
