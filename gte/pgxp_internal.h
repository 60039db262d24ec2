// gte/pgxp_internal.h — state and helpers shared by the source files of the precision tracker. Not part of the
// module's interface.
#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "gte/pgxp.h"

namespace pgxp_detail {

inline constexpr uint32_t k_ram_entries = 2097152;    // 8 MiB window
inline constexpr uint32_t k_arena_pages = 2048;       // 8 MiB arena, 4 KiB pages
inline constexpr uint32_t k_page_entries = 1024;
inline constexpr uint32_t k_store_ring_size = k_pgxp_store_ring_size;
inline constexpr uint32_t k_tri_ring_size = 65536;
inline constexpr uint32_t k_miss_ring_size = 8192;
inline constexpr uint32_t k_scratch_bit_base = 0x200000;
inline constexpr uint32_t k_arena_bit_base = 0x200100;
inline constexpr uint32_t k_checkpoint_bits = 0x200100 + 0x200000;  // 4,194,560

struct Settings {
    int enabled = 0;
    int cpu_mode = 0;
    int projection_tracking = 0;
    float tolerance = 0.5f;
    int position_fallback = 1;
    int preserve_projection = 0;
    int culling = 0;
    uint32_t suppress = 0;
    int deferred_invalidate = 0;
};

struct Checkpoint {
    uint32_t depth = 0;
    uint64_t *bits = nullptr;
    struct Undo {
        PGXPValue *entry;
        uint64_t bit;
        PGXPValue before;
    } *log = nullptr;
    size_t count = 0, capacity = 0;
    bool lossy = false;
    PGXPValue *ram = nullptr;
    uint32_t gen = 0, suppress = 0;
    int deferred = 0;
    PGXPValue gpr[34], gte[32], gtc[32];
    PGXPScalar gpr_s[34], gte_s[32], gtc_s[32];
};

extern Settings s_settings;
// The state the inline hook paths share lives in the exported globals; these are its names here.
inline constexpr uint32_t &s_gen = g_pgxp_gen;
inline constexpr PGXPValue (&s_gpr)[34] = g_pgxp_gpr;
inline constexpr PGXPScalar (&s_gpr_s)[34] = g_pgxp_gpr_s;
inline constexpr PGXPValue *&s_ram = g_pgxp_ram;
inline constexpr PGXPValue (&s_gte)[32] = g_pgxp_gte;
inline constexpr PGXPScalar (&s_gte_s)[32] = g_pgxp_gte_s;
extern PGXPValue s_gtc[32];
extern PGXPScalar s_gtc_s[32];
extern PGXPValue s_scratch[256];
extern PGXPValue *s_gpu_pages[k_arena_pages];
extern const PGXPValue kNoShadow;
extern PGXPStats s_stats;
extern Checkpoint s_ck;
extern const uint32_t *s_trace_pc, *s_trace_frame;

// Three pgxp_gte_push_sxy calls in a row (an RTPT's vertices in order), with the FIFO's shifts between them
// folded away.
void gte_push_sxy3(const int32_t x[3], const int32_t y[3], const uint16_t z[3], const uint32_t value[3]);

// Whether the hooks' common cases may run in line: after CPU mode, checkpoint depth or the trace sources change.
inline void refresh_plain() {
    g_pgxp_plain = s_settings.cpu_mode == 0 && s_ck.depth == 0 && !s_trace_pc && !s_trace_frame ? 1 : 0;
}

// The body of pgxp_gte_op_end, for the executor's fast paths.
inline void gte_op_end(uint32_t op) {
    s_gte_s[24].generation = 0;
    if (op == 6 || op == 18 || op == 45 || op == 46) return;
    for (int i = 8; i <= 11; ++i) s_gte_s[i].generation = 0;
    for (int i = 25; i <= 27; ++i) s_gte_s[i].generation = 0;
}

inline bool current(const PGXPValue &v) {
    return v.generation == s_gen;
}
inline bool scalar_current(const PGXPScalar &s) {
    return s.generation == s_gen;
}

inline void clear_value(PGXPValue &r, uint32_t v) {
    r.x = r.y = 0;
    r.z = 0;
    r.flags = 0;
    r.value = v;
    r.generation = s_gen;
}

// The body of pgxp_reconcile_shadow.
inline void reconcile_shadow(PGXPValue *s, uint32_t v) {
    if (s->value != v) {
        s->flags &= static_cast<uint16_t>(~PGXP_HAS_PROJECTION);
        if ((s->flags & PGXP_X_VALID) && ((s->value ^ v) & 0xFFFF)) s->flags &= 0xFFE2;
        if ((s->flags & PGXP_Y_VALID) && ((s->value ^ v) >> 16)) s->flags &= 0xFFD9;
    }
    s->value = v;
}

// Copies a current shadow and reconciles it with the live value; a stale one clears the target.
inline void copy_value(PGXPValue &dst, const PGXPValue &src, uint32_t v) {
    if (!current(src)) {
        clear_value(dst, v);
        return;
    }
    PGXPValue t = src;
    reconcile_shadow(&t, v);
    dst = t;
}

struct MemoryShadow {
    PGXPValue *entry;  // null: no shadow
    uint32_t bit;      // index in the checkpoint bitmap
    bool ram;
};

// The memory-word lookup; `allocate` creates missing arena pages.
MemoryShadow memory_shadow_slow(uint32_t address, bool allocate);
// Main RAM and the scratchpad in line: nearly every load and store the hooks see lands there.
inline MemoryShadow memory_shadow(uint32_t address, bool allocate) {
    if ((address & 0x1F800000u) == 0 && s_ram) {
        const uint32_t index = ((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2;
        return {&s_ram[index], index, true};
    }
    if ((address & 0x1FFFFC00u) == 0x1F800000u) {
        const uint32_t index = (address >> 2) & 0xFF;
        return {&s_scratch[index], k_scratch_bit_base + index, false};
    }
    if (pgxp_unshadowed_beyond_ram(address)) return {nullptr, 0, false};
    return memory_shadow_slow(address, allocate);
}

// Applies the checkpoint undo rule before a memory shadow changes; false when the change went unlogged.
bool checkpoint_log(const MemoryShadow &m);

void bump_generation();
inline constexpr PGXPStoreRecord *&s_store_ring = g_pgxp_store_ring;
inline constexpr uint64_t &s_store_seq = g_pgxp_store_seq;

// The next store-ring record with its sequence, frame and pc written, or null without a ring.
inline PGXPStoreRecord *store_slot() {
    if (!s_store_ring) return nullptr;
    PGXPStoreRecord &r = pgxp_store_next(s_store_ring);
    if (s_trace_frame || s_trace_pc) [[unlikely]] {
        r.f = s_trace_frame ? *s_trace_frame : 0;
        r.pc = s_trace_pc ? *s_trace_pc : 0;
    } else {
        r.f = 0;
        r.pc = 0;
    }
    return &r;
}

inline void store_fields(PGXPStoreRecord &r, uint32_t address, uint32_t value, uint32_t tag, uint32_t flags,
                         int32_t x, int32_t y) {
    pgxp_store_fields(r, address, value, tag, flags, x, y);
}

// One store-ring record: the source register's shadow as it was before the store (src_live, src_flags; both
// 0 for r0) and the memory shadow after it.
inline void store_record(uint8_t op, uint8_t reg, uint32_t address, uint32_t value, bool src_live, uint16_t src_flags,
                         const PGXPValue &memory) {
    PGXPStoreRecord *r = store_slot();
    if (!r) return;
    const uint32_t tag = op | uint32_t{reg} << 8 | (src_live ? 1u : 0u) << 16;
    const uint32_t flags = src_flags | uint32_t{current(memory) ? memory.flags : uint16_t{0}} << 16;
    store_fields(*r, address, value, tag, flags, memory.x, memory.y);
}
void write_miss_record(uint32_t address, uint32_t packet, uint32_t shadow, uint16_t flags, uint8_t live,
                       uint8_t reason);

// Precise real value of CPU register r holding v (CPU mode), or false.
bool register_scalar(uint32_t r, uint32_t v, double *out);
// The same rule on any shadow/scalar pair.
bool scalar_of(const PGXPScalar &sc, const PGXPValue &sh, uint32_t v, double *out);

// Whether a 16.16 value still describes the signed integer i (the body of pgxp_coordinate_agrees).
inline bool coordinate_agrees(int32_t p, int32_t i, bool rounded, bool wide) {
    const int64_t d = int64_t{p} - int64_t{i} * 65536;
    if (rounded) return d >= -65535 && d <= 131071;
    if (wide) return d >= -262143 && d <= 327679;
    return (p >> 16) == i;
}

// Whether a 16.16 value is within the tolerance of the signed integer i (the body of pgxp_within_tolerance).
inline bool within_tolerance(int32_t p, int32_t i, bool rounded) {
    const float t = s_settings.tolerance;
    if (t < 0) return true;
    const float e = static_cast<float>(static_cast<double>(int64_t{p} - int64_t{i} * 65536) / 65536.0);
    if (!rounded) return !(std::fabs(e) > t);
    if (e < 0 && -e > t) return false;
    if (e > 1 && e - 1 > t) return false;
    return true;
}

inline int32_t half_lo(uint32_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
inline int32_t half_hi(uint32_t v) {
    return static_cast<int16_t>(v >> 16);
}

// The wide agreement window applies to on-screen GPU coordinates whose bits 11 and 12 repeat the sign.
inline bool wide_window(int32_t t) {
    if (!s_settings.preserve_projection) return false;
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(t) << 21) >> 21;
    if (n < -1023 || n > 1022) return false;
    const uint32_t b = (static_cast<uint32_t>(t) >> 11) & 3;
    return n < 0 ? b == 3 : b == 0;
}

}  // namespace pgxp_detail
