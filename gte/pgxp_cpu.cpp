// gte/pgxp_cpu.cpp — precision tracking through CPU loads, stores, ALU, shift, multiply and divide.
#include <cmath>

#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

inline uint32_t field_rs(uint32_t i) { return (i >> 21) & 31; }
inline uint32_t field_rt(uint32_t i) { return (i >> 16) & 31; }
inline uint32_t field_rd(uint32_t i) { return (i >> 11) & 31; }

inline const PGXPValue &reg_shadow(uint32_t r) {
    return r == 0 ? kNoShadow : s_gpr[r];
}

inline bool usable_depth(const PGXPValue &s) {
    return current(s) && (s.flags & PGXP_Z_VALID) && s.z != 0;
}

inline bool is_sext16(uint32_t v) {
    return v == static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)));
}

inline void set_scalar(uint32_t target, bool has, double value, uint32_t word) {
    if (target == 0) return;
    if (has) s_gpr_s[target] = PGXPScalar{value, word, s_gen};
    else s_gpr_s[target].generation = 0;
}

// Whether register r's shadow is current with a precise half (r0 has none).
inline bool has_precise_half(uint32_t r) {
    return r != 0 && current(s_gpr[r]) && (s_gpr[r].flags & (PGXP_X_VALID | PGXP_Y_VALID));
}

// The bitwise rule's result when no operand has a precise half: cleared, its zero halves known.
inline void clear_to_zero_halves(PGXPValue &t, uint32_t r) {
    clear_value(t, r);
    t.flags = static_cast<uint16_t>(((r & 0xFFFF) == 0 ? PGXP_X_VALID : 0) | ((r >> 16) == 0 ? PGXP_Y_VALID : 0));
}

[[gnu::always_inline]] inline void copy_register_body(uint32_t target, uint32_t source, uint32_t v) {
    if (target == 0) return;
    if (source == 0) clear_value(s_gpr[target], v);
    else copy_value(s_gpr[target], s_gpr[source], v);
}

[[gnu::noinline]] void copy_register(uint32_t target, uint32_t source, uint32_t v) {
    copy_register_body(target, source, v);
}

// An operand matches in a half when its shadow is current, the half is valid and the half equals the operand's.
inline bool matches_lo(const PGXPValue &s, uint32_t v) {
    return current(s) && (s.flags & PGXP_X_VALID) && ((s.value ^ v) & 0xFFFF) == 0;
}
inline bool matches_hi(const PGXPValue &s, uint32_t v) {
    return current(s) && (s.flags & PGXP_Y_VALID) && ((s.value ^ v) >> 16) == 0;
}

void depth_rule(PGXPValue &t, const PGXPValue &source, const PGXPValue *rival) {
    if ((t.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return;
    if (!usable_depth(source)) return;
    if (rival && usable_depth(*rival)) return;
    t.z = source.z;
    t.flags |= PGXP_Z_VALID;
}

// What one operand of a bitwise instruction can give its result: for each half it matches, the precise half
// moved to the result's integer (x, y), with the half's valid and rounded bits in `flags`; and its depth.
// Taken before the target (maybe an operand) changes.
struct BitwiseSupply {
    int32_t x, y;
    uint16_t flags;
    uint16_t z;
    bool depth;  // usable_depth
};

// One half of the rule: the operand's half (precise p, live 16-bit ts) supplies the result's half hr when the
// shadow half still matches the live half, the result keeps its low 11 bits, and p agrees with ts.
[[gnu::always_inline]] inline bool bitwise_half(int32_t p, uint32_t shadow_half, uint32_t live_half,
                                                uint32_t result_half, bool rounded, int32_t *moved) {
    if ((shadow_half ^ live_half) & 0xFFFF) return false;
    const int32_t ts = static_cast<int16_t>(live_half), hr = static_cast<int16_t>(result_half);
    if ((hr ^ ts) & 0x7FF) return false;
    if (rounded || s_settings.preserve_projection) {
        if (!coordinate_agrees(p, ts, rounded, !rounded && wide_window(ts))) return false;
    } else if ((p >> 16) != ts) {
        return false;
    }
    *moved = static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(hr - ts) * 65536u);
    return true;
}

// `s` is null or a current shadow.
[[gnu::always_inline]] inline BitwiseSupply bitwise_supply(const PGXPValue *s, uint32_t live, uint32_t r) {
    BitwiseSupply o{0, 0, 0, 0, false};
    if (!s) return o;
    const uint16_t f = s->flags;
    o.depth = (f & PGXP_Z_VALID) && s->z != 0;
    o.z = s->z;
    if ((f & PGXP_X_VALID) && bitwise_half(s->x, s->value, live, r, (f & PGXP_X_ROUNDED) != 0, &o.x))
        o.flags |= PGXP_X_VALID | (f & PGXP_X_ROUNDED);
    if ((f & PGXP_Y_VALID) && bitwise_half(s->y, s->value >> 16, live >> 16, r >> 16, (f & PGXP_Y_ROUNDED) != 0, &o.y))
        o.flags |= PGXP_Y_VALID | (f & PGXP_Y_ROUNDED);
    return o;
}

// A current operand shadow with a precise half, or null.
[[gnu::always_inline]] inline const PGXPValue *bitwise_source(const PGXPValue *s) {
    return s && current(*s) && (s->flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID)) ? s : nullptr;
}

// Each half of the result comes from the first operand that supplies it (the one with depth first); a half
// nobody supplies is known only when it is zero. Depth follows when one operand supplied both halves and the
// other has none. `q_in` null: an immediate form.
[[gnu::always_inline]] inline void bitwise_apply(PGXPValue &t, const PGXPValue *p_in, uint32_t pv,
                                                 const PGXPValue *q_in, uint32_t qv, uint32_t r) {
    const PGXPValue *ps = bitwise_source(p_in), *qs = bitwise_source(q_in);
    const uint16_t lo_zero = (r & 0xFFFF) == 0 ? PGXP_X_VALID : 0, hi_zero = (r >> 16) == 0 ? PGXP_Y_VALID : 0;
    if (!ps && !qs) {
        clear_value(t, r);
        t.flags = lo_zero | hi_zero;
        return;
    }
    const BitwiseSupply p = bitwise_supply(ps, pv, r), q = bitwise_supply(qs, qv, r);
    const bool swap = !p.depth && q.depth;
    const BitwiseSupply &first = swap ? q : p, &second = swap ? p : q;
    clear_value(t, r);
    uint16_t flags = 0;
    // One half from the first operand that supplies it: 0 or 1 for which, -1 for none (then known if zero).
    auto take = [&](uint16_t valid, uint16_t rounded, uint16_t zero, int32_t BitwiseSupply::*half, int32_t &out) {
        for (int k = 0; k < 2; ++k) {
            const BitwiseSupply &s = k ? second : first;
            if (s.flags & valid) {
                out = s.*half;
                flags |= s.flags & (valid | rounded);
                return k;
            }
        }
        flags |= zero;
        return -1;
    };
    const int lo = take(PGXP_X_VALID, PGXP_X_ROUNDED, lo_zero, &BitwiseSupply::x, t.x);
    const int hi = take(PGXP_Y_VALID, PGXP_Y_ROUNDED, hi_zero, &BitwiseSupply::y, t.y);
    if (lo >= 0 && lo == hi) {
        const BitwiseSupply &s = lo ? second : first, &other = lo ? first : second;
        if (s.depth && !other.depth) {
            t.z = s.z;
            flags |= PGXP_Z_VALID;
        }
    }
    t.flags = flags;
}

// Whether operand shadow s (null: r0) holding live value v is no source of the bitwise rule (0), an integral
// one (1: only whole halves, each equal to the live half, no depth and no rounding), or anything else (2).
[[gnu::always_inline]] inline int integral_source(const PGXPValue *s, uint32_t v) {
    if (!s || !current(*s) || !(s->flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID))) return 0;
    const uint16_t f = s->flags;
    if ((f & (PGXP_Z_VALID | PGXP_X_ROUNDED | PGXP_Y_ROUNDED)) || s->value != v) return 2;
    if ((f & PGXP_X_VALID) && s->x != static_cast<int32_t>(v << 16)) return 2;
    if ((f & PGXP_Y_VALID) && s->y != static_cast<int32_t>(v & 0xFFFF0000u)) return 2;
    return 1;
}

// The result of the bitwise rule when every source is integral: such a half always agrees with its integer
// (in either window) and moves onto the result's half exactly, whichever operand supplies it, and nothing
// brings depth. So a result half is valid, as a whole number, when a valid operand half keeps its low 11
// bits or the result half is zero: `valid` holds those halves (X and Y bits).
[[gnu::always_inline]] inline void write_integral(PGXPValue &t, uint32_t r, uint32_t valid) {
    clear_value(t, r);
    t.x = (valid & PGXP_X_VALID) ? static_cast<int32_t>(r << 16) : 0;
    t.y = (valid & PGXP_Y_VALID) ? static_cast<int32_t>(r & 0xFFFF0000u) : 0;
    t.flags = static_cast<uint16_t>(valid);
}

// Whether result r keeps the low 11 bits of the low or the high half of operand value v.
[[gnu::always_inline]] inline bool keeps_low(uint32_t r, uint32_t v) { return ((r ^ v) & 0x7FF) == 0; }
[[gnu::always_inline]] inline bool keeps_high(uint32_t r, uint32_t v) { return ((r ^ v) & 0x7FF0000u) == 0; }

// The short form for both operands at once (the immediate forms: q null), false (nothing written) when an
// operand is not integral.
[[gnu::always_inline]] inline bool bitwise_integral(PGXPValue &t, const PGXPValue *p, uint32_t pv, const PGXPValue *q,
                                                    uint32_t qv, uint32_t r) {
    const int kp = integral_source(p, pv), kq = integral_source(q, qv);
    if ((kp | kq) & 2) return false;
    const uint16_t pf = kp ? p->flags : 0, qf = kq ? q->flags : 0;
    const bool lo = ((pf & PGXP_X_VALID) && keeps_low(r, pv)) || ((qf & PGXP_X_VALID) && keeps_low(r, qv)) ||
                    (r & 0xFFFF) == 0;
    const bool hi = ((pf & PGXP_Y_VALID) && keeps_high(r, pv)) || ((qf & PGXP_Y_VALID) && keeps_high(r, qv)) ||
                    (r >> 16) == 0;
    write_integral(t, r, (lo ? 1u : 0u) | (hi ? 2u : 0u));
    return true;
}

// The short form for one operand of the register forms, tested on its own: the result halves it supplies
// (X and Y bits), or -1 when it is not integral.
[[gnu::always_inline]] inline int integral_supply(const PGXPValue &s, uint32_t v, uint32_t r) {
    const int k = integral_source(&s, v);
    if (k != 1) return k == 0 ? 0 : -1;
    const bool lo = (s.flags & PGXP_X_VALID) && keeps_low(r, v), hi = (s.flags & PGXP_Y_VALID) && keeps_high(r, v);
    return (lo ? 1 : 0) | (hi ? 2 : 0);
}

[[gnu::noinline]] void bitwise_rule(PGXPValue &t, const PGXPValue *p_in, uint32_t pv, const PGXPValue *q_in, uint32_t qv, uint32_t r) {
    if (q_in) bitwise_apply(t, p_in, pv, q_in, qv, r);
    else bitwise_apply(t, p_in, pv, nullptr, 0, r);
}

[[gnu::noinline]] void add_subtract(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t result, uint32_t a, uint32_t b) {
    const bool sub = funct >= 34;
    if (rt == 0 || (!sub && rs == 0)) {
        copy_register(rd, rt == 0 ? rs : rt, result);
    } else if (!s_settings.cpu_mode) {
        clear_value(s_gpr[rd], result);
    } else {
        const PGXPValue &sa = reg_shadow(rs), &sb = reg_shadow(rt);
        const uint32_t expect = sub ? a - b : a + b;
        const int32_t lo = sub ? static_cast<int32_t>(a & 0xFFFF) - static_cast<int32_t>(b & 0xFFFF)
                               : static_cast<int32_t>(a & 0xFFFF) + static_cast<int32_t>(b & 0xFFFF);
        const bool lo_a = matches_lo(sa, a), lo_b = matches_lo(sb, b);
        const bool hi_a = matches_hi(sa, a), hi_b = matches_hi(sb, b);
        PGXPValue &t = s_gpr[rd];
        if (result != expect || lo < 0 || lo > 0xFFFF || !(lo_a || lo_b || hi_a || hi_b)) {
            clear_value(t, result);
        } else {
            const uint32_t x1 = lo_a ? static_cast<uint32_t>(sa.x) : static_cast<uint32_t>(half_lo(a)) << 16;
            const uint32_t x2 = lo_b ? static_cast<uint32_t>(sb.x) : static_cast<uint32_t>(half_lo(b)) << 16;
            const uint32_t y1 = hi_a ? static_cast<uint32_t>(sa.y) : (a & 0xFFFF0000u);
            const uint32_t y2 = hi_b ? static_cast<uint32_t>(sb.y) : (b & 0xFFFF0000u);
            uint16_t flags = PGXP_X_VALID | PGXP_Y_VALID;
            if ((lo_a && (sa.flags & PGXP_X_ROUNDED)) || (lo_b && (sb.flags & PGXP_X_ROUNDED))) flags |= PGXP_X_ROUNDED;
            if ((hi_a && (sa.flags & PGXP_Y_ROUNDED)) || (hi_b && (sb.flags & PGXP_Y_ROUNDED))) flags |= PGXP_Y_ROUNDED;
            PGXPValue n = t;
            n.x = static_cast<int32_t>(sub ? x1 - x2 : x1 + x2);
            n.y = static_cast<int32_t>(sub ? y1 - y2 : y1 + y2);
            n.z = 0;
            n.flags = flags;
            n.value = result;
            n.generation = s_gen;
            if (lo_a && hi_a) depth_rule(n, sa, rt ? &sb : nullptr);
            else if (!sub && lo_b && hi_b) depth_rule(n, sb, rs ? &sa : nullptr);
            t = n;
        }
    }
    if (s_settings.cpu_mode) {
        double fa = 0.0, fb = 0.0;
        const bool pa = register_scalar(rs, a, &fa), pb = register_scalar(rt, b, &fb);
        if (!pa) fa = rs == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(a));
        if (!pb) fb = rt == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(b));
        const int64_t exact = sub ? int64_t{static_cast<int32_t>(a)} - static_cast<int32_t>(b)
                                  : int64_t{static_cast<int32_t>(a)} + static_cast<int32_t>(b);
        const bool ok = (pa || pb) && exact == static_cast<int32_t>(result);
        set_scalar(rd, ok, sub ? fa - fb : fa + fb, result);
    }
}

[[gnu::noinline]] void add_immediate(uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, int32_t k) {
    PGXPValue &t = s_gpr[rt];
    if (k == 0) {
        copy_register(rt, rs, result);
    } else if (!s_settings.cpu_mode) {
        clear_value(t, result);
    } else {
        const PGXPValue &s = reg_shadow(rs);
        const int32_t lo = static_cast<int32_t>(a & 0xFFFF) + k;
        if (result != a + static_cast<uint32_t>(k) || lo < 0 || lo > 0xFFFF || !current(s)) {
            clear_value(t, result);
        } else {
            const bool mlo = (s.flags & PGXP_X_VALID) && ((s.value ^ a) & 0xFFFF) == 0;
            const bool mhi = (s.flags & PGXP_Y_VALID) && ((s.value ^ a) >> 16) == 0;
            PGXPValue n = t;
            if (mlo) n.x = static_cast<int32_t>(static_cast<uint32_t>(s.x) + static_cast<uint32_t>(k) * 65536u);
            else if (mhi) n.x = static_cast<int32_t>(static_cast<uint32_t>(half_lo(a) + k) << 16);
            else {
                clear_value(t, result);
                goto scalar;
            }
            n.y = mhi ? s.y : static_cast<int32_t>(a & 0xFFFF0000u);
            n.flags = PGXP_X_VALID | PGXP_Y_VALID;
            if (mlo && (s.flags & PGXP_X_ROUNDED)) n.flags |= PGXP_X_ROUNDED;
            if (mhi && (s.flags & PGXP_Y_ROUNDED)) n.flags |= PGXP_Y_ROUNDED;
            n.z = 0;
            if ((s.flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID)) ==
                    (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID) &&
                mlo && mhi && s.z != 0) {
                n.z = s.z;
                n.flags |= PGXP_Z_VALID;
            }
            n.value = result;
            n.generation = s_gen;
            t = n;
        }
    }
scalar:
    if (s_settings.cpu_mode) {
        double v = 0.0;
        const bool ok = rs != 0 && register_scalar(rs, a, &v) &&
                        int64_t{static_cast<int32_t>(a)} + k == static_cast<int32_t>(result);
        set_scalar(rt, ok, v + k, result);
    }
}

[[gnu::noinline]] void shift_rule(uint32_t funct, uint32_t rt, uint32_t rd, uint32_t result, uint32_t a, uint32_t amount) {
    const PGXPValue s = reg_shadow(rt);  // a copy: rd may be rt
    PGXPValue &t = s_gpr[rd];
    clear_value(t, result);
    const bool left = funct == 0 || funct == 4;
    if (s_settings.cpu_mode && amount == 16 && current(s)) {
        if (left) {
            if ((s.flags & PGXP_X_VALID) && ((s.value ^ a) & 0xFFFF) == 0) {
                t.y = s.x;
                t.flags = PGXP_Y_VALID | ((s.flags & PGXP_X_ROUNDED) ? PGXP_Y_ROUNDED : 0);
            }
            t.flags |= PGXP_X_VALID;
        } else {
            if ((s.flags & PGXP_Y_VALID) && ((s.value ^ a) >> 16) == 0) {
                t.x = s.y;
                t.flags = PGXP_X_VALID | ((s.flags & PGXP_Y_ROUNDED) ? PGXP_X_ROUNDED : 0);
            }
            t.flags |= PGXP_Y_VALID;
            t.y = static_cast<int32_t>(result & 0xFFFF0000u);
        }
    }
    if (s_settings.cpu_mode) {
        double v = 0.0;
        bool ok = rt != 0 && register_scalar(rt, a, &v);
        double r = 0.0;
        if (ok) {
            if (left) {
                ok = (int64_t{static_cast<int32_t>(a)} * (int64_t{1} << amount)) == static_cast<int32_t>(result);
                r = std::ldexp(v, static_cast<int>(amount));
            } else {
                if ((funct == 2 || funct == 6) && static_cast<int32_t>(a) < 0) ok = false;
                r = std::ldexp(v, -static_cast<int>(amount));
            }
        }
        set_scalar(rd, ok, r, result);
    }
}

}  // namespace

void pgxp_copy_register(uint32_t target, uint32_t source, uint32_t value) {
    copy_register_body(target, source, value);
}

void pgxp_hook_load(uint32_t instruction, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t rt = field_rt(instruction);
    if (rt == 0) return;
    s_gpr_s[rt].generation = 0;
    PGXPValue &t = s_gpr[rt];
    uint32_t op = instruction >> 26;
    if ((op == 34 && (address & 3) == 3) || (op == 38 && (address & 3) == 0)) op = 35;
    switch (op) {
    case 35: {
        const MemoryShadow m = memory_shadow(address, true);
        if (!m.entry) {
            clear_value(t, value);
            return;
        }
        if (s_ck.depth) checkpoint_log(m);
        if (current(*m.entry)) {
            reconcile_shadow(m.entry, value);
            t = *m.entry;
        } else {
            clear_value(t, value);
        }
        return;
    }
    case 33:
    case 37: {
        t.x = 0;
        t.y = static_cast<int32_t>(value & 0xFFFF0000u);
        t.z = 0;
        t.flags = PGXP_Y_VALID;
        t.value = value;
        t.generation = s_gen;
        const MemoryShadow m = memory_shadow(address, false);
        if (!m.entry || !current(*m.entry)) return;
        const bool high = (address & 2) != 0;
        const PGXPValue &e = *m.entry;
        const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
        const uint32_t half = high ? e.value >> 16 : e.value & 0xFFFF;
        if (!(e.flags & valid) || half != (value & 0xFFFF)) return;
        t.x = high ? e.y : e.x;
        t.flags = PGXP_X_VALID | PGXP_Y_VALID;
        if (e.flags & (high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED)) t.flags |= PGXP_X_ROUNDED;
        return;
    }
    default: clear_value(t, value); return;
    }
}

namespace {

// The word-store rule: the source register's shadow, reconciled with the stored value, becomes the word's;
// a stale or r0 source clears it. Gives the source as the store ring records it (before the store).
struct StoreSource {
    bool live;
    uint16_t flags;
};
[[gnu::always_inline]] inline StoreSource store_word_shadow(PGXPValue &e, uint32_t rt, uint32_t value) {
    const StoreSource src{rt != 0 && current(s_gpr[rt]), static_cast<uint16_t>(rt ? s_gpr[rt].flags : 0)};
    if (src.live) {
        reconcile_shadow(&s_gpr[rt], value);
        e = s_gpr[rt];
    } else {
        clear_value(e, value);
    }
    return src;
}

}  // namespace

// The word's shadow is current after the store: its flags go to the record as they are, and a source that
// was not live leaves it cleared (x and y zero).
void pgxp_store_ram_word(uint32_t rt, uint32_t address, uint32_t value) {
    PGXPValue &e = s_ram[((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2];
    PGXPValue &s = s_gpr[rt];
    if (rt != 0 && current(s)) {
        const uint32_t src_flags = s.flags;
        reconcile_shadow(&s, value);
        e = s;
        if (PGXPStoreRecord *r = store_slot())
            store_fields(*r, address, value, 43 | rt << 8 | 1u << 16, src_flags | uint32_t{e.flags} << 16, e.x, e.y);
        return;
    }
    const uint32_t src_flags = rt ? s.flags : 0;
    clear_value(e, value);
    if (PGXPStoreRecord *r = store_slot()) store_fields(*r, address, value, 43 | rt << 8, src_flags, 0, 0);
}

void pgxp_hook_store(uint32_t instruction, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) return;
    if (s_ck.depth) checkpoint_log(m);
    PGXPValue &e = *m.entry;
    const uint32_t rt = field_rt(instruction);
    uint32_t op = instruction >> 26;
    if ((op == 42 && (address & 3) == 3) || (op == 46 && (address & 3) == 0)) op = 43;
    switch (op) {
    case 40: {
        if (!current(e)) return;
        const uint32_t shift = (address & 3) * 8;
        e.value = (e.value & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
        e.flags &= (address & 2) ? 0xFFD1 : 0xFFE2;
        e.z = 0;
        return;
    }
    case 41: {
        const uint32_t h = value & 0xFFFF;
        const bool high = (address & 2) != 0;
        if (current(e)) {
            e.value = high ? (e.value & 0xFFFF) | (h << 16) : (e.value & 0xFFFF0000u) | h;
            e.flags &= high ? 0xFFD1 : 0xFFE2;
        } else {
            e.x = e.y = 0;
            e.value = high ? h << 16 : h;
            e.flags = 0;
            e.generation = s_gen;
        }
        e.z = 0;
        const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
        const uint16_t rounded = high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
        const PGXPValue &src = reg_shadow(rt);
        if (s_settings.cpu_mode && rt != 0 && scalar_current(s_gpr_s[rt]) && (s_gpr_s[rt].word & 0xFFFF) == h) {
            const double w = s_gpr_s[rt].value;
            const int32_t i = static_cast<int16_t>(h);
            if (i - 1 < w && w < i + 2) {
                const int32_t p = static_cast<int32_t>(std::floor(w * 65536.0));
                if (high) e.y = p;
                else e.x = p;
                e.flags |= valid;
                if (static_cast<int32_t>(std::floor(w)) != i) e.flags |= rounded;
            }
        } else if (current(src) && (src.flags & PGXP_X_VALID) && (src.value & 0xFFFF) == h) {
            if (high) e.y = src.x;
            else e.x = src.x;
            e.flags |= valid;
            if (src.flags & PGXP_X_ROUNDED) e.flags |= rounded;
        }
        store_record(41, static_cast<uint8_t>(rt), address, h, rt != 0 && current(src), rt ? src.flags : 0, e);
        return;
    }
    case 43: {
        const StoreSource src = store_word_shadow(e, rt, value);
        if (s_settings.cpu_mode && rt != 0 && scalar_current(s_gpr_s[rt]) && s_gpr_s[rt].word == value &&
            is_sext16(value)) {
            const double w = s_gpr_s[rt].value;
            const int32_t v = static_cast<int32_t>(value);
            if (v - 1 < w && w < v + 2) {
                e.x = static_cast<int32_t>(std::floor(w * 65536.0));
                e.y = static_cast<int32_t>(value & 0xFFFF0000u);
                e.z = 0;
                e.value = value;
                e.generation = s_gen;
                e.flags = PGXP_X_VALID | PGXP_Y_VALID;
                if (static_cast<int32_t>(std::floor(w)) != v) e.flags |= PGXP_X_ROUNDED;
            }
        }
        store_record(43, static_cast<uint8_t>(rt), address, value, src.live, src.flags, e);
        return;
    }
    default: e.generation = 0; return;
    }
}

namespace {

// Every ALU rule, either mode.
[[gnu::noinline]] void alu_rules(uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = instruction >> 26;
    const uint32_t rs = field_rs(instruction), rt = field_rt(instruction), rd = field_rd(instruction);
    const bool cpu = s_settings.cpu_mode != 0;
    if (op == 0) {
        const uint32_t funct = instruction & 63;
        switch (funct) {
        case 0: case 2: case 3: case 4: case 6: case 7:
            if (!rd) return;
            // Outside CPU mode a shift keeps nothing of its operand.
            if (!cpu) clear_value(s_gpr[rd], result);
            else shift_rule(funct, rt, rd, result, a, b & 31);
            return;
        case 16: case 18: {
            if (rd == 0) return;
            const uint32_t src = funct == 16 ? 32 : 33;
            if (cpu && current(s_gpr[src])) copy_value(s_gpr[rd], s_gpr[src], result);
            else clear_value(s_gpr[rd], result);
            if (cpu) {
                const PGXPScalar &sc = s_gpr_s[src];
                set_scalar(rd, scalar_current(sc) && sc.word == result, sc.value, result);
            }
            return;
        }
        case 17: case 19: {
            const uint32_t dst = funct == 17 ? 32 : 33;
            if (cpu && rs != 0 && current(s_gpr[rs])) copy_value(s_gpr[dst], s_gpr[rs], a);
            else clear_value(s_gpr[dst], a);
            if (cpu) {
                double v = 0.0;
                const bool ok = rs != 0 && register_scalar(rs, a, &v);
                if (ok) s_gpr_s[dst] = PGXPScalar{v, a, s_gen};
                else s_gpr_s[dst].generation = 0;
            }
            return;
        }
        case 32: case 33: case 34: case 35:
            if (!rd) return;
            if (!cpu) {
                // A move (an operand is r0) copies the other shadow; any other sum is untracked.
                const bool sub = funct >= 34;
                if (rt == 0 || (!sub && rs == 0)) copy_register(rd, rt == 0 ? rs : rt, result);
                else clear_value(s_gpr[rd], result);
                return;
            }
            add_subtract(funct, rs, rt, rd, result, a, b);
            return;
        case 36: case 37: case 38: case 39: {
            if (rd == 0) return;
            if (funct == 37 && (rs == 0 || rt == 0)) {
                copy_register(rd, rs == 0 ? rt : rs, result);
                if (cpu) {
                    const uint32_t other = rs == 0 ? rt : rs;
                    double v = 0.0;
                    const bool ok = other != 0 && register_scalar(other, rs == 0 ? b : a, &v);
                    set_scalar(rd, ok, v, result);
                }
                return;
            }
            bitwise_rule(s_gpr[rd], &reg_shadow(rs), a, &reg_shadow(rt), b, result);
            if (cpu) set_scalar(rd, false, 0.0, result);
            return;
        }
        default:
            if (rd == 0) return;
            clear_value(s_gpr[rd], result);
            if (cpu) set_scalar(rd, false, 0.0, result);
            return;
        }
    }
    if (rt == 0) return;
    switch (op) {
    case 8: case 9:
        if (!cpu) {
            if (b == 0) copy_register(rt, rs, result);
            else clear_value(s_gpr[rt], result);
            return;
        }
        add_immediate(rs, rt, result, a, static_cast<int32_t>(b));
        return;
    case 12: case 14:
        bitwise_rule(s_gpr[rt], &reg_shadow(rs), a, nullptr, 0, result);
        break;
    case 13: {
        PGXPValue &t = s_gpr[rt];
        bitwise_rule(t, &reg_shadow(rs), a, nullptr, 0, result);
        if (!(t.flags & PGXP_X_VALID) && (a & 0xFFFF) == 0) {
            t.x = static_cast<int32_t>(static_cast<uint32_t>(half_lo(b)) << 16);
            t.flags |= PGXP_X_VALID;
        }
        break;
    }
    case 15: {
        PGXPValue &t = s_gpr[rt];
        t.x = 0;
        t.y = static_cast<int32_t>(result & 0xFFFF0000u);
        t.z = 0;
        t.flags = PGXP_X_VALID | PGXP_Y_VALID;
        t.value = result;
        t.generation = s_gen;
        break;
    }
    default: clear_value(s_gpr[rt], result); break;
    }
    if (cpu) set_scalar(rt, false, 0.0, result);
}

}  // namespace

namespace {

[[gnu::noinline]] void bitwise_register_rule(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t result, uint32_t a,
                                             uint32_t b) {
    bitwise_rule(s_gpr[rd], rs ? &s_gpr[rs] : nullptr, a, rt ? &s_gpr[rt] : nullptr, b, result);
}

}  // namespace

// A bitwise instruction outside CPU mode with an operand that has a precise half (the rule alone: no
// scalar outside CPU mode). Out of line, so that the hook's common paths stay a leaf. Whole-number
// operands take the short form, each tested on its own; anything else the full rule.
void pgxp_bitwise_register(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b) {
    int valid = ((result & 0xFFFF) == 0 ? 1 : 0) | ((result >> 16) == 0 ? 2 : 0);
    if (rs) {
        const int h = integral_supply(s_gpr[rs], a, result);
        if (h < 0) return bitwise_register_rule(rd, rs, rt, result, a, b);
        valid |= h;
    }
    if (rt) {
        const int h = integral_supply(s_gpr[rt], b, result);
        if (h < 0) return bitwise_register_rule(rd, rs, rt, result, a, b);
        valid |= h;
    }
    write_integral(s_gpr[rd], result, static_cast<uint32_t>(valid));
}

namespace {

// ORI of a word whose low half is zero: the result's low half is the immediate, a whole number.
[[gnu::always_inline]] inline void ori_low_half(uint32_t op, PGXPValue &t, uint32_t a, uint32_t b) {
    if (op == 13 && !(t.flags & PGXP_X_VALID) && (a & 0xFFFF) == 0) {
        t.x = static_cast<int32_t>(static_cast<uint32_t>(half_lo(b)) << 16);
        t.flags |= PGXP_X_VALID;
    }
}

// The full rule for an immediate form, out of the whole-number path so that path saves no registers.
[[gnu::noinline]] void bitwise_immediate_rule(uint32_t op, PGXPValue &t, const PGXPValue *p, uint32_t a, uint32_t b,
                                              uint32_t result) {
    bitwise_rule(t, p, a, nullptr, 0, result);
    ori_low_half(op, t, a, b);
}

}  // namespace

void pgxp_bitwise_immediate(uint32_t op, uint32_t rt, uint32_t rs, uint32_t result, uint32_t a, uint32_t b) {
    const PGXPValue *p = rs ? &s_gpr[rs] : nullptr;
    PGXPValue &t = s_gpr[rt];
    if (!bitwise_integral(t, p, a, nullptr, 0, result)) return bitwise_immediate_rule(op, t, p, a, b, result);
    ori_low_half(op, t, a, b);
}

void pgxp_bitwise_precise(uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = instruction >> 26;
    if (op == 0) pgxp_bitwise_register(field_rd(instruction), field_rs(instruction), field_rt(instruction), result, a, b);
    else pgxp_bitwise_immediate(op, field_rt(instruction), field_rs(instruction), result, a, b);
}

// Outside CPU mode most instructions only clear their target; the rules are the ones compiled code runs
// in line, with the bitwise rule for a precise operand.
void pgxp_hook_alu(uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    if (s_settings.cpu_mode) {
        alu_rules(instruction, result, a, b);
        return;
    }
    pgxp_alu_plain_rules(instruction, result, a, b, pgxp_bitwise_precise);
}

void pgxp_hook_muldiv(uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value) {
    if (!g_pgxp_active) return;
    clear_value(s_gpr[32], hi);
    clear_value(s_gpr[33], lo);
    s_gpr_s[32].generation = 0;
    s_gpr_s[33].generation = 0;
    if (!s_settings.cpu_mode) return;
    const uint32_t funct = instruction & 63;
    const bool is_unsigned = funct == 25 || funct == 27;
    if (is_unsigned && ((rs_value | rt_value) & 0x80000000u)) return;
    const uint32_t rs = field_rs(instruction), rt = field_rt(instruction);
    double a = 0.0, b = 0.0;
    const bool pa = register_scalar(rs, rs_value, &a), pb = register_scalar(rt, rt_value, &b);
    if (!pa) a = rs == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(rs_value));
    if (!pb) b = rt == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(rt_value));
    if (!pa && !pb) return;
    if (funct == 24 || funct == 25) {
        const int64_t product = int64_t{static_cast<int32_t>(rs_value)} * static_cast<int32_t>(rt_value);
        if (product == static_cast<int32_t>(lo)) s_gpr_s[33] = PGXPScalar{a * b, lo, s_gen};
    } else if (funct == 26 || funct == 27) {
        if (rt_value == 0 || b == 0.0 || (rs_value == 0x80000000u && rt_value == 0xFFFFFFFFu)) return;
        s_gpr_s[33] = PGXPScalar{a / b, lo, s_gen};
    }
}

const PGXPHookTable g_pgxp_hook_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                         psx_pgxp_cop2};
