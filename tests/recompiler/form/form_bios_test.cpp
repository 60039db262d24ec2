// The trap forms of the BIOS images on the same cases: every trap is taken, the link of a call is
// written again after its delay slot, and LWL/LWR merge around the plain word load.
#include "form_bios_funcs.h"
#include "form_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

namespace {

constexpr uint32_t k_ra = 0x80001230;

class FormBios : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        g_form.log_pgxp = false;
    }
    CPUState ctx{};
};

} // namespace

TEST_F(FormBios, CallsWriteTheLinkAgainAfterTheDelaySlot)
{
    func_80010100(&ctx);
    EXPECT_EQ(ctx.gpr[31], 0x8001010Cu);
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    form_reset(&ctx);
    ctx.gpr[8] = 0x80010F00;
    func_80011200(&ctx);
    EXPECT_EQ(ctx.gpr[31], 0x80011208u);
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(FormBios, AddOverflowTrapsWithoutWritingItsDestination)
{
    ctx.gpr[2] = 0x1234;
    ctx.gpr[4] = 0x7FFFFFFF;
    ctx.gpr[5] = 1;
    EXPECT_THROW(func_80010D00(&ctx), FormTrap);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010D00", "step 34", "overflow pc=80010D00"}));
    EXPECT_EQ(ctx.gpr[2], 0x1234u);
}

TEST_F(FormBios, SyscallPublishesItsAddressAndActsOnTheAnswer)
{
    // Taken over by the runtime: the function leaves at once.
    ctx.gpr[4] = 1;
    ctx.gpr[5] = 2;
    g_form.syscall_answer = 1;
    func_80010D00(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010D00", "step 34", "step 0", "syscall 3 pc=80010D04", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010D04u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // Completed inline: execution goes on, and the BREAK after it stops the run with its code field.
    form_reset(&ctx);
    g_form.log_pgxp = false;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = 2;
    EXPECT_THROW(func_80010D00(&ctx), FormTrap);
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80010D00", "step 34", "step 0", "syscall 3 pc=80010D04", "step 0", "break 1C00 80010D08"}));
}

TEST_F(FormBios, MisalignedAccessesLeaveTheFunction)
{
    struct Case {
        uint32_t a0, a2;
        Log log;
    };
    const Case k_cases[] = {
        {0x7002, 0x7000, {"fetch 80011500", "unaligned 00007002 80011500", "defer_end"}},
        {0x7000, 0x7001, {"fetch 80011500", "load_word 00007000 t=2 r=10", "step 60", "unaligned 00007001 80011504", "defer_end"}},
    };
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        g_form.log_pgxp = false;
        ctx.gpr[4] = c.a0;
        ctx.gpr[6] = c.a2;
        func_80011500(&ctx);
        EXPECT_EQ(g_form.log, c.log);
        EXPECT_EQ(ctx.pc, 0u) << "a trap exit leaves pc alone";
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

TEST_F(FormBios, UnalignedWordLoadsMergeAroundTheWordLoad)
{
    ctx.gpr[4] = 0x6000;
    ctx.gpr[10] = 0xA1B2C3D4;
    g_form.memory[0x6000] = 0x80FF8022;
    func_80011400(&ctx);
    const Log &log = g_form.log;
    EXPECT_NE(std::find(log.begin(), log.end(), "load_word 00006000 t=10 r=10"), log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "load_word 00006000 t=10 r=10"), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("lw", 0) == 0; }), 0);
    EXPECT_EQ(ctx.gpr[10], 0x80FF8022u);
}
