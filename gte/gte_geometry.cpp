// gte/gte_geometry.cpp — the geometry-correction cache, the frame-generation source map and the precision
// timeline (generation, speculative windows, checkpoints).
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "host/host_frame.h"

namespace Korvalith::GTE {
namespace {

// Keeps two tables indexed by screen position. The projection code records precise coordinates in
// the geometry cache, which the lookup functions read back; fg_source_note links a position to at
// most two records in a ring, which gte_fg_source_lookup returns for a few frames. Cache entries
// count only while their stamp equals s_geo.generation, so raising that number empties the cache
// at once. The timeline functions postpone that step during speculative windows, and checkpoints
// log old entries so that a rollback can put them back.
constexpr uint32_t k_screen_entries = 2048u * 2048u;  // one per SXY word with SX, SY in -1024..1023

// Valid only while generation equals s_geo.generation. That counter is never 0, so a zero-filled
// entry is a miss.
struct CacheEntry {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
};
// At 16 bytes an entry the whole cache takes 64 MiB.
static_assert(sizeof(CacheEntry) == 16);

// Points straight into the cache, which stays allocated once created, even when correction is
// switched off.
struct UndoRecord {
    CacheEntry *entry;
    CacheEntry before;
};

// The saved_ fields, checkpoint_cache and the log belong to the outermost checkpoint. lossy means
// some change went unlogged, so the log alone cannot restore the cache. logged_bits has one bit
// per cache entry, set once its old content is in the log.
struct GeometryState {
    CacheEntry *cache = nullptr;
    uint32_t generation = 1;
    uint32_t lookups = 0, hits = 0, misses_unrecognised = 0, misses_ambiguous = 0;

    bool timeline_invalidated = false;

    uint32_t checkpoint_depth = 0;
    CacheEntry *checkpoint_cache = nullptr;
    uint32_t saved_generation = 0;
    uint32_t saved_speculative_depth = 0;
    bool saved_invalidated = false;
    bool lossy = false;
    UndoRecord *log = nullptr;
    size_t log_count = 0, log_capacity = 0;
    uint64_t *logged_bits = nullptr;
};
GeometryState s_geo;

// sequence tells which note owns a ring slot; once a later note reuses the slot, the older number
// no longer matches.
struct SourceRecord {
    uint32_t sequence, hash, tag;
    int32_t x, y, z;
    uint32_t h;
};
// first and second are sequence numbers, with 0 for none. stamp holds the frame number plus one in
// its upper 31 bits and, in bit 0, a mark that more than two distinct sources met here.
struct SourceMapEntry {
    uint32_t first, second, stamp;
};
constexpr uint32_t k_source_ring = 131072;

struct SourceState {
    SourceMapEntry *map = nullptr;
    SourceRecord *ring = nullptr;
    uint32_t sequence = 0;
};
SourceState s_src;

// Row-major index with both axes shifted by 1024: sxy 0x00100020 is SX = 32, SY = 16 and gives
// 1040 * 2048 + 1056 = 2130976. Positions outside the range return false and leave *index alone.
inline bool screen_index(uint32_t sxy, uint32_t *index) {
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return false;
    *index = static_cast<uint32_t>(sy + 1024) * 2048u + static_cast<uint32_t>(sx + 1024);
    return true;
}

void advance_generation() {
    ++s_geo.generation;
    nclip_drop_precise_valid();
    // After a wrap, old stamps could match new generations, so the entries are wiped and counting
    // restarts at 1, keeping 0 for empty.
    if (s_geo.generation == 0) {
        if (s_geo.cache) std::memset(s_geo.cache, 0, sizeof(CacheEntry) * k_screen_entries);
        s_geo.generation = 1;
    }
}

void zero_counters() {
    s_geo.lookups = s_geo.hits = s_geo.misses_unrecognised = s_geo.misses_ambiguous = 0;
}

// Must be called before the entry is changed. Only the first change under a checkpoint is logged,
// since that holds the content to return to.
void log_before_change(CacheEntry *e) {
    if (s_geo.checkpoint_depth == 0) return;
    // Entry indexes and the bitmap refer to the cache seen at checkpoint begin; with another cache
    // or no bitmap the change can only be marked as lossy.
    if (s_geo.cache != s_geo.checkpoint_cache || !s_geo.logged_bits) {
        s_geo.lossy = true;
        return;
    }
    const size_t index = static_cast<size_t>(e - s_geo.cache);
    uint64_t &word = s_geo.logged_bits[index >> 6];
    const uint64_t bit = uint64_t{1} << (index & 63);
    if (word & bit) return;
    if (s_geo.log_count == s_geo.log_capacity) {
        const size_t cap = s_geo.log_capacity ? s_geo.log_capacity * 2 : 16384;
        // A failed realloc leaves the old log intact, so the records so far can still be undone.
        auto *grown = static_cast<UndoRecord *>(std::realloc(s_geo.log, cap * sizeof(UndoRecord)));
        if (!grown) {
            s_geo.lossy = true;
            return;
        }
        s_geo.log = grown;
        s_geo.log_capacity = cap;
    }
    s_geo.log[s_geo.log_count++] = UndoRecord{e, *e};
    word |= bit;
}

// On a miss x and y are left as they were, and either may be null. Calls refused by the first test
// are not counted, so lookups equals hits plus both kinds of miss.
int cache_lookup(uint32_t sxy, int32_t *x, int32_t *y, bool count) {
    uint32_t index;
    if (speculative_window_open() || !g_gte_mode.geometry_on || !s_geo.cache || !screen_index(sxy, &index)) return 0;
    if (count) ++s_geo.lookups;
    const CacheEntry &e = s_geo.cache[index];
    if (e.generation != s_geo.generation) {
        if (count) ++s_geo.misses_unrecognised;
        return 0;
    }
    if (e.ambiguous) {
        if (count) ++s_geo.misses_ambiguous;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (count) ++s_geo.hits;
    return 1;
}

// One 32-bit FNV-1a step for each byte, lowest byte first.
inline uint32_t fnv1a_word(uint32_t h, uint32_t w) {
    for (int i = 0; i < 4; ++i) {
        h ^= (w >> (8 * i)) & 0xFF;
        h *= 0x01000193u;
    }
    return h;
}

// The ring must be allocated. A record dies when a note 131072 later takes its slot.
inline bool source_live(uint32_t sequence) {
    return sequence != 0 && s_src.ring[sequence & (k_source_ring - 1)].sequence == sequence;
}

// Two units of slack on each axis absorb rounding. The 64-bit differences cannot overflow for
// distant values.
inline bool sources_match(const SourceRecord &a, const SourceRecord &b) {
    auto near = [](int32_t p, int32_t q) { return (int64_t{p} - q) <= 2 && (int64_t{q} - p) <= 2; };
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

void free_sources() {
    std::free(s_src.map);
    std::free(s_src.ring);
    s_src.map = nullptr;
    s_src.ring = nullptr;
}

}  // namespace

bool geometry_cache_recording() {
    return g_gte_mode.geometry_on && s_geo.cache;
}

// Checks nothing itself: the caller needs geometry_cache_recording() to be true and sx, sy within
// -1024..1023. The first record of a generation claims the entry; a different x or y later makes
// it ambiguous until the generation changes, while an equal one changes nothing.
void geometry_cache_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
    CacheEntry *e = &s_geo.cache[static_cast<uint32_t>(sy + 1024) * 2048u + static_cast<uint32_t>(sx + 1024)];
    log_before_change(e);
    if (e->generation != s_geo.generation) {
        *e = CacheEntry{x, y, s_geo.generation, 0};
    } else if (e->x != x || e->y != y) {
        e->ambiguous = 1;
    }
}

bool fg_source_map_present() {
    return s_src.map != nullptr;
}

void fg_source_note(const GTEState &s, uint32_t sxy, uint32_t tag, const Vector16 &v) {
    uint32_t index;
    if (!s_src.map || !screen_index(sxy, &index)) return;
    // Skips 0 on wrap because 0 means no record.
    const uint32_t sequence = s_src.sequence == 0xFFFFFFFFu ? 1 : s_src.sequence + 1;
    s_src.sequence = sequence;

    SourceRecord rec;
    rec.sequence = sequence;
    // The hash covers the tag and the untransformed vertex, not the matrix, so the same vertex
    // keeps its hash while the object or camera moves.
    uint32_t h = 0x811C9DC5u;
    h = fnv1a_word(h, tag);
    h = fnv1a_word(h, static_cast<uint16_t>(v.x));
    h = fnv1a_word(h, static_cast<uint16_t>(v.y));
    h = fnv1a_word(h, static_cast<uint16_t>(v.z));
    rec.hash = h == 0 ? 1 : h;
    rec.tag = tag;
    // Transforms the vertex again in 64 bits; the matrix has 12 fraction bits. With TRZ = 1000, a
    // third row of 0, 0, 4096 and v.z = 50, z is (4096000 + 204800) >> 12 = 1050.
    const int64_t tr[3] = {s.TRX, s.TRY, s.TRZ};
    int32_t *out[3] = {&rec.x, &rec.y, &rec.z};
    for (int r = 0; r < 3; ++r)
        *out[r] = static_cast<int32_t>(
            (tr[r] * 4096 + int64_t{s.RT[r][0]} * v.x + int64_t{s.RT[r][1]} * v.y + int64_t{s.RT[r][2]} * v.z) >> 12);
    rec.h = gte_h_scaled(s.H);
    s_src.ring[sequence & (k_source_ring - 1)] = rec;

    SourceMapEntry &e = s_src.map[index];
    const uint32_t now = (static_cast<uint32_t>(s_frame_count) + 1) & 0x7FFFFFFFu;
    // The first note of a frame replaces whatever an earlier frame left, including the overflow
    // mark.
    if ((e.stamp >> 1) != now) {
        e = SourceMapEntry{sequence, 0, now << 1};
        return;
    }
    // Two notes at nearly the same place count as one source. Keeping the smaller hash makes the
    // choice independent of drawing order.
    if (source_live(e.first) && sources_match(s_src.ring[e.first & (k_source_ring - 1)], rec)) {
        if (rec.hash < s_src.ring[e.first & (k_source_ring - 1)].hash) e.first = sequence;
        return;
    }
    if (e.second != 0) {
        if (!source_live(e.second) || !sources_match(s_src.ring[e.second & (k_source_ring - 1)], rec)) {
            // A source that matches neither slot makes the position unusable for the rest of the
            // frame; gte_fg_source_lookup then returns 0.
            e.stamp |= 1;
            return;
        }
        if (rec.hash >= s_src.ring[e.second & (k_source_ring - 1)].hash) return;
    }
    e.second = sequence;
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

// ---- Geometry correction.

void gte_geometry_correction_set(int on) {
    if (on) {
        zero_counters();
        // Allocated on first use and kept for later switches. If calloc fails, correction stays
        // off.
        if (!s_geo.cache) s_geo.cache = static_cast<CacheEntry *>(std::calloc(k_screen_entries, sizeof(CacheEntry)));
        g_gte_mode.geometry_on = s_geo.cache != nullptr;
    } else {
        g_gte_mode.geometry_on = false;
        zero_counters();
    }
    // Done in both directions, so nothing recorded before a switch can be hit after it.
    advance_generation();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) {
    return g_gte_mode.geometry_on ? 1 : 0;
}

uint32_t gte_geometry_correction_hits(void) {
    return s_geo.hits;
}

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *misses_unrecognised,
                                   uint32_t *misses_ambiguous) {
    if (lookups) *lookups = s_geo.lookups;
    if (hits) *hits = s_geo.hits;
    if (misses_unrecognised) *misses_unrecognised = s_geo.misses_unrecognised;
    if (misses_ambiguous) *misses_ambiguous = s_geo.misses_ambiguous;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y) {
    return cache_lookup(sxy, x, y, true);
}

int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y) {
    return cache_lookup(sxy, x, y, false);
}

uint32_t gte_geometry_generation(void) {
    return s_geo.generation;
}

// ---- Frame-generation sources.

void gte_fg_source_set(int on) {
    if (!on) {
        free_sources();
        return;
    }
    // Switching on again keeps the records already gathered.
    if (s_src.map && s_src.ring) return;
    free_sources();
    s_src.map = static_cast<SourceMapEntry *>(std::calloc(k_screen_entries, sizeof(SourceMapEntry)));
    s_src.ring = static_cast<SourceRecord *>(std::calloc(k_source_ring, sizeof(SourceRecord)));
    // Both tables or neither: the other functions test only the map before they use the ring.
    if (!s_src.map || !s_src.ring) free_sources();
}

int gte_fg_source_enabled(void) {
    return s_src.map ? 1 : 0;
}

// Returns how many rows of out were filled, 0 to 2, each holding hash, tag, x, y, z and h. Rows
// fill from 0, so if only the second source is still live it lands in out[0].
int gte_fg_source_lookup(uint32_t sxy, int32_t out[2][6]) {
    uint32_t index;
    if (!s_src.map || !screen_index(sxy, &index)) return 0;
    const SourceMapEntry &e = s_src.map[index];
    if (e.first == 0 || (e.stamp & 1)) return 0;
    // The stamp carries frame plus one, so a note from frame 100 has 101; at frame 103 the age is
    // 103 - 101 + 1 = 3 and it is used, at frame 105 it is 5 and refused.
    const uint32_t age = (static_cast<uint32_t>(s_frame_count) - e.stamp / 2 + 1) & 0x7FFFFFFFu;
    if (age > 4) return 0;
    int n = 0;
    auto put = [&](uint32_t sequence) {
        const SourceRecord &r = s_src.ring[sequence & (k_source_ring - 1)];
        const int32_t words[6] = {static_cast<int32_t>(r.hash), static_cast<int32_t>(r.tag), r.x, r.y, r.z,
                                  static_cast<int32_t>(r.h)};
        std::memcpy(out[n], words, sizeof words);
        ++n;
    };
    if (source_live(e.first)) put(e.first);
    if (e.second != 0 && source_live(e.second)) put(e.second);
    return n;
}

// ---- Precision timeline.

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // Inside a speculative window the new generation waits for the outermost end;
    // pgxp_invalidate_all has already run by then.
    if (g_gte_mode.speculative_depth) s_geo.timeline_invalidated = true;
    else advance_generation();
}

void gte_precision_speculative_begin(void) {
    if (g_gte_mode.speculative_depth == 0) s_geo.timeline_invalidated = false;
    ++g_gte_mode.speculative_depth;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An end without a begin is ignored, so the depth cannot drop below zero.
    if (g_gte_mode.speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--g_gte_mode.speculative_depth == 0 && s_geo.timeline_invalidated) {
        advance_generation();
        s_geo.timeline_invalidated = false;
    }
}

int gte_precision_speculative_active(void) {
    return g_gte_mode.speculative_depth ? 1 : 0;
}

void gte_precision_tracking_set(int on) {
    pgxp_set_enabled(on);
}

void gte_precision_invalidate_word(void) {}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz) {
    // No precise value is given during speculation, and the outputs stay untouched.
    if (g_gte_mode.speculative_depth) return 0;
    return pgxp_load_precise_word(address, word, px, py, pz);
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Nested checkpoints reach the pgxp side, but geometry state is captured only by the outermost
    // one.
    if (s_geo.checkpoint_depth++ != 0) return;
    if (s_geo.cache && !s_geo.logged_bits)
        s_geo.logged_bits = static_cast<uint64_t *>(std::calloc(k_screen_entries / 64, sizeof(uint64_t)));
    s_geo.checkpoint_cache = s_geo.cache;
    s_geo.log_count = 0;
    s_geo.saved_generation = s_geo.generation;
    s_geo.saved_speculative_depth = g_gte_mode.speculative_depth;
    s_geo.saved_invalidated = s_geo.timeline_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    // Inner and unmatched rollbacks touch only the pgxp side; the depth test comes first, so the
    // counter never goes below zero.
    if (s_geo.checkpoint_depth == 0 || --s_geo.checkpoint_depth != 0) {
        pgxp_checkpoint_rollback();
        return;
    }
    for (size_t i = s_geo.log_count; i-- > 0;) {
        const UndoRecord &u = s_geo.log[i];
        *u.entry = u.before;
        const size_t index = static_cast<size_t>(u.entry - s_geo.checkpoint_cache);
        // Clearing just the logged bits readies the bitmap for the next checkpoint without wiping
        // it all.
        if (s_geo.logged_bits) s_geo.logged_bits[index >> 6] &= ~(uint64_t{1} << (index & 63));
    }
    s_geo.log_count = 0;
    g_gte_mode.speculative_depth = s_geo.saved_speculative_depth;
    s_geo.timeline_invalidated = s_geo.saved_invalidated;
    // With every change undone, the saved generation makes the old entries valid again. A current
    // generation below the saved one means the counter wrapped and the wipe, which is not logged,
    // destroyed entries, so a fresh generation is taken instead. The same goes for a lossy log or
    // a different cache.
    if (!s_geo.lossy && s_geo.cache == s_geo.checkpoint_cache) {
        if (s_geo.generation < s_geo.saved_generation) advance_generation();
        else s_geo.generation = s_geo.saved_generation;
    } else {
        s_geo.lossy = false;
        advance_generation();
    }
    pgxp_checkpoint_rollback();
}
