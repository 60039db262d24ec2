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

// Computes twice the signed area of the screen triangle into MAC0 and FLAG, and remembers the last
// two results so that later queries can swap the native sign for one taken from precise positions.
// gte_nclip works on the state structure and nclip_block on the raw register words; both share
// s_nclip and the same geometry and precise steps. The order is fixed: area, optional geometry
// replacement, rotation of the two records, then the precise step, which fills in the fresh
// record. Queries recognise a record by comparing the MAC0 value they hold with the one it stored.
struct NclipRecord {
    // MAC0 as written, after any geometry replacement; a query must present this same value for
    // the record to apply.
    int32_t native;
    // -1, 0 or 1 from the precise area; meaningful while valid is set.
    int8_t sign;
    bool valid;
    // At least one vertex was clamped in X, and nothing but that clamping separates the native
    // whole-pixel positions from the precise ones.
    bool horizontally_saturated;
    uint32_t generation;
};

// find_entry takes an 8-bit hash and wraps with 0xFF, so a new size means changing both of those
// too.
constexpr int k_stat_slots = 256;

struct StatTable {
    GteNclipStatEntry entries[k_stat_slots];
    // Counts failed lookups, not distinct keys: one key turned away ten times adds ten.
    uint32_t drops;
};

struct NclipState {
    NclipRecord last, previous;
    uint64_t hits, fallbacks, disagreements;
    // Gates gte_nclip_exact_sign alone; the precise step and its counters run regardless.
    bool exact_on = true;
    StatTable by_function, by_site;
};
NclipState s_nclip;

inline int32_t sign_of(int64_t v) {
    return (v > 0) - (v < 0);
}

// Finds the entry of a key or claims a free one, by linear probing. Key zero marks a free slot.
// Entries leave only when the whole table is reset, so the first free slot met proves that the key
// is absent.
GteNclipStatEntry *find_entry(StatTable &t, uint32_t key) {
    // Multiplicative hash whose top eight bits are the slot: key 1 gives 0x9E3779B1, hence slot
    // 158.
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

// Packs the used entries in slot order, which is neither sorted nor by age. A null out still
// yields the count, limited by cap; a cap of zero or less yields 0.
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

// The native values stay, but both sign queries test valid first, so they stop using these records
// until a new precise step succeeds.
void nclip_drop_precise_valid() {
    s_nclip.last.valid = false;
    s_nclip.previous.valid = false;
}

namespace {

// The 16-bit cast supplies the sign: the word 0xFFFF0005 is X 5 and Y -1.
inline int32_t half_x(uint32_t sxy) {
    return static_cast<int16_t>(sxy & 0xFFFF);
}
inline int32_t half_y(uint32_t sxy) {
    return static_cast<int16_t>(sxy >> 16);
}

// The geometry-correction step: r replaced by a value of the precise sign when they disagree.
[[gnu::noinline]] int32_t nclip_geometry_step(const uint32_t sxy[3], int32_t r) {
    int64_t p = 0;
    // A native zero differs from any nonzero precise sign, so it is replaced too; a precise zero
    // never overrides.
    if (pgxp_gte_nclip_precise(sxy, &p) && p != 0 && sign_of(p) != sign_of(r)) {
        const int culling = pgxp_culling();
        if (culling) {
            // Magnitude divided by 2^32, rounded to nearest: 0x180000000 gives 2. The negation is
            // unsigned because the lowest int64_t has no positive counterpart.
            const uint64_t mag64 =
                ((p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p)) + 0x80000000ull) >> 32;
            // A tiny area would round to 0 and lose its sign, so it becomes 1.
            const int32_t mag = mag64 == 0 ? 1 : static_cast<int32_t>(mag64);
            r = p < 0 ? -mag : mag;
        }
        // Noted even with culling off, when r is returned unchanged.
        pgxp_note_nclip(1, culling);
    }
    return r;
}

// The precise step for widescreen: the precise sign, the horizontal-saturation judgement and the
// statistics of the last record.
[[gnu::noinline]] void nclip_precise_step(const uint32_t sxy[3], uint16_t h_reg, const uint16_t z_reg[3], int32_t r) {
    int32_t px[3], py[3];
    bool ok = true;
    // One vertex without a precise position is enough to give up; the new record then keeps valid
    // clear, as the caller created it.
    for (uint32_t i = 0; i < 3 && ok; ++i) ok = pgxp_get_gte_sxy_checked(i, sxy[i], 1, &px[i], &py[i]) != 0;
    if (!ok) {
        ++s_nclip.fallbacks;
        return;
    }
    ++s_nclip.hits;
    int32_t sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = half_x(sxy[i]);
        sy[i] = half_y(sxy[i]);
    }
    // Expands to the same expression as the native area, so the signs compare directly. The 16
    // fraction bits stay in, and the differences are widened first because their products exceed
    // 32 bits.
    const int64_t P = (int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                      (int64_t{px[2]} - px[0]) * (int64_t{py[1]} - py[0]);
    NclipRecord &last = s_nclip.last;
    last.sign = static_cast<int8_t>(sign_of(P));
    last.generation = gte_geometry_generation();
    last.valid = true;

    // The same scaling that the projection applies to H before its division.
    const uint32_t h = gte_h_scaled(h_reg);
    bool all_ok = true, any_clamped = false;
    for (int i = 0; i < 3; ++i) {
        const int32_t pxi = px[i] >> 16, pyi = py[i] >> 16;
        const uint32_t z = z_reg[i];
        // The whole-pixel Y must match the native one, X must be plausible, and the depth must
        // reach half of H: with H 200, a depth of 100 or more.
        const bool row_ok = sy[i] == pyi && pxi >= -4095 && pxi <= 4095 && z >= (h >> 1) && z != 0;
        // The projection clamps X to -1024..1023. A native 1023 with a precise 1500 was clamped; a
        // precise X of exactly -1024 was not.
        const bool clamped = (sx[i] == 1023 && pxi >= 1024) || (sx[i] == -1024 && pxi < -1024);
        all_ok = all_ok && row_ok && (clamped || sx[i] == pxi);
        any_clamped = any_clamped || clamped;
    }
    last.horizontally_saturated = all_ok && any_clamped;

    // A native zero against a nonzero precise area counts; a precise zero never does.
    const bool disagree = (P > 0 && r <= 0) || (P < 0 && r >= 0);
    if (disagree) ++s_nclip.disagreements;

    // Zero would mean a free slot in the table, so an absent store address is filed under 1.
    const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
    if (GteNclipStatEntry *e = find_entry(s_nclip.by_function, key)) {
        ++e->count;
        if (disagree) ++e->disagreements;
        bool edge = false;
        for (int i = 0; i < 3; ++i)
            edge = edge || sx[i] == -1024 || sx[i] == 1023 || sy[i] == -1024 || sy[i] == 1023;
        // In this table the third counter means a vertex on a screen limit; in the per-site table
        // it means no precise sign.
        if (edge) ++e->third;
        e->last_frame = frame_stamp();
    }
}

// NCLIP on the three screen words, with H and the depths its precise step reads; returns FLAG (bit 31
// included) and leaves MAC0 in *mac0.
inline uint32_t nclip_core(const uint32_t sxy[3], uint16_t h_reg, const uint16_t z_reg[3], int32_t *mac0) {
    const int32_t sx0 = half_x(sxy[0]), sy0 = half_y(sxy[0]);
    const int32_t sx1 = half_x(sxy[1]), sy1 = half_y(sxy[1]);
    const int32_t sx2 = half_x(sxy[2]), sy2 = half_y(sxy[2]);
    // Needs 64 bits: full-range 16-bit coordinates can reach about 4.29e9, twice what 32 bits
    // hold.
    const int64_t area =
        int64_t{sx0} * (sy1 - sy2) + int64_t{sx1} * (sy2 - sy0) + int64_t{sx2} * (sy0 - sy1);
    uint32_t flag = 0;
    if (area > 0x7FFFFFFFLL) flag |= GTE_FLAG_MAC0_POS;
    if (area < -0x80000000LL) flag |= GTE_FLAG_MAC0_NEG;
    // MAC0 keeps the low 32 bits even on overflow: an area of 0x80000000 is stored as the most
    // negative value with the positive flag set.
    int32_t r = static_cast<int32_t>(area);

    const bool quiet = speculative_window_open() || replay_sandbox_on();
    if (!quiet && g_gte_mode.geometry_on && !psx_overlay_shadow_diff_active()) [[unlikely]]
        r = nclip_geometry_step(sxy, r);

    // Rotation follows the geometry step, so that the record holds the value the program will read
    // from MAC0. It happens in quiet mode too, but then neither record is left valid.
    s_nclip.previous = s_nclip.last;
    if (quiet) s_nclip.previous.valid = false;
    s_nclip.last = NclipRecord{r, 0, false, false, 0};

    if (!quiet && gpu_ws_precise_nclip_enabled() != 0) [[unlikely]]
        nclip_precise_step(sxy, h_reg, z_reg, r);

    *mac0 = r;
    if (flag & GTE_FLAG_ERROR_MASK) flag |= GTE_FLAG_ERROR;
    return flag;
}

}  // namespace

// The command word has no influence. SZ1-SZ3 are the depths belonging to SXY0-SXY2, since SZ0 is
// the older fourth entry.
uint32_t gte_nclip(GTEState &s, uint32_t) {
    const uint32_t sxy[3] = {s.SXY0, s.SXY1, s.SXY2};
    const uint16_t z[3] = {s.SZ1, s.SZ2, s.SZ3};
    s.FLAG = nclip_core(sxy, s.H, z, &s.MAC0);
    return s.FLAG;
}

namespace {

// The precise step when widescreen asks for it, on the block NCLIP has just written.
[[gnu::noinline]] void nclip_block_precise(const uint32_t *d, const uint32_t *c, int32_t r) {
    if (gpu_ws_precise_nclip_enabled() == 0) return;
    const uint32_t sxy[3] = {d[12], d[13], d[14]};
    const uint16_t z[3] = {static_cast<uint16_t>(d[17]), static_cast<uint16_t>(d[18]), static_cast<uint16_t>(d[19])};
    nclip_precise_step(sxy, static_cast<uint16_t>(c[26]), z, r);
}

[[gnu::noinline]] int32_t nclip_block_geometry(const uint32_t *d, int32_t r) {
    const uint32_t sxy[3] = {d[12], d[13], d[14]};
    return nclip_geometry_step(sxy, r);
}

}  // namespace

namespace {

// NCLIP's steps after the area when a speculative window, the replay sandbox or geometry correction is
// active.
[[gnu::noinline]] void nclip_block_finish(uint32_t *d, uint32_t *c, int32_t r, uint32_t flag) {
    const bool quiet = speculative_window_open() || replay_sandbox_on();
    if (!quiet && g_gte_mode.geometry_on && !psx_overlay_shadow_diff_active()) r = nclip_block_geometry(d, r);
    // Same rotation as in nclip_core, again after r has its final value.
    s_nclip.previous = s_nclip.last;
    if (quiet) s_nclip.previous.valid = false;
    s_nclip.last = NclipRecord{r, 0, false, false, 0};
    d[24] = static_cast<uint32_t>(r);
    c[31] = flag;
    if (!quiet) nclip_block_precise(d, c, r);
}

}  // namespace

// The same steps as nclip_core, ordered so that the common case makes no call but a tail call: the
// precise step reads nothing that the writes of MAC0 and FLAG change.
void nclip_block(uint32_t *d, uint32_t *c) {
    canonicalize_block(d, c);
    const int32_t sx0 = half_x(d[12]), sy0 = half_y(d[12]);
    const int32_t sx1 = half_x(d[13]), sy1 = half_y(d[13]);
    const int32_t sx2 = half_x(d[14]), sy2 = half_y(d[14]);
    const int64_t area =
        int64_t{sx0} * (sy1 - sy2) + int64_t{sx1} * (sy2 - sy0) + int64_t{sx2} * (sy0 - sy1);
    uint32_t flag = 0;
    // The two range tests exclude each other, so each can assign the flag outright, bit 31
    // included.
    if (area > 0x7FFFFFFFLL) [[unlikely]]
        flag = GTE_FLAG_MAC0_POS | GTE_FLAG_ERROR;
    if (area < -0x80000000LL) [[unlikely]]
        flag = GTE_FLAG_MAC0_NEG | GTE_FLAG_ERROR;
    const int32_t r = static_cast<int32_t>(area);
    if (g_gte_mode.speculative_depth != 0 || g_gte_mode.sandbox || g_gte_mode.geometry_on) [[unlikely]] {
        nclip_block_finish(d, c, r, flag);
        return;
    }
    s_nclip.previous = s_nclip.last;
    s_nclip.last = NclipRecord{r, 0, false, false, 0};
    d[24] = static_cast<uint32_t>(r);
    c[31] = flag;
    nclip_block_precise(d, c, r);
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

// Returns the precise sign if the last record is valid and holds this very value, else the native
// sign. A native 0 can thus come back as 1 or -1.
int32_t gte_nclip_exact_sign(int32_t native, uint32_t site) {
    const int32_t native_sign = sign_of(native);
    int32_t s = native_sign;
    bool precise = false;
    if (s_nclip.exact_on && s_nclip.last.valid && s_nclip.last.native == native) {
        s = s_nclip.last.sign;
        precise = true;
    }
    // Quiet periods get the same answer but leave the statistics untouched.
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
// Stricter than the exact query: the record must also be saturated in X and of the current
// geometry generation, outside quiet periods. On false, *sign is not written.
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

// For a caller still holding MAC0 of the NCLIP before the latest one.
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

// Clears both tables with their drop counts; the hit, fallback and disagreement totals and the two
// records survive.
void gte_nclip_stats_reset(void) {
    s_nclip.by_function = StatTable{};
    s_nclip.by_site = StatTable{};
}

void gte_nclip_stats_drops(uint32_t *func_drops, uint32_t *site_drops) {
    if (func_drops) *func_drops = s_nclip.by_function.drops;
    if (site_drops) *site_drops = s_nclip.by_site.drops;
}
