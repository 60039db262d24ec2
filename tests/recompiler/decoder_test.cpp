/*
 * Checks the decoder against a table of instruction words, then its field accessors and target
 * calculations, then the disassembler's text. Each table row pairs a raw word with the operation,
 * class, register mask and destination it must give; one loop decodes the word once and passes the
 * result to the query functions. The later tests use single words whose expected values follow
 * from the bit layout. The tests share no mutable state, so their order is free.
 */
#include "guest/mips_decoder.h"
#include "recompiler/recomp_disasm.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    uint32_t word;
    MipsOp op;
    MipsClass cls;
    // Bit n stands for register n, sources and destination together: sllv v0, v1, a1 gives bits 2,
    // 3 and 5, so 0x2C. Loads list only the base, so lw v1, 0(v1) gives 0x8, and links add bit 31.
    // The COP0 and COP2 rows expect 0 even where a general register is moved.
    uint32_t step_mask; // the register mask of the instruction's compiled form
    // Number of the general register written, 0 when there is none. MTLO, MULT and stores give 0
    // because HI, LO and memory are not general registers.
    uint32_t dest;
};

// One line per instruction kind, with the register numbers chosen so that masks tell fields apart.
const Case k_cases[] = {
    {0x00000000, MipsOp::Sll, MipsClass::Shift, 0x1, 0},                           // nop: bit 0 for the r0 operands
    {0x00031080, MipsOp::Sll, MipsClass::Shift, 0x0C, 2},                          // sll v0, v1, 2
    {0x00031083, MipsOp::Sra, MipsClass::Shift, 0x0C, 2},
    {0x00A31004, MipsOp::Sllv, MipsClass::AluReg, 0x2C, 2},                        // sllv v0, v1, a1
    {0x00A31007, MipsOp::Srav, MipsClass::AluReg, 0x2C, 2},
    {0x03E00008, MipsOp::Jr, MipsClass::JumpReg, 0x80000001, 0},                   // jr ra
    {0x0100F809, MipsOp::Jalr, MipsClass::JumpRegLink, 0x80000100, 31},            // jalr t0
    {0x0000000C, MipsOp::Syscall, MipsClass::Syscall, 0, 0},
    {0x0007000D, MipsOp::Break, MipsClass::Break, 0, 0},
    {0x00001010, MipsOp::Mfhi, MipsClass::MoveFromHiLo, 0x4, 2},
    {0x00800013, MipsOp::Mtlo, MipsClass::MoveToHiLo, 0x10, 0},
    {0x00850018, MipsOp::Mult, MipsClass::MulDiv, 0x30, 0},
    {0x0085001B, MipsOp::Divu, MipsClass::MulDiv, 0x30, 0},
    {0x00851020, MipsOp::Add, MipsClass::AluReg, 0x34, 2},
    {0x00851027, MipsOp::Nor, MipsClass::AluReg, 0x34, 2},
    {0x0085102B, MipsOp::Sltu, MipsClass::AluReg, 0x34, 2},
    {0x0085103F, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // SPECIAL funct 0x3F
    {0x04800004, MipsOp::Bltz, MipsClass::Branch, 0x10, 0},
    {0x04810004, MipsOp::Bgez, MipsClass::Branch, 0x10, 0},
    {0x04900004, MipsOp::Bltzal, MipsClass::BranchLink, 0x80000010, 31},
    {0x04910004, MipsOp::Bgezal, MipsClass::BranchLink, 0x80000010, 31},
    {0x04830004, MipsOp::Bgez, MipsClass::Branch, 0x10, 0},                        // rt 3: only bit 16 counts
    {0x04920004, MipsOp::Bltz, MipsClass::Branch, 0x10, 0},                        // rt 18: bits 17..20 are not 1000
    {0x08004000, MipsOp::J, MipsClass::Jump, 0, 0},
    {0x0C004000, MipsOp::Jal, MipsClass::JumpLink, 0x80000000, 31},
    {0x14400003, MipsOp::Bne, MipsClass::Branch, 0x5, 0},                          // bne v0, zero
    {0x18800003, MipsOp::Blez, MipsClass::Branch, 0x10, 0},
    {0x20820001, MipsOp::Addi, MipsClass::AluImm, 0x14, 2},
    {0x2C810003, MipsOp::Sltiu, MipsClass::AluImm, 0x12, 1},
    {0x3C021234, MipsOp::Lui, MipsClass::Lui, 0x4, 2},
    {0x40026000, MipsOp::Mfc0, MipsClass::Cop0, 0, 2},
    {0x40846000, MipsOp::Mtc0, MipsClass::Cop0, 0, 0},
    {0x42000010, MipsOp::Rfe, MipsClass::Cop0, 0, 0},
    {0x42000001, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // TLB operations
    {0x44020000, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // COP1
    {0x48023800, MipsOp::Mfc2, MipsClass::Cop2, 0, 2},
    {0x4803C000, MipsOp::Mfc2, MipsClass::Cop2, 0, 3},
    {0x48C5D000, MipsOp::Ctc2, MipsClass::Cop2, 0, 0},
    {0x4A180001, MipsOp::Cop2Cmd, MipsClass::Cop2, 0, 0},
    {0x4C000000, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // COP3
    {0x50000000, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // branch-likely is MIPS II
    {0x80820001, MipsOp::Lb, MipsClass::Load, 0x10, 2},                            // loads: the base only
    {0x888A0003, MipsOp::Lwl, MipsClass::Load, 0x10, 10},
    {0x8C630000, MipsOp::Lw, MipsClass::Load, 0x8, 3},
    {0x988A0000, MipsOp::Lwr, MipsClass::Load, 0x10, 10},
    {0xA0850004, MipsOp::Sb, MipsClass::Store, 0x30, 0},
    {0xAFB2001C, MipsOp::Sw, MipsClass::Store, 0x20040000, 0},
    {0xB8850008, MipsOp::Swr, MipsClass::Store, 0x30, 0},
    {0xC4810000, MipsOp::Invalid, MipsClass::Invalid, 0, 0},                       // LWC1
    {0xC8810000, MipsOp::Lwc2, MipsClass::Cop2, 0, 0},
    {0xE88E0008, MipsOp::Swc2, MipsClass::Cop2, 0, 0},
    {0xFC000000, MipsOp::Invalid, MipsClass::Invalid, 0, 0},
};

} // namespace

TEST(MipsDecoder, OperationClassMaskAndDestination)
{
    for (const Case &c : k_cases) {
        const MipsInsn in = mips_decode(c.word);
        EXPECT_EQ(in.op, c.op) << std::hex << c.word << " decoded as " << mips_op_name(in.op);
        EXPECT_EQ(mips_class(in.op), c.cls) << std::hex << c.word;
        EXPECT_EQ(mips_step_mask(in), c.step_mask) << std::hex << c.word;
        EXPECT_EQ(mips_dest_reg(in), c.dest) << std::hex << c.word;
        // The expected answer comes from the class column: the six branch and jump classes have a
        // delay slot, while SYSCALL and BREAK, which also leave the normal flow, must not.
        EXPECT_EQ(mips_has_delay_slot(in.op),
                  c.cls == MipsClass::Branch || c.cls == MipsClass::BranchLink || c.cls == MipsClass::Jump ||
                      c.cls == MipsClass::JumpLink || c.cls == MipsClass::JumpReg || c.cls == MipsClass::JumpRegLink)
            << std::hex << c.word;
    }
}

TEST(MipsDecoder, FieldsAndTargets)
{
    const MipsInsn slti = mips_decode(0x2882FCE0); // slti v0, a0, -800
    // 0xFCE0 has bit 15 set, so simm() fills the upper half with ones while imm() leaves it zero.
    EXPECT_EQ(slti.simm(), 0xFFFFFCE0u);
    EXPECT_EQ(slti.imm(), 0xFCE0u);
    // The code field is bits 6 to 25, so 0x0007000D shifted right by 6 gives 0x1C00; the 7 sits in
    // the upper ten bits of the field.
    EXPECT_EQ(mips_decode(0x0007000D).code20(), 0x1C00u); // the compiler's divide-by-zero BREAK 7
    EXPECT_EQ(mips_decode(0x4A180001).cop2_command(), 0x180001u);
    // Branch offsets count from the delay slot, backwards too.
    EXPECT_EQ(mips_branch_target(mips_decode(0x1000FFFF), 0x80010010), 0x80010010u);
    // 0x80010010 + 4 + 3 * 4 = 0x80010020. With offset -1, as above, the 4 and the -4 cancel and
    // the branch targets itself.
    EXPECT_EQ(mips_branch_target(mips_decode(0x10000003), 0x80010010), 0x80010020u);
    // J keeps the top four bits of the delay slot's address, not of the jump's own.
    EXPECT_EQ(mips_jump_target(mips_decode(0x08000004), 0x8FFFFFFC), 0x90000010u);
    // Index 0x4000 shifted left by 2 is 0x10000, joined to the top four bits of 0x80010004.
    EXPECT_EQ(mips_jump_target(mips_decode(0x0C004000), 0x80010000), 0x80010000u);
}

TEST(MipsDecoder, DisassemblyNamesOperandsInAssemblerOrder)
{
    // The address matters only to branches and jumps, whose text shows an absolute target, so the
    // other rows pass 0.
    struct Dis {
        uint32_t word, address;
        const char *text;
    };
    // Immediates print as signed decimals, 0xFFE8 as -24; SLLV names the shifted register before
    // the shift amount; a word that does not decode prints as data.
    const Dis k_dis[] = {
        {0x00000000, 0, "nop"},
        {0x27BDFFE8, 0, "addiu $sp, $sp, -24"},
        {0x00A31004, 0, "sllv $v0, $v1, $a1"},
        {0x8FBF0014, 0, "lw $ra, 20($sp)"},
        {0x1440FFFF, 0x80010100, "bne $v0, $zero, 0x80010100"},
        {0x0C004000, 0x80010000, "jal 0x80010000"},
        {0xFC000000, 0, ".word 0xFC000000"},
    };
    for (const Dis &d : k_dis)
        EXPECT_EQ(recomp_disassemble(d.word, d.address), d.text);
}
