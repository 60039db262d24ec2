// The interpreter's instructions: ALU, multiply/divide corners, loads and stores with their merges, the
// kernel load delay, address errors, unsupported forms, branches with delay slots, COP0 and guest calls.
#include "interp/interp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/fake_game_image.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

namespace {

// Runs hand-encoded MIPS words through the interpreter and checks registers, memory, COP0 state,
// cycle counts and reports. Most tests poke words into RAM with run(), which steps
// exec_one_fetched() until an instruction leaves the straight line. Calls are stepped directly so
// that the next address can be checked too. The last two tests run one program through both the
// general path and interp_run_plain() and require the same outcome. Much of the state is global,
// so tests reset it with interp_test_reset() and put back by hand the switches they change.
constexpr uint32_t k_code = 0x80100000u;  // RAM code above the overlay floor
// Code at this address gets the delayed loads and the stopping BREAK that code at k_code does not.
constexpr uint32_t k_kernel = 0x80001000u;

// Runs the words from `at` one instruction at a time until one leaves the straight line or n ran.
int run(CPUState *ctx, uint32_t at, const std::vector<uint32_t> &words, int n = -1)
{
    // The words go into RAM first and are fetched back one by one, so the fetch is exercised as
    // well as the execution.
    interp_test_poke_words(at, words);
    uint32_t pc = at;
    const int count = n < 0 ? int(words.size()) : n;
    for (int k = 0; k < count; ++k) {
        uint32_t next = 0;
        // Cleared before each instruction, the flag describes the last one executed. An
        // unsupported form also ends the loop, so its report is still there when the caller looks.
        g_unsupported_seen = 0;
        // With pc at 0 beforehand, a nonzero value afterwards was put there by the instruction or
        // by what it called. Straight-line progress comes back through next instead.
        ctx->pc = 0;
        if (exec_one_fetched(ctx, pc, interp_fetch_word(pc), &next))
            return 1;
        pc = next;
    }
    return 0;
}

constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return r(funct, rs, rt, rd, sa);
}

}  // namespace

class InterpExec : public InterpTest {};

TEST_F(InterpExec, RegisterResults)
{
    struct Case {
        const char *name;
        uint32_t word;
        uint32_t s, t;  // values of a0 (rs) and a1 (rt)
        uint32_t reg;   // register read back
        uint32_t expect;
    };
    // Immediates of SLTI and SLTIU are sign-extended: 0xFFFF becomes 0xFFFFFFFF, so SLTI compares
    // -2 < -1 and SLTIU compares 0xFFFFFFF0 < 0xFFFFFFFF unsigned. SRAV uses the low five bits of
    // the amount: 33 & 31 = 1, which turns 0x80000000 into 0xC0000000.
    const Case k_cases[] = {
        {"addu", special(0x21, a0, a1, v0), 0xFFFFFFFF, 2, v0, 1},
        {"add wraps without trap", special(0x20, a0, a1, v0), 0x7FFFFFFF, 1, v0, 0x80000000},
        {"sub wraps without trap", special(0x22, a0, a1, v0), 0x80000000, 1, v0, 0x7FFFFFFF},
        {"addi wraps without trap", i(0x08, a0, v0, 0x0001), 0x7FFFFFFF, 0, v0, 0x80000000},
        {"slt signed", special(0x2A, a0, a1, v0), 0xFFFFFFFF, 0, v0, 1},
        {"sltu unsigned", special(0x2B, a0, a1, v0), 0xFFFFFFFF, 0, v0, 0},
        {"sltiu against sign-extended imm", sltiu(v0, a0, 0xFFFF), 0xFFFFFFF0, 0, v0, 1},
        {"slti signed", slti(v0, a0, 0xFFFF), 0xFFFFFFFE, 0, v0, 1},
        {"andi zero-extends", i(0x0C, a0, v0, 0x8000), 0xFFFFFFFF, 0, v0, 0x8000},
        {"xori", i(0x0E, a0, v0, 0xFFFF), 0x12345678, 0, v0, 0x1234A987},
        {"lui", lui(v0, 0x8001), 0, 0, v0, 0x80010000},
        {"nor", special(0x27, a0, a1, v0), 0x0F0F0000, 0x000000F0, v0, 0xF0F0FF0F},
        {"sra", special(0x03, 0, a1, v0, 4), 0, 0x80000000, v0, 0xF8000000},
        {"srav masks the amount", special(0x07, a0, a1, v0), 33, 0x80000000, v0, 0xC0000000},
        {"sllv", special(0x04, a0, a1, v0), 4, 1, v0, 16},
        {"write to r0 is dropped", special(0x21, a0, a1, zero), 1, 2, zero, 0},
        {"undefined SPECIAL 0x01 does nothing", special(0x01, a0, a1, v0), 5, 6, v0, 0x5A5A5A5A},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        ctx.gpr[a0] = c.s;
        ctx.gpr[a1] = c.t;
        // The seed makes an instruction that writes nothing visible. The undefined function 0x01
        // must leave it in place and must not be reported as unsupported either.
        ctx.gpr[v0] = 0x5A5A5A5A;
        EXPECT_EQ(run(&ctx, k_code, {c.word}), 0);
        EXPECT_EQ(ctx.gpr[c.reg], c.expect);
        EXPECT_EQ(g_unsupported_seen, 0);
    }
}

TEST_F(InterpExec, MultiplyAndDivideCorners)
{
    struct Case {
        const char *name;
        uint32_t funct, s, t, hi, lo;
    };
    // Division by zero raises nothing: HI receives the dividend, and LO is 0xFFFFFFFF, except for
    // a negative signed dividend, where it is 1. 0x80000000 / -1 does not fit in 32 bits and is
    // undefined as a C++ division, so its result, LO = 0x80000000 with HI = 0, has to be produced
    // without one. Signed division truncates towards zero: -7 / 2 gives -3 with remainder -1.
    const Case k_cases[] = {
        {"mult signed", 0x18, 0xFFFFFFFE, 3, 0xFFFFFFFF, 0xFFFFFFFA},
        {"multu unsigned", 0x19, 0xFFFFFFFF, 2, 1, 0xFFFFFFFE},
        {"div truncates", 0x1A, uint32_t(-7), 2, uint32_t(-1), uint32_t(-3)},
        {"div 0x80000000 by -1", 0x1A, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {"div -5 by 0", 0x1A, uint32_t(-5), 0, uint32_t(-5), 1},
        {"div 5 by 0", 0x1A, 5, 0, 5, 0xFFFFFFFF},
        {"divu by 0", 0x1B, 9, 0, 9, 0xFFFFFFFF},
        {"divu quotient and remainder", 0x1B, 0xFFFFFFFF, 10, 5, 0x19999999},
        {"divu 7 by 2", 0x1B, 7, 2, 1, 3},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        ctx.gpr[a0] = c.s;
        ctx.gpr[a1] = c.t;
        // Functions 0x10 and 0x12 are MFHI and MFLO, so the result is checked both in the context
        // fields and as guest code would read it.
        run(&ctx, k_code, {special(c.funct, a0, a1, 0), special(0x10, 0, 0, v0), special(0x12, 0, 0, v1)});
        EXPECT_EQ(ctx.hi, c.hi);
        EXPECT_EQ(ctx.lo, c.lo);
        EXPECT_EQ(ctx.gpr[v0], c.hi) << "mfhi";
        EXPECT_EQ(ctx.gpr[v1], c.lo) << "mflo";
    }
}

TEST_F(InterpExec, PartialWordLoadsAndStores)
{
    const uint32_t data = 0x80180000u;
    struct Case {
        const char *name;
        uint32_t word;  // rt = v0, base = a0 (data)
        uint32_t before;
        uint32_t reg_expect;   // v0 afterwards (loads)
        uint32_t mem_expect;   // the word at data afterwards (stores)
    };
    // Memory word 0x44332211; register 0xAABBCCDD.
    const Case k_cases[] = {
        {"lwl +0", i(0x22, a0, v0, 0), 0xAABBCCDD, 0x11BBCCDD, 0x44332211},
        {"lwl +1", i(0x22, a0, v0, 1), 0xAABBCCDD, 0x2211CCDD, 0x44332211},
        {"lwl +2", i(0x22, a0, v0, 2), 0xAABBCCDD, 0x332211DD, 0x44332211},
        {"lwl +3", i(0x22, a0, v0, 3), 0xAABBCCDD, 0x44332211, 0x44332211},
        {"lwr +0", i(0x26, a0, v0, 0), 0xAABBCCDD, 0x44332211, 0x44332211},
        {"lwr +1", i(0x26, a0, v0, 1), 0xAABBCCDD, 0xAA443322, 0x44332211},
        {"lwr +2", i(0x26, a0, v0, 2), 0xAABBCCDD, 0xAABB4433, 0x44332211},
        {"lwr +3", i(0x26, a0, v0, 3), 0xAABBCCDD, 0xAABBCC44, 0x44332211},
        {"swl +0", i(0x2A, a0, v0, 0), 0xAABBCCDD, 0xAABBCCDD, 0x443322AA},
        {"swl +1", i(0x2A, a0, v0, 1), 0xAABBCCDD, 0xAABBCCDD, 0x4433AABB},
        {"swl +2", i(0x2A, a0, v0, 2), 0xAABBCCDD, 0xAABBCCDD, 0x44AABBCC},
        {"swl +3", i(0x2A, a0, v0, 3), 0xAABBCCDD, 0xAABBCCDD, 0xAABBCCDD},
        {"swr +0", i(0x2E, a0, v0, 0), 0xAABBCCDD, 0xAABBCCDD, 0xAABBCCDD},
        {"swr +1", i(0x2E, a0, v0, 1), 0xAABBCCDD, 0xAABBCCDD, 0xBBCCDD11},
        {"swr +2", i(0x2E, a0, v0, 2), 0xAABBCCDD, 0xAABBCCDD, 0xCCDD2211},
        {"swr +3", i(0x2E, a0, v0, 3), 0xAABBCCDD, 0xAABBCCDD, 0xDD332211},
        {"lb sign-extends", i(0x20, a0, v0, 3), 0, 0x00000044, 0x44332211},
        {"lh sign-extends", i(0x21, a0, v0, 0), 0, 0x00002211, 0x44332211},
        {"lbu", i(0x24, a0, v0, 1), 0, 0x22, 0x44332211},
        {"sb", i(0x28, a0, v0, 2), 0xAABBCCDD, 0xAABBCCDD, 0x44DD2211},
        {"sh", i(0x29, a0, v0, 2), 0xAABBCCDD, 0xAABBCCDD, 0xCCDD2211},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        test_poke(data, 0x44332211);
        ctx.gpr[a0] = data;
        ctx.gpr[v0] = c.before;
        run(&ctx, k_code, {c.word});
        // Both sides are checked in each row: a load must leave memory alone, and a store must
        // leave its source register alone.
        EXPECT_EQ(ctx.gpr[v0], c.reg_expect);
        EXPECT_EQ(test_peek(data), c.mem_expect);
    }
    // The signed loads in the table read 0x44 and 0x2211, whose sign bits are clear, so they
    // cannot show the extension. Here the halfword 0xFF80 and its low byte 0x80 both have it set.
    interp_test_reset(&ctx);
    test_poke(data, 0x0000FF80);
    ctx.gpr[a0] = data;
    run(&ctx, k_code, {i(0x21, a0, v0, 0), i(0x20, a0, v1, 0)});
    EXPECT_EQ(ctx.gpr[v0], 0xFFFFFF80u) << "lh of 0xFF80";
    EXPECT_EQ(ctx.gpr[v1], 0xFFFFFF80u) << "lb of 0x80";
}

TEST_F(InterpExec, KernelLoadsAreDelayedRamLoadsAreNot)
{
    const uint32_t data = 0x80180000u;
    for (const bool kernel : {true, false}) {
        SCOPED_TRACE(kernel ? "kernel code" : "RAM code");
        interp_test_reset(&ctx);
        test_poke(data, 77);
        ctx.gpr[a0] = data;
        // The old value 5 tells the two timings apart. In kernel code the slot still reads 5 and
        // the instruction after it reads 77; in RAM code both read 77.
        ctx.gpr[v0] = 5;
        // lw v0; addu v1 = v0 (the slot); addu t0 = v0 (after it)
        run(&ctx, kernel ? k_kernel : k_code, {lw(v0, 0, a0), addu(v1, v0, zero), addu(t0, v0, zero)});
        EXPECT_EQ(ctx.gpr[v1], kernel ? 5u : 77u) << "the delay slot";
        EXPECT_EQ(ctx.gpr[t0], 77u) << "the instruction after it";
        EXPECT_EQ(dirty_ram_ld_delay_pending(), 0);
    }
    // LWL right after a load of the same register merges with the newly loaded value.
    interp_test_reset(&ctx);
    test_poke(data, 0x11111111);
    test_poke(data + 4, 0x44332211);
    ctx.gpr[a0] = data;
    ctx.gpr[v0] = 0xAAAAAAAA;
    // Offset 5 addresses byte 1 of the second word, so LWL puts 0x2211 in the top half and keeps
    // the lower half of v0. That half must be 0x1111 from the load still in flight; merging with
    // the old register would give 0x2211AAAA. The two NOPs give the delayed LWL time to land.
    run(&ctx, k_kernel, {lw(v0, 0, a0), i(0x22, a0, v0, 5), nop, nop});
    EXPECT_EQ(ctx.gpr[v0], 0x22111111u);
    // A pending load is committed by the flush at the end of a run.
    interp_test_reset(&ctx);
    ctx.gpr[a0] = data;
    test_poke(data, 9);
    // The run ends right after the load, with no instruction left to commit it, so v0 still reads
    // 0. The flush writes the value and returns the register number; a second flush finds nothing
    // pending and returns 0.
    run(&ctx, k_kernel, {lw(v0, 0, a0)});
    EXPECT_EQ(ctx.gpr[v0], 0u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(ctx.gpr), uint32_t(v0));
    EXPECT_EQ(ctx.gpr[v0], 9u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(ctx.gpr), 0u);
}

// A load based on r0 times as one on a register without a counter, as compiled code times it: r0 is no
// dependency. The fields are those a load into r0, its delay slot and a GTE move after it leave: a window
// running on entry 0 and the move's register pending, so that the next load does not end the window.
TEST_F(InterpExec, LoadsBasedOnR0KeepAWindowOnEntryZero)
{
    uint64_t cycles[2] = {};
    for (const uint32_t base : {uint32_t(zero), uint32_t(s7)}) {
        interp_test_reset(&ctx);
        // s7 holds 0, so both bases give address 0x1000. A difference in cycles can then come only
        // from how the base register is tracked.
        ctx.gpr[s7] = 0;
        ctx.load_stall[0] = 5;
        ctx.stall_reg = 0;
        ctx.pending_load_reg = v0;
        ctx.pending_load_latency = 2;
        // The clock is the sum of both variables, since cycles not yet added to psx_cycle_count
        // sit in the batch.
        const uint64_t before = psx_cycle_count + g_psx_cyc_batch;
        // lw t1, 0x1000(base); addu t2 = a1 + a2 (the slot, in the window on entry 0); addu s0 = s1 + s2 (in t1's)
        run(&ctx, k_code, {lw(t1, 0x1000, base), addu(t2, a1, a2), addu(s0, s1, s2)});
        // Index 0 holds the run based on r0 and index 1 the run based on s7. In both, the window
        // on entry 0 must fall from 5 to 3.
        cycles[base == s7] = psx_cycle_count + g_psx_cyc_batch - before;
        EXPECT_EQ(ctx.load_stall[0], 3) << "base r" << base;
    }
    EXPECT_EQ(cycles[0], cycles[1]);
    EXPECT_EQ(cycles[1], 5u) << "the load's access after a load, its issue and both steps in the window";
}

TEST_F(InterpExec, AddressErrorsEnterTheGuestVector)
{
    struct Case {
        const char *name;
        uint32_t word;
        uint32_t base;
        bool bev;
        uint32_t vector, code, bad;
    };
    // Code 4 is an address error on a load or a jump target, code 5 one on a store. The BEV bit
    // moves the vector from RAM at 0x80000080 to ROM at 0xBFC00180. The misaligned JR is charged
    // to the jump itself: EPC is the address of the JR, and the bad address is its target.
    const Case k_cases[] = {
        {"lw at +2", lw(v0, 2, a0), 0x80180000, false, 0x80000080, 4, 0x80180002},
        {"lw at +2 with BEV", lw(v0, 2, a0), 0x80180000, true, 0xBFC00180, 4, 0x80180002},
        {"sw at +2", sw(v0, 2, a0), 0x80180000, false, 0x80000080, 5, 0x80180002},
        {"lh odd", i(0x21, a0, v0, 1), 0x80180000, false, 0x80000080, 4, 0x80180001},
        {"sh odd", i(0x29, a0, v0, 3), 0x80180000, false, 0x80000080, 5, 0x80180003},
        {"jr misaligned", jr(a0), 0x80180006, false, 0x80000080, 4, 0x80180006},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        ctx.gpr[a0] = c.base;
        ctx.gpr[v0] = 0x1234;
        // Bit 22 is BEV. The low bits 0x3 make the push visible: the six mode bits shift left by
        // two, giving 0xC, which leaves the current pair clear.
        ctx.cop0[PSX_COP0_SR] = (c.bev ? 1u << 22 : 0) | 0x3u;
        // BD (bit 31) is set beforehand to show that an error outside a delay slot clears it, and
        // bits 8-9 to show that they survive. Code 4 thus gives 0x300 | 0x10 = 0x310.
        ctx.cop0[PSX_COP0_CAUSE] = 0x80000300u;
        EXPECT_EQ(run(&ctx, k_code, {c.word, nop}), 1);
        EXPECT_EQ(ctx.pc, c.vector);
        EXPECT_EQ(ctx.cop0[8], c.bad);
        EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], k_code);
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x300u | (c.code << 2)) << "BD cleared, other bits kept";
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 0x3Fu, 0xCu) << "mode stack pushed";
        // A faulting load must not reach its target register, so v0 keeps the value set above.
        EXPECT_EQ(ctx.gpr[v0], 0x1234u);
    }
    // LWL, SB and friends never fault.
    interp_test_reset(&ctx);
    ctx.gpr[a0] = 0x80180001;
    EXPECT_EQ(run(&ctx, k_code, {i(0x22, a0, v0, 0), i(0x28, a0, v0, 0)}), 0);
}

TEST_F(InterpExec, UnsupportedFormsAreReported)
{
    struct Case {
        const char *name;
        uint32_t word;
        const char *reason;
    };
    const Case k_cases[] = {
        {"primary opcode 0x13", 0x13u << 26, "primary opcode"},
        {"REGIMM rt 2", (1u << 26) | (a0 << 21) | (2u << 16), "REGIMM rt"},
        {"COP0 rs 8", (0x10u << 26) | (8u << 21), "COP0 op"},
        {"COP0 rs 16 function 1", (0x10u << 26) | (16u << 21) | 1u, "COP0 op"},
        {"COP2 rs 8", (0x12u << 26) | (8u << 21), "COP2 op"},
        {"opcode 0x3F", invalid, "primary opcode"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        // The abort counter is a running total, so each case compares against its value just
        // before the run.
        const uint64_t aborts = g_dirty_ram_aborts;
        ctx.gpr[a0] = 0x11;
        EXPECT_EQ(run(&ctx, k_code, {c.word}), 1);
        EXPECT_EQ(g_unsupported_seen, 1);
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_pc, k_code);
        EXPECT_EQ(g_unsupported_insn, c.word);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    }
    // A branch in a delay slot is skipped and reported; the branch itself still goes.
    interp_test_reset(&ctx);
    ctx.gpr[v0] = 0;
    // The outer branch goes to +0x40 and the one in its slot to +0x80. The report names the slot's
    // own address, k_code + 4, while pc shows that only the outer branch took effect.
    EXPECT_EQ(run(&ctx, k_code, {beq(zero, zero, k_code, k_code + 0x40), beq(zero, zero, k_code + 4, k_code + 0x80)}), 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, k_code + 4);
    EXPECT_EQ(ctx.pc, k_code + 0x40);
}

TEST_F(InterpExec, BranchesAndJumpsRunTheirDelaySlot)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        uint32_t s;
        uint32_t pc;
        uint32_t ra;
    };
    const uint32_t p = k_code;
    // The a0 value serves as the operand of the conditional branches and as the target of the
    // register jumps. A return address is the one after the slot, p + 8, and BGEZAL (REGIMM rt 17)
    // writes it even when the branch is not taken. J replaces the low 28 bits only: 0x00123450
    // becomes 0x80123450.
    const Case k_cases[] = {
        {"beq taken", {beq(a0, zero, p, p + 0x20), addiu(v0, v0, 1)}, 0, p + 0x20, 0},
        {"bne not taken", {bne(a0, zero, p, p + 0x20), addiu(v0, v0, 1)}, 0, p + 8, 0},
        {"blez on zero", {i(0x06, a0, 0, off(p, p - 0x10)), addiu(v0, v0, 1)}, 0, p - 0x10, 0},
        {"bgtz on negative", {i(0x07, a0, 0, off(p, p + 0x10)), addiu(v0, v0, 1)}, 0x80000000, p + 8, 0},
        {"bltz on negative", {i(0x01, a0, 0, off(p, p + 0x10)), addiu(v0, v0, 1)}, 0x80000000, p + 0x10, 0},
        {"bgezal links when not taken", {i(0x01, a0, 17, off(p, p + 0x10)), addiu(v0, v0, 1)}, 0x80000000, p + 8, p + 8},
        {"j keeps the top bits", {j(0x00123450), addiu(v0, v0, 1)}, 0, 0x80123450, 0},
        {"jr", {jr(a0), addiu(v0, v0, 1)}, 0x80150000, 0x80150000, 0},
        {"jalr with rd t0 is a plain jump", {jalr(a0, t0), addiu(v0, v0, 1)}, 0x80150000, 0x80150000, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        ctx.gpr[a0] = c.s;
        ctx.gpr[v0] = 10;
        // A branch that is not taken also ends the run with 1 and sets pc to p + 8, since the
        // branch and its slot are executed as one step.
        EXPECT_EQ(run(&ctx, p, c.words), 1);
        EXPECT_EQ(ctx.pc, c.pc);
        EXPECT_EQ(ctx.gpr[v0], 11u) << "the delay slot ran once";
        EXPECT_EQ(ctx.gpr[ra], c.ra);
    }
    interp_test_reset(&ctx);
    ctx.gpr[a0] = 0x80150000;
    run(&ctx, p, {jalr(a0, t0), nop});
    // The jump is plain only in that ra is left alone; the link still lands in t0.
    EXPECT_EQ(ctx.gpr[t0], p + 8);
}

TEST_F(InterpExec, Cop0MovesAndReturnFromException)
{
    // Writing all ones changes just bits 8 and 9: 0x7C | 0x300 = 0x37C. The exception code in bits
    // 2-6 stays as it was.
    ctx.cop0[PSX_COP0_CAUSE] = 0x0000007Cu;
    ctx.gpr[a0] = 0xFFFFFFFFu;
    run(&ctx, k_code, {mtc0(a0, PSX_COP0_CAUSE)});
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x37Cu) << "only the software interrupt bits are written";
    ctx.gpr[a0] = 0x1234;
    run(&ctx, k_code, {mtc0(a0, 3), (0x10u << 26) | (0u << 21) | (v0 << 16) | (3u << 11)});
    EXPECT_EQ(ctx.gpr[v0], 0x1234u) << "mfc0 reads it back";
    // The word run below is RFE. Bits 2-5 are all set, so copying them down fills bits 0-3, and
    // 0x3C becomes 0x3F with the upper part of the register unchanged.
    ctx.cop0[PSX_COP0_SR] = 0x1000003Cu;
    run(&ctx, k_code, {(0x10u << 26) | (16u << 21) | 0x10u});
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x1000003Fu) << "bits 0-3 from 2-5, 4-5 kept";
}

// An interpreted MTC0 to the cause or the status register tells the check point's gate whether a
// software interrupt is requested and enabled, whichever of the two is written last.
TEST_F(InterpExec, Cop0MovesTellTheGateOfSoftwareInterrupts)
{
    struct Case {
        uint32_t cause, sr;
        bool on;
    };
    // The input is on when cause & sr has a bit in 0x300: 0x300 with 0x200 qualifies, 0x200 with
    // 0x100 does not. Bit 0 of the status register, the global interrupt enable, is clear in each
    // row, so the input reflects request and mask alone.
    const Case k_cases[] = {{0x100, 0x100, true}, {0x200, 0x100, false}, {0x300, 0x200, true}, {0, 0x300, false}};
    for (const Case &c : k_cases) {
        for (const bool cause_last : {false, true}) {
            SCOPED_TRACE(std::to_string(c.cause) + " " + std::to_string(c.sr) + (cause_last ? " cause last" : ""));
            interp_test_reset(&ctx);
            ctx.cop0[PSX_COP0_SR] = ctx.cop0[PSX_COP0_CAUSE] = 0;
            // Zeroing the registers by hand does not pass through MTC0, so the gate has to be
            // told. Otherwise the result could be left over from the case before.
            psx_irq_inputs_update(&ctx);
            ctx.gpr[a0] = c.cause;
            ctx.gpr[a1] = c.sr;
            const uint32_t to_cause = mtc0(a0, PSX_COP0_CAUSE), to_sr = mtc0(a1, PSX_COP0_SR);
            run(&ctx, k_code, {cause_last ? to_sr : to_cause, cause_last ? to_cause : to_sr});
            EXPECT_EQ((g_psx_irq_quiet.inputs & k_psx_irq_input_soft) != 0, c.on);
        }
    }
    // The gate is global state, so it is returned to no software interrupt before the test ends.
    ctx.cop0[PSX_COP0_SR] = ctx.cop0[PSX_COP0_CAUSE] = 0;
    psx_irq_inputs_update(&ctx);
}

// An interpreted MTC0 to the status register keeps the store summary's isolated-cache bit, so that the
// store after it takes the full path (to the cache while isolated) or writes RAM in place once cleared.
TEST_F(InterpExec, StatusRegisterMovesKeepTheStoreSummary)
{
    struct Case {
        uint32_t sr;
        bool isolated;
    };
    // Bit 16 is the isolate-cache bit. The rows alternate it on and off, each time with and
    // without other bits, so the summary has to be both set and cleared by MTC0.
    const Case k_cases[] = {{0x10401u, true}, {0x401u, false}, {0x10000u, true}, {0u, false}};
    constexpr uint32_t k_address = 0x80031000u;
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "sr " << c.sr);
        psx_write_word(k_address, 0u);
        ctx.gpr[a0] = c.sr;
        ctx.gpr[t0] = k_address;
        ctx.gpr[t1] = 0x5A5A5A5Au;
        run(&ctx, k_code, {mtc0(a0, PSX_COP0_SR), i(0x2Bu, t0, t1, 0)});
        EXPECT_EQ(g_psx_store_hooked & k_psx_store_hooked_isolated, c.isolated ? k_psx_store_hooked_isolated : 0u);
        // The register is cleared directly here, so the summary must be recomputed by hand. This
        // comes before the read, which is meant to see RAM, and before the next case's
        // psx_write_word(), which must reach RAM as well.
        ctx.cop0[PSX_COP0_SR] = 0;
        psx_store_hooked_update();
        EXPECT_EQ(psx_read_word(k_address), c.isolated ? 0u : 0x5A5A5A5Au);
    }
}

TEST_F(InterpExec, ExecutedWordsAreMarked)
{
    run(&ctx, k_code, {nop, nop});
    const uint32_t phys = k_code & 0x1FFFFFFF;
    // The first index is the 4 KB page, the second a group of 32 instructions within it, and the
    // bit is the word in that group. For physical 0x100000 this is page 0x100, group 0, with bits
    // 0 and 1 for the two NOPs and bit 2 for the word after them. The page bitmap packs 32 pages
    // to a word, so page 0x100 is word 8, bit 0.
    EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127] & 0x3);
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[phys >> 17] & (1u << ((phys >> 12) & 31)));
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127] & 0x4);
}

TEST_F(InterpExec, FetchReadsRamOnlyThroughItsWindows)
{
    interp_test_poke_words(0x80000100u, {0x24420001u});
    struct Case {
        uint32_t address;
        uint32_t word;
    };
    // The first three addresses are the KUSEG, KSEG0 and KSEG1 views of one RAM word. Masking
    // 0xC0000100 or 0xE0000100 with 0x1FFFFFFF would also give 0x100, so the fetch has to look at
    // the upper bits before it masks.
    const Case k_cases[] = {
        {0x00000100u, 0x24420001u}, {0x80000100u, 0x24420001u}, {0xA0000100u, 0x24420001u},
        {0xC0000100u, 0u},          {0xE0000100u, 0u},          {0xFFFE0100u, 0u},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(interp_fetch_word(c.address), c.word) << std::hex << c.address;
}

TEST_F(InterpExec, CallsToCompiledCode)
{
    const uint32_t callee = fake_game_function(0);
    fake_game_install(0, std::vector<uint32_t>{jr(ra), nop}.data(), 2);
    struct Case {
        const char *name;
        std::function<void(CPUState *)> body;
        int result;
        uint32_t pc;
        int bail;
    };
    // The callee's state on return decides the result. Untouched, the call counts as one
    // straight-line step and next is k_code + 8. A nonzero pc ends the run there. A changed stack
    // pointer or return address ends it too and raises g_psx_call_bail, with pc taken from the
    // return address register.
    const Case k_cases[] = {
        {"returns in place", [](CPUState *) {}, 0, 0, 0},
        {"leaves a next address", [](CPUState *c) { c->pc = c->gpr[31]; }, 1, k_code + 8, 0},
        {"changes the stack pointer", [](CPUState *c) { c->gpr[29] += 16; }, 1, k_code + 8, 1},
        {"returns to another address", [](CPUState *c) { c->gpr[31] = 0x80150000; }, 1, 0x80150000, 1},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        fake_game_install(0, std::vector<uint32_t>{jr(ra), nop}.data(), 2);
        g_fake_game_fn[0] = c.body;
        interp_test_poke_words(k_code, {jal(callee), nop});
        uint32_t next = 0;
        // A pc left over from an earlier case would look like a next address chosen by the callee.
        ctx.pc = 0;
        EXPECT_EQ(exec_one_fetched(&ctx, k_code, jal(callee), &next), c.result);
        EXPECT_EQ(g_fake_game_calls[0], 1u);
        if (c.result == 0) {
            EXPECT_EQ(next, k_code + 8);
        }
        EXPECT_EQ(ctx.pc, c.pc);
        EXPECT_EQ(g_psx_call_bail, c.bail);
        // The bail flag is global and is cleared here so that the next case starts from 0.
        g_psx_call_bail = 0;
    }
}

TEST_F(InterpExec, CallsToDirtyCodeAreHandedBack)
{
    // A JAL whose target is code on a dirty page becomes a new entry for the dispatcher.
    const uint32_t target = 0x80140000u;
    // Poking a decodable word makes the target dirty code. The JAL then only sets ra and pc and
    // returns 1, without running the callee inside the call.
    test_poke(target, addiu(v0, v0, 1));
    interp_test_poke_words(k_code, {jal(target), nop});
    uint32_t next = 0;
    EXPECT_EQ(exec_one_fetched(&ctx, k_code, jal(target), &next), 1);
    EXPECT_EQ(ctx.pc, target);
    EXPECT_EQ(ctx.gpr[ra], k_code + 8);
    // With an undecodable word there, the call is made through a nested dispatch instead.
    interp_test_reset(&ctx);
    test_poke(target, 0xFFFFFFFFu);
    // The routine answers for the target only and returns 0 for other addresses to say it did not
    // handle them. It sets pc to ra as a returning function would, so the JAL ends as a
    // straight-line step with next at k_code + 8.
    g_ifake.routine = [&](CPUState *c, uint32_t address) {
        if (address != target)
            return 0;
        c->gpr[v0] = 42;
        c->pc = c->gpr[31];
        return 1;
    };
    interp_test_poke_words(k_code, {jal(target), nop});
    EXPECT_EQ(exec_one_fetched(&ctx, k_code, jal(target), &next), 0);
    EXPECT_EQ(next, k_code + 8);
    EXPECT_EQ(ctx.gpr[v0], 42u);
    EXPECT_EQ(g_nl_exit_code, 13);
}

TEST(InterpDecode, DecodableWords)
{
    struct Case {
        uint32_t word;
        int decodable;
    };
    // Word 0 is a NOP, so zeroed memory counts as decodable. SPECIAL 0x01 is refused here although
    // executing it does nothing and is not reported, so this check is stricter than execution. The
    // coprocessor load and store opcodes 0x30 and 0x3A are accepted, while COP1 (0x11) is not.
    const Case k_cases[] = {
        {0, 1},                        {special(0x01, 0, 0, 0), 0},   {special(0x0C, 0, 0, 0), 1},
        {special(0x14, 0, 0, 0), 0},   {special(0x2B, 1, 2, 3), 1},   {special(0x2C, 1, 2, 3), 0},
        {(1u << 26) | (2u << 16), 0},  {(1u << 26) | (17u << 16), 1}, {0x13u << 26, 0},
        {0x30u << 26, 1},              {0x2Eu << 26, 1},              {0x2Cu << 26, 0},
        {0x3Au << 26, 1},              {0x11u << 26, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(interp_word_decodable(c.word), c.decodable) << std::hex << c.word;
}

TEST_F(InterpExec, BreakStopsOnlyKernelAndBiosCode)
{
    // Game code runs on past the compiler's divide-by-zero BREAK, as the compiled game image does.
    const uint32_t brk = (7u << 16) | 0x0D;
    EXPECT_EQ(run(&ctx, k_code, {brk, addiu(v0, zero, 3)}), 0);
    EXPECT_EQ(ctx.gpr[v0], 3u);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvalith_break_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Runs in the child process of EXPECT_EXIT. Changing directory there puts psx_crash.txt where
    // the parent can read it afterwards, and exit status 0 would mean that the BREAK had let the
    // run go on.
    auto in_kernel = [&] {
        if (chdir(dir.c_str()) != 0)
            _exit(3);
        run(&ctx, k_kernel, {brk});
        _exit(0);
    };
    EXPECT_EXIT(in_kernel(), ::testing::ExitedWithCode(1), "");
    std::ifstream crash(dir / "psx_crash.txt");
    std::stringstream text;
    text << crash.rdbuf();
    EXPECT_NE(text.str().find("BREAK @ PC=0x80001000, code=0x01C00"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}

namespace {

// Counts the stores that reach the replacement memory operation. It writes nothing, so in that
// mode the count is the trace such a store leaves.
uint32_t s_other_writes;
void other_write(uint32_t, uint32_t) { ++s_other_writes; }

// What a store leaves behind: the bytes around it, the scratchpad, the counters and the page bitmaps.
struct StoreOutcome {
    uint8_t ram[16];
    uint8_t scratch[16];
    // These counters and code_gen are copied as running totals; the caller subtracts their values
    // from before the run to get what the run added.
    uint64_t stores;
    uint32_t last_store_pc, code_gen, other_writes, run_count;
    uint32_t dirty[k_psx_page_bitmap_words], exec[k_psx_page_bitmap_words];
    uint64_t clock;
    uint32_t v0, pc;
};

StoreOutcome store_outcome(const CPUState &ctx, uint32_t address, uint32_t run_count)
{
    StoreOutcome o;
    std::memset(&o, 0, sizeof o);
    // The address is rounded down to 8 bytes and 16 are kept, so neighbours of the stored bytes
    // are compared too. 0xA0031004 and the mirror 0x00231008 map to offsets 0x31000 and 0x31008.
    // For the kinds outside RAM the copy shows whether the two paths differ in touching RAM by
    // mistake.
    std::memcpy(o.ram, &g_psx_ram[(address & g_psx_ram_mask & ~7u) & 0x1FFFF8u], sizeof o.ram);
    std::memcpy(o.scratch, g_psx_scratchpad + (address & 0x3F0u), sizeof o.scratch);
    o.stores = g_guest_store_count;
    o.last_store_pc = g_debug_last_store_pc;
    o.code_gen = g_dirty_ram_code_gen;
    o.other_writes = s_other_writes;
    o.run_count = run_count;
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i) {
        o.dirty[i] = dirty_ram_get_bitmap_word(i);
        o.exec[i] = g_dirty_ram_exec_page_bitmap[i];
    }
    o.clock = psx_cycle_count + g_psx_cyc_batch;
    o.v0 = ctx.gpr[v0];
    o.pc = ctx.pc;
    return o;
}

}  // namespace

TEST_F(InterpExec, PlainRunStoresMatchTheGeneralPathInEveryModeAndAddressKind)
{
    struct Kind {
        const char *what;
        uint32_t address;
    };
    // The own-code-page store lands at k_code + 0x40, on the page being executed but past the
    // program, which is at most nine words (0x24 bytes) long.
    const Kind k_kinds[] = {
        {"RAM", 0x80031000u},          {"KSEG1 RAM", 0xA0031004u}, {"KUSEG mirror", 0x00231008u},
        {"kernel page", 0x80000100u},  {"own code page", k_code + 0x40u}, {"scratchpad", 0x1F800010u},
        {"KSEG2", 0xC0001000u},
    };
    struct Mode {
        const char *what;
        void (*on)(CPUState *ctx);
    };
    // Each mode but the first changes one condition that decides how a store is carried out, then
    // has the derived state recomputed. Setting the variable alone would not be noticed, because
    // stores go by the summary or by the attached operations.
    const Mode k_modes[] = {
        {"plain", [](CPUState *) {}},
        {"data shards", [](CPUState *) { g_ds_recording = 1; psx_store_hooked_update(); }},
        {"DMA store", [](CPUState *) { g_dma_exec_depth = 1; psx_store_hooked_update(); }},
        {"host store", [](CPUState *) { g_host_store_depth = 1; psx_store_hooked_update(); }},
        {"isolated cache", [](CPUState *c) { c->cop0[PSX_COP0_SR] |= 0x10000u; psx_store_hooked_sr_update(); }},
        {"another memory op",
         [](CPUState *c) {
             c->write32 = other_write;
             c->write16 = other_write;
             c->write8 = other_write;
             psx_store_ops_attach(c);
         }},
    };
    struct Width {
        const char *what;
        uint32_t op;
    };
    const Width k_widths[] = {{"sw", 0x2Bu}, {"sh", 0x29u}, {"sb", 0x28u}};
    for (const bool in_slot : {false, true})
    for (const Width &w : k_widths)
        for (const Kind &k : k_kinds)
            for (const Mode &m : k_modes) {
                SCOPED_TRACE(std::string(w.what) + " / " + k.what + " / " + m.what + (in_slot ? " / delay slot" : ""));
                // A store, an ALU word after it, then a word no plain run takes; or the store in the delay
                // slot of a branch after the ALU word.
                const uint32_t store = i(w.op, t0, t1, 0);
                const uint32_t branch_target = k_code + 0x20;
                // Four words build the address and the value in guest code. The value's four bytes
                // all differ, so a wrong width or byte position changes the memory that is
                // compared.
                std::vector<uint32_t> words = {lui(t0, k.address >> 16), ori(t0, t0, k.address & 0xFFFF),
                                               lui(t1, 0xA1B2), ori(t1, t1, 0xC3D4)};
                if (in_slot)
                    words.insert(words.end(), {addiu(v0, v0, 1), beq(zero, zero, k_code + 20, branch_target), store,
                                               invalid, invalid});
                else
                    words.insert(words.end(), {store, addiu(v0, v0, 1), invalid});
                const auto run_one = [&](bool plain) {
                    interp_test_reset(&ctx);
                    s_other_writes = 0;
                    interp_test_poke_words(k_code, words);
                    // Raised here and ended by psx_cyc_bb_defer_end() below. The outcome,
                    // including the clock, is taken between the two in both runs.
                    ++g_psx_cyc_bb_defer;
                    m.on(&ctx);
                    const uint64_t stores_before = g_guest_store_count;
                    const uint32_t gen_before = g_dirty_ram_code_gen;
                    uint32_t count = 0;
                    ctx.pc = 0;
                    if (plain) {
                        uint32_t pc_out = 0;
                        // The result is 1 when a branch hands over through ctx.pc, and 0 when the
                        // run stops before a word it does not take. In the second case pc_out
                        // holds that address: six words give k_code + 24.
                        EXPECT_EQ(interp_run_plain(&ctx, k_code, 0, 100, &pc_out, &count), in_slot ? 1 : 0);
                        if (!in_slot) {
                            EXPECT_EQ(pc_out, k_code + 4 * count);
                        }
                    } else {
                        // Turning the plain path off makes run() execute each word the general
                        // way. It is turned back on at once, since the switch is global.
                        g_interp_plain_path = 0;
                        EXPECT_EQ(run(&ctx, k_code, words, 6), in_slot ? 1 : 0);
                        g_interp_plain_path = 1;
                        count = 6;
                    }
                    StoreOutcome o = store_outcome(ctx, k.address, count);
                    o.stores -= stores_before;
                    o.code_gen -= gen_before;
                    // The outcome is already captured, so the mode can be undone here. Flags, the
                    // isolate bit and the write operations all go back, each followed by its
                    // update call, or the next combination would inherit them.
                    g_ds_recording = g_dma_exec_depth = g_host_store_depth = 0;
                    ctx.cop0[PSX_COP0_SR] &= ~0x10000u;
                    psx_store_hooked_update();
                    ctx.write32 = psx_write_word;
                    ctx.write16 = psx_write_half;
                    ctx.write8 = psx_write_byte;
                    psx_store_ops_attach(&ctx);
                    psx_cyc_bb_defer_end();
                    return o;
                };
                const StoreOutcome general = run_one(false);
                const StoreOutcome plain = run_one(true);
                // The plain run stops before the word it does not take, after the six before it, or hands
                // over at the branch target with the branch counted and its slot not.
                EXPECT_EQ(plain.run_count, 6u);
                // In the straight-line form ctx.pc keeps the 0 set before the run, because the
                // stopping address goes to pc_out.
                EXPECT_EQ(plain.pc, in_slot ? branch_target : 0u);
                EXPECT_EQ(std::memcmp(plain.ram, general.ram, sizeof plain.ram), 0);
                EXPECT_EQ(std::memcmp(plain.scratch, general.scratch, sizeof plain.scratch), 0);
                EXPECT_EQ(plain.stores, general.stores);
                EXPECT_EQ(plain.last_store_pc, general.last_store_pc);
                EXPECT_EQ(plain.code_gen, general.code_gen);
                EXPECT_EQ(plain.other_writes, general.other_writes);
                EXPECT_EQ(std::memcmp(plain.dirty, general.dirty, sizeof plain.dirty), 0);
                EXPECT_EQ(std::memcmp(plain.exec, general.exec, sizeof plain.exec), 0);
                EXPECT_EQ(plain.clock, general.clock);
                EXPECT_EQ(plain.v0, general.v0);
                EXPECT_EQ(plain.pc, general.pc);
            }
}

// A plain run's jumps and branches (each way of finding the target, taken and not, with no load in flight
// and right after a load) leave the machine as the general path leaves it; a JR to a misaligned address
// stops the run before it, for the general path to raise the error.
TEST_F(InterpExec, PlainRunJumpsMatchTheGeneralPath)
{
    struct Case {
        const char *what;
        uint32_t op, rt;  // the branch's primary opcode and rt field (J and JR below)
        uint32_t a0;
    };
    // Primary opcodes have six bits, so values from 0x100 up cannot collide with a real one in the
    // op field.
    constexpr uint32_t k_j = 0x100, k_jr = 0x101;
    const Case k_cases[] = {
        {"beq taken", 0x04, a1, 7},        {"beq not taken", 0x04, a1, 8},
        {"bne taken", 0x05, a1, 8},        {"bne not taken", 0x05, a1, 7},
        {"blez taken", 0x06, 0, 0},        {"blez not taken", 0x06, 0, 1},
        {"bgtz taken", 0x07, 0, 1},        {"bgtz not taken", 0x07, 0, 0x80000000u},
        {"bltz taken", 0x01, 0, 0x80000000u}, {"bltz not taken", 0x01, 0, 0},
        {"bgez taken", 0x01, 1, 0},        {"bgez not taken", 0x01, 1, 0xFFFFFFFFu},
        {"j", k_j, 0, 0},                  {"jr", k_jr, 0, k_code + 0x40},
        {"jr to another page", k_jr, 0, 0x80150000u},
    };
    for (const bool after_load : {false, true})
        for (const Case &c : k_cases) {
            SCOPED_TRACE(std::string(c.what) + (after_load ? " / after a load" : " / no load in flight"));
            std::vector<uint32_t> words = {addiu(v1, v1, 1)};
            // The load is followed by an instruction that uses t2, so the branch is reached with
            // the load's timing state still recent. That is where the two paths could differ in
            // stalls.
            if (after_load)
                words.insert(words.end(), {lui(t1, 0x8003), lw(t2, 0, t1), addiu(v1, t2, 1)});
            // Branch displacements count from the branch itself, which sits at k_code + 4 without
            // the load and at k_code + 0x10 with it. The target stays k_code + 0x40 in both, and
            // the J encodes the same address.
            const uint32_t at = k_code + 4 * uint32_t(words.size());
            const uint32_t target = k_code + 0x40;
            words.push_back(c.op == k_j    ? j(0x00100040u)
                            : c.op == k_jr ? jr(a0)
                                           : i(c.op, a0, c.rt, off(at, target)));
            words.insert(words.end(), {addiu(v0, v0, 1), invalid});
            uint64_t clocks[2] = {};  // general, plain
            const auto run_one = [&](bool plain) {
                interp_test_reset(&ctx);
                ++g_psx_cyc_bb_defer;
                ctx.gpr[a0] = c.a0;
                ctx.gpr[a1] = 7;
                ctx.pc = 0;
                ctx.prev_load_reg = ctx.pending_load_reg = k_cpu_no_load_reg;  // no load in flight
                if (plain) {
                    uint32_t pc_out = 0, count = 0;
                    interp_test_poke_words(k_code, words);
                    EXPECT_EQ(interp_run_plain(&ctx, k_code, 0, 100, &pc_out, &count), 1);
                    // The last two words are the delay slot and the invalid one, so the count ends
                    // with the jump: 2 of 4 words without the load, 5 of 7 with it.
                    EXPECT_EQ(count, words.size() - 2);
                } else {
                    g_interp_plain_path = 0;
                    EXPECT_EQ(run(&ctx, k_code, words, int(words.size()) - 2), 1);
                    g_interp_plain_path = 1;
                }
                // Read before the deferral ends, as both variables together, so that both paths
                // are measured at the same point.
                clocks[plain] = psx_cycle_count + g_psx_cyc_batch;
                psx_cyc_bb_defer_end();
                return ctx;
            };
            run_one(true);  // decodes the words, so that the run below takes them threaded
            const CPUState general = run_one(false);
            const CPUState plain = run_one(true);
            EXPECT_EQ(clocks[1], clocks[0]);
            EXPECT_EQ(plain.pc, general.pc);
            EXPECT_EQ(std::memcmp(plain.gpr, general.gpr, sizeof plain.gpr), 0);
            EXPECT_EQ(std::memcmp(plain.load_stall, general.load_stall, sizeof plain.load_stall), 0);
            EXPECT_EQ(plain.stall_reg, general.stall_reg);
            EXPECT_EQ(plain.prev_load_reg, general.prev_load_reg);
            EXPECT_EQ(plain.pending_load_reg, general.pending_load_reg);
            EXPECT_EQ(plain.gpr[v0], 1u) << "the delay slot ran once";
        }
    // A misaligned JR: the run ends before it.
    interp_test_reset(&ctx);
    // 0x42 is not a multiple of 4. The run executes the ADDIU, stops at k_code + 4 and leaves the
    // slot alone, so v0 stays 0.
    ctx.gpr[a0] = k_code + 0x42;
    interp_test_poke_words(k_code, {addiu(v1, v1, 1), jr(a0), addiu(v0, v0, 1), invalid});
    uint32_t pc_out = 0, count = 0;
    ++g_psx_cyc_bb_defer;
    for (int pass = 0; pass < 2; ++pass)  // the second one threaded
        EXPECT_EQ(interp_run_plain(&ctx, k_code, 0, 100, &pc_out, &count), 0);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(pc_out, k_code + 4);
    // Still 1 after two passes: a run sets the count and does not add to it.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ctx.gpr[v0], 0u);
}
