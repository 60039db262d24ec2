// gte/pgxp_gte.cpp — precision tracking of the GTE registers: coprocessor-2 transfers, the projected SXY FIFO,
// the precise projection, MVMVA in CPU mode and precise NCLIP.
#include <cmath>
#include <cstring>

#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// Keeps shadows 14 and 15 equal after a transfer by copying the one just written over the other. A
// transfer to 15 therefore replaces 14 without moving 12 and 13; the shift of the FIFO happens in
// pgxp_gte_reg_written. Other register numbers pass through with no effect.
void sxyp_rule(uint32_t reg) {
    if (reg == 14) s_gte[15] = s_gte[14];
    else if (reg == 15) s_gte[14] = s_gte[15];
}

// Real value of one 16-bit half of a shadow, when it still describes `element`.
bool half_real(const PGXPValue &s, bool high, int16_t element, double *out) {
    // A word carries two independent coordinates, each with its own valid and rounded bits, so one
    // half can stay precise after the other was overwritten.
    const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t rounded = high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
    if (!current(s) || !(s.flags & valid)) return false;
    const uint16_t half = static_cast<uint16_t>(high ? s.value >> 16 : s.value & 0xFFFF);
    // The shadow may be current and yet record another word; its precise half is usable when the
    // 16 bits it was recorded for equal the element in use.
    if (half != static_cast<uint16_t>(element)) return false;
    const int32_t p = high ? s.y : s.x;
    const double real = p / 65536.0;
    if (s.flags & rounded) {
        // A rounded half may lie on either side of its integer: for element 5, real values
        // strictly between 4 and 7 pass. An unrounded half must floor to the element, so 5.5
        // passes for 5, and -0.5 passes for -1.
        if (!(real > element - 1 && real < element + 2)) return false;
    } else if ((p >> 16) != element) {
        return false;
    }
    *out = real;
    // The output is written on success alone, so a caller's preset value survives a failure.
    return true;
}

int32_t to_fixed(double v) {
    if (v < -268435456.0) return static_cast<int32_t>(0xF0000000u);
    if (v > 268435455.0) return 0x0FFFFFFF;
    return static_cast<int32_t>(std::floor(v));
}

// Narrow, the fixed-point value must floor to s. Wide, it may lie anywhere strictly between s - 4
// and s + 5. For s = 100 and p = 103.5, d is 229376: the wide test accepts it and the narrow one
// does not. The 64-bit difference cannot overflow.
bool accept_axis(int32_t p, int32_t s, bool wide) {
    const int64_t d = int64_t{p} - int64_t{s} * 65536;
    if (wide) return d >= -262143 && d <= 327679;
    return (p >> 16) == s;
}

}  // namespace

namespace {

// The transfers one by one, each a leaf small enough to save no registers; the hook only decodes.
[[gnu::noinline]] void cop2_lwc2(uint32_t rt, uint32_t value, uint32_t address) {
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) {
        clear_value(s_gte[rt], value);
    } else {
        // The log must come before reconcile_shadow, which edits the memory entry itself even
        // though this is a load; a checkpoint has to see the entry as it was.
        if (s_ck.depth) checkpoint_log(m);
        if (current(*m.entry)) {
            reconcile_shadow(m.entry, value);
            s_gte[rt] = *m.entry;
        } else {
            // A cleared shadow is current but has no valid halves: the word is known, its
            // precision is not.
            clear_value(s_gte[rt], value);
        }
    }
    s_gte_s[rt].generation = 0;
    sxyp_rule(rt);
}

[[gnu::noinline]] void cop2_swc2(uint32_t rt, uint32_t value, uint32_t address) {
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) return;
    if (s_ck.depth) checkpoint_log(m);
    // Liveness and flags are sampled before reconcile_shadow can strip bits, because the store
    // record describes the source as it stood before the store.
    const bool src_live = current(s_gte[rt]);
    const uint16_t src_flags = s_gte[rt].flags;
    if (src_live) {
        reconcile_shadow(&s_gte[rt], value);
        *m.entry = s_gte[rt];
    } else {
        // A stale source still overwrites the entry, so precision from an earlier store to this
        // address cannot outlive the new word.
        clear_value(*m.entry, value);
    }
    // Opcode 58 and the register go into the record's tag: a live register 14 gives 58 | 14 << 8 |
    // 1 << 16 = 0x10E3A. An address without a shadow returned earlier and leaves no record.
    store_record(58, static_cast<uint8_t>(rt), address, value, src_live, src_flags, *m.entry);
}

// MFC2: rt != 0.
[[gnu::noinline]] void cop2_mfc2(uint32_t rt, uint32_t rd, uint32_t value) {
    // The GTE shadow is reconciled in place before the copy, so a half that no longer matches the
    // word read loses its precision in both registers.
    if (current(s_gte[rd])) {
        reconcile_shadow(&s_gte[rd], value);
        s_gpr[rt] = s_gte[rd];
    } else {
        clear_value(s_gpr[rt], value);
    }
    // A scalar describes one exact word, so it moves along only if that word is the one
    // transferred. Otherwise the target's old scalar is dropped by zeroing its generation.
    if (s_settings.cpu_mode && scalar_current(s_gte_s[rd]) && s_gte_s[rd].word == value) s_gpr_s[rt] = s_gte_s[rd];
    else s_gpr_s[rt].generation = 0;
}

// CFC2: rt != 0.
[[gnu::noinline]] void cop2_cfc2(uint32_t rt, uint32_t rd, uint32_t value) {
    // Control registers receive precise shadows in CPU mode alone (see cop2_ctc2), so outside it
    // the CPU register is simply cleared to the word read.
    if (s_settings.cpu_mode) {
        if (current(s_gtc[rd])) {
            reconcile_shadow(&s_gtc[rd], value);
            s_gpr[rt] = s_gtc[rd];
        } else {
            clear_value(s_gpr[rt], value);
        }
        if (scalar_current(s_gtc_s[rd]) && s_gtc_s[rd].word == value) s_gpr_s[rt] = s_gtc_s[rd];
        else s_gpr_s[rt].generation = 0;
    } else {
        clear_value(s_gpr[rt], value);
        s_gpr_s[rt].generation = 0;
    }
}

[[gnu::noinline]] void cop2_mtc2(uint32_t rt, uint32_t rd, uint32_t value) {
    // Register r0 is hardwired to zero and has no precision to pass on, hence the separate test.
    if (rt != 0 && current(s_gpr[rt])) {
        reconcile_shadow(&s_gpr[rt], value);
        s_gte[rd] = s_gpr[rt];
    } else {
        clear_value(s_gte[rd], value);
    }
    s_gte_s[rd].generation = 0;
    if (s_settings.cpu_mode && rd >= 8 && rd <= 11) {
        const PGXPScalar &sc = s_gpr_s[rt];
        // Registers 8 to 11 hold signed 16-bit values, so a scalar survives the move if the word
        // equals the sign extension of its low half. 0xFFFF8000 qualifies; 0x00008000 does not, as
        // the register would read back as a different number.
        const bool sext = value == static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)));
        if (rt != 0 && scalar_current(sc) && sc.word == value && sext) s_gte_s[rd] = {sc.value, value, s_gen};
        // Leaving early skips nothing, since sxyp_rule acts on 14 and 15 alone.
        return;
    }
    sxyp_rule(rd);
}

// Shadow and scalar are carried separately: the shadow may survive with one half valid, while the
// scalar needs the whole word to match. Each path that does not copy a scalar falls through to the
// last line, which drops the old one.
[[gnu::noinline]] void cop2_ctc2(uint32_t rt, uint32_t rd, uint32_t value) {
    if (!s_settings.cpu_mode || rt == 0) {
        clear_value(s_gtc[rd], value);
    } else {
        if (current(s_gpr[rt])) {
            reconcile_shadow(&s_gpr[rt], value);
            s_gtc[rd] = s_gpr[rt];
        } else {
            clear_value(s_gtc[rd], value);
        }
        if (scalar_current(s_gpr_s[rt]) && s_gpr_s[rt].word == value) {
            s_gtc_s[rd] = s_gpr_s[rt];
            return;
        }
    }
    s_gtc_s[rd].generation = 0;
}

}  // namespace

// Splits the instruction into its MIPS fields and hands it to one transfer. For example 0x48027000
// gives op 18, rs 0, rt 2, rd 14: a move from GTE register 14 to CPU register 2. Moves into r0 are
// dropped, and op 18 words with another rs, such as GTE commands, change nothing here.
void pgxp_hook_cop2(uint32_t instruction, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    const uint32_t op = instruction >> 26;
    const uint32_t rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31, rd = (instruction >> 11) & 31;
    if (op == 50) return cop2_lwc2(rt, value, address);
    if (op == 58) return cop2_swc2(rt, value, address);
    if (op != 18) return;
    switch (rs) {
    case 0:
        if (rt != 0) cop2_mfc2(rt, rd, value);
        return;
    case 2:
        if (rt != 0) cop2_cfc2(rt, rd, value);
        return;
    case 4: return cop2_mtc2(rt, rd, value);
    case 6: return cop2_ctc2(rt, rd, value);
    default: return;
    }
}

// Records a register write that has no precise source. Nothing is tracked while suppress is
// non-zero.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (s_settings.suppress != 0 || reg > 31) return;
    // Writing 15 pushes the FIFO. The oldest slot is filled first, because moving 14 into 13
    // before 13 into 12 would lose an entry. The new word then enters at 14 and is mirrored into
    // 15.
    if (reg == 15) {
        s_gte[12] = s_gte[13];
        s_gte[13] = s_gte[14];
        clear_value(s_gte[14], value);
        s_gte[15] = s_gte[14];
        return;
    }
    clear_value(s_gte[reg], value);
    if (reg == 14) s_gte[15] = s_gte[14];
}

// Copies a register's shadow to memory exactly as it stands, without a live word to reconcile it
// against and without a store record. If the source is stale, the memory entry keeps its contents.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) return;
    if (s_ck.depth) checkpoint_log(m);
    const PGXPValue &src = s_gte[reg & 31];
    if (current(src)) {
        *m.entry = src;
        ++s_stats.swc2_stores;
    }
}

// Pushes one projected vertex. x and y are 16.16, value is the packed integer pair the GTE
// produced, and z = 0 means no depth, so Z_VALID stays clear. Flags are assigned whole, which
// removes HAS_PROJECTION; the old projection words remain but no longer count until
// pgxp_gte_set_projection supplies new ones.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t value) {
    if (!g_pgxp_active) return;
    ++s_stats.produced;
    s_gte[12] = s_gte[13];
    s_gte[13] = s_gte[14];
    PGXPValue &n = s_gte[14];
    n.x = x;
    n.y = y;
    n.z = z;
    n.flags = PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0);
    n.value = value;
    n.generation = s_gen;
    s_gte[15] = s_gte[14];
}

namespace pgxp_detail {

// Each new entry keeps the projection words the SXY2 shadow held before the first push, as the pushes
// leave them.
void gte_push_sxy3(const int32_t x[3], const int32_t y[3], const uint16_t z[3], const uint32_t value[3]) {
    if (!g_pgxp_active) return;
    s_stats.produced += 3;
    std::memcpy(s_gte[12].projection, s_gte[14].projection, sizeof s_gte[14].projection);
    std::memcpy(s_gte[13].projection, s_gte[14].projection, sizeof s_gte[14].projection);
#pragma GCC unroll 3
    // Three pushes would shift out the whole former FIFO, so each vertex can go straight to its
    // final slot: k = 0 is the oldest and lands in 12, k = 2 lands in 14.
    for (int k = 0; k < 3; ++k) {
        PGXPValue &n = s_gte[12 + k];
        n.x = x[k];
        n.y = y[k];
        n.z = z[k];
        n.flags = PGXP_X_VALID | PGXP_Y_VALID | (z[k] ? PGXP_Z_VALID : 0);
        n.value = value[k];
        n.generation = s_gen;
    }
    s_gte[15] = s_gte[14];
}

}  // namespace pgxp_detail

// Attaches the record to the newest FIFO entry, so it must follow that vertex's push and precede
// the next one. The final copy keeps 15 equal to 14.
void pgxp_gte_set_projection(const float record[4]) {
    if (!g_pgxp_active || !s_settings.projection_tracking || !record) return;
    s_gte[14].flags |= PGXP_HAS_PROJECTION;
    std::memcpy(s_gte[14].projection, record, sizeof s_gte[14].projection);
    s_gte[15] = s_gte[14];
}

// Repeats the perspective division in doubles, but only where the integer path neither saturated
// nor overflowed; otherwise it returns 0 and leaves the outputs alone. The checks require that the
// 64-bit sums, shifted by 12, equal the IR and SZ3 values actually produced.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2,
                         int32_t sz3, int32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden, int32_t *x,
                         int32_t *y) {
    if (shift != 12 || xden <= 0) return 0;
    if ((mac1 >> 12) != ir1 || (mac2 >> 12) != ir2) return 0;
    const int64_t z = mac3 >> 12;
    if (z < 1 || z > 0xFFFF || z != sz3) return 0;
    // The GTE divider overflows once h reaches twice z, so such vertices are refused. The unsigned
    // cast turns a negative h into a huge number, which fails here as well.
    if (!(static_cast<uint64_t>(static_cast<uint32_t>(h)) < static_cast<uint64_t>(2 * z))) return 0;
    // The 12 fraction bits of mac1 and mac3 cancel, leaving 16.16 pixels. With mac1 = 409600
    // (100.0), mac3 = 4096000 (1000.0) and h = 300, k is 4.8 and the product 1966080, or 30.0
    // pixels. An ofx of 160.0 then gives 190.0. The xnum / xden ratio scales X alone.
    const double k = static_cast<double>(static_cast<uint32_t>(h)) * 65536.0 / static_cast<double>(mac3);
    const double X = static_cast<double>(mac1) * k * static_cast<double>(xnum) / static_cast<double>(xden) + ofx;
    const double Y = static_cast<double>(mac2) * k + ofy;
    if (x) *x = to_fixed(X);
    if (y) *y = to_fixed(Y);
    return 1;
}

// Decides whether a precise projection may stand in for the packed integer result. Both axes must
// pass, and the outcome moves one of two counters, so each call is counted once.
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    const int32_t sx = half_lo(sxy), sy = half_hi(sxy);
    const bool pp = s_settings.preserve_projection != 0;
    const uint32_t bits = (sxy >> 11) & 3;
    const bool wide_x = pp && sx >= -1023 && sx <= 1022 && (sx < 0 ? bits == 3 : bits == 0);
    const bool wide_y = pp && sy >= -1023 && sy <= 1022;
    if (accept_axis(x, sx, wide_x) && accept_axis(y, sy, wide_y)) {
        ++s_stats.ppp_produced;
        return 1;
    }
    ++s_stats.ppp_window_fallback;
    return 0;
}

// Redoes the matrix product in doubles from whatever precise inputs are still valid and attaches
// the result to the MAC and IR registers as scalars. Inputs without precision fall back to their
// integers, so mixed sources work.
void pgxp_gte_mvmva(const PGXPMvmva *r) {
    if (!g_pgxp_active || !r) return;
    double m[9], v[3], t[3];
    bool any = false;
    const bool precise_pass = s_settings.cpu_mode && r->matrix_select <= 2 && r->translation_select != 2;
    if (precise_pass) {
        // Each matrix starts 8 control registers after the previous one and packs two elements per
        // word, odd indices in the high half. With matrix_select 1, element 5 is the high half of
        // register 10.
        const uint32_t base = r->matrix_select * 8;
        for (int i = 0; i < 9; ++i) {
            double real;
            if (half_real(s_gtc[base + static_cast<uint32_t>(i) / 2], i & 1, r->matrix[i], &real)) {
                m[i] = real;
                any = true;
            } else {
                m[i] = r->matrix[i];
            }
        }
        for (int c = 0; c < 3; ++c) {
            double real = r->vector[c];
            bool ok;
            if (r->vector_select < 3) {
                // Vectors 0 to 2 use two data registers each: X and Y share the first, Z is the
                // low half of the second. Vector 2 is therefore registers 4 and 5. Selector 3
                // takes registers 9 to 11 instead.
                const uint32_t vs = r->vector_select;
                ok = c < 2 ? half_real(s_gte[2 * vs], c == 1, r->vector[c], &real)
                           : half_real(s_gte[2 * vs + 1], false, r->vector[c], &real);
            } else {
                const uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(r->vector[c]));
                ok = scalar_of(s_gte_s[9 + c], s_gte[9 + c], word, &real);
            }
            if (!ok) real = r->vector[c];
            any = any || ok;
            v[c] = real;
        }
        for (int c = 0; c < 3; ++c) {
            t[c] = static_cast<double>(r->translation[c]);
            if (r->translation_select == 0 || r->translation_select == 1) {
                const uint32_t n = (r->translation_select == 0 ? 5u : 13u) + static_cast<uint32_t>(c);
                // The translation arrives multiplied by 4096, so dividing recovers the control
                // register's word for the match: 409600 gives 100. A precise replacement is scaled
                // back up to the same units.
                const uint32_t word = static_cast<uint32_t>(r->translation[c] / 4096);
                double real;
                if (scalar_of(s_gtc_s[n], s_gtc[n], word, &real)) {
                    t[c] = real * 4096.0;
                    any = true;
                }
            }
        }
    }
    // The old results are wiped even when no precise pass ran. This has to follow the input reads
    // above, because a vector taken from registers 9 to 11 is overwritten here.
    for (int c = 0; c < 3; ++c) {
        clear_value(s_gte[25 + c], static_cast<uint32_t>(r->mac[c]));
        clear_value(s_gte[9 + c], static_cast<uint32_t>(r->ir[c]));
        s_gte_s[25 + c].generation = 0;
        s_gte_s[9 + c].generation = 0;
    }
    if (!precise_pass || !any) return;
    // Per row, the positive and negative MAC overflow bits of the flag word; an overflowed row
    // gets no scalar.
    static constexpr uint32_t k_overflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26),
                                               (1u << 28) | (1u << 25)};
    for (int row = 0; row < 3; ++row) {
        if (r->flag & k_overflow[row]) continue;
        // Recomputes the row in integers and skips it if that differs from the MAC reported, so
        // the precise sum is attached only where this formula explains the hardware result.
        int64_t sum = r->translation[row];
        for (int c = 0; c < 3; ++c) sum += int64_t{r->matrix[3 * row + c]} * r->vector[c];
        if ((sum >> r->shift) != r->mac[row]) continue;
        double real = t[row];
        for (int c = 0; c < 3; ++c) real += m[3 * row + c] * v[c];
        // With translation 409600, one element 4096 and a precise 2.5 held as integer 2, the
        // integer result is 417792 >> 12 = 102 while the scalar becomes 419840 / 4096 = 102.5.
        if (r->shift == 12) real *= 1.0 / 4096.0;
        s_gte_s[25 + row] = PGXPScalar{real, static_cast<uint32_t>(r->mac[row]), s_gen};
        // Bits 24, 23 and 22 flag IR saturation for rows 0, 1 and 2. A clamped IR no longer equals
        // the sum, so it gets no scalar.
        if (!(r->flag & (1u << (24 - row))) && r->ir[row] == r->mac[row])
            s_gte_s[9 + row] = PGXPScalar{real, static_cast<uint32_t>(r->ir[row]), s_gen};
    }
}

// Drops scalars the command made obsolete. Register 24 loses its scalar after any op; ops 6, 18,
// 45 and 46 keep those of 8 to 11 and 25 to 27, which for op 18 preserves what pgxp_gte_mvmva just
// stored.
void pgxp_gte_op_end(uint32_t op) {
    gte_op_end(op);
}

// Computes the winding from the three FIFO shadows, and only if all three still belong to the
// words given. One unusable vertex refuses the whole triangle, because mixing precise and integer
// corners could change the sign.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t *out) {
    if (!g_pgxp_active) return 0;
    int64_t x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const PGXPValue &s = s_gte[12 + k];
        if (!current(s) || (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID) ||
            s.value != sxy[k])
            return 0;
        const int32_t sx = half_lo(sxy[k]), sy = half_hi(sxy[k]);
        const bool pp = s_settings.preserve_projection != 0;
        if (!coordinate_agrees(s.x, sx, s.flags & PGXP_X_ROUNDED, pp && sx >= -1023 && sx <= 1022)) return 0;
        if (!coordinate_agrees(s.y, sy, s.flags & PGXP_Y_ROUNDED, pp && sy >= -1023 && sy <= 1022)) return 0;
        // Agreement alone is not enough: at a tolerance of 0.5, an unrounded 10.75 agrees with 10
        // but is 0.75 away and is refused.
        if (!within_tolerance(s.x, sx, s.flags & PGXP_X_ROUNDED)) return 0;
        if (!within_tolerance(s.y, sy, s.flags & PGXP_Y_ROUNDED)) return 0;
        x[k] = s.x;
        y[k] = s.y;
    }
    ++s_stats.nclip_precise;
    // Both factors are 16.16, so the result has 32 fraction bits: corners (0,0), (1,0), (0,1) give
    // 65536 * 65536 = 2^32, not 1. Its sign is what matches the integer result.
    if (out) *out = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    return 1;
}

// Index 0 to 2 runs from the oldest FIFO entry to the newest, and 3 reads the mirror in 15. With
// check zero, the word comparison is skipped.
int pgxp_get_gte_sxy_checked(uint32_t n, uint32_t value, int check, int32_t *x, int32_t *y) {
    if (n > 3) return 0;
    const PGXPValue &s = s_gte[12 + n];
    if (!current(s) || (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return 0;
    if (check && s.value != value) return 0;
    if (x) *x = s.x;
    if (y) *y = s.y;
    return 1;
}

int pgxp_get_gte_sxy(uint32_t n, int32_t *x, int32_t *y) {
    return pgxp_get_gte_sxy_checked(n, 0, 0, x, y);
}

namespace {
// A projection record counts only together with both coordinates, so callers compare all three
// bits, not any one of them.
constexpr uint16_t k_projected = PGXP_X_VALID | PGXP_Y_VALID | PGXP_HAS_PROJECTION;
}

// Passing a null out turns this into a plain test for a usable record.
int pgxp_get_gte_projection(uint32_t n, uint32_t value, float out[4]) {
    if (n >= 4 || !s_settings.enabled || !s_settings.projection_tracking) return 0;
    const PGXPValue &s = s_gte[12 + n];
    if (!current(s) || s.value != value || (s.flags & k_projected) != k_projected) return 0;
    if (out) std::memcpy(out, s.projection, sizeof s.projection);
    return 1;
}

// Looks up without allocating, so a query never creates a shadow page.
int pgxp_load_projection(uint32_t address, uint32_t value, float out[4]) {
    if (!s_settings.enabled || !s_settings.projection_tracking) return 0;
    const MemoryShadow m = memory_shadow(address, false);
    if (!m.entry) return 0;
    const PGXPValue &s = *m.entry;
    if (!current(s) || s.value != value || (s.flags & k_projected) != k_projected) return 0;
    if (out) std::memcpy(out, s.projection, sizeof s.projection);
    return 1;
}

// Stores a vertex whose upper five bits per half the guest changed while the 11-bit coordinates
// stayed the same. It needs a non-zero depth and a word-aligned address.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t expected, uint32_t stored) {
    if (!g_pgxp_active || reg < 12 || reg > 15 || ((expected ^ stored) & 0x07FF07FFu) || (address & 3)) return 0;
    const PGXPValue &src = s_gte[reg];
    constexpr uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    if (!current(src) || src.value != expected || (src.flags & need) != need || src.z == 0) return 0;
    // Moves the precise value by the same whole number as the integer half. If 0x0064 becomes
    // 0x0864, the half goes from 100 to 2148, and 100.5 becomes 2148.5.
    const int64_t nx = int64_t{src.x} + int64_t{half_lo(stored) - half_lo(expected)} * 65536;
    const int64_t ny = int64_t{src.y} + int64_t{half_hi(stored) - half_hi(expected)} * 65536;
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) return 0;
    // The lookup waits until every check on the source has passed, so a refusal neither allocates
    // a page nor touches the checkpoint log.
    const MemoryShadow m = memory_shadow(address, true);
    if (!m.entry) return 0;
    if (s_ck.depth) checkpoint_log(m);
    *m.entry = src;
    // Recording the word really stored lets later lookups by that word match.
    m.entry->value = stored;
    m.entry->x = static_cast<int32_t>(nx);
    m.entry->y = static_cast<int32_t>(ny);
    return 1;
}
