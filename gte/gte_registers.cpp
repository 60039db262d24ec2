// gte/gte_registers.cpp — the 64 GTE register words: canonical form, the six transfers and the GTEState copy.
#include <array>
#include <cstring>
#include <utility>

#include "core/cpu_state.h"
#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"

namespace Korvalith::GTE {
namespace {

// Converts the 64 raw register words, 32 data and 32 control, to and from the typed GTEState and
// moves single registers in either form. On a GTEState, the data transfers switch on the register
// number, while the control transfers pack the whole state and work on one word, so the layout of
// the control words stays in unpack_state and pack_state. On a CPUState, data registers go through
// a table of per-register functions and control registers index gte_ctrl directly. Both CPUState
// writes put the block into canonical form before they store.
inline uint32_t pack16(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

}  // namespace

// Every field is assigned; the copy is not cleared first (this runs once per command).
void unpack_state(GTEState &s, const uint32_t *d, const uint32_t *c) {
    // Each vector takes two words: x in the low half and y in the high half of the first, z in the
    // low half of the second. Vector 1, for example, comes from d[2] and d[3].
    for (int i = 0; i < 3; ++i) {
        s.V[i].x = lo16(d[2 * i]);
        s.V[i].y = hi16(d[2 * i]);
        s.V[i].z = lo16(d[2 * i + 1]);
    }
    s.RGBC = d[6];
    s.OTZ = static_cast<uint16_t>(d[7]);
    s.IR0 = lo16(d[8]);
    s.IR1 = lo16(d[9]);
    s.IR2 = lo16(d[10]);
    s.IR3 = lo16(d[11]);
    // Twelve bytes fill SXY0, SXY1 and SXY2, so these fields must stay adjacent and in this order.
    // The other block copies here and in pack_state depend on field order in the same way.
    std::memcpy(&s.SXY0, &d[12], 12);
    // SXYP mirrors SXY2, so it is taken from d[14] and the word in d[15] is ignored.
    s.SXYP = d[14];
    s.SZ0 = static_cast<uint16_t>(d[16]);
    s.SZ1 = static_cast<uint16_t>(d[17]);
    s.SZ2 = static_cast<uint16_t>(d[18]);
    s.SZ3 = static_cast<uint16_t>(d[19]);
    std::memcpy(&s.RGB0, &d[20], 16);
    std::memcpy(&s.MAC0, &d[24], 16);
    s.LZCS = d[30];
    // Recomputed from LZCS, so a stale d[31] has no effect. Words 28 and 29 are not read either,
    // as they derive from IR1 to IR3.
    s.LZCR = leading_bit_count(d[30]);

    unpack_matrix(s.RT, &c[0]);
    std::memcpy(&s.TRX, &c[5], 12);
    unpack_matrix(s.L, &c[8]);
    std::memcpy(&s.RBK, &c[13], 12);
    unpack_matrix(s.LC, &c[16]);
    std::memcpy(&s.RFC, &c[21], 20);  // RFC, GFC, BFC, OFX, OFY
    s.H = static_cast<uint16_t>(c[26]);
    s.DQA = lo16(c[27]);
    s.DQB = static_cast<int32_t>(c[28]);
    s.ZSF3 = lo16(c[29]);
    s.ZSF4 = lo16(c[30]);
    // The mask drops bits 0 to 11 and also bit 31, so a caller that needs bit 31 has to restore
    // it, as gte_ctc2 does.
    s.FLAG = c[31] & 0x7FFFF000u;
}

// Writes all 64 words, so the caller may pass uninitialised arrays. Signed 16-bit fields are
// widened by sign, while OTZ and SZ0 to SZ3 are widened with zeros.
void pack_state(const GTEState &s, uint32_t *d, uint32_t *c) {
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pack16(s.V[i].x, s.V[i].y);
        d[2 * i + 1] = sext16(static_cast<uint16_t>(s.V[i].z));
    }
    d[6] = s.RGBC;
    d[7] = s.OTZ;
    d[8] = sext16(static_cast<uint16_t>(s.IR0));
    d[9] = sext16(static_cast<uint16_t>(s.IR1));
    d[10] = sext16(static_cast<uint16_t>(s.IR2));
    d[11] = sext16(static_cast<uint16_t>(s.IR3));
    // Sixteen bytes here against twelve in unpack_state: d[15] receives SXYP as it stands.
    std::memcpy(&d[12], &s.SXY0, 16);
    d[16] = s.SZ0;
    d[17] = s.SZ1;
    d[18] = s.SZ2;
    d[19] = s.SZ3;
    std::memcpy(&d[20], &s.RGB0, 16);
    std::memcpy(&d[24], &s.MAC0, 16);
    d[28] = d[29] = pack_irgb(s.IR1, s.IR2, s.IR3);
    d[30] = s.LZCS;
    d[31] = s.LZCR;

    pack_matrix(s.RT, &c[0]);
    std::memcpy(&c[5], &s.TRX, 12);
    pack_matrix(s.L, &c[8]);
    std::memcpy(&c[13], &s.RBK, 12);
    pack_matrix(s.LC, &c[16]);
    std::memcpy(&c[21], &s.RFC, 20);
    // H is unsigned in the state but its register word is sign-extended: 0x8000 becomes
    // 0xFFFF8000. unpack_state undoes this by keeping the low 16 bits.
    c[26] = sext16(s.H);
    c[27] = sext16(static_cast<uint16_t>(s.DQA));
    c[28] = static_cast<uint32_t>(s.DQB);
    c[29] = sext16(static_cast<uint16_t>(s.ZSF3));
    c[30] = sext16(static_cast<uint16_t>(s.ZSF4));
    c[31] = s.FLAG;
}

// ---- Transfers on a GTEState.

void gte_mtc2(GTEState &s, uint8_t reg, uint32_t value) {
    switch (reg) {
    case 0: case 2: case 4:
        s.V[reg / 2].x = lo16(value);
        s.V[reg / 2].y = hi16(value);
        break;
    case 1: case 3: case 5: s.V[reg / 2].z = lo16(value); break;
    case 6: s.RGBC = value; break;
    case 7: s.OTZ = static_cast<uint16_t>(value); break;
    case 8: s.IR0 = lo16(value); break;
    case 9: s.IR1 = lo16(value); break;
    case 10: s.IR2 = lo16(value); break;
    case 11: s.IR3 = lo16(value); break;
    case 12: s.SXY0 = value; break;
    case 13: s.SXY1 = value; break;
    // Writing SXY2 also updates its mirror SXYP.
    case 14: s.SXY2 = s.SXYP = value; break;
    case 15:
        // A write to register 15 pushes onto the queue, and the shifts must run oldest first or a
        // value is lost. With A, B, C held, writing D leaves B, C, D.
        s.SXY0 = s.SXY1;
        s.SXY1 = s.SXY2;
        s.SXY2 = s.SXYP = value;
        break;
    case 16: s.SZ0 = static_cast<uint16_t>(value); break;
    case 17: s.SZ1 = static_cast<uint16_t>(value); break;
    case 18: s.SZ2 = static_cast<uint16_t>(value); break;
    case 19: s.SZ3 = static_cast<uint16_t>(value); break;
    case 20: s.RGB0 = value; break;
    case 21: s.RGB1 = value; break;
    case 22: s.RGB2 = value; break;
    case 23: s.RES1 = value; break;
    case 24: s.MAC0 = static_cast<int32_t>(value); break;
    case 25: s.MAC1 = static_cast<int32_t>(value); break;
    case 26: s.MAC2 = static_cast<int32_t>(value); break;
    case 27: s.MAC3 = static_cast<int32_t>(value); break;
    case 28:
        // Spreads three 5-bit fields over IR1 to IR3, each scaled by 128, so 0x7FFF sets all three
        // to 0xF80. Bits 15 and up are ignored.
        s.IR1 = static_cast<int16_t>((value & 0x1F) << 7);
        s.IR2 = static_cast<int16_t>(((value >> 5) & 0x1F) << 7);
        s.IR3 = static_cast<int16_t>(((value >> 10) & 0x1F) << 7);
        break;
    case 30:
        s.LZCS = value;
        s.LZCR = leading_bit_count(value);
        break;
    default: break;  // ORGB and LZCR are read-only; 32 and above do not exist
    }
}

uint32_t gte_mfc2(const GTEState &s, uint8_t reg) {
    switch (reg) {
    case 0: case 2: case 4: return pack16(s.V[reg / 2].x, s.V[reg / 2].y);
    case 1: case 3: case 5: return sext16(static_cast<uint16_t>(s.V[reg / 2].z));
    case 6: return s.RGBC;
    case 7: return s.OTZ;
    case 8: return sext16(static_cast<uint16_t>(s.IR0));
    case 9: return sext16(static_cast<uint16_t>(s.IR1));
    case 10: return sext16(static_cast<uint16_t>(s.IR2));
    case 11: return sext16(static_cast<uint16_t>(s.IR3));
    case 12: return s.SXY0;
    case 13: return s.SXY1;
    case 14: return s.SXY2;
    case 15: return s.SXYP;
    case 16: return s.SZ0;
    case 17: return s.SZ1;
    case 18: return s.SZ2;
    case 19: return s.SZ3;
    case 20: return s.RGB0;
    case 21: return s.RGB1;
    case 22: return s.RGB2;
    case 23: return s.RES1;
    case 24: return static_cast<uint32_t>(s.MAC0);
    case 25: return static_cast<uint32_t>(s.MAC1);
    case 26: return static_cast<uint32_t>(s.MAC2);
    case 27: return static_cast<uint32_t>(s.MAC3);
    case 28: case 29: return pack_irgb(s.IR1, s.IR2, s.IR3);
    case 30: return s.LZCS;
    // Counted from LZCS on each read, not taken from the stored LZCR.
    case 31: return leading_bit_count(s.LZCS);
    default: return 0;
    }
}

void gte_ctc2(GTEState &s, uint8_t reg, uint32_t value) {
    if (reg >= 32) return;
    uint32_t d[32], c[32];
    pack_state(s, d, c);
    // FLAG has its own store rule and is tested first; 16-bit registers are sign-extended and the
    // rest are stored whole.
    c[reg] = reg == 31 ? store_flag(value) : (is_ctrl16(reg) ? sext16(value) : value);
    GTEState t;
    unpack_state(t, d, c);
    // Only control fields change; keep the data side exactly as it was.
    std::memcpy(t.V, s.V, sizeof s.V);
    // unpack_state has just set SXYP from SXY2 and recounted LZCR, so both are put back from the
    // original state.
    t.SXYP = s.SXYP;
    t.LZCR = s.LZCR;
    // Restores bit 31, which unpack_state masks out of FLAG.
    t.FLAG = c[31];
    s = t;
}

uint32_t gte_cfc2(const GTEState &s, uint8_t reg) {
    if (reg >= 32) return 0;
    uint32_t d[32], c[32];
    pack_state(s, d, c);
    return c[reg];
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

namespace {

// The data transfers by register number, each the compiled code's form of that register.
using ReadData = uint32_t (*)(const CPUState *);
using StoreData = void (*)(CPUState *, uint32_t);

// Expands to one instantiation per number in the sequence, in order, so entry n handles register
// n.
template <uint32_t... Reg>
constexpr std::array<ReadData, 32> read_data_table(std::integer_sequence<uint32_t, Reg...>) {
    return {&gte_compiled_read_data<Reg>...};
}
template <uint32_t... Reg>
constexpr std::array<StoreData, 32> store_data_table(std::integer_sequence<uint32_t, Reg...>) {
    return {&gte_compiled_store_data<Reg>...};
}

constexpr std::array<ReadData, 32> k_read_data = read_data_table(std::make_integer_sequence<uint32_t, 32>{});
constexpr std::array<StoreData, 32> k_store_data = store_data_table(std::make_integer_sequence<uint32_t, 32>{});

}  // namespace

// ---- Transfers on the CPUState block.

uint32_t gte_read_data(const CPUState *cpu, uint32_t reg) {
    // Only the low byte selects a register, as with the uint8_t parameters above: 0x10C means
    // register 12. The range check must come before the 32-entry table is indexed.
    reg &= 0xFF;
    if (reg >= 32) return 0;
    return k_read_data[reg](cpu);
}

uint32_t gte_read_ctrl(const CPUState *cpu, uint32_t reg) {
    reg &= 0xFF;
    if (reg >= 32) return 0;
    const uint32_t v = cpu->gte_ctrl[reg];
    // Extends on the way out, because the stored word may not be canonical and the const block
    // cannot be corrected here.
    return is_ctrl16(reg) ? sext16(v) : v;
}

void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32) return;
    canonicalize_block(cpu->gte_data, cpu->gte_ctrl);
    k_store_data[reg](cpu, value);
    // Registers 12 to 15 hold screen coordinates, so the shadow store is told of the new word,
    // except while the replay sandbox is on.
    if (reg >= 12 && reg <= 15 && !replay_sandbox_on()) pgxp_gte_reg_written(reg, value);
}

void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32) return;
    canonicalize_block(cpu->gte_data, cpu->gte_ctrl);
    cpu->gte_ctrl[reg] = reg == 31 ? store_flag(value) : (is_ctrl16(reg) ? sext16(value) : value);
}

void gte_precision_store_word(uint32_t guest_address, uint32_t reg) {
    reg &= 0xFF;
    // Only the screen coordinate registers are passed on; a store from any other register returns
    // without effect.
    if (reg < 12 || reg > 15 || replay_sandbox_on()) return;
    pgxp_store_gte_reg(guest_address, reg);
}

void gte_canonicalize_cpu_state(CPUState *cpu) {
    canonicalize_block(cpu->gte_data, cpu->gte_ctrl);
    gte_precision_timeline_invalidate();
}
