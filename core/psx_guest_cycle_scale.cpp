// core/psx_guest_cycle_scale.cpp — the configured and live guest cycle scale, its gates and its snapshot
// record.
#include "core/psx_guest_cycle_scale.h"

#include <algorithm>

#include "core/psx_cycles.h"

namespace {

// Derives the live factor from a configured one and two gates, one opened by a call, the other by
// guest RAM values compared at vblank. Setters store their input and run gcs_apply, which drops to
// factor 1 while a gate in use is closed. A change of factor republishes the reciprocal and
// restarts the fraction.
struct RamGate {
    uint32_t address;
    uint32_t size;
    uint32_t mask;
    uint32_t value;
};

uint32_t s_gcs_cfg = 1;
uint32_t s_gcs_live = 1;
int32_t s_gcs_gated;
int32_t s_gcs_open;
RamGate s_gcs_ram[8];
uint32_t s_gcs_ram_n;
int32_t s_gcs_ram_open;
uint32_t (*s_gcs_ram_read)(uint32_t address, uint32_t size);

void set_live(uint32_t factor) {
    s_gcs_live = factor;
    uint32_t n = std::min<uint32_t>(factor, 64);
    // Rounded to nearest: factor 3 gives (65536 + 1) / 3 = 21845. Factors 0 and 1 give exactly
    // 0x10000, the value that means unscaled.
    g_psx_gcs_recip_q16 = factor <= 1 ? 0x10000u : (0x10000u + n / 2) / n;
    g_psx_gcs_frac = 0;
    psx_cyc_mode_update();
}

void gcs_apply(void) {
    bool closed = (s_gcs_gated && !s_gcs_open) || (s_gcs_ram_n > 0 && !s_gcs_ram_open);
    uint32_t target = closed ? 1 : s_gcs_cfg;
    // An unchanged factor must not reach set_live, which would drop the fraction carried so far.
    if (target == s_gcs_live) return;
    set_live(target);
}

}  // namespace

void psx_guest_cycle_scale_set(uint32_t factor) {
    s_gcs_cfg = factor == 0 ? 1 : std::min<uint32_t>(factor, 64);
    gcs_apply();
}

void psx_guest_cycle_scale_set_gated(int32_t gated) {
    s_gcs_gated = gated != 0;
    gcs_apply();
}

void psx_guest_cycle_scale_gate_open(int32_t open) {
    s_gcs_open = open != 0;
    gcs_apply();
}

void psx_mod_set_guest_cycle_scale_gate(int32_t open) { psx_guest_cycle_scale_gate_open(open); }

void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t address, uint32_t size)) {
    s_gcs_ram_read = reader;
}

int32_t psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    uint32_t phys = address & 0x1FFFFFFFu;
    // The size test comes before the modulo, so a size of 0 is refused without dividing by it.
    if (s_gcs_ram_n >= 8 || (size != 1 && size != 2 && size != 4) || (phys % size) != 0 || (address & 0x1F800000u))
        return 0;
    // Size 1 keeps mask bits 0xFF. Size 4 is skipped because a shift by 32 is undefined.
    if (size < 4) mask &= (1u << (8 * size)) - 1;
    s_gcs_ram[s_gcs_ram_n++] = RamGate{phys, size, mask, value & mask};
    // A new condition closes the gate until a vblank finds every condition met.
    s_gcs_ram_open = 0;
    if (s_gcs_live != 1) set_live(1);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gcs_ram_n = 0;
    s_gcs_ram_open = 0;
    gcs_apply();
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_gcs_ram_n == 0 || !s_gcs_ram_read) return;
    int32_t matched = 1;
    for (uint32_t i = 0; i < s_gcs_ram_n; ++i) {
        const RamGate &g = s_gcs_ram[i];
        if ((s_gcs_ram_read(g.address, g.size) & g.mask) != g.value) {
            matched = 0;
            break;
        }
    }
    if (matched != s_gcs_ram_open) {
        s_gcs_ram_open = matched;
        gcs_apply();
    }
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
    out[0] = g_psx_gcs_frac;
    out[1] = (uint32_t)s_gcs_open;
    out[2] = (uint32_t)s_gcs_ram_open;
}

void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
    s_gcs_open = in[1] != 0;
    s_gcs_ram_open = in[2] != 0;
    // Must precede the fraction's restore, since a factor change zeroes it.
    gcs_apply();
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000u ? (in[0] & 0xFFFFu) : 0;
}

uint32_t psx_guest_cycle_scale_config(void) { return s_gcs_cfg; }
uint32_t psx_guest_cycle_scale(void) { return s_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_gcs_live; }
