// tests/gte/fakes/neighbours.h — recording doubles for what the GTE and precision tracking call in other
// subsystems (clock, memory map, widescreen, GPU switches, netplay, host frame, fatal stop).
#pragma once
#include <cstdint>

struct FakeNeighbours {
    uint32_t gte_set_calls;
    uint32_t last_latency;
    uint32_t projected_vertices;  // sum of psx_ws_note_gte_project arguments
    uint32_t rederive_calls;
    int texture_correction;
    int present_native_43;
    int precise_nclip;
    bool netplay;
    int shadow_diff;
    uint32_t arena_used;  // used bytes of the mod GPU-DMA arena
};

extern FakeNeighbours g_fake;
void fake_neighbours_reset(void);
