// interp/draw_distance.h — draw-distance clamp sites: guest instructions at which a register is clamped to
// a maximum before the interpreter executes them.
#pragma once
#include <cstdint>

struct PSXDrawDistanceClampSite {
    uint32_t address;  // stored as its physical part
    uint32_t expected_word;
    uint32_t reg;      // 1..31
    int32_t maximum;
};

inline constexpr int k_psx_draw_distance_max_sites = 256;

extern int32_t g_psx_draw_distance_clamp;       // the enable switch (mod-owned)
extern int32_t g_psx_draw_distance_clamp_live;  // enabled and at least one site installed

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite *sites, int count);
const PSXDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);
int psx_draw_distance_clamp_site_count(void);
