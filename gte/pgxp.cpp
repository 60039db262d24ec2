// gte/pgxp.cpp — the shadow store: shadow spaces, generations, the enable switch and settings, suppression
// windows, the shared agreement rules, statistics and diagnostic rings.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"
#include "gte/pgxp_transfer.h"
#include "gte/pgxp_vertex.h"

// Holds the shadow entries that sit beside RAM, scratchpad, GPU-page and register words, and
// decides when they count. Entries carry a generation stamp, so moving one counter on retires them
// all without touching their memory. Enabling allocates the RAM shadow, and suppression windows
// force g_pgxp_active to 0 and postpone invalidation until the outermost window closes. Address
// lookups lead to an entry or to none, and changes made under an open checkpoint are logged first.
// Counters and fixed-size rings record what happened for diagnostics.
int g_pgxp_active = 0;
// Starts at 1 because 0 is the stamp of a zeroed or invalidated entry and must never be the
// current generation.
uint32_t g_pgxp_gen = 1;
PGXPValue g_pgxp_gpr[34];
PGXPScalar g_pgxp_gpr_s[34];
// Null until pgxp_set_enabled first allocates it; turning the feature off keeps the buffer.
PGXPValue *g_pgxp_ram = nullptr;
int g_pgxp_plain = 1;
PGXPValue g_pgxp_gte[32];
PGXPScalar g_pgxp_gte_s[32];
PGXPStoreRecord *g_pgxp_store_ring = nullptr;
uint64_t g_pgxp_store_seq = 0;

namespace pgxp_detail {

Settings s_settings;
PGXPValue s_gtc[32];
PGXPScalar s_gtc_s[32];
PGXPValue s_scratch[256];
// Pages are allocated on first use by memory_shadow_slow, so a null pointer means nothing was
// recorded there.
PGXPValue *s_gpu_pages[k_arena_pages];
const PGXPValue kNoShadow = {};
PGXPStats s_stats;
Checkpoint s_ck;
const uint32_t *s_trace_pc = nullptr;
const uint32_t *s_trace_frame = nullptr;

namespace {

GpuTriangleDetail s_tri_ring[k_tri_ring_size];
// Counts every record ever taken; the slot is this number modulo the ring size.
uint64_t s_tri_seq = 0;
PGXPMissRecord s_miss_ring[k_miss_ring_size];
uint64_t s_miss_seq = 0;

// Needed when the generation wraps: old stamps could otherwise match a reused number and bring
// dead entries back to life. Zeroing gives every entry stamp 0, and counting restarts at 1.
void full_clear() {
    if (s_ram) std::memset(s_ram, 0, sizeof(PGXPValue) * k_ram_entries);
    for (PGXPValue *page : s_gpu_pages)
        if (page) std::memset(page, 0, sizeof(PGXPValue) * k_page_entries);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
    std::memset(s_gtc, 0, sizeof s_gtc);
    std::memset(s_gpr_s, 0, sizeof s_gpr_s);
    std::memset(s_gte_s, 0, sizeof s_gte_s);
    std::memset(s_gtc_s, 0, sizeof s_gtc_s);
    s_gen = 1;
    // The wiped entries were not logged one by one, so an open checkpoint is marked as lossy.
    if (s_ck.depth) s_ck.lossy = true;
}

}  // namespace

void bump_generation() {
    // Normally just an increment. From 0xFFFFFFFF the counter reaches 0, which triggers the full
    // clear.
    if (++s_gen == 0) full_clear();
}

// Maps an address to its entry, a bit index for that entry and a flag that is true for main RAM. A
// null entry means the address has no shadow, so callers must test it.
MemoryShadow memory_shadow_slow(uint32_t address, bool allocate) {
    const uint32_t p = address & 0x1FFFFFFFu;
    // Ignores the top three address bits, so 0x80010000 and 0x00010000 share an entry. The RAM
    // mask below then folds mirrors together.
    if ((address & 0x1F800000u) == 0) {
        if (!s_ram) return {nullptr, 0, true};
        const uint32_t index = (p & g_psx_ram_mask) >> 2;
        return {&s_ram[index], index, true};
    }
    // The 1 KB scratchpad has 256 words: 0x1F800010 gives index 4.
    if ((address & 0x1FFFFC00u) == 0x1F800000u) {
        const uint32_t index = (address >> 2) & 0xFF;
        return {&s_scratch[index], k_scratch_bit_base + index, false};
    }
    // The RAM test has already failed, so with these bits clear bit 23 must be set and the
    // subtraction below cannot go negative. For 0x80801008 the offset is 0x1008, which gives page
    // 1, entry 2.
    if (address <= 0xBFFFFFFFu && (address & 0x1F000000u) == 0 &&
        psx_mod_gpu_dma_memory_contains(address & ~3u, 4)) {
        const uint32_t offset = p - 0x800000u;
        PGXPValue *&page = s_gpu_pages[offset >> 12];
        if (!page) {
            // A pure lookup must not create pages. A failed allocation is likewise reported as no
            // shadow.
            if (!allocate) return {nullptr, 0, false};
            page = static_cast<PGXPValue *>(std::calloc(k_page_entries, sizeof(PGXPValue)));
            if (!page) return {nullptr, 0, false};
        }
        return {&page[(address >> 2) & 0x3FF], k_arena_bit_base + offset / 4, false};
    }
    return {nullptr, 0, false};
}

void write_miss_record(uint32_t address, uint32_t packet, uint32_t shadow, uint16_t flags, uint8_t live,
                       uint8_t reason) {
    // Once the ring is full, the oldest record is overwritten.
    PGXPMissRecord &r = s_miss_ring[s_miss_seq % k_miss_ring_size];
    r.seq = s_miss_seq++;
    r.addr = address;
    r.packet = packet;
    r.shadow = shadow;
    r.flags = static_cast<uint8_t>(flags & 0xFF);
    r.live = live;
    r.reason = reason;
}

// Finds a precise value for word v, first from the scalar shadow and then from the coordinate
// shadow. Both must be current and hold exactly v, so a word changed behind the shadow's back is
// refused. The output is written only on success.
bool scalar_of(const PGXPScalar &sc, const PGXPValue &sh, uint32_t v, double *out) {
    if (scalar_current(sc) && sc.word == v) {
        *out = sc.value;
        return true;
    }
    // Accepts a 16-bit number extended by sign or by zeros: 0xFFFF8000 and 0x8000 pass, 0x00012345
    // does not.
    const bool fits16 = v == static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF))) ||
                        v <= 0xFFFF;
    // The y part must equal the upper half of v with no fraction, which shows that the word is one
    // number and not a coordinate pair with a precise y.
    if (current(sh) && sh.value == v && (sh.flags & PGXP_X_VALID) && (sh.flags & PGXP_Y_VALID) && fits16 &&
        static_cast<uint32_t>(sh.y) == (v & 0xFFFF0000u)) {
        double r = sh.x / 65536.0;
        // x is signed 16.16, so an unsigned word in this range needs 65536 added. For v = 0xFFF0
        // an x of -16.0 becomes 65520.
        if (v >= 0x8000 && v <= 0xFFFF) r += 65536.0;
        *out = r;
        return true;
    }
    return false;
}

bool register_scalar(uint32_t r, uint32_t v, double *out) {
    // Register 0 is constant zero on this CPU, and the arrays end at index 33.
    if (r == 0 || r >= 34) return false;
    return scalar_of(s_gpr_s[r], s_gpr[r], v, out);
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

// ---- Switch and settings.

void pgxp_set_enabled(int on) {
    on = on ? 1 : 0;
    if (on) {
        // This buffer is optional: if the allocation fails, enabling goes on and pgxp_store_ring
        // reports a capacity of 0.
        if (!s_store_ring)
            s_store_ring = static_cast<PGXPStoreRecord *>(std::calloc(k_store_ring_size, sizeof(PGXPStoreRecord)));
        if (!s_ram) {
            s_ram = static_cast<PGXPValue *>(std::calloc(k_ram_entries, sizeof(PGXPValue)));
            if (!s_ram) {
                // Without RAM shadow the feature cannot run. If it was off, nothing changes; if it
                // was marked on, it is switched off through the normal path.
                if (!s_settings.enabled) return;
                on = 0;
            }
        } else if (s_settings.enabled) {
            return;
        }
    } else if (!s_settings.enabled) {
        return;
    }
    s_settings.enabled = on;
    // Inside a suppression window the new setting is stored, but the generation change and the
    // active flag wait for pgxp_suppress_end.
    if (s_settings.suppress) {
        s_settings.deferred_invalidate = 1;
        g_pgxp_active = 0;
    } else {
        bump_generation();
        g_pgxp_active = s_settings.enabled;
    }
}

int pgxp_enabled(void) { return s_settings.enabled; }
int pgxp_active(void) { return g_pgxp_active; }
void pgxp_set_cpu_mode(int on) {
    s_settings.cpu_mode = on ? 1 : 0;
    refresh_plain();
}
int pgxp_cpu_mode(void) { return s_settings.cpu_mode; }

void pgxp_set_projection_tracking(int on) {
    on = on ? 1 : 0;
    // Setting the same value again must not throw away live shadows; a real change retires those
    // recorded under the other mode.
    if (on == s_settings.projection_tracking) return;
    s_settings.projection_tracking = on;
    pgxp_invalidate_all();
}

int pgxp_projection_tracking(void) { return s_settings.projection_tracking; }
// This setter and the ones after it only store a value, and shadows already recorded stay live.
void pgxp_set_tolerance(float tolerance) { s_settings.tolerance = tolerance; }
float pgxp_tolerance(void) { return s_settings.tolerance; }
void pgxp_set_position_fallback(int on) { s_settings.position_fallback = on ? 1 : 0; }
int pgxp_position_fallback(void) { return s_settings.position_fallback; }
void pgxp_set_preserve_projection(int on) { s_settings.preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection(void) { return s_settings.preserve_projection; }
void pgxp_set_culling(int on) { s_settings.culling = on ? 1 : 0; }
int pgxp_culling(void) { return s_settings.culling; }

// ---- Invalidation and suppression.

void pgxp_invalidate_all(void) {
    // Any number of requests inside one window collapse into a single bump at its end.
    if (s_settings.suppress) s_settings.deferred_invalidate = 1;
    else bump_generation();
}

namespace {

[[gnu::noinline]] void invalidate_shadow(uint32_t address) {
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) return;
    // Logged before the stamp changes, so that the log sees the entry as it was.
    if (s_ck.depth) checkpoint_log(m);
    // Clearing the stamp is enough; the remaining fields are left in place but no longer count.
    m.entry->generation = 0;
}

}  // namespace

// A main-RAM word outside checkpoints, the DMA's common case, stays a leaf that builds no lookup record.
void pgxp_invalidate_word_slow(uint32_t address) {
    if (!g_pgxp_active) return;
    if ((address & 0x1F800000u) == 0 && s_ram && s_ck.depth == 0) {
        s_ram[((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2].generation = 0;
        return;
    }
    invalidate_shadow(address);
}

// Invalidates count consecutive words. The fast loop masks each address into RAM without checking
// its region, so the run must lie in main RAM; a run past the end wraps to the start. An open
// checkpoint forces the slower path, which logs each entry.
void pgxp_transfer_forget_run(uint32_t physical, uint32_t count) {
    if (!g_pgxp_active || count == 0) return;
    if (!s_ram || s_ck.depth != 0) {
        for (uint32_t i = 0; i < count; ++i) invalidate_shadow(physical + 4 * i);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) s_ram[((physical + 4 * i) & g_psx_ram_mask) >> 2].generation = 0;
}

// Windows nest, and each begin needs its own end.
void pgxp_suppress_begin(void) {
    ++s_settings.suppress;
    g_pgxp_active = s_settings.suppress == 0 ? s_settings.enabled : 0;
}

void pgxp_suppress_end(void) {
    // An end without a begin is ignored, which keeps the depth from wrapping below zero.
    if (s_settings.suppress == 0) return;
    if (--s_settings.suppress != 0) return;
    if (s_settings.deferred_invalidate) {
        // Must come before the active flag is restored, or entries from before the window could be
        // used again.
        bump_generation();
        s_settings.deferred_invalidate = 0;
    }
    g_pgxp_active = s_settings.enabled;
}

// ---- Agreement rules.

void pgxp_reconcile_shadow(PGXPValue *s, uint32_t v) { reconcile_shadow(s, v); }

bool pgxp_coordinate_agrees(int32_t p, int32_t i, bool rounded, bool wide) {
    return coordinate_agrees(p, i, rounded, wide);
}

bool pgxp_within_tolerance(int32_t p, int32_t i, bool rounded) {
    return within_tolerance(p, i, rounded);
}

// ---- Statistics and notes.

void pgxp_get_stats(PGXPStats *out) {
    if (out) *out = s_stats;
}

void pgxp_note_rect_bypass(int bypassed) {
    if (bypassed) ++s_stats.rect_bypass;
    else ++s_stats.rect_partial;
}

void pgxp_note_nclip(int disagree, int corrected) {
    if (disagree) ++s_stats.nclip_disagree;
    if (corrected) ++s_stats.nclip_corrected;
}

void pgxp_note_triangle(int precise_vertices) {
    // Three or more precise vertices count as precise, none as native, and one or two as mixed.
    if (precise_vertices >= 3) ++s_stats.tri_precise;
    else if (precise_vertices <= 0) ++s_stats.tri_native;
    else ++s_stats.tri_mixed;
}

// Hands out the next slot with only seq and pass filled in. The other fields still hold the slot's
// previous record, so the caller must set them. The ring keeps ownership and reuses the slot after
// a full round.
GpuTriangleDetail *pgxp_next_triangle_detail(void) {
    GpuTriangleDetail &slot = s_tri_ring[s_tri_seq % k_tri_ring_size];
    slot.seq = s_tri_seq;
    slot.pass = s_ck.depth != 0 ? 1 : 0;
    ++s_tri_seq;
    return &slot;
}

void pgxp_note_triangle_detail(const GpuTriangleDetail *record) {
    if (!record) return;
    GpuTriangleDetail &slot = *pgxp_next_triangle_detail();
    // The struct copy below would overwrite both stamps with the caller's, so they are saved and
    // put back.
    const auto seq = slot.seq;
    const auto pass = slot.pass;
    slot = *record;
    slot.seq = seq;
    slot.pass = pass;
}

uint64_t pgxp_store_ring(PGXPStoreRecord **ring, uint32_t *capacity) {
    if (ring) *ring = s_store_ring;
    if (capacity) *capacity = s_store_ring ? k_store_ring_size : 0;
    return s_store_ring ? s_store_seq : 0;
}

// Returns the total ever recorded, not the number held. With a capacity of 8 and a result of 10,
// records 2 to 9 remain and the newest is in slot 1.
uint64_t pgxp_tri_ring(GpuTriangleDetail **ring, uint32_t *capacity) {
    if (ring) *ring = s_tri_ring;
    if (capacity) *capacity = k_tri_ring_size;
    return s_tri_seq;
}

uint64_t pgxp_word_miss_ring(PGXPMissRecord **ring, uint32_t *capacity) {
    if (ring) *ring = s_miss_ring;
    if (capacity) *capacity = k_miss_ring_size;
    return s_miss_seq;
}

void pgxp_set_trace_sources(const uint32_t *pc, const uint32_t *frame) {
    // The pointers are kept, not the values behind them, so both variables must outlive their use
    // here.
    s_trace_pc = pc;
    s_trace_frame = frame;
    refresh_plain();
}

int pgxp_debug_shadow(int space, uint32_t key, int *live, uint32_t *value, uint32_t *flags, int32_t *x, int32_t *y,
                      uint16_t *z) {
    const PGXPValue *e = nullptr;
    // Looks up without allocating, so inspecting an address leaves memory unchanged. An unknown
    // space or key returns 0 and leaves the outputs untouched.
    if (space == 0) e = memory_shadow(key, false).entry;
    else if (space == 1 && key < 34) e = &s_gpr[key];
    else if (space == 2 && key < 32) e = &s_gte[key];
    if (!e) return 0;
    if (live) *live = current(*e) ? 1 : 0;
    if (value) *value = e->value;
    if (flags) *flags = e->flags;
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (z) *z = e->z;
    return 1;
}

// Buffers allocated on demand count only once they exist; the fixed register arrays are not
// included.
size_t pgxp_resident_bytes(void) {
    size_t n = 0;
    if (s_ram) n += sizeof(PGXPValue) * k_ram_entries;
    if (s_store_ring) n += sizeof(PGXPStoreRecord) * k_store_ring_size;
    for (PGXPValue *page : s_gpu_pages)
        if (page) n += sizeof(PGXPValue) * k_page_entries;
    n += sizeof s_tri_ring + sizeof s_miss_ring + sizeof s_scratch;
    if (s_ck.bits) n += k_checkpoint_bits / 8;
    n += s_ck.capacity * sizeof(Checkpoint::Undo);
    return n;
}

// ---- Test entry points.

uint32_t pgxp_test_generation(void) { return s_gen; }
// Makes the wrap testable: set 0xFFFFFFFF and the next bump runs full_clear.
void pgxp_test_set_generation(uint32_t generation) { s_gen = generation; }
uint32_t pgxp_test_suppress_depth(void) { return s_settings.suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

void pgxp_test_seed_gte_sxy(uint32_t n, uint32_t value, int32_t x, int32_t y, uint16_t z, int live) {
    if (n > 3) return;
    // n from 0 to 3 selects registers 12 to 15.
    PGXPValue &e = s_gte[12 + n];
    e.x = x;
    e.y = y;
    e.z = z;
    e.value = value;
    e.flags = z ? 7 : 3;
    // Stamp 0 makes an entry that is filled in but not live.
    e.generation = live ? s_gen : 0;
}

void pgxp_test_get_gte_sxy(uint32_t n, uint32_t *value, int32_t *x, int32_t *y, uint16_t *z, int *live) {
    if (n > 3) return;
    const PGXPValue &e = s_gte[12 + n];
    if (value) *value = e.value;
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (z) *z = e.z;
    // Live needs a current stamp and at least one of the two coordinate flags.
    if (live) *live = current(e) && (e.flags & (PGXP_X_VALID | PGXP_Y_VALID)) ? 1 : 0;
}
