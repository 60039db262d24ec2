// tests/core/fakes/ws_neighbours.h — recording doubles of the widescreen layer, the GTE's widescreen hooks,
// the host's presentation setters and the renderers' backdrop figures that the debug commands reach.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "widescreen/ws_debug.h"
#include "widescreen/ws_tags.h"

struct FakeWsNeighbours {
    WsDebugInfo debug{};
    // The census: whether on, its count, and each dump asked for (first, last, name); dump_rows answers.
    int32_t census_on = 1;
    uint64_t census_seq = 0;
    int32_t dump_rows = 0;
    struct Dump {
        uint32_t first, last;
        std::string name;
    };
    std::vector<Dump> dumps;
    int32_t hud_tag_rects = -1;
    int32_t projection_correction = 0;
    uint64_t projection_vertices = 0, nclip_rescues = 0, wide_triangles = 0;
    // One configured aspect-cone site (physical address) and its counters.
    uint32_t cone_site = 0;
    uint64_t cone_counters[8] = {};
    WsTagStats hud{}, background{};
    std::string ui_groups, backdrop_ring;  // the members the reports write
    // GTE: the display aspect, dome and far threshold asked for, the depth statistics and probe slots.
    int32_t aspect_num = 0, aspect_den = 0;
    int32_t dome_on = -1, dome_num = 0, dome_den = 0;
    int32_t probe_on = -1, probe_threshold = 0;
    std::vector<uint32_t> probe_sites, probe_counts, probe_sizes;
    int32_t far_threshold = 0;
    uint32_t sz_min = 0, sz_max = 0, sz_n = 0, sz_far = 0;
    // Host.
    int32_t aspect_calls = 0;
    bool has_window = false;
    int32_t window_w = 0, window_h = 0;
    int32_t scanlines = 0;
    double scanline_strength = 0.5;
    int32_t native_wide = 0;
    // Background-layer refresh fix.
    int32_t freshfix = 1;
    uint64_t refill_cols = 0;
    int32_t validate_total = 0, validate_bad = 0;
};
extern FakeWsNeighbours g_fake_ws;

// Back to the defaults above (the globals too).
void fake_ws_reset(void);
