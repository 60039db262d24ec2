// Scheduler loop: what it dispatches, its escape codes, kernel thread validity, the lobby request and
// resuming at a restored program counter.
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "guest/psx_bios_backend.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Runs the scheduler loop over thread tables poked into guest memory and checks which addresses it
// hands to the dispatcher, in order. threads() lays out the tables, a test adds saved registers to
// an entry, and g_fake.dispatched and g_sched_escape show what the loop did. Where a test needs
// guest code to act, an on_dispatch callback takes its place and may leave the loop from inside.
// Cases that end the process or change the environment run in a child.
constexpr uint32_t k_array = 0x1000;

class SchedulerTest : public CoreTest {
protected:
    // The word at 0x108 points to a cell, here 0x200, that holds the current entry's address.
    // 0x110 holds the table's base and 0x114 its size in bytes, not entries: 4 * 192 = 768, so the
    // table spans 0x1000 to 0x12FF.
    void threads(uint32_t current) {
        test_poke(0x108, 0x200);
        test_poke(0x200, current);
        test_poke(0x110, k_array);
        test_poke(0x114, 4 * 192);
    }
};

TEST_F(SchedulerTest, WithoutThreadTablesTheContextPcIsDispatched) {
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0xBFC00000}));
    EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESCAPE_DONE);
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(SchedulerTest, TcbValidity) {
    threads(k_array);
    struct Case {
        uint32_t tcb;
        int valid;
    };
    // An entry must start a whole multiple of 192 bytes from the base and lie inside the table:
    // 0x10C0 is the second entry, 0x1060 falls halfway into the first, 0x1300 is just past the end
    // and 0x0F40 is below the base.
    const Case k_cases[] = {{k_array, 1}, {k_array + 192, 1}, {k_array + 96, 0}, {k_array + 4 * 192, 0}, {0, 0}, {k_array - 192, 0}};
    for (const Case &c : k_cases) EXPECT_EQ(psx_sched_tcb_valid(&ctx, c.tcb), c.valid) << std::hex << c.tcb;
    test_poke(0x114, 0);
    EXPECT_EQ(psx_sched_tcb_valid(&ctx, k_array), 0) << "no array size";
}

TEST_F(SchedulerTest, MisalignedCurrentTcbIsNeverRestored) {
    threads(k_array + 96);
    // Gives the bad entry a usable resume address, so a loop that skipped the validity check would
    // dispatch 0x80050000 and fail the comparison.
    test_poke(k_array + 96 + 136, 0x80050000);
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0xBFC00000}));
}

TEST_F(SchedulerTest, CurrentThreadIsResumedFromItsTcb) {
    threads(k_array + 192);
    test_poke(k_array + 192 + 136, 0x80050000);
    // Saved general registers start at offset 8, four bytes each, so register 29 is at 8 + 116 =
    // 124; the saved pc is at 136.
    test_poke(k_array + 192 + 8 + 4 * 29, 0x801FFF00);
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0x80050000}));
    EXPECT_EQ(ctx.gpr[29], 0x801FFF00u);
}

TEST_F(SchedulerTest, ReturnToLobby) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1) << "outside the loop only the flag is set";
    psx_clear_return_to_lobby();
    int after = 0;
    g_fake.on_dispatch = [&](CPUState *, uint32_t) {
        psx_request_return_to_lobby();
        ++after;
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(after, 0) << "the request left the loop at once";
    EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESCAPE_LOBBY);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
}

TEST_F(SchedulerTest, ResumeAtARestoredPc) {
    int calls = 0;
    g_fake.on_dispatch = [&](CPUState *c, uint32_t) {
        // psx_scheduler_resume_at does not return, so the expectations below it run only on the
        // second call. The nonzero depth and defer count imitate nested calls that the escape
        // abandons and that can no longer lower them.
        if (++calls == 1) {
            g_psx_dispatch_depth = 3;
            g_psx_cyc_bb_defer = 2;
            psx_scheduler_resume_at(0x80010000);
        }
        EXPECT_EQ(c->pc, 0x80010000u);
        EXPECT_EQ(g_psx_dispatch_depth, 0) << "reset by the escape";
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    };
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0xBFC00000, 0x80010000}));
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80010000u);
    EXPECT_GE(g_fake.scheduler_escape_fixups, 1);
    psx_scheduler_top_level_resume_clear();
}

TEST_F(SchedulerTest, ASwitchedToThreadThatRunsOutReturnsToTheSwitcher) {
    threads(k_array + 192);
    test_poke(k_array + 192 + 136, 0x80060000);
    test_poke(k_array + 136, 0x80070000);
    g_sched_return_tcb = k_array;  // the thread that performed the switch
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0x80060000, 0x80070000}));
    // 0x200 is the cell 0x108 points to, so the switcher has also become the current thread again.
    EXPECT_EQ(test_peek(0x200), k_array);
}

TEST_F(SchedulerTest, NetplayRecoveryResumesAtItsAddress) {
    g_fake.netplay_recover_pc = 0x80040000;
    psx_scheduler_run(&ctx);
    EXPECT_EQ(g_fake.dispatched, (std::vector<uint32_t>{0xBFC00000, 0x80040000}));
}

TEST_F(SchedulerTest, DispatchabilityOfAResumePc) {
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000048), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80010000), 1);
}

TEST_F(SchedulerTest, FatalEscapesWriteTheCrashFile) {
    struct Case {
        std::function<void(CPUState *)> body;
        const char *text;
    };
    TempDir dir;
    const Case k_cases[] = {
        {[](CPUState *) { psx_scheduler_resume_at(0x80000048); }, "savestate restore: non-dispatchable resume PC 0x80000048"},
        {[](CPUState *c) {
             g_fake.on_dispatch = [](CPUState *, uint32_t) { psx_scheduler_escape(PSX_SCHED_ESCAPE_FATAL, 0, 0); };
             psx_scheduler_run(c);
         },
         "scheduler: structured FATAL escape"},
        {[this](CPUState *c) {
             threads(k_array);  // its saved resume pc is 0
             psx_scheduler_run(c);
         },
         "scheduler: TCB 0x00001000 has non-dispatchable resume PC 0x00000000"},
    };
    for (const Case &c : k_cases) {
        EXPECT_EXITS_WITH(
            {
                if (chdir(dir.path.c_str()) != 0) exit(2);
                c.body(&ctx);
            },
            1, "");
        // The directory serves all three cases, so comparing the whole file also requires each
        // crash to replace the previous text.
        EXPECT_EQ(dir.read("psx_crash.txt"), std::string(c.text) + "\n");
    }
}

// The variable outranks the default both ways: "0" wins over a default of 1 and "yes" over a
// default of 0.
TEST_F(SchedulerTest, HleSchedulerSwitch) {
    EXPECT_IN_CHILD(([] {
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        psx_hle_scheduler_set_default(1);
        return psx_hle_scheduler_enabled() == 0;
    }()));
    EXPECT_IN_CHILD(([] {
        setenv("PSX_HLE_SCHEDULER", "", 1);
        psx_hle_scheduler_set_default(0);
        return psx_hle_scheduler_enabled() == 0;
    }()));
    EXPECT_IN_CHILD(([] {
        setenv("PSX_HLE_SCHEDULER", "yes", 1);
        psx_hle_scheduler_set_default(0);
        return psx_hle_scheduler_enabled() == 1;
    }()));
}

}  // namespace
