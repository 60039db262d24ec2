// tests/gte/fakes/neighbours.cpp — the doubles; see neighbours.h.
#include "tests/gte/fakes/neighbours.h"

#include <cstdio>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "host/host_frame.h"
#include "interp/overlay_loader.h"
#include "state/psx_netplay.h"
#include "widescreen/widescreen.h"

// Stands in for the clock, memory map, widescreen, netplay and fatal stop that the GTE code calls.
// All doubles share g_fake: some count calls or sum arguments into it, others return the switch a
// test has stored there. Nothing clears it between tests, so a test that checks counts calls
// fake_neighbours_reset first.
FakeNeighbours g_fake;

void fake_neighbours_reset(void) {
    g_fake = FakeNeighbours{};
}

uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_debug_last_store_pc = 0;
uint64_t s_frame_count = 0;

uint32_t psx_gte_cmd_latency(uint32_t command) {
    static const uint8_t k_latency[64] = {
        14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0, 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
        29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38};
    // The low six bits alone pick the entry, so operand bits in the word change nothing: index
    // 0x30 gives 22.
    return k_latency[command & 0x3F];
}

void psx_gte_set(CPUState *ctx, uint32_t latency) {
    ++g_fake.gte_set_calls;
    g_fake.last_latency = latency;
    ctx->gte_ready_cycle += latency;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    if (length == 0) return 0;
    // The mask drops the segment bits. An address below 0x800000 wraps to a huge offset, which the
    // first comparison rejects.
    const uint32_t p = (address & 0x1FFFFFFFu) - 0x800000u;
    // Testing p against arena_used first keeps the subtraction from wrapping. With arena_used =
    // 0x100, address 0x808000F0 gives p = 0xF0, so length 0x10 fits and 0x11 does not.
    return p <= 0x7FFFFF && p <= g_fake.arena_used && g_fake.arena_used - p >= length;
}

void psx_fatal_halt(const char *reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    // The death tests expect exit code 1 as well as the message on stderr.
    std::exit(1);
}

int psx_netplay_active(void) { return g_fake.netplay ? 1 : 0; }
int gpu_ws_present_native_43(void) { return g_fake.present_native_43; }
int gpu_ws_precise_nclip_enabled(void) { return g_fake.precise_nclip; }
void psx_ws_note_gte_project(uint32_t vertices) { g_fake.projected_vertices += vertices; }
int psx_overlay_shadow_diff_active(void) { return g_fake.shadow_diff; }

void gpu_pgxp_rederive_enable(void) {
    ++g_fake.rederive_calls;
    pgxp_set_enabled(g_fake.texture_correction || gte_geometry_correction_enabled());
}

void gpu_texture_correction_set(bool on) {
    g_fake.texture_correction = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}
