// guest/mips_decoder.h — R3000A instruction decoder shared by the generator and the interpreter.
// Header-only and free of runtime dependencies: a decoded instruction is a plain value.
#pragma once
#include <cstddef>
#include <cstdint>

// The order is shared with k_names in mips_op_name, which is indexed by these values. The
// static_assert there compares only the counts: an operation added here without a name stops the
// build, but one placed differently in the two lists compiles and shifts the names between.
enum class MipsOp : uint8_t {
    Invalid = 0,
    // SPECIAL
    Sll, Srl, Sra, Sllv, Srlv, Srav,
    Jr, Jalr, Syscall, Break,
    Mfhi, Mthi, Mflo, Mtlo,
    Mult, Multu, Div, Divu,
    Add, Addu, Sub, Subu, And, Or, Xor, Nor, Slt, Sltu,
    // REGIMM
    Bltz, Bgez, Bltzal, Bgezal,
    // Jumps and branches
    J, Jal, Beq, Bne, Blez, Bgtz,
    // Immediate ALU
    Addi, Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,
    // Coprocessor 0
    Mfc0, Mtc0, Rfe,
    // Coprocessor 2 (GTE)
    Mfc2, Cfc2, Mtc2, Ctc2, Cop2Cmd, Lwc2, Swc2,
    // Loads and stores
    Lb, Lh, Lwl, Lw, Lbu, Lhu, Lwr, Sb, Sh, Swl, Sw, Swr,
    // Not an operation but the number of values before it, so it has to stay last. mips_class
    // answers Invalid for it.
    Count
};

// What an instruction is, for control flow and for its compiled form.
enum class MipsClass : uint8_t {
    // Also the class of MipsOp::Count, so code switching on the class needs no separate range
    // check.
    Invalid,
    AluReg,   // register ALU and variable shifts: rd = f(rs, rt)
    AluImm,   // immediate ALU: rt = f(rs, imm)
    Lui,
    Shift,    // SLL, SRL, SRA: rd = f(rt, sa)
    // The results go to HI and LO, so mips_dest_reg reports no general register.
    MulDiv,
    MoveFromHiLo,
    MoveToHiLo,
    // Loads into general registers only. LWC2 is in Cop2 because its rt field names a GTE
    // register.
    Load,
    Store,
    Branch,   // conditional branches (BEQ .. BGEZ)
    // Kept apart from Branch because these also write r31.
    BranchLink, // BLTZAL, BGEZAL
    Jump,     // J
    JumpLink, // JAL
    JumpReg,  // JR
    JumpRegLink, // JALR
    Syscall,
    Break,
    Cop0,     // MFC0, MTC0, RFE
    Cop2,     // every coprocessor-2 instruction, LWC2 and SWC2 included
};

// The accessors cut fields out of the raw word without looking at `op`, so a field means something
// only for a format that has it: in a J, rs() returns bits of the target. A default-constructed
// value is Invalid with word 0, whereas decoding the word 0 gives Sll, the usual NOP.
struct MipsInsn {
    uint32_t word = 0;
    MipsOp op = MipsOp::Invalid;

    constexpr uint32_t opcode() const { return word >> 26; }
    constexpr uint32_t rs() const { return (word >> 21) & 31; }
    constexpr uint32_t rt() const { return (word >> 16) & 31; }
    constexpr uint32_t rd() const { return (word >> 11) & 31; }
    constexpr uint32_t sa() const { return (word >> 6) & 31; }
    constexpr uint32_t funct() const { return word & 63; }
    // Zero-extended, as ANDI, ORI and XORI want it; simm() is the sign-extended form for
    // arithmetic, loads, stores and branches.
    constexpr uint32_t imm() const { return word & 0xFFFF; }
    // The cast to int16_t carries the sign: 0xFFE0 becomes 0xFFFFFFE0, which is -32 once added
    // with 32-bit wraparound.
    constexpr uint32_t simm() const { return uint32_t(int32_t(int16_t(word & 0xFFFF))); }
    // Counts words, not bytes; mips_jump_target shifts it left by two.
    constexpr uint32_t target26() const { return word & 0x03FFFFFF; }
    // The 20-bit code field of SYSCALL and BREAK (bits 6 to 25).
    constexpr uint32_t code20() const { return (word >> 6) & 0xFFFFF; }
    // The GTE command of a COP2 command instruction (its low 25 bits).
    constexpr uint32_t cop2_command() const { return word & 0x01FFFFFF; }
};

// Every word gets a result: one that matches no case keeps its bits and has op Invalid. Example:
// 0x27BDFFE0 has opcode 0x09, so it is Addiu, with rs and rt both 29 and simm() 0xFFFFFFE0, that
// is addiu sp, sp, -32.
constexpr MipsInsn mips_decode(uint32_t word)
{
    MipsInsn insn;
    insn.word = word;
    // Besides naming registers, rt selects the operation under opcode 0x01, and rs does so under
    // 0x10 and 0x12.
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    MipsOp op = MipsOp::Invalid;
    switch (word >> 26) {
    case 0x00:
        // Only the function field decides here. The remaining fields are not checked, so a JR with
        // a nonzero rd still decodes as Jr.
        switch (word & 63) {
        case 0x00: op = MipsOp::Sll; break;
        case 0x02: op = MipsOp::Srl; break;
        case 0x03: op = MipsOp::Sra; break;
        case 0x04: op = MipsOp::Sllv; break;
        case 0x06: op = MipsOp::Srlv; break;
        case 0x07: op = MipsOp::Srav; break;
        case 0x08: op = MipsOp::Jr; break;
        case 0x09: op = MipsOp::Jalr; break;
        case 0x0C: op = MipsOp::Syscall; break;
        case 0x0D: op = MipsOp::Break; break;
        case 0x10: op = MipsOp::Mfhi; break;
        case 0x11: op = MipsOp::Mthi; break;
        case 0x12: op = MipsOp::Mflo; break;
        case 0x13: op = MipsOp::Mtlo; break;
        case 0x18: op = MipsOp::Mult; break;
        case 0x19: op = MipsOp::Multu; break;
        case 0x1A: op = MipsOp::Div; break;
        case 0x1B: op = MipsOp::Divu; break;
        case 0x20: op = MipsOp::Add; break;
        case 0x21: op = MipsOp::Addu; break;
        case 0x22: op = MipsOp::Sub; break;
        case 0x23: op = MipsOp::Subu; break;
        case 0x24: op = MipsOp::And; break;
        case 0x25: op = MipsOp::Or; break;
        case 0x26: op = MipsOp::Xor; break;
        case 0x27: op = MipsOp::Nor; break;
        case 0x2A: op = MipsOp::Slt; break;
        case 0x2B: op = MipsOp::Sltu; break;
        default: break;
        }
        break;
    // All 32 selector values decode to a branch, none to Invalid. With rt 0x11 the masked value is
    // 0x10 and bit 0 is set, giving Bgezal; with rt 0x13 it is 0x12, so there is no link and the
    // result is Bgez.
    case 0x01:
        // The R3000A looks only at bit 16 (GEZ) and, for the link, at bits 17..20 being 1000.
        if ((rt & 0x1E) == 0x10)
            op = (rt & 1) ? MipsOp::Bgezal : MipsOp::Bltzal;
        else
            op = (rt & 1) ? MipsOp::Bgez : MipsOp::Bltz;
        break;
    case 0x02: op = MipsOp::J; break;
    case 0x03: op = MipsOp::Jal; break;
    case 0x04: op = MipsOp::Beq; break;
    case 0x05: op = MipsOp::Bne; break;
    case 0x06: op = MipsOp::Blez; break;
    case 0x07: op = MipsOp::Bgtz; break;
    case 0x08: op = MipsOp::Addi; break;
    case 0x09: op = MipsOp::Addiu; break;
    case 0x0A: op = MipsOp::Slti; break;
    case 0x0B: op = MipsOp::Sltiu; break;
    case 0x0C: op = MipsOp::Andi; break;
    case 0x0D: op = MipsOp::Ori; break;
    case 0x0E: op = MipsOp::Xori; break;
    case 0x0F: op = MipsOp::Lui; break;
    case 0x10:
        // The top bit of rs separates coprocessor operations from register moves. 0x42000010 has
        // rs 0x10 and function 0x10, so it is Rfe; any other function leaves Invalid, as do moves
        // with an rs other than 0 or 4.
        if (rs & 0x10) {
            if ((word & 63) == 0x10)
                op = MipsOp::Rfe;
        } else if (rs == 0) {
            op = MipsOp::Mfc0;
        } else if (rs == 4) {
            op = MipsOp::Mtc0;
        }
        break;
    case 0x12:
        // Here the bit alone is enough, with no look at the function field: the lower bits of rs
        // belong to the command that cop2_command() returns. Moves with an rs other than 0, 2, 4
        // or 6 stay Invalid.
        if (rs & 0x10)
            op = MipsOp::Cop2Cmd;
        else if (rs == 0)
            op = MipsOp::Mfc2;
        else if (rs == 2)
            op = MipsOp::Cfc2;
        else if (rs == 4)
            op = MipsOp::Mtc2;
        else if (rs == 6)
            op = MipsOp::Ctc2;
        break;
    case 0x20: op = MipsOp::Lb; break;
    case 0x21: op = MipsOp::Lh; break;
    case 0x22: op = MipsOp::Lwl; break;
    case 0x23: op = MipsOp::Lw; break;
    case 0x24: op = MipsOp::Lbu; break;
    case 0x25: op = MipsOp::Lhu; break;
    case 0x26: op = MipsOp::Lwr; break;
    case 0x28: op = MipsOp::Sb; break;
    case 0x29: op = MipsOp::Sh; break;
    case 0x2A: op = MipsOp::Swl; break;
    case 0x2B: op = MipsOp::Sw; break;
    case 0x2E: op = MipsOp::Swr; break;
    case 0x32: op = MipsOp::Lwc2; break;
    case 0x3A: op = MipsOp::Swc2; break;
    default: break;
    }
    insn.op = op;
    return insn;
}

// The mask, register and delay-slot helpers below start from this grouping. An operation added to
// MipsOp without a case here would be classed Invalid, and so get empty masks, destination 0 and
// no delay slot.
constexpr MipsClass mips_class(MipsOp op)
{
    switch (op) {
    case MipsOp::Add: case MipsOp::Addu: case MipsOp::Sub: case MipsOp::Subu:
    case MipsOp::And: case MipsOp::Or: case MipsOp::Xor: case MipsOp::Nor:
    case MipsOp::Slt: case MipsOp::Sltu: case MipsOp::Sllv: case MipsOp::Srlv: case MipsOp::Srav:
        return MipsClass::AluReg;
    case MipsOp::Addi: case MipsOp::Addiu: case MipsOp::Slti: case MipsOp::Sltiu:
    case MipsOp::Andi: case MipsOp::Ori: case MipsOp::Xori:
        return MipsClass::AluImm;
    case MipsOp::Lui: return MipsClass::Lui;
    case MipsOp::Sll: case MipsOp::Srl: case MipsOp::Sra: return MipsClass::Shift;
    case MipsOp::Mult: case MipsOp::Multu: case MipsOp::Div: case MipsOp::Divu: return MipsClass::MulDiv;
    case MipsOp::Mfhi: case MipsOp::Mflo: return MipsClass::MoveFromHiLo;
    case MipsOp::Mthi: case MipsOp::Mtlo: return MipsClass::MoveToHiLo;
    case MipsOp::Lb: case MipsOp::Lh: case MipsOp::Lwl: case MipsOp::Lw:
    case MipsOp::Lbu: case MipsOp::Lhu: case MipsOp::Lwr:
        return MipsClass::Load;
    case MipsOp::Sb: case MipsOp::Sh: case MipsOp::Swl: case MipsOp::Sw: case MipsOp::Swr:
        return MipsClass::Store;
    case MipsOp::Beq: case MipsOp::Bne: case MipsOp::Blez: case MipsOp::Bgtz:
    case MipsOp::Bltz: case MipsOp::Bgez:
        return MipsClass::Branch;
    case MipsOp::Bltzal: case MipsOp::Bgezal: return MipsClass::BranchLink;
    case MipsOp::J: return MipsClass::Jump;
    case MipsOp::Jal: return MipsClass::JumpLink;
    case MipsOp::Jr: return MipsClass::JumpReg;
    case MipsOp::Jalr: return MipsClass::JumpRegLink;
    case MipsOp::Syscall: return MipsClass::Syscall;
    case MipsOp::Break: return MipsClass::Break;
    case MipsOp::Mfc0: case MipsOp::Mtc0: case MipsOp::Rfe: return MipsClass::Cop0;
    case MipsOp::Mfc2: case MipsOp::Cfc2: case MipsOp::Mtc2: case MipsOp::Ctc2:
    case MipsOp::Cop2Cmd: case MipsOp::Lwc2: case MipsOp::Swc2:
        return MipsClass::Cop2;
    // Named instead of covered by a default, so a compiler that warns about unhandled enumerators
    // can point at a forgotten operation.
    case MipsOp::Invalid: case MipsOp::Count: break;
    }
    return MipsClass::Invalid;
}

// An instruction that is followed by a delay slot.
constexpr bool mips_has_delay_slot(MipsOp op)
{
    // Syscall and Break change the flow too, but as exceptions, without a delay slot.
    switch (mips_class(op)) {
    case MipsClass::Branch: case MipsClass::BranchLink: case MipsClass::Jump: case MipsClass::JumpLink:
    case MipsClass::JumpReg: case MipsClass::JumpRegLink:
        return true;
    default:
        return false;
    }
}

// Target of a PC-relative branch at address.
constexpr uint32_t mips_branch_target(const MipsInsn &insn, uint32_t address)
{
    // The offset counts words from the delay slot, and unsigned wraparound takes care of backward
    // branches. At 0x80010000 an offset of 3 gives 0x80010010, and 0xFFFF gives 0x80010000, the
    // branch itself.
    return address + 4 + (insn.simm() << 2);
}

// Target of J or JAL at address: the top four bits come from the delay slot's address.
constexpr uint32_t mips_jump_target(const MipsInsn &insn, uint32_t address)
{
    // A target field of 0x4000 at 0x80010000 gives 0x80010000. The + 4 matters at the end of a 256
    // MiB region: a jump at 0x8FFFFFFC takes its top bits from 0x90000000.
    return ((address + 4) & 0xF0000000u) | (insn.target26() << 2);
}

// `reg` must be below 32, or the shift is undefined; the five-bit register accessors guarantee
// that.
constexpr uint32_t mips_bit(uint32_t reg) { return 1u << reg; }

// The register mask a compiled instruction passes to its cycle step (loads: the read mask of the load
// helper). Every general register the instruction reads or writes, except a load's target.
constexpr uint32_t mips_step_mask(const MipsInsn &insn)
{
    // Unlike mips_read_mask, this includes destinations. For 0x00851021, addu v0, a0, a1, the bits
    // are 4, 5 and 2, so the mask is 0x34, while the read mask is 0x30.
    switch (mips_class(insn.op)) {
    case MipsClass::AluReg: return mips_bit(insn.rs()) | mips_bit(insn.rt()) | mips_bit(insn.rd());
    case MipsClass::AluImm: return mips_bit(insn.rs()) | mips_bit(insn.rt());
    case MipsClass::Lui: return mips_bit(insn.rt());
    case MipsClass::Shift: return mips_bit(insn.rt()) | mips_bit(insn.rd());
    case MipsClass::MulDiv: return mips_bit(insn.rs()) | mips_bit(insn.rt());
    case MipsClass::MoveFromHiLo: return mips_bit(insn.rd());
    case MipsClass::MoveToHiLo: return mips_bit(insn.rs());
    // Leaves rt out even for LWL and LWR, which mips_read_mask does count as reading it.
    case MipsClass::Load: return mips_bit(insn.rs());
    case MipsClass::Store: return mips_bit(insn.rs()) | mips_bit(insn.rt());
    case MipsClass::Branch:
        // The other conditional branches compare rs with zero; in Bltz and Bgez the rt field is
        // part of the opcode, not a register.
        if (insn.op == MipsOp::Beq || insn.op == MipsOp::Bne)
            return mips_bit(insn.rs()) | mips_bit(insn.rt());
        return mips_bit(insn.rs());
    // The link register is fixed, so it comes from no field of the word.
    case MipsClass::BranchLink: return mips_bit(insn.rs()) | mips_bit(31);
    case MipsClass::Jump: return 0;
    case MipsClass::JumpLink: return mips_bit(31);
    case MipsClass::JumpReg: return mips_bit(insn.rs()) | 1u;
    case MipsClass::JumpRegLink: return mips_bit(insn.rs()) | mips_bit(insn.rd());
    default: return 0;
    }
}

// The general register an instruction writes (0 when none; r0 itself is never written).
constexpr uint32_t mips_dest_reg(const MipsInsn &insn)
{
    // A result of 0 covers both "writes nothing" and an encoded destination of r0, so callers need
    // not tell them apart.
    switch (mips_class(insn.op)) {
    case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::MoveFromHiLo: return insn.rd();
    case MipsClass::AluImm: case MipsClass::Lui: case MipsClass::Load: return insn.rt();
    // Holds for a conditional link whether or not the branch is taken.
    case MipsClass::BranchLink: case MipsClass::JumpLink: return 31;
    // JALR names its link register in rd; it need not be r31.
    case MipsClass::JumpRegLink: return insn.rd();
    case MipsClass::Cop0: return insn.op == MipsOp::Mfc0 ? insn.rt() : 0;
    // Mtc2, Ctc2 and Lwc2 write GTE registers, and those have no number in this answer.
    case MipsClass::Cop2: return (insn.op == MipsOp::Mfc2 || insn.op == MipsOp::Cfc2) ? insn.rt() : 0;
    default: return 0;
    }
}

// Mask of the general registers an instruction reads (bit 0 may be set for an r0 operand).
constexpr uint32_t mips_read_mask(const MipsInsn &insn)
{
    // HI and LO are not general registers, so Mfhi and Mflo fall to the default and read nothing.
    switch (mips_class(insn.op)) {
    case MipsClass::AluReg: case MipsClass::MulDiv: case MipsClass::Store:
        return mips_bit(insn.rs()) | mips_bit(insn.rt());
    case MipsClass::AluImm: case MipsClass::MoveToHiLo: case MipsClass::JumpReg: case MipsClass::JumpRegLink:
    case MipsClass::BranchLink:
        return mips_bit(insn.rs());
    case MipsClass::Shift: return mips_bit(insn.rt());
    case MipsClass::Load:
        // These two merge memory bytes into the old value of rt, so rt is an input as well as the
        // destination.
        return (insn.op == MipsOp::Lwl || insn.op == MipsOp::Lwr) ? mips_bit(insn.rs()) | mips_bit(insn.rt())
                                                                  : mips_bit(insn.rs());
    case MipsClass::Branch:
        if (insn.op == MipsOp::Beq || insn.op == MipsOp::Bne)
            return mips_bit(insn.rs()) | mips_bit(insn.rt());
        return mips_bit(insn.rs());
    case MipsClass::Cop0: return insn.op == MipsOp::Mtc0 ? mips_bit(insn.rt()) : 0;
    case MipsClass::Cop2:
        // For moves to the GTE, rt is the general source. Lwc2 and Swc2 use only the base register
        // rs from the general set, since their rt is a GTE register.
        if (insn.op == MipsOp::Mtc2 || insn.op == MipsOp::Ctc2)
            return mips_bit(insn.rt());
        if (insn.op == MipsOp::Lwc2 || insn.op == MipsOp::Swc2)
            return mips_bit(insn.rs());
        return 0;
    default: return 0;
    }
}

// Mnemonic of an operation, lower case.
constexpr const char *mips_op_name(MipsOp op)
{
    constexpr const char *k_names[] = {
        "invalid",
        "sll", "srl", "sra", "sllv", "srlv", "srav",
        "jr", "jalr", "syscall", "break",
        "mfhi", "mthi", "mflo", "mtlo",
        "mult", "multu", "div", "divu",
        "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
        "bltz", "bgez", "bltzal", "bgezal",
        "j", "jal", "beq", "bne", "blez", "bgtz",
        "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
        "mfc0", "mtc0", "rfe",
        "mfc2", "cfc2", "mtc2", "ctc2", "cop2", "lwc2", "swc2",
        "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "sb", "sh", "swl", "sw", "swr",
    };
    // Catches a missing or surplus name, not a swapped pair.
    static_assert(sizeof(k_names) / sizeof(k_names[0]) == size_t(MipsOp::Count));
    // Count and anything above it fall back to entry 0, "invalid", so the index stays inside the
    // table.
    return k_names[size_t(op) < size_t(MipsOp::Count) ? size_t(op) : 0];
}
