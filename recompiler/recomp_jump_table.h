// recompiler/recomp_jump_table.h — recognition of the compiler's switch pattern: a register jump through
// a word loaded from a table at a constant base, indexed by a value that a preceding compare bounds.
#pragma once
#include "guest/mips_decoder.h"
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_image.h"

#include <vector>

// One instruction of the straight path that leads to the register jump, in execution order. For a
// conditional branch, `taken` tells which side the path follows.
struct RecompPathStep {
    uint32_t address = 0;
    MipsInsn insn;
    bool taken = false;
};

// Registers known to hold a constant where a path begins (the rest are unknown).
struct RecompKnownRegs {
    uint32_t known = 1;       // bit r set: register r holds value[r]; r0 always holds 0
    uint32_t value[32] = {};

    void set(uint32_t r, uint32_t v)
    {
        if (r) {
            known |= 1u << r;
            value[r] = v;
        }
    }
    void forget(uint32_t r)
    {
        if (r)
            known &= ~(1u << r);
    }
    bool has(uint32_t r) const { return (known >> r) & 1; }
    bool operator==(const RecompKnownRegs &o) const
    {
        if (known != o.known)
            return false;
        for (uint32_t r = 1; r < 32; ++r)
            if (has(r) && value[r] != o.value[r])
                return false;
        return true;
    }
};

// The constants after one instruction, from the constants before it.
void recomp_known_regs_step(RecompKnownRegs &regs, const MipsInsn &insn, uint32_t address);

// What a straight path computes into the register the JR at its end jumps through: a word loaded from
// (index << 2) + base, with the index below a bound the path proves (through a compare and the side of
// a branch the path takes, or a mask).
struct RecompTableLoad {
    uint32_t base = 0;
    uint32_t index_bound = 0;
};

bool recomp_find_table_load(const RecompKnownRegs &start, const std::vector<RecompPathStep> &path,
                            RecompTableLoad *load);

// Reads count table words at base; true when every one is a word-aligned address of the image's code.
bool recomp_read_jump_table(const RecompImage &image, uint32_t base, uint32_t count, RecompJumpTable *table);
