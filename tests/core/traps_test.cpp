// Guest traps: SYSCALL services and the guest's own handler, the change-thread service, the unknown-
// dispatch stub follower and its reports, the fatal traps, and the bail ledger.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Calls the guest trap functions directly and checks the processor state they leave. Each test
// sets registers, cop0 words and guest memory by hand, since the traps take their arguments and
// find handlers, stubs and thread tables there. A trap either settles the matter in ctx, passes
// control to guest code or the scheduler, or ends the run with a crash file. Cases of the last
// kind, and those that change the environment, run in child processes.
class TrapsTest : public CoreTest {};

TEST_F(TrapsTest, CriticalSectionServices) {
    // Bit 0 of the status register enables interrupts and bit 10 unmasks the hardware interrupt
    // line. Function 1 clears only bit 0, 0x401 to 0x400, and reports in register 2 whether it had
    // been set; function 2 sets it again.
    ctx.cop0[PSX_COP0_SR] = 0x401;
    ctx.gpr[4] = 1;
    ctx.pc = 0xBFC01234;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(ctx.pc, 0u);
    // The reason tells apart the paths that zero ctx.pc: 3 after a serviced syscall here, 4 after
    // an unknown dispatch in the tests below.
    EXPECT_EQ(g_pc0_reason, 3u);
    ctx.gpr[4] = 2;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
    ctx.gpr[4] = 1;
    psx_syscall(&ctx, 0);
    EXPECT_EQ(ctx.gpr[2], 1u);
    psx_syscall(&ctx, 0);
    EXPECT_EQ(ctx.gpr[2], 0u) << "already inside the critical section";
}

TEST_F(TrapsTest, OtherFunctionsRunTheGuestHandler) {
    struct Case {
        uint32_t sr;
        uint32_t vector_word;
        uint32_t handler;
    };
    const Case k_cases[] = {
        {0x401, 0x3C1A0000, 0x80000080},
        {0x00400401, 0x3C1A0000, 0xBFC00180},
        {0x00400401, 0, 0xBFC00180},  // BEV set: the RAM vector is not consulted
    };
    for (const Case &c : k_cases) {
        // Dispatches collect in g_fake, so without a reset the second case would compare against
        // two addresses.
        fake_reset();
        test_boot(&ctx);
        test_poke(0x80, c.vector_word);
        ctx.cop0[PSX_COP0_SR] = c.sr;
        // Sets all five bits of the exception code, bits 2 to 6. The expected 0x20 is code 8
        // shifted left by 2, so the old code must be replaced rather than ORed with the new one.
        ctx.cop0[PSX_COP0_CAUSE] = 0x7C;
        ctx.gpr[4] = 7;
        ctx.pc = 0x80030000;
        EXPECT_EQ(psx_syscall(&ctx, 0), 1);
        EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{c.handler})) << std::hex << c.sr;
        EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], 0x80030000u);
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x20u);
        // The low six bits are a stack of three mode and interrupt-enable pairs. Taking the
        // exception shifts them left by two, 0x01 to 0x04, which leaves interrupts off in the
        // handler.
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 0x3F, 0x04u);
    }
}

// A misaligned access of compiled code is the guest's address error once it has an exception handler, as
// the interpreter's are: code 4 for LW, LH and LHU, 5 for SW and SH, the vector BEV chooses.
TEST_F(TrapsTest, MisalignedAccessRaisesTheGuestsAddressError) {
    struct Case {
        uint32_t word;  // the instruction at the access's pc
        uint32_t sr;
        uint32_t code;
        uint32_t vector;
    };
    const Case k_cases[] = {
        {0x8C820001, 0x40000401, 4, 0x80000080},  // lw v0, 1(a0)
        {0x84820001, 0x40000401, 4, 0x80000080},  // lh
        {0x94820001, 0x40000401, 4, 0x80000080},  // lhu
        {0xAC820002, 0x40000401, 5, 0x80000080},  // sw v0, 2(a0)
        {0xA4820001, 0x40000401, 5, 0x80000080},  // sh
        {0x8C820001, 0x00400401, 4, 0xBFC00180},  // BEV set: the ROM's handler
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        // A nonzero word at the RAM vector counts as an installed handler; without one the same
        // access is fatal, as the ADEL case in Reports shows.
        test_poke(0x80, 0x3C1A0000);
        // The trap is given only the address and the pc, so it has to read the instruction at
        // 0x80014000 to tell a load from a store.
        test_poke(0x14000, c.word);
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = 0x80000400;  // BD and a pending interrupt bit
        psx_unaligned_access(&ctx, 0x80100001, 0x80014000);
        EXPECT_EQ(ctx.pc, c.vector) << std::hex << c.word;
        EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], 0x80014000u);
        EXPECT_EQ(ctx.cop0[8], 0x80100001u) << "BadVAddr";
        // The branch-delay bit 31 is cleared and the pending bit 0x400 kept: a load gives 0x410, a
        // store 0x414.
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x400u | c.code << 2) << std::hex << c.word;
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR], (c.sr & ~0x3Fu) | 0x04u) << "the mode stack is pushed";
    }
}

// Each fatal trap writes its text to the crash file and ends the run with status 1.
struct FatalCase {
    const char *name;
    std::function<void(CPUState *)> trap;
    // Only the start of the crash file is compared, up to this text's length, so a case may leave
    // out what follows.
    std::string text;
};

class TrapsFatalTest : public TrapsTest {
protected:
    void expect_fatal(const FatalCase &c) {
        TempDir dir;
        EXPECT_EXITS_WITH(
            {
                if (chdir(dir.path.c_str()) != 0) exit(2);
                c.trap(&ctx);
            },
            1, "");
        std::string crash = dir.read("psx_crash.txt");
        EXPECT_EQ(crash.substr(0, c.text.size()), c.text) << c.name;
        EXPECT_TRUE(dir.exists("psx_last_run_report.json")) << c.name;
    }
};

TEST_F(TrapsFatalTest, Reports) {
    const FatalCase k_cases[] = {
        {"syscall without a handler",
         [](CPUState *c) {
             c->cop0[PSX_COP0_SR] = 0x401;
             c->gpr[4] = 9;
             c->pc = 0x80030000;
             psx_syscall(c, 0);
         },
         "SYSCALL 9 with no handler @ PC=0x80030000\n"},
        {"break", [](CPUState *c) { psx_break(c, 0x1C00, 0x80012000); }, "BREAK @ PC=0x80012000, code=0x01C00\n"},
        {"overflow",
         [](CPUState *c) {
             c->pc = 0x80013000;
             psx_arith_overflow(c);
         },
         "OVERFLOW @ PC=0x80013000\n"},
        {"adel without an exception handler",
         [](CPUState *c) {
             c->cop0[PSX_COP0_SR] = 0x401;
             c->gpr[31] = 0x80001111;
             psx_unaligned_access(c, 0x80100001, 0x80014000);
         },
         "ADEL: addr=0x80100001 PC=0x80014000 ra=0x80001111 v0=0x00000000 a0=0x00000000 t9=0x00000000 (hit #1)\n"
         "  Callback table at 0x800DFEE0: [0]=0x00000000"},
        {"misaligned dispatch",
         [](CPUState *c) { psx_unknown_dispatch(c, 0x80001002, 0x1002); },
         "DISPATCH FATAL: misaligned target 0x80001002\n  aligned form: 0x80001000\n  physical:     0x00001002\n"},
        {"fail-fast unknown dispatch",
         [](CPUState *c) {
             // Fail-fast is in force here without any setting; the next test turns it off through
             // the environment.
             c->gpr[31] = 0x80022222;
             psx_unknown_dispatch(c, 0x80050000, 0x50000);
         },
         "FAIL-FAST unknown dispatch: addr=0x80050000 phys=0x00050000 ra=0x80022222 a0=0x00000000 a1=0x00000000 "
         "\xE2\x80\x94 see psx_last_run_report.json\n"},
    };
    for (const FatalCase &c : k_cases) expect_fatal(c);
}

TEST_F(TrapsFatalTest, MisalignedDispatchHaltsEvenWithoutFailFast) {
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        ctx.pc = 0x1234;
        psx_unknown_dispatch(&ctx, 0x80060004, 0x60004);  // nothing there: logged and survived
        bool survived = ctx.pc == 0 && g_pc0_reason == 4 && crash_trace_unknown_seq_get() == 1;
        if (!survived) return false;
        TempDir dir;
        if (chdir(dir.path.c_str()) != 0) return false;
        // The misaligned dispatch ends its process, so a second fork takes it and this child lives
        // on to check the status and the file.
        pid_t child = fork();
        if (child == 0) psx_unknown_dispatch(&ctx, 0x80001002, 0x1002);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1 && dir.read("psx_crash.txt").rfind("DISPATCH FATAL", 0) == 0;
    }()));
}

TEST_F(TrapsTest, UnknownDispatchFollowsJumpStubs) {
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        uint32_t expected_pc;
    };
    // Register 9 is the target of the "jr" case. The "addiu + jr" case after it overwrites the
    // register in its delay slot, so the order of these two cases matters.
    ctx.gpr[9] = 0x80077770;
    ctx.gpr[10] = 2;
    test_poke(0x4000 + 0x10 + 8, 0x80088880);  // jump table: base 0x80004000, offset 0x10, index 2
    // "j" keeps the top four bits of the dispatch address, giving 0x80012340. After lui has made
    // 0x80010000, addiu sign-extends 0x8000 and subtracts, giving 0x80008000, while ori
    // zero-extends it, giving 0x80018000. The jump table stub scales index 2 to 8 and loads from
    // 0x80004000 + 8 + 0x10 = 0x80004018, the word poked above.
    const Case k_cases[] = {
        {"j", {0x08000000 | (0x12340 >> 2)}, 0x80012340},
        {"jr", {0x01200008}, 0x80077770},
        {"addiu + jr", {0x24080C80, 0x01000008, 0x24090005}, 0x00000C80},
        {"lui + addiu + jr", {0x3C088001, 0x25088000, 0x01000008}, 0x80008000},
        {"lui + ori + jr", {0x3C088001, 0x35088000, 0x01000008}, 0x80018000},
        {"jump table", {0x3C088000, 0x25084000, 0x000A5880, 0x010B4021, 0x8D080010, 0x01000008}, 0x80088880},
        {"jump table, nop before jr", {0x3C088000, 0x25084000, 0x000A5880, 0x010B4021, 0x8D080010, 0, 0x01000008}, 0x80088880},
    };
    for (const Case &c : k_cases) {
        // The longest stub has seven words; filling all eight keeps the tail of a longer earlier
        // stub from being read as part of this one.
        for (size_t i = 0; i < 8; ++i) test_poke(0x20000 + 4 * (uint32_t)i, i < c.words.size() ? c.words[i] : 0xFFFFFFFF);
        ctx.pc = 0;
        uint64_t before = psx_get_cycle_count();
        psx_unknown_dispatch(&ctx, 0x80020000, 0x20000);
        EXPECT_EQ(ctx.pc, c.expected_pc) << c.name;
        EXPECT_EQ(psx_get_cycle_count(), before) << c.name << ": no cycles charged";
    }
    EXPECT_EQ(ctx.gpr[9], 5u) << "the addiu delay slot's register took its value";
    EXPECT_EQ(crash_trace_unknown_seq_get(), 0u) << "stubs are not recorded";
}

TEST_F(TrapsTest, UnknownDispatchSpecialAddresses) {
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, 0, 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    ctx.pc = 0x1234;
    // This address comes back with pc 0 instead of ending the run, unlike the unknown target
    // 0x80050000 in the fatal cases.
    psx_unknown_dispatch(&ctx, 0x80000E10, 0xE10);
    EXPECT_EQ(ctx.pc, 0u);
}

constexpr uint32_t k_array = 0x1000;

void threads(uint32_t current) {
    test_poke(0x108, 0x200);
    test_poke(0x200, current);
    test_poke(0x110, k_array);
    test_poke(0x114, 4 * 192);
    // Only the first two entries get this first word; the tests below switch between these two.
    test_poke(k_array, 0x4000);
    test_poke(k_array + 192, 0x4000);
}

TEST_F(TrapsTest, ChangeThreadUnderTheHleScheduler) {
    threads(k_array);
    ctx.gpr[4] = 3;
    ctx.gpr[5] = k_array;  // the thread already running
    ctx.pc = 0x80010000;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.pc, 0u);

    // The loop starts from the current entry's saved pc, so this value makes the first dispatch
    // the one the callback recognises.
    test_poke(k_array + 136, 0xBFC00000);
    test_poke(k_array + 192 + 136, 0x80066000);
    int stage = 0;
    g_fake.on_dispatch = [&](CPUState *c, uint32_t address) {
        // The callback also sees the later dispatches; without this check the switched-to thread
        // would ask for the switch again.
        if (address == 0xBFC00000) {
            c->gpr[4] = 3;
            c->gpr[5] = k_array + 192;
            c->gpr[31] = 0x80011108;
            c->pc = 0x80011100;
            psx_syscall(c, 0);
            stage = 1;  // never reached: the switch escapes to the scheduler
        }
    };
    ctx.pc = 0xBFC00000;
    psx_scheduler_run(&ctx);
    EXPECT_EQ(stage, 0);
    ASSERT_GE(g_fake.dispatched.size(), 2u);
    EXPECT_EQ(g_fake.dispatched[1], 0x80066000u);
    // The saved pc comes from register 31, 0x80011108, not from the syscall's own pc, 0x80011100.
    EXPECT_EQ(test_peek(k_array + 136), 0x80011108u) << "the caller resumes at its return address";
}

TEST_F(TrapsTest, ChangeThreadToAnInvalidTargetTakesTheKernelReturnPath) {
    threads(k_array);
    test_poke(k_array + 136, 0x80012345);
    test_poke(k_array + 8 + 4 * 2, 0x77);
    // The saved status register. Returning from an exception pops the mode stack by two bits, so
    // 0x404 comes back as 0x401 with interrupts on.
    test_poke(k_array + 148, 0x404);
    ctx.gpr[4] = 3;
    ctx.gpr[5] = k_array + 4;  // not on a TCB boundary
    // With no valid target, the current thread is restored from its own entry and the result is 1,
    // as opposed to 0 for a switch to itself.
    EXPECT_EQ(psx_syscall(&ctx, 0), 1);
    EXPECT_EQ(ctx.pc, 0x80012345u);
    EXPECT_EQ(ctx.gpr[2], 0x77u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_TRUE(g_fake.fiber_switches.empty());
}

TEST_F(TrapsTest, FiberSchedulerTakesTheSwitchWhenHleIsOff) {
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        threads(k_array);
        ctx.gpr[4] = 3;
        ctx.gpr[5] = k_array + 192;
        g_fake.fiber_switch_result = 1;
        return psx_syscall(&ctx, 0) == 1 && g_fake.fiber_switches.size() == 1 &&
               g_fake.fiber_switches[0] == std::pair<uint32_t, uint32_t>{k_array, k_array + 192};
    }()));
}

TEST_F(TrapsTest, BailLedger) {
    psx_bail_record(0x80010008, 0x801FFF00, 0x80020000, 0x801FFE00);
    psx_bail_record(0x80010008, 0x801FFF00, 0x80020000, 0x801FFE00);
    psx_bail_record(0x80030008, 0x801FFF00, 0x80040000, 0x801FFE00);
    uint32_t ra = 0, wild = 0, unique = 0;
    uint64_t count = 0;
    // Identical records share one entry, so three calls make two entries and the top one has count
    // 2. Outputs that are not wanted may be null.
    psx_bail_ledger_top(&ra, &wild, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(ra, 0x80010008u);
    EXPECT_EQ(wild, 0x80020000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(unique, 2u);
    psx_bail_ledger_reset();
    // ra and count still hold 0x80010008 and 2 from the first query, so the zeros below show that
    // an empty ledger writes its outputs too.
    psx_bail_ledger_top(&ra, nullptr, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(ra, 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(TrapsTest, ParityReaderReadsThroughTheContext) {
    test_poke(0x300, 0xABCD);
    // 0x80000300 and the poked 0x300 are the same RAM word, seen through different address
    // segments.
    EXPECT_EQ(traps_parity_rw(&ctx, 0x80000300), 0xABCDu);
}

}  // namespace
