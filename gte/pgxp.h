// gte/pgxp.h — precision tracking: sub-pixel shadows of guest registers and memory words, the hooks that carry
// them through CPU and GTE instructions, the vertex queries the GPU makes, checkpoints and diagnostics.
// Nothing here changes guest-visible state: turning tracking off changes no guest result.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "gpu/gpu_precise.h"

struct CPUState;

enum : uint16_t {
    PGXP_X_VALID = 0x01,
    PGXP_Y_VALID = 0x02,
    PGXP_Z_VALID = 0x04,
    PGXP_HAS_PROJECTION = 0x08,
    PGXP_X_ROUNDED = 0x10,
    PGXP_Y_ROUNDED = 0x20,
};

// Precise shadow of one 32-bit register or memory word. x, y are 16.16 values of the low and high halves;
// the shadow is believed only while `generation` is current and `value` equals the live word.
struct PGXPValue {
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    uint32_t value;
    uint32_t generation;
    float projection[4];  // projective X, projective Y, W, half the projection distance
};

// CPU-mode shadow of a whole register as a real number.
struct PGXPScalar {
    double value;
    uint32_t word;
    uint32_t generation;
};

struct PGXPStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject, w_valid;
    uint64_t produced, swc2_stores, ppp_produced, ppp_window_fallback;
    uint64_t tri_precise, tri_mixed, tri_native, rect_bypass, rect_partial;
    uint64_t nclip_precise, nclip_disagree, nclip_corrected;
    uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};

// What MVMVA hands to precision tracking.
struct PGXPMvmva {
    uint32_t matrix_select;
    uint32_t vector_select;
    uint32_t translation_select;
    uint32_t shift;
    int16_t matrix[9];
    int16_t vector[3];
    int64_t translation[3];  // already multiplied by 4096
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
};


struct PGXPStoreRecord {
    uint64_t seq;
    uint32_t f;
    uint32_t pc;
    uint32_t a;
    uint32_t v;
    uint8_t op;
    uint8_t reg;
    uint8_t src_live;
    uint8_t zero;
    uint16_t src_flags;
    uint16_t dst_flags;
    int32_t x16;
    int32_t y16;
};

struct PGXPMissRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t packet;
    uint32_t shadow;
    uint8_t flags;
    uint8_t live;
    uint8_t reason;  // 1 untracked, 2 mismatch, 3 partial, 4 no depth
};

struct PGXPWordShadow {
    uint32_t key;
    uint32_t value;
    uint32_t generation;
    uint32_t live;
    int32_t x, y;
    uint16_t z, flags;
    float projection[4];
};

// Tracking on and not suppressed; the one flag every hook tests first.
extern int g_pgxp_active;

// The tracker's own state that the hooks' common cases read and write in line (nothing else touches it).
extern uint32_t g_pgxp_gen;          // current generation: a shadow is believed only while it carries it
extern PGXPValue g_pgxp_gpr[34];     // register shadows: r0..r31, HI, LO
extern PGXPScalar g_pgxp_gpr_s[34];  // CPU-mode scalars of the same registers
extern PGXPValue *g_pgxp_ram;        // main-RAM word shadows, or null
extern PGXPValue g_pgxp_gte[32];     // GTE data-register shadows
extern PGXPScalar g_pgxp_gte_s[32];  // CPU-mode scalars of the same registers
extern int g_pgxp_plain;             // CPU mode off, no checkpoint open, no trace sources: the common cases run in line
extern PGXPStoreRecord *g_pgxp_store_ring;  // the store ring, or null
extern uint64_t g_pgxp_store_seq;           // records written to it so far
inline constexpr uint32_t k_pgxp_store_ring_size = 262144;

// ---- Switch and settings.
void  pgxp_set_enabled(int on);
int   pgxp_enabled(void);
int   pgxp_active(void);
void  pgxp_set_cpu_mode(int on);
int   pgxp_cpu_mode(void);
void  pgxp_set_projection_tracking(int on);
int   pgxp_projection_tracking(void);
void  pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
void  pgxp_set_position_fallback(int on);
int   pgxp_position_fallback(void);
void  pgxp_set_preserve_projection(int on);
int   pgxp_preserve_projection(void);
void  pgxp_set_culling(int on);
int   pgxp_culling(void);

// ---- Invalidation and suppression windows.
void pgxp_invalidate_all(void);
void pgxp_invalidate_word_slow(uint32_t address);
// Memory writes by DMA or the host call this before they store.
inline void pgxp_invalidate_word(uint32_t address) {
    if (g_pgxp_active) [[unlikely]]
        pgxp_invalidate_word_slow(address);
}
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);

// ---- Shared agreement rules.
// Reconciles a shadow with the live word: halves that no longer match lose their precise values.
void pgxp_reconcile_shadow(PGXPValue *shadow, uint32_t value);
// Whether a 16.16 value still describes the signed integer i.
bool pgxp_coordinate_agrees(int32_t p, int32_t i, bool rounded, bool wide);
bool pgxp_within_tolerance(int32_t p, int32_t i, bool rounded);

// ---- CPU-instruction hooks (compiled code, interpreter, overlays), after the instruction took effect.
void pgxp_hook_load(uint32_t instruction, uint32_t address, uint32_t value);
void pgxp_hook_store(uint32_t instruction, uint32_t address, uint32_t value);
void pgxp_hook_alu(uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void pgxp_hook_muldiv(uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value);
void pgxp_hook_cop2(uint32_t instruction, uint32_t value, uint32_t address);

// A register copy whose source is current (the target is not r0); the rest of a copy runs in line.
void pgxp_copy_register(uint32_t target, uint32_t source, uint32_t value);
// AND, OR, XOR, NOR and their immediate forms outside CPU mode when an operand has a precise half.
void pgxp_bitwise_precise(uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
// The same with the fields taken apart by the caller: rd = rs op rt, and rt = rs op immediate (op 12..14).
void pgxp_bitwise_register(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b);
void pgxp_bitwise_immediate(uint32_t op, uint32_t rt, uint32_t rs, uint32_t result, uint32_t a, uint32_t b);
// SW of register rt to a main-RAM word outside CPU mode and checkpoints (the RAM shadow exists).
void pgxp_store_ram_word(uint32_t rt, uint32_t address, uint32_t value);

// The common cases of the hooks, in line where the caller knows the instruction word when it is compiled
// (compiled code): the word's fields fold away and what is left is the target's store, or the call of the
// out-of-line hook for the cases that need more. They do exactly what the hooks do.
static inline __attribute__((always_inline)) void pgxp_inline_clear(PGXPValue &r, uint32_t value) {
    r.x = 0;
    r.y = 0;
    r.z = 0;
    r.flags = 0;
    r.value = value;
    r.generation = g_pgxp_gen;
}

static inline __attribute__((always_inline)) void pgxp_inline_copy(uint32_t target, uint32_t source, uint32_t value) {
    if (source == 0 || g_pgxp_gpr[source].generation != g_pgxp_gen) pgxp_inline_clear(g_pgxp_gpr[target], value);
    else if (g_pgxp_gpr[source].value == value) g_pgxp_gpr[target] = g_pgxp_gpr[source];
    else pgxp_copy_register(target, source, value);
}

// The bitwise rule's whole-number form, operand by operand: an operand with no current X or Y half supplies
// nothing; one whose valid halves are exactly its live halves (no depth, no rounding) supplies each valid half
// the result keeps the low 11 bits of, added to `valid`. Anything else carries a precise value: false, and
// the caller leaves the instruction to the full rule.
static inline __attribute__((always_inline)) bool pgxp_inline_whole_supply(uint32_t r, uint32_t v, uint32_t result,
                                                                           uint32_t &valid) {
    if (r == 0) return true;
    const PGXPValue &s = g_pgxp_gpr[r];
    const uint32_t f = s.flags;
    if (s.generation != g_pgxp_gen || !(f & (PGXP_X_VALID | PGXP_Y_VALID))) return true;
    if ((f & (PGXP_Z_VALID | PGXP_X_ROUNDED | PGXP_Y_ROUNDED)) || s.value != v) return false;
    if (f & PGXP_X_VALID) {
        if (s.x != static_cast<int32_t>(v << 16)) return false;
        if (((result ^ v) & 0x7FF) == 0) valid |= PGXP_X_VALID;
    }
    if (f & PGXP_Y_VALID) {
        if (s.y != static_cast<int32_t>(v & 0xFFFF0000u)) return false;
        if (((result ^ v) & 0x7FF0000u) == 0) valid |= PGXP_Y_VALID;
    }
    return true;
}

// The result halves known from the result alone: its zero halves.
static inline __attribute__((always_inline)) uint32_t pgxp_inline_zero_halves(uint32_t value) {
    return ((value & 0xFFFF) == 0 ? uint32_t{PGXP_X_VALID} : 0u) | ((value >> 16) == 0 ? uint32_t{PGXP_Y_VALID} : 0u);
}

// A bitwise result in whole numbers: the `valid` halves hold the live halves.
static inline __attribute__((always_inline)) void pgxp_inline_write_whole(PGXPValue &r, uint32_t value,
                                                                          uint32_t valid) {
    pgxp_inline_clear(r, value);
    r.x = (valid & PGXP_X_VALID) ? static_cast<int32_t>(value << 16) : 0;
    r.y = (valid & PGXP_Y_VALID) ? static_cast<int32_t>(value & 0xFFFF0000u) : 0;
    r.flags = static_cast<uint16_t>(valid);
}

// The ALU rules outside CPU mode; `precise` takes a bitwise instruction with a precise operand.
template <typename Precise>
static inline __attribute__((always_inline)) void pgxp_alu_plain_rules(uint32_t instruction, uint32_t result,
                                                                       uint32_t a, uint32_t b, Precise precise) {
    const uint32_t op = instruction >> 26, rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31,
                   rd = (instruction >> 11) & 31;
    uint32_t target = rt, value = result;
    if (op == 0) {
        const uint32_t funct = instruction & 63;
        target = rd;
        if (funct == 17 || funct == 19) {  // MTHI, MTLO
            target = funct == 17 ? 32 : 33;
            value = a;
        } else if (rd == 0) {
            return;
        } else if (funct >= 32 && funct <= 35) {
            if (rt == 0 || (funct < 34 && rs == 0)) {
                pgxp_inline_copy(rd, rt == 0 ? rs : rt, result);
                return;
            }
        } else if (funct >= 36 && funct <= 39) {
            if (funct == 37 && (rs == 0 || rt == 0)) {
                pgxp_inline_copy(rd, rs == 0 ? rt : rs, result);
                return;
            }
            uint32_t valid = pgxp_inline_zero_halves(result);
            if (!pgxp_inline_whole_supply(rs, a, result, valid) || !pgxp_inline_whole_supply(rt, b, result, valid)) {
                precise(instruction, result, a, b);
                return;
            }
            pgxp_inline_write_whole(g_pgxp_gpr[rd], result, valid);
            return;
        }
    } else {
        if (rt == 0) return;
        if (op == 8 || op == 9) {
            if (b == 0) {
                pgxp_inline_copy(rt, rs, result);
                return;
            }
        } else if (op == 15) {  // LUI: both halves known, the low one zero
            PGXPValue &t = g_pgxp_gpr[rt];
            pgxp_inline_clear(t, result);
            t.y = static_cast<int32_t>(result & 0xFFFF0000u);
            t.flags = PGXP_X_VALID | PGXP_Y_VALID;
            return;
        } else if (op >= 12 && op <= 14) {
            uint32_t valid = pgxp_inline_zero_halves(result);
            if (!pgxp_inline_whole_supply(rs, a, result, valid)) {
                precise(instruction, result, a, b);
                return;
            }
            PGXPValue &t = g_pgxp_gpr[rt];
            pgxp_inline_write_whole(t, result, valid);
            if (op == 13 && !(t.flags & PGXP_X_VALID) && (a & 0xFFFF) == 0) {
                t.x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(b & 0xFFFF)) << 16);
                t.flags |= PGXP_X_VALID;
            }
            return;
        }
    }
    pgxp_inline_clear(g_pgxp_gpr[target], value);
}

static inline __attribute__((always_inline)) void pgxp_inline_alu(uint32_t instruction, uint32_t result, uint32_t a,
                                                                  uint32_t b) {
    pgxp_alu_plain_rules(instruction, result, a, b, [](uint32_t i, uint32_t r, uint32_t x, uint32_t y)
                                                         __attribute__((always_inline)) {
        if ((i >> 26) == 0) pgxp_bitwise_register((i >> 11) & 31, (i >> 21) & 31, (i >> 16) & 31, r, x, y);
        else pgxp_bitwise_immediate(i >> 26, (i >> 16) & 31, (i >> 21) & 31, r, x, y);
    });
}

// Whether a memory word outside main RAM and the scratchpad has no shadow (only the low 16 MiB of the
// physical space can hold the GPU-DMA arena).
static inline __attribute__((always_inline)) bool pgxp_unshadowed_beyond_ram(uint32_t address) {
    return (address & 0x1F000000u) != 0 || address > 0xBFFFFFFFu;
}

// Byte loads, and word and halfword loads from a word with no current shadow: main RAM's unshadowed words
// and the I/O space.
static inline __attribute__((always_inline)) void pgxp_inline_load(uint32_t instruction, uint32_t address,
                                                                   uint32_t value) {
    const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
    if (rt == 0) return;
    if (op == 32 || op == 36) {
        g_pgxp_gpr_s[rt].generation = 0;
        pgxp_inline_clear(g_pgxp_gpr[rt], value);
        return;
    }
    if (op == 35 || op == 33 || op == 37) {
        const PGXPValue *e = nullptr;
        if ((address & 0x1F800000u) == 0) {
            if (!g_pgxp_ram) goto hook;
            e = &g_pgxp_ram[((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2];
            if (e->generation == g_pgxp_gen) {
                if (op != 35) {
                    // A halfword: its upper half is a whole number; the word's half, when valid and still the
                    // loaded one, gives the lower.
                    g_pgxp_gpr_s[rt].generation = 0;
                    PGXPValue &t = g_pgxp_gpr[rt];
                    pgxp_inline_clear(t, value);
                    t.y = static_cast<int32_t>(value & 0xFFFF0000u);
                    t.flags = PGXP_Y_VALID;
                    const bool high = (address & 2) != 0;
                    const uint32_t half = high ? e->value >> 16 : e->value & 0xFFFF;
                    if (!(e->flags & (high ? PGXP_Y_VALID : PGXP_X_VALID)) || half != (value & 0xFFFF)) return;
                    t.x = high ? e->y : e->x;
                    t.flags = PGXP_X_VALID | PGXP_Y_VALID |
                              ((e->flags & (high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED)) ? PGXP_X_ROUNDED : 0);
                    return;
                }
                // A current word that still holds the loaded value moves to the register as it is.
                if (e->value != value) goto hook;
                g_pgxp_gpr_s[rt].generation = 0;
                g_pgxp_gpr[rt] = *e;
                return;
            }
        } else if ((address & 0x1FFFFC00u) == 0x1F800000u || !pgxp_unshadowed_beyond_ram(address)) {
            goto hook;
        }
        g_pgxp_gpr_s[rt].generation = 0;
        PGXPValue &t = g_pgxp_gpr[rt];
        pgxp_inline_clear(t, value);
        if (op != 35) {
            t.y = static_cast<int32_t>(value & 0xFFFF0000u);
            t.flags = PGXP_Y_VALID;
        }
        return;
    }
hook:
    pgxp_hook_load(instruction, address, value);
}

// The rest of a store-ring record: op, reg and src_live packed in `tag` (bytes 0, 1, 2), src_flags and
// dst_flags in `flags` (low and high half), the memory shadow's x and y.
static inline __attribute__((always_inline)) void pgxp_store_fields(PGXPStoreRecord &r, uint32_t address,
                                                                    uint32_t value, uint32_t tag, uint32_t flags,
                                                                    int32_t x, int32_t y) {
    static_assert(offsetof(PGXPStoreRecord, reg) == offsetof(PGXPStoreRecord, op) + 1 &&
                  offsetof(PGXPStoreRecord, src_live) == offsetof(PGXPStoreRecord, op) + 2 &&
                  offsetof(PGXPStoreRecord, zero) == offsetof(PGXPStoreRecord, op) + 3 &&
                  offsetof(PGXPStoreRecord, dst_flags) == offsetof(PGXPStoreRecord, src_flags) + 2 &&
                  std::endian::native == std::endian::little);
    r.a = address;
    r.v = value;
    __builtin_memcpy(&r.op, &tag, sizeof tag);
    __builtin_memcpy(&r.src_flags, &flags, sizeof flags);
    r.x16 = x;
    r.y16 = y;
}

// The next store-ring record with its sequence written (the ring exists).
static inline __attribute__((always_inline)) PGXPStoreRecord &pgxp_store_next(PGXPStoreRecord *ring) {
    const uint64_t seq = g_pgxp_store_seq++;
    PGXPStoreRecord &r = ring[seq % k_pgxp_store_ring_size];
    r.seq = seq;
    return r;
}

// A word store of shadow `s` (null: r0) to main-RAM word shadow `e` with its store-ring record (op and reg in
// `tag`): a stale or r0 source clears the word's shadow, a current one that still holds the stored value
// moves to it as it is. False, with nothing written, when the source must be reconciled first. The record
// carries no frame or pc (no trace sources outside the plain state).
static inline __attribute__((always_inline)) bool pgxp_inline_store_shadow(PGXPValue &e, const PGXPValue *s,
                                                                           uint32_t tag, uint32_t address,
                                                                           uint32_t value) {
    uint32_t flags = s ? s->flags : 0;
    if (s && s->generation == g_pgxp_gen) {
        if (s->value != value) return false;
        e = *s;
        tag |= 1u << 16;
        flags |= flags << 16;
    } else {
        pgxp_inline_clear(e, value);
    }
    if (PGXPStoreRecord *ring = g_pgxp_store_ring) {
        PGXPStoreRecord &r = pgxp_store_next(ring);
        r.f = 0;
        r.pc = 0;
        pgxp_store_fields(r, address, value, tag, flags, e.x, e.y);
    }
    return true;
}

static inline __attribute__((always_inline)) PGXPValue &pgxp_inline_ram_shadow(uint32_t address) {
    return g_pgxp_ram[((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2];
}

// SW of register rt to a main-RAM word; a source that must be reconciled takes the lean entry.
static inline __attribute__((always_inline)) void pgxp_inline_store_ram_word(uint32_t rt, uint32_t address,
                                                                             uint32_t value) {
    if (!pgxp_inline_store_shadow(pgxp_inline_ram_shadow(address), rt ? &g_pgxp_gpr[rt] : nullptr, 43 | rt << 8,
                                  address, value))
        pgxp_store_ram_word(rt, address, value);
}

// Stores: a word beyond every shadow space needs nothing, SW to main RAM runs in line.
static inline __attribute__((always_inline)) void pgxp_inline_store(uint32_t instruction, uint32_t address,
                                                                    uint32_t value) {
    if ((address & 0x1F800000u) == 0) {
        if ((instruction >> 26) == 43 && g_pgxp_ram) {
            pgxp_inline_store_ram_word((instruction >> 16) & 31, address, value);
            return;
        }
    } else if ((address & 0x1FFFFC00u) != 0x1F800000u && pgxp_unshadowed_beyond_ram(address)) {
        return;
    }
    pgxp_hook_store(instruction, address, value);
}

inline __attribute__((always_inline)) void psx_pgxp_load(CPUState *, uint32_t instruction, uint32_t address, uint32_t value) {
    if (g_pgxp_active) [[unlikely]] {
        if (__builtin_constant_p(instruction) && g_pgxp_plain) pgxp_inline_load(instruction, address, value);
        else pgxp_hook_load(instruction, address, value);
    }
}
inline __attribute__((always_inline)) void psx_pgxp_store(CPUState *, uint32_t instruction, uint32_t address, uint32_t value) {
    if (g_pgxp_active) [[unlikely]] {
        if (__builtin_constant_p(instruction) && g_pgxp_plain) pgxp_inline_store(instruction, address, value);
        else pgxp_hook_store(instruction, address, value);
    }
}
inline __attribute__((always_inline)) void psx_pgxp_alu(CPUState *, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
    if (g_pgxp_active) [[unlikely]] {
        if (__builtin_constant_p(instruction) && g_pgxp_plain) pgxp_inline_alu(instruction, result, a, b);
        else pgxp_hook_alu(instruction, result, a, b);
    }
}
inline __attribute__((always_inline)) void psx_pgxp_muldiv(CPUState *, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                            uint32_t rt_value) {
    if (g_pgxp_active) [[unlikely]]
        pgxp_hook_muldiv(instruction, hi, lo, rs_value, rt_value);
}
// The coprocessor-2 transfers outside CPU mode: LWC2 and SWC2 of main-RAM words, MFC2 and CFC2; the rest,
// and a shadow that must be reconciled first, go to the hook.
static inline __attribute__((always_inline)) void pgxp_inline_cop2(uint32_t instruction, uint32_t value,
                                                                   uint32_t address) {
    const uint32_t op = instruction >> 26, rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31,
                   rd = (instruction >> 11) & 31;
    if ((op == 50 || op == 58) && (address & 0x1F800000u) == 0 && g_pgxp_ram) {
        PGXPValue &e = pgxp_inline_ram_shadow(address);
        if (op == 58) {
            if (pgxp_inline_store_shadow(e, &g_pgxp_gte[rt], 58 | rt << 8, address, value)) return;
        } else if (e.generation != g_pgxp_gen || e.value == value) {
            PGXPValue &t = g_pgxp_gte[rt];
            if (e.generation == g_pgxp_gen) t = e;
            else pgxp_inline_clear(t, value);
            g_pgxp_gte_s[rt].generation = 0;
            if (rt == 14) g_pgxp_gte[15] = t;
            else if (rt == 15) g_pgxp_gte[14] = t;
            return;
        }
    } else if (op == 18 && (rs == 0 || rs == 2)) {
        if (rt == 0) return;
        const PGXPValue &s = g_pgxp_gte[rd];
        if (rs == 2 || s.generation != g_pgxp_gen) {
            pgxp_inline_clear(g_pgxp_gpr[rt], value);
            g_pgxp_gpr_s[rt].generation = 0;
            return;
        }
        if (s.value == value) {
            g_pgxp_gpr[rt] = s;
            g_pgxp_gpr_s[rt].generation = 0;
            return;
        }
    }
    pgxp_hook_cop2(instruction, value, address);
}

inline __attribute__((always_inline)) void psx_pgxp_cop2(CPUState *, uint32_t instruction, uint32_t value, uint32_t address) {
    if (g_pgxp_active) [[unlikely]] {
        if (__builtin_constant_p(instruction) && g_pgxp_plain) pgxp_inline_cop2(instruction, value, address);
        else pgxp_hook_cop2(instruction, value, address);
    }
}

// The five hooks in the order overlay modules receive them: load, store, alu, muldiv, cop2.
struct PGXPHookTable {
    void (*load)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*store)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*alu)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*muldiv)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*cop2)(CPUState *, uint32_t, uint32_t, uint32_t);
};
extern const PGXPHookTable g_pgxp_hook_table;

// ---- GTE tracking.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t value);
void pgxp_gte_set_projection(const float record[4]);
int  pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2,
                          int32_t sz3, int32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden, int32_t *x,
                          int32_t *y);
int  pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_mvmva(const PGXPMvmva *record);
void pgxp_gte_op_end(uint32_t op);
int  pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t *out);
int  pgxp_get_gte_sxy_checked(uint32_t n, uint32_t value, int check, int32_t *x, int32_t *y);
int  pgxp_get_gte_sxy(uint32_t n, int32_t *x, int32_t *y);
int  pgxp_get_gte_projection(uint32_t n, uint32_t value, float out[4]);
int  pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t expected, uint32_t stored);
int  pgxp_load_projection(uint32_t address, uint32_t value, float out[4]);

// ---- Vertex queries for the GPU.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *pz);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz);

// ---- Checkpoints and word-shadow transfer.
void pgxp_checkpoint_begin(void);
int  pgxp_checkpoint_rollback(void);
int  pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out);
int  pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);
int  pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);

// ---- Statistics, notes and diagnostics.
void pgxp_get_stats(PGXPStats *out);
void pgxp_note_rect_bypass(int bypassed);
void pgxp_note_nclip(int disagree, int corrected);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const GpuTriangleDetail *record);
uint64_t pgxp_store_ring(PGXPStoreRecord **ring, uint32_t *capacity);
uint64_t pgxp_tri_ring(GpuTriangleDetail **ring, uint32_t *capacity);
uint64_t pgxp_word_miss_ring(PGXPMissRecord **ring, uint32_t *capacity);
void pgxp_set_trace_sources(const uint32_t *pc, const uint32_t *frame);
int  pgxp_debug_shadow(int space, uint32_t key, int *live, uint32_t *value, uint32_t *flags, int32_t *x, int32_t *y,
                       uint16_t *z);
// Resident shadow memory in bytes (RAM shadow, rings, arena pages, checkpoint log).
size_t pgxp_resident_bytes(void);

// ---- Test entry points.
uint32_t pgxp_test_generation(void);
void     pgxp_test_set_generation(uint32_t generation);
uint32_t pgxp_test_suppress_depth(void);
int      pgxp_test_active(void);
void     pgxp_test_seed_gte_sxy(uint32_t n, uint32_t value, int32_t x, int32_t y, uint16_t z, int live);
void     pgxp_test_get_gte_sxy(uint32_t n, uint32_t *value, int32_t *x, int32_t *y, uint16_t *z, int *live);
