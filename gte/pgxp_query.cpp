// gte/pgxp_query.cpp — the precise vertex and word queries the GPU makes.
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"
#include "gte/pgxp_vertex.h"

using namespace pgxp_detail;

namespace {

// result is 2 for a memory shadow, 1 for the geometry cache and 0 for the native integers. p and q
// are 16.16 in each case, and depth 0 means none is known.
struct VertexAnswer {
    int result;
    int32_t p, q;
    uint16_t depth;
};

// Moves bit 10 up to the sign bit and shifts back arithmetically: 0x7FF becomes -1 and 0x400
// becomes -1024.
inline int32_t sext11(uint32_t v) {
    return static_cast<int32_t>((v & 0x7FF) << 21) >> 21;
}

// Steps shared by the query and its probe; `count` says whether the counters move, and `moved` (when given)
// gathers which of them did. In line in each, so that `count` is a constant there and the answer stays in
// registers.
[[gnu::always_inline]] inline VertexAnswer decide(uint32_t address, uint32_t word, int32_t x, int32_t y, bool count,
                                                  uint8_t *moved = nullptr) {
    VertexAnswer a{0, x * 65536, y * 65536, 0};
    // m_bits records which counters moved so that a kept answer can be counted again. Zero means
    // the answer must not be kept, and it stays zero through each exit below.
    uint8_t m_bits = k_pgxp_moved_kept;
    bool rx = false, ry = false;
    int result = 0;
    // The address 0xFFFFFFFF stands for a vertex with no known memory source, which goes straight
    // to the fallback.
    if (s_settings.enabled && address != 0xFFFFFFFFu) {
        const MemoryShadow m = memory_shadow(address, false);
        if (m.entry && current(*m.entry) && (m.entry->flags & (PGXP_X_VALID | PGXP_Y_VALID))) {
            const PGXPValue &e = *m.entry;
            if (e.value == word && (e.flags & PGXP_X_VALID) && (e.flags & PGXP_Y_VALID)) {
                a.p = e.x;
                a.q = e.y;
                a.depth = (e.flags & PGXP_Z_VALID) ? e.z : 0;
                rx = (e.flags & PGXP_X_ROUNDED) != 0;
                ry = (e.flags & PGXP_Y_ROUNDED) != 0;
                result = 2;
            } else if (count) {
                // Reached by a different word and also by a matching word with just one valid
                // half.
                ++s_stats.value_mismatch;
                m_bits |= k_pgxp_moved_value_mismatch;
            }
        }
    }
    if (result == 0) {
        int32_t cx = 0, cy = 0;
        // The geometry cache keeps counters of its own: an answer that asked it is not kept.
        if (s_settings.position_fallback) m_bits = 0;
        // The cache is asked only when the shadow gave nothing. A probe uses the separate probe
        // lookup.
        const bool hit = s_settings.position_fallback &&
                         (count ? gte_geometry_correction_lookup(word, &cx, &cy)
                                : gte_geometry_correction_lookup_probe(word, &cx, &cy));
        if (!hit) {
            if (count) ++s_stats.native;
            if (moved) *moved = uint8_t(m_bits | (m_bits ? k_pgxp_moved_native : 0));
            return VertexAnswer{0, x * 65536, y * 65536, 0};
        }
        a.p = cx;
        a.q = cy;
        a.depth = 0;
        result = 1;
    }
    // The guest may keep extra bits above the 11-bit coordinate; the precise value follows them.
    {
        // Undoes the shift pgxp_store_flagged_gte_sxy applies. For low half 0x0864 and x = 100, m
        // is 100, s is 2148 and top is 1, so a precise 2148.5 drops by 2048 to 100.5. Unsigned
        // arithmetic makes any wrap well defined.
        const int32_t m = sext11(word), s = static_cast<int16_t>(word & 0xFFFF);
        const uint32_t top = (word >> 11) & 0x1F;
        if (x == m && x != s && top != 0 && top != 0x1F)
            a.p = static_cast<int32_t>(static_cast<uint32_t>(a.p) + static_cast<uint32_t>(m - s) * 65536u);
    }
    {
        const int32_t m = sext11(word >> 16), s = static_cast<int16_t>(word >> 16);
        const uint32_t top = (word >> 27) & 0x1F;
        if (y == m && y != s && top != 0 && top != 0x1F)
            a.q = static_cast<int32_t>(static_cast<uint32_t>(a.q) + static_cast<uint32_t>(m - s) * 65536u);
    }
    const bool pp = s_settings.preserve_projection != 0;
    const uint32_t bx = (word >> 11) & 3, by = (word >> 27) & 3;
    const bool wide_x = pp && x >= -1023 && x <= 1022 && (x < 0 ? bx == 3 : bx == 0);
    const bool wide_y = pp && y >= -1023 && y <= 1022 && (y < 0 ? by == 3 : by == 0);
    // First gate: the precise value must still describe the integer drawn. A shadow refused here
    // or by the tolerance below goes back to native; the geometry cache is not tried as a second
    // chance.
    if (!coordinate_agrees(a.p, x, rx, wide_x) || !coordinate_agrees(a.q, y, ry, wide_y)) {
        if (count) {
            ++s_stats.trunc_reject;
            ++s_stats.native;
        }
        if (moved) *moved = uint8_t(m_bits ? m_bits | k_pgxp_moved_trunc_reject | k_pgxp_moved_native : 0);
        return VertexAnswer{0, x * 65536, y * 65536, 0};
    }
    if (!within_tolerance(a.p, x, rx) || !within_tolerance(a.q, y, ry)) {
        if (count) {
            ++s_stats.tolerance_reject;
            ++s_stats.native;
        }
        if (moved) *moved = uint8_t(m_bits ? m_bits | k_pgxp_moved_tolerance_reject | k_pgxp_moved_native : 0);
        return VertexAnswer{0, x * 65536, y * 65536, 0};
    }
    if (count) {
        if (result == 2) ++s_stats.dataflow_hit;
        else ++s_stats.fallback_hit;
        // Depth is counted in addition to the hit, not instead of it.
        if (a.depth) ++s_stats.w_valid;
    }
    // A hit of the fallback asked the geometry cache, so m_bits is 0 for it.
    if (moved) *moved = uint8_t(m_bits ? m_bits | k_pgxp_moved_dataflow_hit | (a.depth ? k_pgxp_moved_w_valid : 0) : 0);
    a.result = result;
    return a;
}

}  // namespace

// The outputs are filled even when the result is 0, with the integer coordinates in 16.16 and
// depth 0, so a caller can use them without branching. Each pointer may be null.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *pz) {
    ++s_stats.lookups;
    const VertexAnswer a = decide(address, word, x, y, true);
    if (px) *px = a.p;
    if (py) *py = a.q;
    if (pz) *pz = a.depth;
    return a.result;
}

// Same answer and counting as pgxp_get_precise_vertex, plus the moved bits needed to reuse it.
PgxpVertexAnswer pgxp_precise_vertex_answer(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    ++s_stats.lookups;
    uint8_t moved = 0;
    const VertexAnswer a = decide(address, word, x, y, true, &moved);
    return PgxpVertexAnswer{a.p, a.q, a.depth, uint8_t(a.result), moved};
}

// Replays the counters of a kept answer without a new lookup. It has no case for fallback_hit,
// because answers that consulted the geometry cache carry moved = 0 and are not to be kept.
void pgxp_count_precise_vertex_again(const PgxpVertexAnswer &answer) {
    const uint8_t m = answer.moved;
    ++s_stats.lookups;
    s_stats.value_mismatch += (m & k_pgxp_moved_value_mismatch) != 0;
    s_stats.native += (m & k_pgxp_moved_native) != 0;
    s_stats.trunc_reject += (m & k_pgxp_moved_trunc_reject) != 0;
    s_stats.tolerance_reject += (m & k_pgxp_moved_tolerance_reject) != 0;
    s_stats.dataflow_hit += (m & k_pgxp_moved_dataflow_hit) != 0;
    s_stats.w_valid += (m & k_pgxp_moved_w_valid) != 0;
}

// Tells which source would answer while leaving this module's statistics unchanged, including the
// lookup count.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    return decide(address, word, x, y, false).result;
}

// Stricter than the vertex query: it has no fallback and no coordinate to compare against, and
// succeeds only with both halves and a non-zero depth. Each failure has its own reason code in the
// miss record: 1 for no current shadow, 2 for another word, 3 for a missing half, 4 for no depth.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz) {
    if (!s_settings.enabled) return 0;
    ++s_stats.word_lookups;
    const MemoryShadow m = memory_shadow(address, false);
    if (!m.entry) {
        ++s_stats.word_untracked;
        write_miss_record(address, word, 0, 0, 0, 1);
        return 0;
    }
    const PGXPValue &e = *m.entry;
    // A stale entry counts as untracked, like an absent one, but the record keeps its old word and
    // flags and marks it not live.
    if (!current(e)) {
        ++s_stats.word_untracked;
        write_miss_record(address, word, e.value, e.flags, 0, 1);
        return 0;
    }
    if (e.value != word) {
        ++s_stats.word_mismatch;
        write_miss_record(address, word, e.value, e.flags, 1, 2);
        return 0;
    }
    if ((e.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
        ++s_stats.word_partial;
        write_miss_record(address, word, word, e.flags, 1, 3);
        return 0;
    }
    const uint16_t depth = (e.flags & PGXP_Z_VALID) ? e.z : 0;
    // The outputs are written before the depth test, so a caller that gets 0 for lack of depth
    // still receives x and y, while the earlier failures leave them untouched.
    if (px) *px = e.x;
    if (py) *py = e.y;
    if (pz) *pz = depth;
    if ((e.flags & PGXP_Z_VALID) && e.z != 0) {
        ++s_stats.word_hit;
        return 1;
    }
    ++s_stats.word_no_z;
    write_miss_record(address, word, e.value, e.flags, 1, 4);
    return 0;
}
