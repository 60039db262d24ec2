// Precision tracking through CPU instructions and GTE transfers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gte/pgxp.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"
#include "tests/gte/pgxp_test_util.h"

namespace {

// Feeds single instructions to the tracking hooks and reads back the shadows they leave in CPU
// registers, memory and GTE registers. A shadow pairs a 32-bit word with 16.16 x and y positions,
// a depth and flags that say which of them hold; it counts only while it is live and its word
// matches the real one. Tests seed a register shadow, run a hook with the operand and result
// words, then inspect the target through reg(), mem() or gte(). The shadows and mode switches are
// global, so the fixture restarts tracking before each test.
struct Shadow {
    int live = 0;
    uint32_t value = 0, flags = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
};

// Space 1 of the debug query is the CPU registers, with HI at 32 and LO at 33. Memory is space 0
// and the GTE registers are space 2.
Shadow reg(uint32_t r) {
    Shadow s;
    pgxp_debug_shadow(1, r, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
Shadow mem(uint32_t a) {
    Shadow s;
    pgxp_debug_shadow(0, a, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
Shadow gte(uint32_t r) {
    Shadow s;
    pgxp_debug_shadow(2, r, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

class PgxpHooks : public testing::Test {
protected:
    void SetUp() override {
        fake_neighbours_reset();
        // The restart comes before enabling, so each test begins with tracking freshly switched
        // on.
        pgxp_test_restart();
        pgxp_set_enabled(1);
    }
    // Gives CPU register r the shadow of a projected word (through SXY2 and MFC2).
    void seed_reg(uint32_t r, uint32_t value, int32_t x, int32_t y, uint16_t z) {
        // The seed takes the normal transfer path, so the register gets the flags a real MFC2
        // would give it.
        pgxp_test_seed_gte_sxy(2, value, x, y, z, 1);
        psx_pgxp_cop2(nullptr, cop2_move(C_MFC2, r, 14), value, 0);
    }
    void store_word(uint32_t r, uint32_t address, uint32_t value) {
        psx_pgxp_store(nullptr, i_type(I_SW, 0, r, 0), address, value);
    }
};

constexpr uint32_t A = 0x80001000;
constexpr uint16_t XYZ = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;

TEST_F(PgxpHooks, LoadReconcilesAgainstTheLoadedWord) {
    seed_reg(8, 0x00140010, (16 << 16) + 0x8000, (20 << 16) + 0x4000, 5);
    store_word(8, A, 0x00140010);
    EXPECT_EQ(mem(A).flags, XYZ);
    // Each half is checked by itself: the low half still matches, so x = 16.5 stays, while y and
    // the depth go. The memory shadow is corrected along with the register.
    psx_pgxp_load(nullptr, i_type(I_LW, 0, 9, 0), A, 0x00150010);  // high half differs
    EXPECT_EQ(reg(9).flags, PGXP_X_VALID);
    EXPECT_EQ(reg(9).x, (16 << 16) + 0x8000);
    EXPECT_EQ(mem(A).flags, PGXP_X_VALID);
    EXPECT_EQ(mem(A).value, 0x00150010u);
}

TEST_F(PgxpHooks, PartialWordLoadsAndStores) {
    seed_reg(8, 0x00140010, (16 << 16) + 0x8000, (20 << 16) + 0x4000, 5);
    store_word(8, A, 0x00140010);
    struct Case {
        uint32_t op, address, value;
        uint16_t flags;
    };
    // On this little-endian machine LWL at offset 3 reads all four bytes, so it can keep
    // everything; at offset 1 it merges two registers' worth of bytes and keeps nothing. The
    // halfword loads move one half into x, drop the depth, and mark y valid because the extension
    // bits are a known zero.
    const Case k_cases[] = {
        {I_LWL, A + 3, 0x00140010, XYZ},                      // whole word: as LW
        {I_LWL, A + 1, 0x00140010, 0},                        // partial: cleared
        {I_LB, A, 0x10, 0},
        {I_LH, A + 2, 0x14, PGXP_X_VALID | PGXP_Y_VALID},     // high half's y becomes x
        {I_LHU, A, 0x10, PGXP_X_VALID | PGXP_Y_VALID},
    };
    for (const Case &c : k_cases) {
        psx_pgxp_load(nullptr, i_type(c.op, 0, 10, 0), c.address, c.value);
        EXPECT_EQ(reg(10).flags, c.flags) << c.op << " at " << (c.address & 3);
    }
    psx_pgxp_load(nullptr, i_type(I_LH, 0, 10, 0), A + 2, 0x14);
    // 20.25 was the y of the stored word.
    EXPECT_EQ(reg(10).x, (20 << 16) + 0x4000);
    EXPECT_EQ(reg(10).y, 0);
    // SB keeps the other half's precise value.
    psx_pgxp_store(nullptr, i_type(I_SB, 0, 0, 0), A + 2, 0x99);
    // The byte at A + 2 lies in the high half, so y and the depth are lost and the recorded word
    // becomes 0x00990010.
    EXPECT_EQ(mem(A).flags, PGXP_X_VALID);
    EXPECT_EQ(mem(A).value, 0x00990010u);
}

TEST_F(PgxpHooks, StoreFromRegisterZeroClearsAndRecords) {
    // The ring returns a running total, and record n sits at n % cap, so the two stores made here
    // are found from the total taken before them.
    const uint64_t before = pgxp_store_ring(nullptr, nullptr);
    seed_reg(8, 0x00140010, 16 << 16, 20 << 16, 5);
    store_word(8, A, 0x00140010);
    store_word(0, A, 0);
    // The shadow stays live with the value 0 and no valid flags: the word is known, but it has no
    // precise position.
    EXPECT_EQ(mem(A).live, 1);
    EXPECT_EQ(mem(A).flags, 0u);
    EXPECT_EQ(mem(A).value, 0u);
    PGXPStoreRecord *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(&ring, &cap);
    ASSERT_EQ(total, before + 2);
    const PGXPStoreRecord &first = ring[before % cap], &second = ring[(before + 1) % cap];
    // 43 is the opcode of SW.
    EXPECT_EQ(second.op, 43u);
    EXPECT_EQ(second.src_live, 0u);
    EXPECT_EQ(second.src_flags, 0u);
    EXPECT_EQ(first.src_live, 1u);
    EXPECT_EQ(first.dst_flags, XYZ);
}

TEST_F(PgxpHooks, AluRules) {
    struct Case {
        const char *what;
        bool cpu_mode;
        uint32_t insn, result, a, b;
        uint16_t flags;
        int32_t x;
    };
    const int32_t px = (0x10 << 16) + 0x8000;  // 16.5
    // Adding or OR-ing zero copies the whole shadow in either mode, depth included, while a real
    // addition needs CPU mode. ANDI keeps x and makes y a known zero, but drops the depth. A shift
    // by 16 moves x into y, and a shift by 15 matches no half and clears the target.
    const Case k_cases[] = {
        {"addiu 0 copies", false, i_type(I_ADDIU, 8, 9, 0), 0x00140010, 0x00140010, 0, XYZ, px},
        {"addiu 4 needs cpu mode", false, i_type(I_ADDIU, 8, 9, 4), 0x00140014, 0x00140010, 4, 0, 0},
        {"addiu 4 in cpu mode", true, i_type(I_ADDIU, 8, 9, 4), 0x00140014, 0x00140010, 4, XYZ, px + (4 << 16)},
        {"or with zero copies", false, r_type(F_OR, 8, 0, 9), 0x00140010, 0x00140010, 0, XYZ, px},
        {"addu with zero copies", false, r_type(F_ADDU, 0, 8, 9), 0x00140010, 0, 0x00140010, XYZ, px},
        {"andi 0x7ff", false, i_type(I_ANDI, 8, 9, 0x7FF), 0x10, 0x00140010, 0x7FF,
         PGXP_X_VALID | PGXP_Y_VALID, px},
        {"sll 15 clears", true, r_type(F_SLL, 0, 8, 9, 15), 0x00140010u << 15, 0x00140010, 15, 0, 0},
        {"sll 16 moves x to y", true, r_type(F_SLL, 0, 8, 9, 16), 0x00100000, 0x00140010, 16,
         PGXP_X_VALID | PGXP_Y_VALID, 0},
    };
    for (const Case &c : k_cases) {
        pgxp_set_cpu_mode(c.cpu_mode);
        seed_reg(8, 0x00140010, px, 20 << 16, 5);
        psx_pgxp_alu(nullptr, c.insn, c.result, c.a, c.b);
        EXPECT_EQ(reg(9).flags, c.flags) << c.what;
        // x has a meaning only while its flag is set, so cleared rows skip the comparison.
        if (c.flags & PGXP_X_VALID) {
            EXPECT_EQ(reg(9).x, c.x) << c.what;
        }
    }
    pgxp_set_cpu_mode(1);
    seed_reg(8, 0x00140010, px, 20 << 16, 5);
    psx_pgxp_alu(nullptr, r_type(F_SLL, 0, 8, 9, 16), 0x00100000, 0x00140010, 16);
    // The table has no column for y, so the shift by 16 is repeated to see 16.5 arrive in the
    // upper half.
    EXPECT_EQ(reg(9).y, px);
}

TEST_F(PgxpHooks, AndiMovesThePreciseValueWithTheDroppedBits) {
    // The word is 0x1005 = 4101 and its precise value 4101.125. The mask removes 4096 from the
    // word, so the same amount leaves the precise value: 5.125 for the integer 5.
    const int32_t px = (0x1005 << 16) + 0x2000;
    seed_reg(8, 0x00001005, px, 0, 0);
    psx_pgxp_alu(nullptr, i_type(I_ANDI, 8, 9, 0x7FF), 0x5, 0x1005, 0x7FF);
    EXPECT_EQ(reg(9).flags, PGXP_X_VALID | PGXP_Y_VALID);
    EXPECT_EQ(reg(9).x, px - (4096 << 16));
}

// The bitwise rule with precise operands: which operand supplies each half, when depth follows, and when a
// half is refused. r8 is rs, r9 rt; each is seeded as given (flags 0: stale).
template <uint32_t I> void bitwise_known(uint32_t r, uint32_t a, uint32_t b) { psx_pgxp_alu(nullptr, I, r, a, b); }

// Each row seeds both operands, runs one bitwise instruction and compares the complete target
// shadow. Refused halves must have both their flag and their position at zero.
TEST_F(PgxpHooks, BitwiseRuleSuppliers) {
    struct Operand {
        uint32_t value;
        int32_t x, y;
        uint16_t z, flags;
    };
    struct Case {
        const char *what;
        uint32_t insn;
        // The same instruction as a template constant, so the rule is also run with a word known
        // at compile time.
        void (*known)(uint32_t, uint32_t, uint32_t);
        bool preserve;
        Operand s, t;
        uint32_t result, a, b;
        uint16_t flags;
        int32_t x, y;
        uint16_t z;
    };
    // W packs x = 16 and y = 20; the positions are 16.5 and 16.75 for x, 20.25 and 20.5 for y. Two
    // distinct values for each half show which operand supplied it.
    constexpr uint32_t W = 0x00140010;
    constexpr int32_t X5 = (16 << 16) + 0x8000, Y25 = (20 << 16) + 0x4000, X75 = (16 << 16) + 0xC000,
                      Y5 = (20 << 16) + 0x8000;
    constexpr uint16_t XY = PGXP_X_VALID | PGXP_Y_VALID;
    constexpr uint32_t k_andi = i_type(I_ANDI, 8, 10, 0xFFFF), k_andi_7f0 = i_type(I_ANDI, 8, 10, 0x7F0),
                       k_ori = i_type(I_ORI, 8, 10, 0), k_or = r_type(F_OR, 8, 9, 10), k_and = r_type(36, 8, 9, 10),
                       k_xor_self = r_type(38, 8, 9, 8), k_xor = r_type(38, 8, 9, 10);
    // Whole-number halves (constants, known-zero halves) as the rule meets them most.
    constexpr int32_t X10 = 0x10 << 16, Y14 = 0x14 << 16;
// Fills the instruction and its compile-time twin from one name, so the two columns cannot
// disagree.
#define BW(insn) insn, bitwise_known<insn>
    // The distance rows use the integer 16: 16.5 and 15.75 are accepted, 17.5 only with the wide
    // window, and 18.5 is refused. In the row with changed low bits, 0x13 & 0x7F0 = 0x10, so the
    // precise 19.5 no longer describes the result. In the XOR row, 0xFFF ^ 0x1801 = 0x17FE, whose
    // low 11 bits match neither operand. For the negative half, 0x8000 is -32768, which is
    // INT32_MIN in 16.16.
    const Case k_cases[] = {
        {"andi keeps the low half; the high half is known zero", BW(k_andi), false, {W, X5, Y25, 5, XYZ}, {},
         0x10, W, 0xFFFF, XY, X5, 0, 0},
        {"the operand with depth supplies first and brings it", BW(k_or), false, {W, X5, Y25, 0, XY},
         {W, X75, Y5, 7, XYZ}, W, W, W, XYZ, X75, Y5, 7},
        {"both with depth: the first supplies, no depth", BW(k_or), false, {W, X5, Y25, 5, XYZ},
         {W, X75, Y5, 7, XYZ}, W, W, W, XY, X5, Y25, 0},
        {"halves from different operands carry no depth", BW(k_and), false, {W, X5, 0, 5, PGXP_X_VALID | PGXP_Z_VALID},
         {W, 0, Y5, 0, PGXP_Y_VALID}, W, W, W, XY, X5, Y5, 0},
        {"a rounded half keeps its flag", BW(k_andi), false,
         {W, (15 << 16) + 0xC000, Y25, 0, XY | PGXP_X_ROUNDED}, {}, 0x10, W, 0xFFFF,
         XY | PGXP_X_ROUNDED, (15 << 16) + 0xC000, 0, 0},
        {"a half the live word changed is refused", BW(k_ori), false, {W, X5, Y25, 5, XYZ}, {}, 0x00140011,
         0x00140011, 0, PGXP_Y_VALID, 0, Y25, 0},
        {"changed low bits refuse the half", BW(k_andi_7f0), false, {0x00140013, X5 + 0x30000, Y25, 5, XYZ}, {},
         0x10, 0x00140013, 0x7F0, PGXP_Y_VALID, 0, 0, 0},
        {"into its own operand", BW(k_xor_self), false, {W, X5, Y25, 5, XYZ}, {0, 0, 0, 0, 0}, W, W, 0, XYZ, X5,
         Y25, 5},
        {"far from the integer", BW(k_andi), false, {W, (18 << 16) + 0x8000, Y25, 0, XY}, {}, 0x10, W, 0xFFFF,
         PGXP_Y_VALID, 0, 0, 0},
        {"the wide window takes it on screen", BW(k_andi), true, {W, (17 << 16) + 0x8000, Y25, 0, XY}, {}, 0x10, W,
         0xFFFF, XY, (17 << 16) + 0x8000, 0, 0},
        {"outside the wide window", BW(k_andi), false, {W, (17 << 16) + 0x8000, Y25, 0, XY}, {}, 0x10, W, 0xFFFF,
         PGXP_Y_VALID, 0, 0, 0},
        {"whole halves that keep their low bits", BW(k_and), false, {0x01000000, 0, 0x01000000, 0, XY},
         {0x01000201, 0, 0, 0, 0}, 0x01000000, 0x01000000, 0x01000201, XY, 0, 0x01000000, 0},
        {"whole halves whose low bits change are refused", BW(k_xor), false, {0xFFF, 0xFFF << 16, 0, 0, XY},
         {0x1801, 0x1801 << 16, 0, 0, XY}, 0x17FE, 0xFFF, 0x1801, PGXP_Y_VALID, 0, 0, 0},
        {"a whole half of a changed word is refused", BW(k_ori), false, {W, 0x11 << 16, Y14, 0, XY}, {}, 0x00140011,
         0x00140011, 0, PGXP_Y_VALID, 0, Y14, 0},
        {"a negative whole half", BW(k_andi), false, {0x00148000, INT32_MIN, Y14, 0, XY}, {}, 0x8000, 0x00148000,
         0xFFFF, XY, INT32_MIN, 0, 0},
        {"a rounded whole half keeps its flag", BW(k_andi), false, {W, X10, Y14, 0, XY | PGXP_X_ROUNDED}, {}, 0x10, W,
         0xFFFF, XY | PGXP_X_ROUNDED, X10, 0, 0},
        {"whole halves with depth bring it", BW(k_ori), false, {W, X10, Y14, 5, XYZ}, {}, W, W, 0, XYZ, X10, Y14, 5},
    };
#undef BW
    // Every row runs twice, through the run-time hook and through the compile-time form, and both
    // must give the same shadow.
    for (const bool known : {false, true}) {
        for (const Case &c : k_cases) {
            // This comes before seeding, because the shadows written below are stamped with the
            // current generation; a stamp of 0 makes an operand stale.
            pgxp_invalidate_all();
            pgxp_set_preserve_projection(c.preserve);
            const Operand ops[2] = {c.s, c.t};
            for (int k = 0; k < 2; ++k)
                g_pgxp_gpr[8 + k] = PGXPValue{ops[k].x, ops[k].y, ops[k].z, ops[k].flags, ops[k].value,
                                               ops[k].flags ? g_pgxp_gen : 0, {}};
            if (known) c.known(c.result, c.a, c.b);
            else pgxp_hook_alu(c.insn, c.result, c.a, c.b);
            // A non-zero opcode means an immediate instruction, whose target is rt in bits 16-20;
            // otherwise the target is rd in bits 11-15.
            const Shadow r = reg(c.insn >> 26 ? (c.insn >> 16) & 31 : (c.insn >> 11) & 31);
            const std::string what = std::string(c.what) + (known ? " (known word)" : " (hook)");
            EXPECT_EQ(r.live, 1) << what;
            EXPECT_EQ(r.value, c.result) << what;
            EXPECT_EQ(r.flags, c.flags) << what;
            EXPECT_EQ(r.x, c.x) << what;
            EXPECT_EQ(r.y, c.y) << what;
            EXPECT_EQ(r.z, c.z) << what;
        }
    }
    // The loop leaves the window at whatever the last row asked for, so the default is put back.
    pgxp_set_preserve_projection(0);
}

// Outside CPU mode whole-number operands take a short form of the bitwise rule; CPU mode runs the full rule
// for every operand. On random operands (whole-number halves, stale or empty shadows, now and then a
// precise or deep one) and both agreement windows, the two must leave the same target shadow.
TEST_F(PgxpHooks, BitwiseShortFormIsTheFullRule) {
    // A fixed seed keeps the sequence the same from run to run, so a reported case number can be
    // found again.
    std::mt19937 rng(0xB17);
    // Live words with few distinct halves, so that results keep or change their low 11 bits both ways.
    const uint32_t halves[] = {0, 1, 7, 0x10, 0x7FF, 0x800, 0x801, 0x1000, 0x8000, 0xFFFF};
    const auto word = [&] { return halves[rng() % 10] | halves[rng() % 10] << 16; };
    const auto operand = [&](uint32_t v) {
        PGXPValue s{};
        s.value = v;
        // About one operand in eight is stale.
        s.generation = rng() % 8 ? 1 : 0;  // 1 stands for current, set below
        switch (rng() % 6) {
        case 0: break;  // no valid half
        case 1: s.flags = PGXP_X_VALID; break;
        case 2: s.flags = PGXP_Y_VALID; break;
        case 3: s.flags = PGXP_X_VALID | PGXP_Y_VALID; break;
        case 4: s.flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID; s.z = 9; break;
        default: s.flags = PGXP_X_VALID | (rng() % 2 ? PGXP_X_ROUNDED : 0); break;
        }
        // By default both positions are exactly the halves of the word, which is the kind of
        // operand the short form handles.
        s.x = static_cast<int32_t>(v << 16);
        s.y = static_cast<int32_t>(v & 0xFFFF0000u);
        // The shift lies between -1.5 and just under +1.5 pixels, so it falls on both sides of the
        // narrow window.
        if (rng() % 6 == 0)  // precise, maybe disagreeing (wrapping, as 16.16 positions near the edge do)
            s.x = static_cast<int32_t>(static_cast<uint32_t>(s.x) + (rng() % 0x30000) - 0x18000u);
        if (rng() % 12 == 0) s.value ^= 1u << (rng() % 32);                          // the live word changed
        return s;
    };
    // Covers AND, OR, XOR and NOR with a separate target, the three immediate forms, and two
    // instructions that write their own source, r8.
    const uint32_t insns[] = {r_type(36, 8, 9, 10), r_type(F_OR, 8, 9, 10), r_type(38, 8, 9, 10),
                              r_type(39, 8, 9, 10), r_type(36, 8, 9, 8),    i_type(I_ANDI, 8, 10, 0),
                              i_type(I_ORI, 8, 10, 0), i_type(14, 8, 10, 0), i_type(I_ORI, 8, 8, 0)};
    for (int i = 0; i < 20000; ++i) {
        const uint32_t a = word(), imm = halves[rng() % 10];
        uint32_t insn = insns[rng() % 9];
        const bool immediate = (insn >> 26) != 0;
        // The immediate field in the table is zero, so OR-ing the random one in completes the
        // instruction.
        if (immediate) insn |= imm;
        const uint32_t b = immediate ? imm : word();
        // AND, OR, XOR, NOR by their ALU function; the immediate forms are 12..14 for the first three.
        const uint32_t kind = immediate ? (insn >> 26) - 12 : (insn & 63) - 36;
        // The hook is handed the result and does not compute it, so it has to be the true result
        // of the operation.
        const uint32_t result = kind == 0 ? a & b : kind == 1 ? a | b : kind == 2 ? a ^ b : ~(a | b);
        const PGXPValue s = operand(a), t = operand(b);
        const bool preserve = rng() % 2;
        Shadow out[2];
        // Pass 0 takes the short form and pass 1 the full rule. Both operands are seeded again in
        // each pass, because the first may have overwritten r8.
        for (int cpu = 0; cpu < 2; ++cpu) {
            pgxp_set_cpu_mode(cpu);
            pgxp_set_preserve_projection(preserve);
            pgxp_invalidate_all();
            for (int k = 0; k < 2; ++k) {
                g_pgxp_gpr[8 + k] = k ? t : s;
                // Turns the placeholder 1 into the generation that is current after the
                // invalidation; 0 stays stale.
                g_pgxp_gpr[8 + k].generation = (k ? t : s).generation ? g_pgxp_gen : 0;
            }
            pgxp_hook_alu(insn, result, a, b);
            out[cpu] = reg(immediate ? (insn >> 16) & 31 : (insn >> 11) & 31);
        }
        const std::string what = "case " + std::to_string(i);
        // ASSERT stops at the first differing case, so one fault does not print thousands of
        // failures.
        ASSERT_EQ(out[0].live, out[1].live) << what;
        ASSERT_EQ(out[0].value, out[1].value) << what;
        ASSERT_EQ(out[0].flags, out[1].flags) << what;
        ASSERT_EQ(out[0].x, out[1].x) << what;
        ASSERT_EQ(out[0].y, out[1].y) << what;
        ASSERT_EQ(out[0].z, out[1].z) << what;
    }
    // Both switches are global and were left at the values of the last pass.
    pgxp_set_cpu_mode(0);
    pgxp_set_preserve_projection(0);
}

TEST_F(PgxpHooks, AdduCarryOutOfTheLowHalfClears) {
    pgxp_set_cpu_mode(1);
    seed_reg(8, 0x0000FFF0, 0xFFF0 << 16, 0, 0);
    seed_reg(10, 0x00000020, 0x20 << 16, 0, 0);
    // 0xFFF0 + 0x20 = 0x10010: the carry changes the high half, so adding the halves separately
    // would no longer describe the result and the target is cleared.
    psx_pgxp_alu(nullptr, r_type(F_ADDU, 8, 10, 9), 0x00010010, 0x0000FFF0, 0x20);
    EXPECT_EQ(reg(9).flags, 0u);
    // Without a carry the halves add.
    seed_reg(8, 0x00050010, (0x10 << 16) + 0x4000, 5 << 16, 0);
    seed_reg(10, 0x00010002, (2 << 16) + 0x2000, 1 << 16, 0);
    psx_pgxp_alu(nullptr, r_type(F_ADDU, 8, 10, 9), 0x00060012, 0x00050010, 0x00010002);
    // 16.25 + 2.125 = 18.375, which is 0x12 and 0x6000 in 16.16; y is 5 + 1.
    EXPECT_EQ(reg(9).x, (0x12 << 16) + 0x6000);
    EXPECT_EQ(reg(9).y, 6 << 16);
}

TEST_F(PgxpHooks, LuiOriIsExact) {
    psx_pgxp_alu(nullptr, i_type(I_LUI, 0, 8, 0x0012), 0x00120000, 0, 0);
    // The two halves of a constant come from different instructions: LUI makes y = 0x12 exact, and
    // ORI fills the zero low half with 0x345 without disturbing it.
    psx_pgxp_alu(nullptr, i_type(I_ORI, 8, 8, 0x0345), 0x00120345, 0x00120000, 0x345);
    EXPECT_EQ(reg(8).flags, PGXP_X_VALID | PGXP_Y_VALID);
    EXPECT_EQ(reg(8).x, 0x345 << 16);
    EXPECT_EQ(reg(8).y, 0x12 << 16);
}

TEST_F(PgxpHooks, MultiplyAndDivideClearHiLo) {
    pgxp_set_cpu_mode(1);
    struct Case {
        uint32_t funct, rs_value, rt_value;
    };
    // A division by zero, the one signed division whose quotient does not fit 32 bits, and an
    // unsigned product that reaches into HI.
    const Case k_cases[] = {{F_DIV, 5, 0}, {F_DIV, 0x80000000, 0xFFFFFFFF}, {F_MULTU, 0x80000000, 2}};
    for (const Case &c : k_cases) {
        seed_reg(8, c.rs_value, 0, 0, 0);
        // 1 and 2 are just marker words for HI and LO, not the real results; the LO shadow must
        // record the 2 it was handed.
        psx_pgxp_muldiv(nullptr, r_type(c.funct, 8, 9, 0), 1, 2, c.rs_value, c.rt_value);
        EXPECT_EQ(reg(32).flags, 0u);
        EXPECT_EQ(reg(33).value, 2u);
        EXPECT_EQ(reg(33).live, 1);
    }
}

TEST_F(PgxpHooks, SuppressedHooksReturnAtOnce) {
    // The begin and end calls form a pair; an LUI between them, which would normally set a
    // constant shadow, leaves r8 untouched.
    pgxp_suppress_begin();
    psx_pgxp_alu(nullptr, i_type(I_LUI, 0, 8, 0x12), 0x120000, 0, 0);
    pgxp_suppress_end();
    EXPECT_EQ(reg(8).live, 0);
}

TEST_F(PgxpHooks, CpuModeCarriesRealValuesThroughArithmetic) {
    pgxp_set_cpu_mode(1);
    const int32_t px = static_cast<int32_t>(99.7 * 65536);
    seed_reg(8, 100, px, 0, 0);                                      // 100 that is really 99.7
    psx_pgxp_alu(nullptr, i_type(I_ADDIU, 8, 9, 0), 100, 100, 0);  // the scalar 99.7 appears in r9
    psx_pgxp_store(nullptr, i_type(I_SH, 0, 9, 0), A, 100);
    // The integer 100 is not the whole part of 99.7, so the stored half carries the rounded mark
    // with the precise value.
    EXPECT_EQ(mem(A).flags & (PGXP_X_VALID | PGXP_X_ROUNDED), PGXP_X_VALID | PGXP_X_ROUNDED);
    EXPECT_EQ(mem(A).x, px);

    // DIV by an exact 2 keeps the real quotient: 49.85 for the integer 49.
    seed_reg(10, 2, 2 << 16, 0, 0);
    psx_pgxp_muldiv(nullptr, r_type(F_DIV, 9, 10, 0), 0, 49, 100, 2);
    // The real quotient travels in the shadow of LO, so MFLO has to carry it to r11 before the
    // store can put it in memory.
    psx_pgxp_alu(nullptr, r_type(18, 0, 0, 11), 49, 49, 0);  // MFLO r11
    psx_pgxp_store(nullptr, i_type(I_SW, 0, 11, 0), A + 4, 49);
    const Shadow q = mem(A + 4);
    EXPECT_EQ(q.flags, PGXP_X_VALID | PGXP_Y_VALID);
    // The tolerance is one step of the 16.16 format.
    EXPECT_NEAR(q.x / 65536.0, 99.7 / 2, 1.0 / 65536);

    // Outside CPU mode the store takes the register's 16.16 shadow, without the rounded mark.
    pgxp_set_cpu_mode(0);
    psx_pgxp_store(nullptr, i_type(I_SH, 0, 9, 0), A + 8, 100);
    EXPECT_EQ(mem(A + 8).flags, PGXP_X_VALID);
    EXPECT_EQ(mem(A + 8).x, px);
}

// ---- GTE transfers and projection.

CPUState three_vertices() {
    // H equals TRZ, so Q is 1.0 and screen x is the vertex x plus OFX. OFX = 0x4000 is a quarter
    // pixel: the words hold 1, 3 and 5 while the precise positions are 1.25, 3.25 and 5.25.
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    gte_write_ctrl(&cpu, C_H, 1000);
    gte_write_ctrl(&cpu, C_TRZ, 1000);
    gte_write_ctrl(&cpu, C_OFX, 0x4000);
    gte_write_data(&cpu, 0, sxy(1, 2));
    gte_write_data(&cpu, 2, sxy(3, 4));
    gte_write_data(&cpu, 4, sxy(5, 6));
    return cpu;
}

TEST_F(PgxpHooks, RtptFillsTheFifoShadows) {
    CPUState cpu = three_vertices();
    gte_execute(&cpu, gte_command(OP_RTPT));
    for (uint32_t i = 0; i < 3; ++i) {
        const Shadow s = gte(12 + i);
        EXPECT_EQ(s.live, 1);
        EXPECT_EQ(s.value, cpu.gte_data[12 + i]);
        // Vertex i has x = 1 + 2 * i; the quarter pixel exists only in the shadow.
        EXPECT_EQ(s.x, static_cast<int32_t>((1 + 2 * i) << 16) + 0x4000);
        EXPECT_EQ(s.z, 1000);
    }
    // Register 15 has no position of its own and shows the newest entry.
    EXPECT_EQ(gte(15).x, gte(14).x);
}

TEST_F(PgxpHooks, MtcToSxypPushesTheShadowFifo) {
    CPUState cpu = three_vertices();
    gte_execute(&cpu, gte_command(OP_RTPT));
    psx_pgxp_alu(nullptr, i_type(I_LUI, 0, 8, 7), 0x00070000, 0, 0);
    psx_pgxp_alu(nullptr, i_type(I_ORI, 8, 8, 8), 0x00070008, 0x00070000, 8);
    // The old entries are copied before the push, since afterwards they have moved down by one.
    const Shadow old13 = gte(13), old14 = gte(14);
    gte_write_data(&cpu, 15, 0x00070008);
    // The hook pushes the shadow FIFO to match the guest FIFO and gives the new entry the shadow
    // of r8, the exact constant x = 8, y = 7.
    psx_pgxp_cop2(&cpu, cop2_move(C_MTC2, 8, 15), 0x00070008, 0);
    EXPECT_EQ(gte(12).x, old13.x);
    EXPECT_EQ(gte(13).x, old14.x);
    EXPECT_EQ(gte(14).x, 8 << 16);
    EXPECT_EQ(gte(14).flags, PGXP_X_VALID | PGXP_Y_VALID);
    EXPECT_EQ(gte(15).x, 8 << 16);
}

TEST_F(PgxpHooks, ProjectionRecordTravelsWithMfc2) {
    pgxp_set_projection_tracking(1);
    CPUState cpu = three_vertices();
    gte_execute(&cpu, gte_command(OP_RTPS));
    const uint32_t word = gte_read_data(&cpu, 14);
    psx_pgxp_cop2(&cpu, cop2_move(C_MFC2, 8, 14), word, 0);
    EXPECT_NE(reg(8).flags & PGXP_HAS_PROJECTION, 0u);
    // The record goes from SXY2 to r8 with MFC2 and then to memory with SW, where it can be
    // queried by address.
    psx_pgxp_store(&cpu, i_type(I_SW, 0, 8, 0), A, word);
    float rec[4] = {};
    ASSERT_EQ(pgxp_load_projection(A, word, rec), 1);
    EXPECT_FLOAT_EQ(rec[2], 1000.0f);  // W
    EXPECT_FLOAT_EQ(rec[3], 500.0f);   // H / 2
    // The query must name the word that was stored; a word one off gets no record.
    EXPECT_EQ(pgxp_load_projection(A, word + 1, rec), 0);
}

TEST_F(PgxpHooks, PreciseProjectionWindows) {
    int32_t x = 0, y = 0;
    const int64_t m3 = int64_t{500} << 12;
    EXPECT_EQ(pgxp_project_precise(0, 0, m3, 12, 0, 0, 500, 1000, 0, 0, 1, 1, &x, &y), 0);  // h = 2 * SZ3
    EXPECT_EQ(pgxp_project_precise(0, 0, m3, 0, 0, 0, 500, 999, 0, 0, 1, 1, &x, &y), 0);    // shift 0
    // H = 999 is just below 2 * 500, so the projection is accepted: x = 3 * 999 / 500 = 5.994.
    ASSERT_EQ(pgxp_project_precise(int64_t{3} << 12, 0, m3, 12, 3, 0, 500, 999, 0, 0, 1, 1, &x, &y), 1);
    EXPECT_EQ(x, static_cast<int32_t>(3.0 * 999 / 500 * 65536));

    struct Case {
        bool preserve;
        int32_t x;
        uint32_t word;
        int accept;
    };
    // The narrow window takes a distance just under one pixel and refuses exactly one. The wide
    // window accepts about 4.6 pixels, but refuses 1024 although it is only one pixel from its
    // word, because it lies off the screen range.
    const Case k_cases[] = {
        {false, (5 << 16) + 65535, sxy(5, 0), 1}, {false, (5 << 16) + 65536, sxy(5, 0), 0},
        {true, (5 << 16) + 300000, sxy(5, 0), 1}, {true, (1023 << 16) + 65536, sxy(1023, 0), 0},
    };
    for (const Case &c : k_cases) {
        pgxp_set_preserve_projection(c.preserve);
        EXPECT_EQ(pgxp_ppp_accept(c.x, 0, c.word), c.accept) << c.x;
    }
    PGXPStats st{};
    pgxp_get_stats(&st);
    // Only the second and fourth rows were refused, and each refusal is counted once.
    EXPECT_EQ(st.ppp_window_fallback, 2u);
}

TEST_F(PgxpHooks, MvmvaWithFarColourLeavesClearedResults) {
    pgxp_set_cpu_mode(1);
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 9, 5);
    // The last argument, cv = 2, selects the far colour as the translation vector.
    gte_execute(&cpu, gte_command(OP_MVMVA, true, false, 0, 0, 2));
    EXPECT_EQ(gte(25).live, 1);
    // The shadows of MAC1 and IR1 are written but have no valid flags, so no precise value can be
    // taken from these results.
    EXPECT_EQ(gte(25).flags, 0u);
    EXPECT_EQ(gte(9).flags, 0u);
}

TEST_F(PgxpHooks, PreciseNclipNeedsMatchingShadows) {
    const uint32_t w[3] = {sxy(0, 0), sxy(10, 0), sxy(0, 10)};
    // The precise positions are the integer ones, so the precise area must equal the native 100.
    for (uint32_t i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, w[i], (w[i] & 0xFFFF) << 16, w[i] & 0xFFFF0000, 1, 1);
    int64_t area = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(w, &area), 1);
    // Multiplying two 16.16 numbers gives a 32.32 result, so 100 is shifted left by 32.
    EXPECT_EQ(area, int64_t{100} << 32);
    pgxp_test_seed_gte_sxy(1, w[1] + 1, 10 << 16, 0, 1, 1);  // stale: records another word
    // One shadow that records a different word is enough to refuse the whole triangle.
    EXPECT_EQ(pgxp_gte_nclip_precise(w, &area), 0);
}

}  // namespace
