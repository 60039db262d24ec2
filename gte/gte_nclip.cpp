// gte/gte_nclip.cpp — NCLIP, its precise corrections and the per-function and per-site statistics.
#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "debug/debug_server.h"
#include "host/host_frame.h"
#include "interp/overlay_loader.h"
#include "widescreen/widescreen.h"

namespace Korvalith::GTE {
namespace {

struct NclipRecord {
    int32_t native;
    int8_t sign;
    bool valid;
    bool horizontally_saturated;
    uint32_t generation;
};

constexpr int k_stat_slots = 256;

struct StatTable {
    GteNclipStatEntry entries[k_stat_slots];
    uint32_t drops;
};

struct NclipState {
    NclipRecord last, previous;
    uint64_t hits, fallbacks, disagreements;
    bool exact_on = true;
    StatTable by_function, by_site;
};
NclipState s_nclip;

inline int32_t sign_of(int64_t v) {
    return (v > 0) - (v < 0);
}

GteNclipStatEntry *find_entry(StatTable &t, uint32_t key) {
    uint32_t slot = (key * 0x9E3779B1u) >> 24;
    for (int i = 0; i < k_stat_slots; ++i, slot = (slot + 1) & 0xFF) {
        GteNclipStatEntry &e = t.entries[slot];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e.key = key;
            return &e;
        }
    }
    ++t.drops;
    return nullptr;
}

int copy_entries(const StatTable &t, GteNclipStatEntry *out, int cap) {
    int n = 0;
    for (const auto &e : t.entries) {
        if (n >= cap) break;
        if (e.key == 0) continue;
        if (out) out[n] = e;
        ++n;
    }
    return n;
}

inline uint32_t frame_stamp() {
    return static_cast<uint32_t>(s_frame_count);
}

}  // namespace

void nclip_drop_precise_valid() {
    s_nclip.last.valid = false;
    s_nclip.previous.valid = false;
}

uint32_t gte_nclip(GTEState &s, uint32_t) {
    s.FLAG = 0;
    const uint32_t sxy[3] = {s.SXY0, s.SXY1, s.SXY2};
    int32_t sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = static_cast<int16_t>(sxy[i] & 0xFFFF);
        sy[i] = static_cast<int16_t>(sxy[i] >> 16);
    }
    const int64_t area = int64_t{sx[0]} * (sy[1] - sy[2]) + int64_t{sx[1]} * (sy[2] - sy[0]) +
                         int64_t{sx[2]} * (sy[0] - sy[1]);
    if (area > 0x7FFFFFFFLL) s.FLAG |= GTE_FLAG_MAC0_POS;
    if (area < -0x80000000LL) s.FLAG |= GTE_FLAG_MAC0_NEG;
    int32_t r = static_cast<int32_t>(area);

    const bool quiet = speculative_window_open() || replay_sandbox_on();

    if (!quiet && g_gte_mode.geometry_on && !psx_overlay_shadow_diff_active()) {
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(sxy, &p) && p != 0 && sign_of(p) != sign_of(r)) {
            const int culling = pgxp_culling();
            if (culling) {
                const uint64_t mag64 = ((p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p)) +
                                        0x80000000ull) >> 32;
                const int32_t mag = mag64 == 0 ? 1 : static_cast<int32_t>(mag64);
                r = p < 0 ? -mag : mag;
            }
            pgxp_note_nclip(1, culling);
        }
    }

    s_nclip.previous = s_nclip.last;
    if (quiet) s_nclip.previous.valid = false;
    s_nclip.last = NclipRecord{r, 0, false, false, 0};

    const bool precise_on = gpu_ws_precise_nclip_enabled() != 0;
    if (precise_on && !quiet) {
        int32_t px[3], py[3];
        bool ok = true;
        for (uint32_t i = 0; i < 3 && ok; ++i) ok = pgxp_get_gte_sxy_checked(i, sxy[i], 1, &px[i], &py[i]) != 0;
        if (!ok) {
            ++s_nclip.fallbacks;
        } else {
            ++s_nclip.hits;
            const int64_t P = (int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                              (int64_t{px[2]} - px[0]) * (int64_t{py[1]} - py[0]);
            NclipRecord &last = s_nclip.last;
            last.sign = static_cast<int8_t>(sign_of(P));
            last.generation = gte_geometry_generation();
            last.valid = true;

            const uint32_t h = gte_h_scaled(s.H);
            const uint32_t z[3] = {s.SZ1, s.SZ2, s.SZ3};
            bool all_ok = true, any_clamped = false;
            for (int i = 0; i < 3; ++i) {
                const int32_t pxi = px[i] >> 16, pyi = py[i] >> 16;
                const bool row_ok = sy[i] == pyi && pxi >= -4095 && pxi <= 4095 && z[i] >= (h >> 1) && z[i] != 0;
                const bool clamped = (sx[i] == 1023 && pxi >= 1024) || (sx[i] == -1024 && pxi < -1024);
                all_ok = all_ok && row_ok && (clamped || sx[i] == pxi);
                any_clamped = any_clamped || clamped;
            }
            last.horizontally_saturated = all_ok && any_clamped;

            const bool disagree = (P > 0 && r <= 0) || (P < 0 && r >= 0);
            if (disagree) ++s_nclip.disagreements;

            const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
            if (GteNclipStatEntry *e = find_entry(s_nclip.by_function, key)) {
                ++e->count;
                if (disagree) ++e->disagreements;
                bool edge = false;
                for (int i = 0; i < 3; ++i)
                    edge = edge || sx[i] == -1024 || sx[i] == 1023 || sy[i] == -1024 || sy[i] == 1023;
                if (edge) ++e->third;
                e->last_frame = frame_stamp();
            }
        }
    }

    s.MAC0 = r;
    return finish_flag(s);
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

int32_t gte_nclip_exact_sign(int32_t native, uint32_t site) {
    const int32_t native_sign = sign_of(native);
    int32_t s = native_sign;
    bool precise = false;
    if (s_nclip.exact_on && s_nclip.last.valid && s_nclip.last.native == native) {
        s = s_nclip.last.sign;
        precise = true;
    }
    if (speculative_window_open() || replay_sandbox_on()) return s;
    if (GteNclipStatEntry *e = find_entry(s_nclip.by_site, site)) {
        ++e->count;
        if (!precise) ++e->third;
        else if (native_sign != s) ++e->disagreements;
        e->last_frame = frame_stamp();
    }
    return s;
}

namespace {
bool wide_sign(const NclipRecord &rec, int32_t native, int32_t *sign) {
    if (!rec.valid || !rec.horizontally_saturated || rec.native != native ||
        rec.generation != gte_geometry_generation() || speculative_window_open() || replay_sandbox_on())
        return false;
    if (sign) *sign = rec.sign;
    return true;
}
}  // namespace

bool gte_nclip_native_wide_sign(int32_t native, int32_t *sign) {
    return wide_sign(s_nclip.last, native, sign);
}

bool gte_nclip_native_wide_previous_sign(int32_t native, int32_t *sign) {
    return wide_sign(s_nclip.previous, native, sign);
}

void gte_nclip_exact_set_enabled(int on) {
    s_nclip.exact_on = on != 0;
}

int gte_nclip_exact_enabled(void) {
    return s_nclip.exact_on ? 1 : 0;
}

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
    if (hits) *hits = s_nclip.hits;
    if (fallbacks) *fallbacks = s_nclip.fallbacks;
    if (disagreements) *disagreements = s_nclip.disagreements;
}

int gte_nclip_func_stats(GteNclipStatEntry *out, int cap) {
    return copy_entries(s_nclip.by_function, out, cap);
}

int gte_nclip_site_stats(GteNclipStatEntry *out, int cap) {
    return copy_entries(s_nclip.by_site, out, cap);
}

void gte_nclip_stats_reset(void) {
    s_nclip.by_function = StatTable{};
    s_nclip.by_site = StatTable{};
}

void gte_nclip_stats_drops(uint32_t *func_drops, uint32_t *site_drops) {
    if (func_drops) *func_drops = s_nclip.by_function.drops;
    if (site_drops) *site_drops = s_nclip.by_site.drops;
}
