// The hooks' in-line common cases (the instruction word known when the caller is compiled) against the
// out-of-line hooks: from the same shadows, both must leave every register shadow, scalar, memory shadow
// and store-ring record the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gte/pgxp.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/pgxp_test_util.h"

namespace {

// A shadow is found at (address & 0x1FFFFF) >> 2, so A uses entry 0x400 of g_pgxp_ram and B entry
// 0x801. Both are word-aligned, so the cases can add 1, 2 or 3 and stay within the same word.
constexpr uint32_t A = 0x80001000;  // RAM word with a current precise shadow
constexpr uint32_t B = 0x80002004;  // RAM word with none

// Written at the end of seed() and read by snapshot(), so a snapshot is meaningful only after a
// seed.
uint64_t s_ring_seeded = 0;  // store-ring records when the seed was done

// r8: current, precise (x, y, z); r9: stale; r10: current with no precise half; r12: current, x only;
// GTE SXY2 (and SXYP): current, holding 0x30.
void seed() {
    fake_neighbours_reset();
    pgxp_set_enabled(1);
    // With CPU mode on, g_pgxp_plain is 0 and the full rule runs for every operand, so the mode
    // has to be off for the in-line forms to be what is compared.
    pgxp_set_cpu_mode(0);
    pgxp_invalidate_all();
    // Invalidating makes old shadows stale but snapshot() copies stale contents too, so leftovers
    // of the previous run would show up as differences. Clearing also sets up r9: nothing below
    // writes it, which leaves it stale.
    std::memset(g_pgxp_gpr, 0, sizeof g_pgxp_gpr);
    std::memset(g_pgxp_gpr_s, 0, sizeof g_pgxp_gpr_s);
    g_pgxp_ram[(A & 0x1FFFFF) >> 2] = PGXPValue{};
    g_pgxp_ram[(B & 0x1FFFFF) >> 2] = PGXPValue{};
    // Coordinates are 16.16 fixed point: x is 16.5 and y is 20.25, while the word holds only their
    // whole parts, 0x10 in the low half and 0x14 in the high half. The MFC2 below carries this
    // into r8, and the SW after it gives A its shadow.
    pgxp_test_seed_gte_sxy(2, 0x00140010, (16 << 16) + 0x8000, (20 << 16) + 0x4000, 5, 1);
    pgxp_hook_cop2(cop2_move(C_MFC2, 8, 14), 0x00140010, 0);
    pgxp_hook_store(i_type(I_SW, 0, 8, 0), A, 0x00140010);
    pgxp_hook_alu(i_type(I_ORI, 0, 10, 0x0007), 0x7, 0, 7);
    pgxp_hook_alu(r_type(F_SLL, 0, 8, 12, 0), 0x00140010, 0x00140010, 0);  // cleared current ...
    // SXY2 is reused here, so this has to come after r8 and A have taken their copies. The new
    // word 0x30 is x = 48.0, and the MFC2 below hands it to r12 over the result of the shift.
    pgxp_test_seed_gte_sxy(2, 0x00000030, 0x30 << 16, 0, 0, 1);
    pgxp_hook_cop2(cop2_move(C_MFC2, 12, 14), 0x00000030, 0);
    g_pgxp_gte_s[0] = PGXPScalar{16.5, 0x00140010, g_pgxp_gen};  // a transfer into V0 must drop it
    // Read last, so that the record of the seed's own SW to A is not counted as part of a case.
    s_ring_seeded = pgxp_store_ring(nullptr, nullptr);
}

// Every CPU and GTE register shadow and scalar, the two memory shadows and the store ring's records since
// the seed (their sequence numbers left out), with the generation reduced to current or stale (each seed
// starts a new one).
std::vector<uint8_t> snapshot() {
    // The shadows are copied before their generations are rewritten below, so taking a snapshot
    // leaves the live state as it was and a case can run between two of them.
    std::vector<PGXPValue> values(g_pgxp_gpr, g_pgxp_gpr + 34);
    values.insert(values.end(), g_pgxp_gte, g_pgxp_gte + 32);
    values.push_back(g_pgxp_ram[(A & 0x1FFFFF) >> 2]);
    values.push_back(g_pgxp_ram[(B & 0x1FFFFF) >> 2]);
    // The comparison yields 1 for a current shadow and 0 for a stale one. The raw numbers would
    // differ between the two runs of a case, because each run has its own seed.
    for (PGXPValue &v : values) v.generation = v.generation == g_pgxp_gen;
    std::vector<PGXPScalar> scalars(g_pgxp_gpr_s, g_pgxp_gpr_s + 34);
    scalars.insert(scalars.end(), g_pgxp_gte_s, g_pgxp_gte_s + 32);
    for (PGXPScalar &s : scalars) s.generation = s.generation == g_pgxp_gen;
    std::vector<uint8_t> out(values.size() * sizeof(PGXPValue) + scalars.size() * sizeof(PGXPScalar));
    // The structs are flattened to raw bytes, so two snapshots match only if every copied field
    // has the same bit pattern, including fields whose valid flag is clear.
    std::memcpy(out.data(), values.data(), values.size() * sizeof(PGXPValue));
    std::memcpy(out.data() + values.size() * sizeof(PGXPValue), scalars.data(), scalars.size() * sizeof(PGXPScalar));
    PGXPStoreRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // The ring's total keeps counting while slots are reused, hence the modulo. A case that stores
    // nothing adds no bytes, and a path that writes one record more than the other gives a longer
    // vector, which also fails the comparison.
    for (uint64_t n = s_ring_seeded; n < total; ++n) {
        PGXPStoreRecord r = ring[n % capacity];
        // The ring is not rewound between the two runs of a case, so equal stores get different
        // sequence numbers.
        r.seq = 0;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&r);
        out.insert(out.end(), bytes, bytes + sizeof r);
    }
    return out;
}

// The instruction is a template parameter so that it is a compile-time constant inside the in-line
// hook, even though the test calls the instance through a function pointer.
template <uint32_t I> void alu_known(uint32_t r, uint32_t a, uint32_t b) { psx_pgxp_alu(nullptr, I, r, a, b); }
// The unnamed third parameter gives loads, stores and COP2 moves the same signature as the ALU
// form, so that one pointer type in Case fits them all.
template <uint32_t I> void load_known(uint32_t address, uint32_t value, uint32_t) {
    psx_pgxp_load(nullptr, I, address, value);
}
template <uint32_t I> void store_known(uint32_t address, uint32_t value, uint32_t) {
    psx_pgxp_store(nullptr, I, address, value);
}
// The value comes before the address here, the reverse of the load and store wrappers. The COP2
// macro and cop2_hook keep the same order.
template <uint32_t I> void cop2_known(uint32_t value, uint32_t address, uint32_t) {
    psx_pgxp_cop2(nullptr, I, value, address);
}
void alu_hook(uint32_t i, uint32_t r, uint32_t a, uint32_t b) { pgxp_hook_alu(i, r, a, b); }
void cop2_hook(uint32_t i, uint32_t value, uint32_t address, uint32_t) { pgxp_hook_cop2(i, value, address); }
void load_hook(uint32_t i, uint32_t address, uint32_t value, uint32_t) { pgxp_hook_load(i, address, value); }
void store_hook(uint32_t i, uint32_t address, uint32_t value, uint32_t) { pgxp_hook_store(i, address, value); }

// One operation in both forms: known has the instruction built in, while hook is given insn at run
// time. For COP2 cases p is the value and q the address, and r is unused outside the ALU cases.
struct Case {
    const char *what;
    void (*known)(uint32_t, uint32_t, uint32_t);
    void (*hook)(uint32_t, uint32_t, uint32_t, uint32_t);
    uint32_t insn, p, q, r;  // ALU: result, a, b; load and store: address, value
};

// The macros use insn twice, as template argument and as the field passed to the hook, so both
// paths get the same word. It must therefore be a constant expression.
#define ALU(what, insn, result, a, b) Case{what, alu_known<insn>, alu_hook, insn, result, a, b}
#define LOAD(what, insn, address, value) Case{what, load_known<insn>, load_hook, insn, address, value, 0}
#define STORE(what, insn, address, value) Case{what, store_known<insn>, store_hook, insn, address, value, 0}
#define COP2(what, insn, value, address) Case{what, cop2_known<insn>, cop2_hook, insn, value, address, 0}
// Usable as a template argument because it is constexpr. For example, cop2_word(2, 8, 14) is
// 0x48000000 | 0x00400000 | 0x00080000 | 0x7000 = 0x48487000.
constexpr uint32_t cop2_word(uint32_t rs_field, uint32_t rt, uint32_t rd) {
    return (18u << 26) | (rs_field << 21) | (rt << 16) | (rd << 11);
}

// Operands are given as the live values the CPU would hold, separately from the seeded shadows. In
// "the value moved on" cases they disagree on purpose: r8's shadow describes 0x00140010 while the
// live word is 0x00150010, so the shadow must not be taken as current. r_type takes function, rs,
// rt, rd and an optional shift; i_type takes opcode, rs, rt and immediate.
const Case k_cases[] = {
    ALU("addu copy of a precise register", r_type(F_ADDU, 8, 0, 11), 0x00140010, 0x00140010, 0),
    ALU("addu copy, the value moved on", r_type(F_ADDU, 0, 8, 11), 0x00150010, 0, 0x00150010),
    ALU("addu copy of a stale register", r_type(F_ADDU, 9, 0, 11), 5, 5, 0),
    ALU("addu of two registers", r_type(F_ADDU, 8, 10, 11), 0x00140017, 0x00140010, 7),
    ALU("subu from r0", r_type(F_SUBU, 0, 8, 11), 0xFFEBFFF0, 0, 0x00140010),
    ALU("subu of r0", r_type(F_SUBU, 8, 0, 11), 0x00140010, 0x00140010, 0),
    ALU("or with r0", r_type(F_OR, 0, 12, 11), 0x30, 0, 0x30),
    ALU("or, no precise half", r_type(F_OR, 9, 10, 11), 0x7, 0, 7),
    ALU("or, a precise operand", r_type(F_OR, 8, 10, 11), 0x00140017, 0x00140010, 7),
    ALU("and, x-only operand", r_type(36, 12, 10, 11), 0x0, 0x30, 7),
    ALU("nor into the source", r_type(39, 9, 10, 9), 0xFFFFFFF8, 0, 7),
    ALU("addiu 0: a copy", i_type(I_ADDIU, 8, 11, 0), 0x00140010, 0x00140010, 0),
    ALU("addiu 0 of r0", i_type(I_ADDIU, 0, 11, 0), 0, 0, 0),
    ALU("addiu: cleared", i_type(I_ADDIU, 8, 11, 4), 0x00140014, 0x00140010, 4),
    ALU("andi, stale source", i_type(I_ANDI, 9, 11, 0xFF), 0x5, 0x1005, 0xFF),
    ALU("andi, precise source", i_type(I_ANDI, 8, 11, 0xFF), 0x10, 0x00140010, 0xFF),
    ALU("ori of a zero low half", i_type(I_ORI, 9, 11, 0x345), 0x00120345, 0x00120000, 0x345),
    ALU("ori, negative immediate half", i_type(I_ORI, 9, 11, 0x8001), 0x8001, 0, 0x8001),
    ALU("xori, precise source", i_type(14, 8, 11, 1), 0x00140011, 0x00140010, 1),
    ALU("lui", i_type(I_LUI, 0, 11, 0x1234), 0x12340000, 0, 0),
    ALU("sll", r_type(F_SLL, 0, 8, 11, 4), 0x01400100, 0x00140010, 4),
    ALU("slt", r_type(42, 8, 10, 11), 0, 0x00140010, 7),
    ALU("mfhi", r_type(16, 0, 0, 11), 3, 3, 0),
    ALU("mthi", r_type(17, 8, 0, 0), 0x00140010, 0x00140010, 0),
    ALU("mtlo", r_type(19, 9, 0, 0), 4, 4, 0),
    ALU("no target", r_type(F_ADDU, 8, 0, 0), 0x00140010, 0x00140010, 0),
    ALU("or of two whole-number operands", r_type(F_OR, 12, 10, 11), 0x37, 0x30, 7),
    ALU("andi of a word that moved on", i_type(I_ANDI, 12, 11, 0xFF), 0x31, 0x31, 0xFF),
    LOAD("lw, current shadow", i_type(I_LW, 0, 11, 0), A, 0x00140010),
    LOAD("lw, current shadow, the word moved on", i_type(I_LW, 0, 11, 0), A, 0x00150010),
    LOAD("lw, no shadow", i_type(I_LW, 0, 11, 0), B, 0x12345678),
    LOAD("lw into a precise register", i_type(I_LW, 0, 8, 0), B, 0x12345678),
    LOAD("lw, mirror address", i_type(I_LW, 0, 11, 0), B & 0x1FFFFFFF, 0x12345678),
    LOAD("lw, scratchpad", i_type(I_LW, 0, 11, 0), 0x1F800010, 9),
    LOAD("lh, current shadow", i_type(I_LH, 0, 11, 0), A + 2, 0x14),
    LOAD("lh, no shadow", i_type(I_LH, 0, 11, 0), B + 2, 0xFFFF8000),
    LOAD("lhu, no shadow", i_type(I_LHU, 0, 11, 0), B, 0x8000),
    LOAD("lb", i_type(I_LB, 0, 11, 0), A, 0x10),
    LOAD("lbu", i_type(36, 0, 8, 0), A + 1, 0x0),
    LOAD("lwl, whole word", i_type(I_LWL, 0, 11, 0), A + 3, 0x00140010),
    LOAD("lwr, partial", i_type(38, 0, 11, 0), A + 1, 0x1400),
    LOAD("load into r0", i_type(I_LW, 0, 0, 0), A, 0x00140010),
    STORE("sw of a precise register", i_type(I_SW, 0, 8, 0), B, 0x00140010),
    STORE("sw of a precise register, the value moved on", i_type(I_SW, 0, 8, 0), A, 0x00150010),
    STORE("sw of a stale register", i_type(I_SW, 0, 9, 0), A, 5),
    STORE("sw of a register with no precise half", i_type(I_SW, 0, 10, 0), B, 7),
    STORE("sw of r0", i_type(I_SW, 0, 0, 0), A, 0),
    STORE("sw, mirror address", i_type(I_SW, 0, 8, 0), B & 0x1FFFFFFF, 0x00140010),
    STORE("sw, scratchpad", i_type(I_SW, 0, 8, 0), 0x1F800010, 0x00140010),
    STORE("sw beyond every shadow space", i_type(I_SW, 0, 8, 0), 0x1F801070, 0x00140010),
    STORE("sh", i_type(I_SH, 0, 8, 0), A + 2, 0x14),
    STORE("sb", i_type(I_SB, 0, 8, 0), A, 0x10),
    STORE("swl, whole word", i_type(42, 0, 8, 0), B + 3, 0x00140010),
    STORE("sw of a whole-number register", i_type(I_SW, 0, 10, 0), A, 7),
    LOAD("lhu, current shadow, low half", i_type(I_LHU, 0, 11, 0), A, 0x10),
    LOAD("lhu, current shadow, the half moved on", i_type(I_LHU, 0, 11, 0), A + 2, 0x15),
    LOAD("lh into its own base", i_type(I_LH, 0, 8, 0), A + 2, 0x14),
    COP2("lwc2 of a precise word", i_type(I_LWC2, 0, 0, 0), 0x00140010, A),
    COP2("lwc2 into sxy2", i_type(I_LWC2, 0, 14, 0), 0x00140010, A),
    COP2("lwc2 into sxyp", i_type(I_LWC2, 0, 15, 0), 0x00140010, A),
    COP2("lwc2, the word moved on", i_type(I_LWC2, 0, 0, 0), 0x00150010, A),
    COP2("lwc2, no shadow", i_type(I_LWC2, 0, 1, 0), 0x12345678, B),
    COP2("lwc2, scratchpad", i_type(I_LWC2, 0, 0, 0), 9, 0x1F800010),
    COP2("swc2 of a current register", i_type(I_SWC2, 0, 14, 0), 0x30, B),
    COP2("swc2, the value moved on", i_type(I_SWC2, 0, 14, 0), 0x31, A),
    COP2("swc2 of a stale register", i_type(I_SWC2, 0, 3, 0), 5, A),
    COP2("swc2, scratchpad", i_type(I_SWC2, 0, 14, 0), 0x30, 0x1F800010),
    COP2("mfc2 of a current register", cop2_word(C_MFC2, 11, 14), 0x30, 0),
    COP2("mfc2, the value moved on", cop2_word(C_MFC2, 11, 14), 0x31, 0),
    COP2("mfc2 of a stale register", cop2_word(C_MFC2, 8, 3), 5, 0),
    COP2("cfc2 beside a current data register", cop2_word(2, 8, 14), 0x30, 0),
    COP2("mtc2", cop2_word(C_MTC2, 8, 0), 0x00140010, 0),
};

TEST(PgxpInline, CommonCasesMatchTheHooks) {
    // The second pass repeats every case with a checkpoint open. g_pgxp_plain is then 0, so the
    // in-line entry points are also compared outside their plain state.
    for (const int checkpoint : {0, 1}) {
        for (const Case &c : k_cases) {
            seed();
            if (checkpoint) pgxp_checkpoint_begin();
            // Taken after the checkpoint is opened and before the operation, as the baseline for
            // the check that the case has an effect.
            const std::vector<uint8_t> before = snapshot();
            c.known(c.p, c.q, c.r);
            const std::vector<uint8_t> known = snapshot();
            // The snapshot is already taken, so undoing the operation loses nothing. The
            // checkpoint has to be closed before the next one is opened, since they nest.
            if (checkpoint) pgxp_checkpoint_rollback();
            seed();
            if (checkpoint) pgxp_checkpoint_begin();
            c.hook(c.insn, c.p, c.q, c.r);
            const std::vector<uint8_t> hooked = snapshot();
            if (checkpoint) {
                EXPECT_EQ(pgxp_checkpoint_rollback(), 1) << c.what;
            }
            EXPECT_TRUE(known == hooked) << c.what << (checkpoint ? ", checkpoint open" : "");
            // Two paths that both do nothing would also compare equal, so each case must change
            // something. The three exceptions are found by their text in what, so renaming one of
            // them, or reusing these phrases in another case, alters what is checked.
            if (!std::strstr(c.what, "no target") && !std::strstr(c.what, "into r0") &&
                !std::strstr(c.what, "beyond every shadow space")) {
                EXPECT_FALSE(known == before) << c.what << ": the case changed nothing";
            }
        }
    }
}

// Operand shadows for the bitwise rule, each describing live value v (or, for "moved on", v ^ 1).
enum Shade { WHOLE, HIGH_ONLY, LOW_ONLY, FRACTION, ROUNDED, WITH_DEPTH, DEPTH_ONLY, MOVED_ON, STALE, NO_HALF };

PGXPValue shade(Shade k, uint32_t v) {
    PGXPValue s{};
    s.value = v;
    s.generation = g_pgxp_gen;
    // The low half becomes a signed 16.16 x and the high half a 16.16 y. For v = 0x0012F800, x is
    // 0xF8000000, or -2048.0, and y is 0x00120000, or 18.0.
    s.x = static_cast<int32_t>(v << 16);
    s.y = static_cast<int32_t>(v & 0xFFFF0000u);
    s.flags = PGXP_X_VALID | PGXP_Y_VALID;
    switch (k) {
    case WHOLE: break;
    case HIGH_ONLY: s.flags = PGXP_Y_VALID; break;
    case LOW_ONLY: s.flags = PGXP_X_VALID; break;
    // Adds a quarter, so x no longer equals the whole number in the word.
    case FRACTION: s.x += 0x4000; break;
    case ROUNDED: s.flags |= PGXP_X_ROUNDED; break;
    case WITH_DEPTH: s.flags |= PGXP_Z_VALID; s.z = 9; break;
    case DEPTH_ONLY: s.flags = PGXP_Z_VALID; s.z = 9; break;
    // Both the recorded word and x change by the same lowest bit, so the shadow agrees with itself
    // and only differs from the live value. For v = 0x00120345 it records 0x00120344 with x =
    // 0x344.
    case MOVED_ON: s.value = v ^ 1; s.x ^= 0x10000; break;
    case STALE: s.generation = g_pgxp_gen - 1; break;
    // x and y stay filled in with no valid flag, so code that reads them without testing the flags
    // gives a visible difference.
    case NO_HALF: s.flags = 0; break;
    }
    return s;
}

template <uint32_t I> void bitwise_known(uint32_t r, uint32_t a, uint32_t b) { psx_pgxp_alu(nullptr, I, r, a, b); }

struct BitwiseCase {
    uint32_t insn;
    void (*known)(uint32_t, uint32_t, uint32_t);
};
#define BITWISE(insn) BitwiseCase{insn, bitwise_known<insn>}

// rs = r8, rt = r9 (the immediate forms read r8 alone); targets apart from the operands and on one of them.
const BitwiseCase k_bitwise[] = {
    BITWISE(r_type(36, 8, 9, 11)), BITWISE(r_type(F_OR, 8, 9, 11)), BITWISE(r_type(38, 8, 9, 11)),
    BITWISE(r_type(39, 8, 9, 11)), BITWISE(r_type(36, 8, 9, 8)),    BITWISE(r_type(F_OR, 9, 8, 9)),
    BITWISE(r_type(36, 0, 9, 11)), BITWISE(i_type(I_ANDI, 8, 11, 0xFFF0)), BITWISE(i_type(I_ORI, 8, 11, 0x0345)),
    BITWISE(i_type(14, 8, 11, 0x8001)), BITWISE(i_type(I_ANDI, 8, 8, 0x00FF)), BITWISE(i_type(I_ORI, 8, 8, 0x8000)),
};

uint32_t bitwise_result(uint32_t insn, uint32_t a, uint32_t b) {
    // Register forms have a zero opcode, and their function codes 36 to 39 less 24 land on 12 to
    // 15. ANDI, ORI and XORI are already 12 to 14, so both forms share the cases; 15 is NOR,
    // reached only from function 39 in this table.
    switch (insn >> 26 ? insn >> 26 : (insn & 63) - 24) {
    case 12: return a & b;
    case 13: return a | b;
    case 14: return a ^ b;
    case 15: return ~(a | b);
    }
    return 0;
}

// The whole-number form the in-line path takes leaves every register shadow as the full rule does (CPU mode
// runs the full rule for every operand), whichever shadows the operands carry.
TEST(PgxpInline, BitwiseWholeNumbersMatchTheFullRule) {
    // Live operand pairs: a status word and a mask, zero halves, bits 11 and up changing.
    const uint32_t values[][2] = {{0x00000405, 0x0000FFFF}, {0x12340000, 0x0000FFFF}, {0x0012F800, 0x00000800},
                                  {0xFFFF8000, 0x7FFF00FF}};
    std::vector<PGXPValue> full(34), known(34);
    for (const BitwiseCase &c : k_bitwise) {
        for (const auto &v : values) {
            // The loops rely on WHOLE being the first shade and NO_HALF the last; one added after
            // NO_HALF would not be tried. Ten shades for each operand, four value pairs and twelve
            // instructions make 4800 comparisons.
            for (int p = WHOLE; p <= NO_HALF; ++p) {
                for (int q = WHOLE; q <= NO_HALF; ++q) {
                    const bool immediate = (c.insn >> 26) != 0;
                    // An rs field of 0 names r0, which reads as zero whatever the pair holds.
                    const uint32_t a = (c.insn >> 21 & 31) ? v[0] : 0;
                    // The immediate is zero-extended, as ANDI, ORI and XORI do. ANDI 0xFFF0 of
                    // 0x00000405 therefore gives 0x0400.
                    const uint32_t b = immediate ? c.insn & 0xFFFF : v[1];
                    const uint32_t r = bitwise_result(c.insn, a, b);
                    for (int cpu : {1, 0}) {
                        seed();
                        // Shading follows seed(), which clears the registers and starts the
                        // generation that shade() stamps on its result.
                        g_pgxp_gpr[8] = shade(static_cast<Shade>(p), v[0]);
                        g_pgxp_gpr[9] = shade(static_cast<Shade>(q), v[1]);
                        pgxp_set_cpu_mode(cpu);
                        // The hook in CPU mode supplies the reference in full, and the in-line
                        // form outside it fills known. Only the register shadows are compared, not
                        // the scalars.
                        if (cpu) pgxp_hook_alu(c.insn, r, a, b);
                        else c.known(r, a, b);
                        pgxp_set_cpu_mode(0);
                        std::vector<PGXPValue> &out = cpu ? full : known;
                        out.assign(g_pgxp_gpr, g_pgxp_gpr + 34);
                        for (PGXPValue &s : out) s.generation = s.generation == g_pgxp_gen;
                    }
                    EXPECT_TRUE(std::memcmp(full.data(), known.data(), 34 * sizeof(PGXPValue)) == 0)
                        << std::hex << "insn " << c.insn << " a " << a << " b " << b << std::dec << " shades " << p
                        << "/" << q;
                }
            }
        }
    }
}

// A stored word's shadow and store-ring record by the in-line SW against the hook, for sources the cases
// above leave out: a whole-number register, a high half alone, and a register whose value moved on.
TEST(PgxpInline, StoredWordsMatchTheHook) {
    for (const Shade k : {WHOLE, HIGH_ONLY, FRACTION, WITH_DEPTH, MOVED_ON, STALE, NO_HALF}) {
        std::vector<uint8_t> out[2];
        for (int hook : {0, 1}) {
            seed();
            // Only the value shadow of r9 is replaced; its scalar stays cleared by the seed. B
            // starts with no shadow, so what it holds afterwards comes from this store.
            g_pgxp_gpr[9] = shade(k, 0x00120345);
            if (hook) pgxp_hook_store(i_type(I_SW, 0, 9, 0), B, 0x00120345);
            else psx_pgxp_store(nullptr, i_type(I_SW, 0, 9, 0), B, 0x00120345);
            out[hook] = snapshot();
        }
        EXPECT_TRUE(out[0] == out[1]) << "shade " << k;
    }
}

TEST(PgxpInline, PlainOnlyOutsideCpuModeAndCheckpoints) {
    seed();
    EXPECT_EQ(g_pgxp_plain, 1);
    pgxp_set_cpu_mode(1);
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_set_cpu_mode(0);
    pgxp_checkpoint_begin();
    // Opened twice to show that checkpoints nest: after the first rollback one is still open and
    // the flag stays 0, and only the second brings it back to 1.
    pgxp_checkpoint_begin();
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(g_pgxp_plain, 1);
    // Trace sources give every store record its pc and frame: the out-of-line hooks write them.
    const uint32_t pc = 0x80010000, frame = 3;
    pgxp_set_trace_sources(&pc, &frame);
    EXPECT_EQ(g_pgxp_plain, 0);
    // The sources are pointers to this test's locals, so they must be detached before it returns.
    pgxp_set_trace_sources(nullptr, nullptr);
    EXPECT_EQ(g_pgxp_plain, 1);
}

}  // namespace
