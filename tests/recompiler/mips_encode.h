// Instruction encoders for the generator tests' hand-made images.
#pragma once
#include <cstdint>

namespace enc {

// The values are the numbers that go into the five-bit register fields; s1 to s7 count on from s0
// = 16, so s7 is 23. The enum is unscoped, so its names pass straight to the uint32_t parameters
// below.
enum Reg : uint32_t {
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10,
    s0 = 16, s1, s2, s3, s4, s5, s6, s7, gp = 28, sp = 29, fp = 30, ra = 31,
};

// Opcode 0 is implied. No field is masked, so a register or shift above 31 would spill into its
// neighbour. addu(v0, v0, v1) gives 0x00431021.
constexpr uint32_t r(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a negative immediate's sign bits out of rt, rs and the opcode: addiu(a1, a1, -1)
// gives 0x24A5FFFF.
constexpr uint32_t i(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// PC-relative branch from `at` to `target`.
constexpr uint32_t off(uint32_t at, uint32_t target) { return ((target - at - 4) >> 2) & 0xFFFF; }

constexpr uint32_t nop = 0;
constexpr uint32_t addu(uint32_t d, uint32_t s, uint32_t t) { return r(0x21, s, t, d); }
constexpr uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) { return i(0x09, s, t, uint32_t(imm)); }
constexpr uint32_t sltiu(uint32_t t, uint32_t s, uint32_t imm) { return i(0x0B, s, t, imm); }
constexpr uint32_t slti(uint32_t t, uint32_t s, uint32_t imm) { return i(0x0A, s, t, imm); }
constexpr uint32_t lui(uint32_t t, uint32_t imm) { return i(0x0F, 0, t, imm); }
constexpr uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) { return i(0x0D, s, t, imm); }
constexpr uint32_t sll(uint32_t d, uint32_t t, uint32_t sa) { return r(0x00, 0, t, d, sa); }
constexpr uint32_t lw(uint32_t t, int32_t offset, uint32_t base) { return i(0x23, base, t, uint32_t(offset)); }
constexpr uint32_t sw(uint32_t t, int32_t offset, uint32_t base) { return i(0x2B, base, t, uint32_t(offset)); }
constexpr uint32_t lbu(uint32_t t, int32_t offset, uint32_t base) { return i(0x24, base, t, uint32_t(offset)); }
constexpr uint32_t sb(uint32_t t, int32_t offset, uint32_t base) { return i(0x28, base, t, uint32_t(offset)); }
constexpr uint32_t sh(uint32_t t, int32_t offset, uint32_t base) { return i(0x29, base, t, uint32_t(offset)); }
constexpr uint32_t lb(uint32_t t, int32_t offset, uint32_t base) { return i(0x20, base, t, uint32_t(offset)); }
constexpr uint32_t jr(uint32_t s) { return r(0x08, s, 0, 0); }
// The target register comes first and the link register second, the reverse of assembly order.
constexpr uint32_t jalr(uint32_t s, uint32_t d = ra) { return r(0x09, s, 0, d); }
// Only bits 2 to 27 of the target are encoded; the CPU takes the top four from the delay slot's
// address, so both must share a 256 MiB region.
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
// `at` must be the branch's own address: from 0x80100018 back to 0x80100010 the field is 0xFFFD,
// or -3 words from the delay slot.
constexpr uint32_t beq(uint32_t s, uint32_t t, uint32_t at, uint32_t target) { return i(0x04, s, t, off(at, target)); }
constexpr uint32_t bne(uint32_t s, uint32_t t, uint32_t at, uint32_t target) { return i(0x05, s, t, off(at, target)); }
// Opcode 1 is shared by several branches; the 1 in the rt field selects this one.
constexpr uint32_t bgez(uint32_t s, uint32_t at, uint32_t target) { return i(0x01, s, 1, off(at, target)); }
constexpr uint32_t mtc0(uint32_t t, uint32_t d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
constexpr uint32_t invalid = 0xFC000000u; // opcode 0x3F: no R3000A instruction

} // namespace enc
