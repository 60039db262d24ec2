// BIOS threads on host fibers: the fiber primitives, the TCB register copies, and the fiber scheduler's
// thread switches (own fibers, returns, restarts, the table limit).
#include <cstdlib>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_fiber.h"
#include "core/traps.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

constexpr uint32_t k_pcb = 0xE000;
constexpr uint32_t k_tcbs = 0xE100;
constexpr uint32_t k_thread_pc = 0x80010000;

uint32_t tcb(uint32_t i) { return k_tcbs + 192 * i; }
uint32_t thread_of(uint32_t pc) { return (pc - k_thread_pc) / 0x100; }

class FiberTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        psx_fiber_threads_reset();
    }

    // Runs a path that must end the run, in a child working in a fresh folder; the crash file's text.
    template <typename F> std::string fatal_text(F path)
    {
        TempDir dir;
        EXPECT_EXITS_WITH(
            {
                if (chdir(dir.path.c_str()) != 0)
                    exit(2);
                path();
            },
            1, "");
        return dir.read("psx_crash.txt");
    }

    // n threads in use; TCB 0 is current; thread i resumes at k_thread_pc + 0x100 * i.
    void threads(uint32_t n)
    {
        test_poke(0x108, k_pcb);
        test_poke(0x110, k_tcbs);
        test_poke(0x114, 192 * n);
        test_poke(k_pcb, tcb(0));
        for (uint32_t i = 0; i < n; ++i) {
            test_poke(tcb(i), k_psx_tcb_in_use);
            test_poke(tcb(i) + 136, k_thread_pc + 0x100 * i);
            test_poke(tcb(i) + 148, 0x404);
        }
    }
};

struct Bounce {
    PsxFiber *home;
    int runs;
    void *seen;
};

void bounce_entry(void *argument)
{
    Bounce *b = static_cast<Bounce *>(argument);
    for (;;) {
        b->runs++;
        b->seen = argument;
        psx_fiber_switch(b->home);
    }
}

TEST_F(FiberTest, Primitives)
{
    PsxFiber *main_fiber = psx_fiber_convert_thread();
    ASSERT_NE(main_fiber, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), main_fiber) << "converted once";
    EXPECT_EQ(psx_fiber_current(), main_fiber);
    Bounce b{main_fiber, 0, nullptr};
    PsxFiber *small = psx_fiber_create(1000, bounce_entry, &b);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(psx_fiber_stack_bytes(small), 8192u);
    psx_fiber_switch(nullptr);
    psx_fiber_switch(main_fiber);
    EXPECT_EQ(b.runs, 0) << "to null or to the current fiber: nothing happens";
    psx_fiber_switch(small);
    psx_fiber_switch(small);
    EXPECT_EQ(b.runs, 2);
    EXPECT_EQ(b.seen, &b);
    EXPECT_EQ(psx_fiber_current(), main_fiber);
    psx_fiber_destroy(small);
    psx_fiber_destroy(nullptr);
}

TEST_F(FiberTest, StackSizeSetting)
{
    struct Case {
        const char *value;
        size_t bytes;
    };
    const Case k_cases[] = {{nullptr, 1024 * 1024}, {"", 1024 * 1024}, {"100", 256 * 1024}, {"255", 256 * 1024},
                            {"300", 300 * 1024}};
    for (const Case &c : k_cases)
        EXPECT_IN_CHILD([&] {
            if (c.value)
                setenv("PSX_FIBER_STACK_KB", c.value, 1);
            else
                unsetenv("PSX_FIBER_STACK_KB");
            return psx_fiber_thread_stack_bytes() == c.bytes;
        }());
}

TEST_F(FiberTest, RegisterCopiesThroughATcb)
{
    threads(2);
    for (uint32_t n = 1; n < 32; ++n)
        ctx.gpr[n] = 0x1000 + n;
    ctx.hi = 0xAAAA0001;
    ctx.lo = 0xBBBB0002;
    ctx.cop0[PSX_COP0_SR] = 0x4000000D;
    ctx.cop0[PSX_COP0_CAUSE] = 0x0000041C;
    const uint64_t seq = psx_thread_ctx_ring_seq();
    psx_save_context_to_tcb(&ctx, tcb(1), 0x80012340);
    EXPECT_EQ(test_peek(tcb(1) + 148), 0x40000034u) << "mode stack pushed";
    EXPECT_EQ(test_peek(tcb(1) + 8 + 4 * 26), 0u) << "k0 is never written";
    const CPUState saved = ctx;
    for (uint32_t n = 1; n < 32; ++n)
        ctx.gpr[n] = 0;
    ctx.hi = ctx.lo = ctx.cop0[PSX_COP0_SR] = ctx.cop0[PSX_COP0_CAUSE] = 0;
    EXPECT_EQ(psx_restore_context_from_tcb(&ctx, tcb(1)), 0x80012340u);
    for (uint32_t n = 1; n < 32; ++n) {
        if (n == 26)
            continue;
        EXPECT_EQ(ctx.gpr[n], saved.gpr[n]) << "r" << n;
    }
    EXPECT_EQ(ctx.gpr[26], 0x80012340u) << "k0 holds the resume pc";
    EXPECT_EQ(ctx.hi, saved.hi);
    EXPECT_EQ(ctx.lo, saved.lo);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x4000003Du) << "low four bits kept, bits 4 and 5 from bits 2 and 3";
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x0000001Cu) << "the pending bit follows the controller";
    ASSERT_EQ(psx_thread_ctx_ring_seq(), seq + 2);
    const PsxThreadCtxEntry *save = psx_thread_ctx_ring_entry(seq), *restore = psx_thread_ctx_ring_entry(seq + 1);
    ASSERT_TRUE(save && restore);
    EXPECT_EQ(save->operation, 0);
    EXPECT_EQ(restore->operation, 1);
    EXPECT_EQ(restore->tcb, tcb(1));
    EXPECT_EQ(restore->resume_pc, 0x80012340u);
    EXPECT_EQ(psx_thread_ctx_ring_entry(seq + 2), nullptr);
}

// A restored status register's isolated cache reaches the store summary, so that no compiled store is
// written in place while it holds and every plain one is again once it is cleared.
TEST_F(FiberTest, RestoredStatusRegisterKeepsTheStoreSummary)
{
    threads(2);
    struct Case {
        uint32_t saved;
        bool isolated;
    };
    const Case k_cases[] = {{0x00010404u, true}, {0x00000404u, false}, {0x00010000u, true}, {0u, false}};
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "saved " << c.saved);
        test_poke(tcb(1) + 148, c.saved);
        psx_restore_context_from_tcb(&ctx, tcb(1));
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 0x10000u, c.isolated ? 0x10000u : 0u);
        EXPECT_EQ(g_psx_store_hooked, c.isolated ? k_psx_store_hooked_isolated : 0u);
    }
}

TEST_F(FiberTest, ExceptionSentinelInATcbStopsTheRun)
{
    threads(2);
    EXPECT_EQ(fatal_text([&] { psx_save_context_to_tcb(&ctx, tcb(1), 0x80000048); }),
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x0000E1C0 resume PC (save_context_to_tcb)\n");
    test_poke(tcb(1) + 136, 0x80000048);
    EXPECT_EQ(fatal_text([&] { psx_restore_context_from_tcb(&ctx, tcb(1)); }),
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x0000E1C0 resume PC (restore_context_from_tcb)\n");
}

TEST_F(FiberTest, ThreadsRunOnTheirOwnFibersAndRestartAfterTheirEntryEnds)
{
    threads(2);
    std::vector<std::string> log;
    PsxFiber *main_fiber = nullptr;
    g_fake.on_dispatch = [&](CPUState *c, uint32_t address) {
        log.push_back("thread " + std::to_string(thread_of(address)));
        EXPECT_NE(psx_fiber_current(), main_fiber) << "a thread runs on its own fiber";
        EXPECT_EQ(c->read32(k_pcb), tcb(1));
        c->gpr[16] = 0x5555;
        c->gpr[31] = address; // resumes here when switched to again
        EXPECT_EQ(psx_fiber_thread_switch(c, tcb(1), tcb(0)), 0);
        log.push_back("thread resumed");
        c->pc = 0; // its entry dispatch ends
    };
    ctx.gpr[16] = 0x1234;
    ctx.gpr[31] = 0x80001000;
    main_fiber = psx_fiber_convert_thread();
    const uint64_t created = psx_fiber_threads_created();

    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(1)), 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 2u);
    EXPECT_EQ(ctx.gpr[16], 0x1234u) << "the calling thread's registers are back";
    EXPECT_EQ(test_peek(k_pcb), tcb(0));
    EXPECT_EQ(psx_fiber_current(), main_fiber);

    // Back into the thread, whose entry dispatch now ends: control comes home through the return fiber.
    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(1)), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"thread 1", "thread resumed"}));
    EXPECT_EQ(psx_fiber_threads_created() - created, 1u);

    // A thread whose entry ended starts again from its TCB on a fresh fiber.
    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(1)), 0);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "thread 1");
    EXPECT_EQ(psx_fiber_threads_created() - created, 2u);
    PsxFiberThreadInfo info;
    psx_fiber_thread_info(1, &info);
    EXPECT_EQ(info.tcb, tcb(1));
    EXPECT_EQ(info.owned, 1u);
}

TEST_F(FiberTest, SwitchesThatDoNotHappen)
{
    threads(3);
    test_poke(tcb(2), 0x1000); // a free TCB
    ctx.pc = 0;
    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(0)), 0) << "to itself";
    EXPECT_EQ(g_pc0_reason, 1u);
    EXPECT_TRUE(g_fake.dispatched.empty());
    // Not a TCB of the array, or a TCB not in use: the kernel's return path resumes the caller's TCB.
    test_poke(tcb(0) + 136, 0x80020000);
    test_poke(tcb(0) + 8 + 4 * 16, 0x7777);
    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(0) + 4), 1);
    EXPECT_EQ(ctx.pc, 0x80020000u);
    EXPECT_EQ(ctx.gpr[16], 0x7777u);
    EXPECT_EQ(psx_fiber_thread_switch(&ctx, tcb(0), tcb(2)), 1);
    EXPECT_TRUE(g_fake.dispatched.empty());
}

TEST_F(FiberTest, ThirtyThirdThreadFillsTheTable)
{
    threads(40);
    // Each thread switches on to the next one, so every switch needs a new slot.
    g_fake.on_dispatch = [](CPUState *c, uint32_t address) {
        const uint32_t i = thread_of(address);
        psx_fiber_thread_switch(c, tcb(i), tcb(i + 1));
    };
    EXPECT_EQ(fatal_text([&] { psx_fiber_thread_switch(&ctx, tcb(0), tcb(1)); }), "BIOS thread fiber table full\n");
}

} // namespace
