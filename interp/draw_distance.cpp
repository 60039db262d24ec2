// interp/draw_distance.cpp — the draw-distance clamp sites of the game configuration.
#include "interp/draw_distance.h"

#include <algorithm>
#include <cstdio>

// Keeps a table of clamp sites sorted by physical address and tells whether a pc and its word
// match one. Installing a table and flipping the switch both recompute the live flag, which is 1
// only while the switch is on and the table has rows. Lookups ignore the switch and rely on the
// order set at installation.
int32_t g_psx_draw_distance_clamp;
int32_t g_psx_draw_distance_clamp_live;

namespace {

PSXDrawDistanceClampSite s_sites[k_psx_draw_distance_max_sites];
int s_site_count;

void update_live(void) { g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0; }

}  // namespace

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite *sites, int count)
{
    // Null or empty input clears the table; old rows stay in the array but the zero count hides
    // them.
    if (!sites || count <= 0) {
        s_site_count = 0;
        update_live();
        return 0;
    }
    if (count > k_psx_draw_distance_max_sites) {
        fprintf(stderr, "korvalith: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                k_psx_draw_distance_max_sites);
        count = k_psx_draw_distance_max_sites;
    }
    for (int i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        // Dropping the top three bits stores 0x80012340 as 0x00012340, the form the lookup
        // compares.
        s_sites[i].address &= 0x1FFFFFFFu;
    }
    // Stable, so among rows sharing an address the first listed is the one lower_bound reaches.
    if (count > 1)
        std::stable_sort(s_sites, s_sites + count,
                         [](const PSXDrawDistanceClampSite &a, const PSXDrawDistanceClampSite &b) {
                             return a.address < b.address;
                         });
    s_site_count = count;
    update_live();
    return count;
}

const PSXDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const PSXDrawDistanceClampSite *begin = s_sites, *end = s_sites + s_site_count;
    const PSXDrawDistanceClampSite *it = std::lower_bound(
        begin, end, phys, [](const PSXDrawDistanceClampSite &s, uint32_t a) { return s.address < a; });
    // A listed address holding a different word gives null.
    return it != end && it->address == phys && it->expected_word == word ? it : nullptr;
}

void psx_mod_set_draw_distance_clamp(int on)
{
    g_psx_draw_distance_clamp = on != 0;
    update_live();
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }
int psx_draw_distance_clamp_site_count(void) { return s_site_count; }
