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

constexpr uint32_t A = 0x80001000;  // RAM word with a current precise shadow
constexpr uint32_t B = 0x80002004;  // RAM word with none

uint64_t s_ring_seeded = 0;  // store-ring records when the seed was done

// r8: current, precise (x, y, z); r9: stale; r10: current with no precise half; r12: current, x only.
void seed() {
    fake_neighbours_reset();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_invalidate_all();
    std::memset(g_pgxp_gpr, 0, sizeof g_pgxp_gpr);
    std::memset(g_pgxp_gpr_s, 0, sizeof g_pgxp_gpr_s);
    g_pgxp_ram[(A & 0x1FFFFF) >> 2] = PGXPValue{};
    g_pgxp_ram[(B & 0x1FFFFF) >> 2] = PGXPValue{};
    pgxp_test_seed_gte_sxy(2, 0x00140010, (16 << 16) + 0x8000, (20 << 16) + 0x4000, 5, 1);
    pgxp_hook_cop2(cop2_move(C_MFC2, 8, 14), 0x00140010, 0);
    pgxp_hook_store(i_type(I_SW, 0, 8, 0), A, 0x00140010);
    pgxp_hook_alu(i_type(I_ORI, 0, 10, 0x0007), 0x7, 0, 7);
    pgxp_hook_alu(r_type(F_SLL, 0, 8, 12, 0), 0x00140010, 0x00140010, 0);  // cleared current ...
    pgxp_test_seed_gte_sxy(2, 0x00000030, 0x30 << 16, 0, 0, 1);
    pgxp_hook_cop2(cop2_move(C_MFC2, 12, 14), 0x00000030, 0);
    s_ring_seeded = pgxp_store_ring(nullptr, nullptr);
}

// Every register shadow and scalar, the two memory shadows and the store ring's records since the seed
// (their sequence numbers left out), with the generation reduced to current or stale (each seed starts a
// new one).
std::vector<uint8_t> snapshot() {
    std::vector<PGXPValue> values(g_pgxp_gpr, g_pgxp_gpr + 34);
    values.push_back(g_pgxp_ram[(A & 0x1FFFFF) >> 2]);
    values.push_back(g_pgxp_ram[(B & 0x1FFFFF) >> 2]);
    for (PGXPValue &v : values) v.generation = v.generation == g_pgxp_gen;
    std::vector<PGXPScalar> scalars(g_pgxp_gpr_s, g_pgxp_gpr_s + 34);
    for (PGXPScalar &s : scalars) s.generation = s.generation == g_pgxp_gen;
    std::vector<uint8_t> out(values.size() * sizeof(PGXPValue) + scalars.size() * sizeof(PGXPScalar));
    std::memcpy(out.data(), values.data(), values.size() * sizeof(PGXPValue));
    std::memcpy(out.data() + values.size() * sizeof(PGXPValue), scalars.data(), scalars.size() * sizeof(PGXPScalar));
    PGXPStoreRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    for (uint64_t n = s_ring_seeded; n < total; ++n) {
        PGXPStoreRecord r = ring[n % capacity];
        r.seq = 0;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&r);
        out.insert(out.end(), bytes, bytes + sizeof r);
    }
    return out;
}

template <uint32_t I> void alu_known(uint32_t r, uint32_t a, uint32_t b) { psx_pgxp_alu(nullptr, I, r, a, b); }
template <uint32_t I> void load_known(uint32_t address, uint32_t value, uint32_t) {
    psx_pgxp_load(nullptr, I, address, value);
}
template <uint32_t I> void store_known(uint32_t address, uint32_t value, uint32_t) {
    psx_pgxp_store(nullptr, I, address, value);
}
void alu_hook(uint32_t i, uint32_t r, uint32_t a, uint32_t b) { pgxp_hook_alu(i, r, a, b); }
void load_hook(uint32_t i, uint32_t address, uint32_t value, uint32_t) { pgxp_hook_load(i, address, value); }
void store_hook(uint32_t i, uint32_t address, uint32_t value, uint32_t) { pgxp_hook_store(i, address, value); }

struct Case {
    const char *what;
    void (*known)(uint32_t, uint32_t, uint32_t);
    void (*hook)(uint32_t, uint32_t, uint32_t, uint32_t);
    uint32_t insn, p, q, r;  // ALU: result, a, b; load and store: address, value
};

#define ALU(what, insn, result, a, b) Case{what, alu_known<insn>, alu_hook, insn, result, a, b}
#define LOAD(what, insn, address, value) Case{what, load_known<insn>, load_hook, insn, address, value, 0}
#define STORE(what, insn, address, value) Case{what, store_known<insn>, store_hook, insn, address, value, 0}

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
};

TEST(PgxpInline, CommonCasesMatchTheHooks) {
    for (const int checkpoint : {0, 1}) {
        for (const Case &c : k_cases) {
            seed();
            if (checkpoint) pgxp_checkpoint_begin();
            const std::vector<uint8_t> before = snapshot();
            c.known(c.p, c.q, c.r);
            const std::vector<uint8_t> known = snapshot();
            if (checkpoint) pgxp_checkpoint_rollback();
            seed();
            if (checkpoint) pgxp_checkpoint_begin();
            c.hook(c.insn, c.p, c.q, c.r);
            const std::vector<uint8_t> hooked = snapshot();
            if (checkpoint) {
                EXPECT_EQ(pgxp_checkpoint_rollback(), 1) << c.what;
            }
            EXPECT_TRUE(known == hooked) << c.what << (checkpoint ? ", checkpoint open" : "");
            if (!std::strstr(c.what, "no target") && !std::strstr(c.what, "into r0") &&
                !std::strstr(c.what, "beyond every shadow space")) {
                EXPECT_FALSE(known == before) << c.what << ": the case changed nothing";
            }
        }
    }
}

TEST(PgxpInline, PlainOnlyOutsideCpuModeAndCheckpoints) {
    seed();
    EXPECT_EQ(g_pgxp_plain, 1);
    pgxp_set_cpu_mode(1);
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_set_cpu_mode(0);
    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(g_pgxp_plain, 0);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(g_pgxp_plain, 1);
}

}  // namespace
