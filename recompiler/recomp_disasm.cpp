/*
 * Turns one instruction word into a line of assembler text by decoding it once and letting its
 * class pick the operand order and number format. The address matters only to branches and jumps,
 * whose targets are printed as absolute addresses. The emitter puts the result after "//" in
 * generated code, so it must never contain a line break.
 */
#include "recompiler/recomp_disasm.h"

#include "guest/mips_decoder.h"

#include <fmt/format.h>

namespace {

const char *const k_reg[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                               "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                               "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

} // namespace

std::string recomp_disassemble(uint32_t word, uint32_t address)
{
    const MipsInsn in = mips_decode(word);
    const char *name = mips_op_name(in.op);
    const char *rs = k_reg[in.rs()], *rt = k_reg[in.rt()], *rd = k_reg[in.rd()];
    // Signed form for arithmetic immediates and memory offsets: a field of 0xFFFC prints as -4.
    const int32_t simm = int32_t(in.simm());
    switch (mips_class(in.op)) {
    case MipsClass::Invalid: return fmt::format(".word 0x{:08X}", word);
    case MipsClass::AluReg:
        // Variable shifts take the value from rt and the amount from rs, so these two swap places
        // against the other register forms.
        if (in.op == MipsOp::Sllv || in.op == MipsOp::Srlv || in.op == MipsOp::Srav)
            return fmt::format("{} ${}, ${}, ${}", name, rd, rt, rs);
        return fmt::format("{} ${}, ${}, ${}", name, rd, rs, rt);
    case MipsClass::AluImm:
        // The logical immediates are zero-extended by the CPU, so 0xFFFF prints as 0xFFFF and not
        // as -1.
        if (in.op == MipsOp::Andi || in.op == MipsOp::Ori || in.op == MipsOp::Xori)
            return fmt::format("{} ${}, ${}, 0x{:X}", name, rt, rs, in.imm());
        return fmt::format("{} ${}, ${}, {}", name, rt, rs, simm);
    case MipsClass::Lui: return fmt::format("lui ${}, 0x{:X}", rt, in.imm());
    case MipsClass::Shift:
        // The all-zero word encodes sll $zero, $zero, 0; other shifts into $zero keep their full
        // text.
        if (word == 0)
            return "nop";
        return fmt::format("{} ${}, ${}, {}", name, rd, rt, in.sa());
    case MipsClass::MulDiv: return fmt::format("{} ${}, ${}", name, rs, rt);
    case MipsClass::MoveFromHiLo: return fmt::format("{} ${}", name, rd);
    case MipsClass::MoveToHiLo: return fmt::format("{} ${}", name, rs);
    case MipsClass::Load: case MipsClass::Store:
        return fmt::format("{} ${}, {}(${})", name, rt, simm, rs);
    case MipsClass::Branch:
        if (in.op == MipsOp::Beq || in.op == MipsOp::Bne)
            return fmt::format("{} ${}, ${}, 0x{:08X}", name, rs, rt, mips_branch_target(in, address));
        return fmt::format("{} ${}, 0x{:08X}", name, rs, mips_branch_target(in, address));
    case MipsClass::BranchLink: return fmt::format("{} ${}, 0x{:08X}", name, rs, mips_branch_target(in, address));
    case MipsClass::Jump: case MipsClass::JumpLink:
        return fmt::format("{} 0x{:08X}", name, mips_jump_target(in, address));
    case MipsClass::JumpReg: return fmt::format("jr ${}", rs);
    case MipsClass::JumpRegLink: return fmt::format("jalr ${}, ${}", rd, rs);
    case MipsClass::Syscall: case MipsClass::Break: return fmt::format("{} 0x{:X}", name, in.code20());
    case MipsClass::Cop0:
        if (in.op == MipsOp::Rfe)
            return "rfe";
        // The rd field numbers a coprocessor register here, so it is printed as a number and not
        // looked up in k_reg.
        return fmt::format("{} ${}, $cop0_{}", name, rt, in.rd());
    case MipsClass::Cop2:
        switch (in.op) {
        case MipsOp::Cop2Cmd: return fmt::format("cop2 0x{:07X}", in.cop2_command());
        // Here rt numbers a GTE register, while rs is still the CPU base register.
        case MipsOp::Lwc2: case MipsOp::Swc2: return fmt::format("{} $gte_{}, {}(${})", name, in.rt(), simm, rs);
        case MipsOp::Mfc2: case MipsOp::Mtc2: return fmt::format("{} ${}, $gte_data_{}", name, rt, in.rd());
        default: return fmt::format("{} ${}, $gte_ctrl_{}", name, rt, in.rd());
        }
    }
    return fmt::format(".word 0x{:08X}", word);
}
