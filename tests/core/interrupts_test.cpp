// Interrupt controller and exception delivery: Cause mirroring, the decoded vector, cooldowns, nesting,
// the RFE and state-restore escapes, the sentinel, and BIOS thread switches requested by a handler.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/idle_note_quiet.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/ls_shadow.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Raises interrupt lines, runs one of the check functions and watches what reaches
// g_fake.on_dispatch. A delivery pushes the SR mode stack, sets EPC and dispatches the handler
// found through the exception vector; a lambda in the test plays that handler and may return, do
// an RFE, escape or ask for a thread switch. Some tests write SR, Cause, i_stat or mode flags
// directly and then call the update functions, because the quick checks work from derived state.
// Results are read from the outcome code, the path counters and the context ring.
constexpr uint32_t k_handler = 0x00000C80;
constexpr uint32_t k_resume = 0x80012340;

class InterruptsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The two instructions build (0 << 16) + 0x0C80 in k0, which is k_handler; the delivery
        // has to work out its target from them.
        test_poke(0x80, 0x3C1A0000);  // lui k0, 0
        test_poke(0x84, 0x275A0C80);  // addiu k0, k0, 0x0C80
        // Bit 0 enables interrupts and bit 10 enables hardware interrupts; with either clear, an
        // I_STAT line is not delivered.
        ctx.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1;
        seen.clear();
        handler = nullptr;
        // Logs the registers before calling the handler, so an entry shows the state at dispatch
        // and a nested delivery follows its outer one in the list.
        g_fake.on_dispatch = [this](CPUState *c, uint32_t address) {
            seen.push_back(Seen{address, c->cop0[PSX_COP0_SR], c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], c->gpr[26]});
            if (handler) handler(c, address);
        };
    }
    struct Seen {
        uint32_t address, sr, cause, epc, k0;
    };
    std::vector<Seen> seen;
    // Left empty, it stands for a handler that returns without acknowledging the interrupt or
    // doing an RFE.
    std::function<void(CPUState *, uint32_t)> handler;
};

TEST_F(InterruptsTest, RaiseMirrorsIntoCauseAndDeliversThroughTheVector) {
    // Raising the line sets Cause bit 10 at once, before any check has run.
    psx_irq_raise(0, 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, k_handler);
    EXPECT_EQ(seen[0].k0, k_handler);
    EXPECT_EQ(seen[0].cause & 0x7C, 0u) << "exception code 0: interrupt";
    // The push moves the enable bit up by two: 0x01 becomes 0x04, which leaves interrupts off
    // inside the handler.
    EXPECT_EQ(seen[0].sr & 0x3F, 0x04u) << "the mode stack was pushed";
    EXPECT_EQ(seen[0].epc, k_resume);
    EXPECT_EQ(psx_interrupt_last_outcome(), 0x100);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u) << "popped again: the handler did not run RFE";
    EXPECT_EQ(g_fake.ls_exception_entries, 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(InterruptsTest, BootVectorWhileBevIsSet) {
    // Adds bit 22 to the usual 0x401, which moves the vector to ROM; the stub at 0x80 is not used.
    ctx.cop0[PSX_COP0_SR] = 0x00400401;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, 0xBFC00180u);
}

TEST_F(InterruptsTest, GatesRefuseWithTheirCode) {
    // Marks rows where the fast path is expected to record no outcome, so that only delivery is
    // compared.
    constexpr uint16_t k_fast = 0xFFFF;
    struct Case {
        uint32_t sr, istat, imask, cause;
        uint16_t outcome;
        bool delivered;
    };
    // SR bits 8 and 9 enable the software interrupts in Cause bits 8 and 9. In the sixth row 0x501
    // enables bits 8 and 10 while Cause has bit 9, so nothing matches. The fifth row has a match
    // but interrupts off, and gets 0x203.
    const Case k_cases[] = {
        {0x401, 0x001, 0x001, 0, 0x100, true},
        {0x400, 0x001, 0x001, 0, k_fast, false},     // SR masks it: the fast path evaluates nothing
        {0x001, 0x000, 0x001, 0x100, k_fast, false},  // a software interrupt needs its own enable
        {0x101, 0x000, 0x001, 0x100, 0x100, true},
        {0x100, 0x000, 0x001, 0x100, 0x203, false},
        {0x501, 0x000, 0x001, 0x200, k_fast, false},
        {0x201, 0x000, 0x001, 0x200, 0x100, true},    // IM2 clear, but a software interrupt
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        // Puts back the stub and the hook after the reset. It also sets SR and i_mask, so the
        // row's values must be written after it.
        SetUp();
        ctx.cop0[PSX_COP0_SR] = c.sr;
        i_stat = c.istat;
        i_mask = c.imask;
        ctx.cop0[PSX_COP0_CAUSE] = c.cause;
        // Writing Cause whole may have wiped the hardware bit. This derives it again from the
        // row's i_stat and i_mask, and the next call brings the quick check's inputs into line
        // with SR and Cause.
        psx_irq_refresh_cause_ip2();
        psx_irq_inputs_update(&ctx);
        psx_check_interrupts_at(&ctx, k_resume);
        if (c.outcome != k_fast) {
            EXPECT_EQ(psx_interrupt_last_outcome(), c.outcome) << std::hex << c.sr << " " << c.istat;
        }
        EXPECT_EQ(!seen.empty(), c.delivered) << std::hex << c.sr << " " << c.istat;
    }
}

TEST_F(InterruptsTest, CooldownAfterAHandler) {
    struct Case {
        uint32_t acknowledge;  // I_STAT bits the handler clears
        uint32_t istat;
        uint64_t quiet;  // cycles before the next delivery
    };
    // A handler that clears nothing earns the long wait of 8192 cycles. Clearing bit 0 while bit 1
    // stays pending gives 128, and clearing bit 7 allows the next delivery at once even though bit
    // 0 is still set.
    const Case k_cases[] = {{0x000, 0x001, 8192}, {0x001, 0x003, 128}, {0x080, 0x081, 0}};
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        SetUp();
        i_mask = 0x7FF;
        i_stat = c.istat;
        psx_irq_refresh_cause_ip2();
        handler = [&c](CPUState *, uint32_t) { i_stat &= ~c.acknowledge; };
        psx_check_interrupts_at(&ctx, k_resume);
        ASSERT_EQ(seen.size(), 1u);
        handler = nullptr;
        i_stat |= 1;
        if (c.quiet) {
            // Stops one cycle short: at 8191 the check is refused with 0x202, and the one cycle
            // added below makes the same check deliver.
            psx_advance_cycles((uint32_t)c.quiet - 1);
            psx_check_interrupts_at(&ctx, k_resume);
            EXPECT_EQ(psx_interrupt_last_outcome(), 0x202) << c.acknowledge;
            EXPECT_EQ(seen.size(), 1u);
            psx_advance_cycles(1);
        }
        psx_check_interrupts_at(&ctx, k_resume);
        EXPECT_EQ(seen.size(), 2u) << c.acknowledge;
    }
}

TEST_F(InterruptsTest, OneNestedDeliveryAtMost) {
    int depth = 0;
    std::vector<uint16_t> outcomes;
    handler = [&](CPUState *c, uint32_t) {
        ++depth;
        // Delivery turned interrupts off, so without this the inner check would be refused for
        // that reason and the nesting limit would go untested.
        c->cop0[PSX_COP0_SR] |= 1;  // the handler re-enables interrupts
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(c, 0x80001000 + 4 * (uint32_t)depth);
        // Runs after the inner check is over, so the deepest level is stored first: outcomes[0]
        // belongs to depth 2.
        outcomes.push_back(psx_interrupt_last_outcome());
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(seen.size(), 2u) << "the outer delivery and one nested one";
    EXPECT_EQ(depth, 2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], 0x201) << "a second nesting is refused";
    uint64_t need_defer = 0;
    psx_interrupt_delivery_diag(&need_defer, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_nestgate_depth, 1u);
}

TEST_F(InterruptsTest, ChecksAtAnRfeSiteNeverDeliver) {
    handler = [](CPUState *c, uint32_t) {
        c->cop0[PSX_COP0_SR] |= 1;
        // A nonzero result means a delivery is there to return to. From here until the escape,
        // checks are refused even with interrupts on and a line raised.
        EXPECT_NE(psx_rfe_mark_escape(), 0u);
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(c, k_resume);
        EXPECT_EQ(psx_interrupt_last_outcome(), 0x201);
        // The pc must be in place before the escape, as control does not come back to this lambda.
        // A long jump runs no destructors, so keep no object here that needs one.
        c->pc = k_resume;
        psx_rfe_escape_check(c);  // long jump back into the delivery
        ADD_FAILURE() << "the escape returned";
    };
    ctx.gpr[8] = 0x1111;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    EXPECT_EQ(seen.size(), 1u);
    // Counts the refusal made between the mark and the escape.
    EXPECT_EQ(g_nestgate_rfepend, 1u);
    EXPECT_EQ(psx_rfe_mark_escape(), 0u) << "outside a delivery";
}

TEST_F(InterruptsTest, RfeEscapeBackToTheEpcRestoresRegisters) {
    handler = [](CPUState *c, uint32_t) {
        c->gpr[8] = 0xDEAD;  // the handler's own use of registers
        // Leaving for the EPC means the interrupted code resumes, so the registers saved at
        // delivery come back and 0xDEAD is dropped.
        c->pc = c->cop0[PSX_COP0_EPC];
        uint32_t sr = c->cop0[PSX_COP0_SR];
        // At entry SR is 0x404: the upper part keeps 0x400, and 0x404 >> 2 has 1 in its low four
        // bits, which gives 0x401.
        c->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);  // RFE
        psx_rfe_mark_escape();
        psx_rfe_escape_check(c);
    };
    ctx.gpr[8] = 0x1111;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    EXPECT_EQ(ctx.gpr[8], 0x1111u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
    // The sequence number is one past the newest entry, so the latest delivery is at seq - 1,
    // wrapped to the ring's size.
    const IrqCtxEntry &e = g_irqctx_ring[(g_irqctx_seq - 1) % k_irqctx_ring_size];
    EXPECT_EQ(e.reason, 1u);
    EXPECT_EQ(e.restored, 1u);
    EXPECT_EQ(e.exit_pc, k_resume);
}

TEST_F(InterruptsTest, StateRestoreEscapeRedispatchesInsideTheDelivery) {
    handler = [](CPUState *c, uint32_t address) {
        // Escapes from the first dispatch only. The second one comes in at 0x80050000 and simply
        // returns; without this test the delivery would be restarted again and again.
        if (address == k_handler) {
            c->pc = 0x80050000;
            psx_restore_state_escape();
        }
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].address, 0x80050000u);
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) % k_irqctx_ring_size].restarts, 1u);
    EXPECT_EQ(psx_restore_state_escape(), 0u) << "outside a delivery";
}

TEST_F(InterruptsTest, NoResumeAddressPlantsTheSentinel) {
    // Starts as all ones so that the zero read later can only come from the delivery.
    test_poke(0x48, 0xFFFFFFFF);
    psx_irq_raise(0, 0);
    // This form takes no resume address, and none is latched, so EPC gets the sentinel instead and
    // the ring records reason 3.
    psx_check_interrupts(&ctx);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].epc, k_psx_exception_sentinel);
    EXPECT_EQ(test_peek(0x48), 0u);
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) % k_irqctx_ring_size].reason, 3u);
}

TEST_F(InterruptsTest, InterpreterResumeAddressWins) {
    // When nonzero, this address goes into EPC ahead of the one passed to the check.
    g_dirty_safe_resume_pc = 0x80020000;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].epc, 0x80020000u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0x80020000u) << "restored after the handler";
}

TEST_F(InterruptsTest, DispatchEntryCheckRunsOncePerCycleAndAddress) {
    uint64_t entry_before = 0, entry_after = 0;
    psx_interrupt_check_path_diag(&entry_before, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_idle_skip_enabled = 1;  // with idle skip on, a quiet check records itself
    // The idle-skip flag is part of a summary word that the checks read, so the word must be set
    // again after the flag changes.
    psx_irq_held_update();
    psx_check_interrupts_dispatch_entry(&ctx, 0x80010000);
    // Same cycle and the same address apart from the segment bits, so this call returns early and
    // the entry count rises by one in total.
    psx_check_interrupts_dispatch_entry(&ctx, 0xA0010000);  // same on bits 0..28
    psx_interrupt_check_path_diag(&entry_after, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry_after - entry_before, 1u);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80010000), 1);
    psx_advance_cycles(1);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80010000), 0);
}

// A pending interrupt that the status word keeps off: the compiled check and the plain one count the
// same fast-SR check, deliver nothing and lower the recorder's mute by one.
TEST_F(InterruptsTest, MaskedPendingInterruptCountsTheSameFromEitherCheck) {
    struct Case {
        uint32_t sr;
        int32_t idle_skip;
    };
    // Interrupts off with the line enabled, interrupts on with the line masked, both off, and the
    // first again with idle skip on.
    const Case k_cases[] = {{0x400, 0}, {0x001, 0}, {0x000, 0}, {0x400, 1}};
    const int32_t idle_skip = g_idle_skip_enabled;
    for (const Case &c : k_cases) {
        for (bool compiled : {false, true}) {
            ctx.cop0[PSX_COP0_SR] = c.sr;
            g_idle_skip_enabled = c.idle_skip;
            psx_irq_held_update();
            i_stat = 1;
            // Starts at 2 so that a check that lowers it twice, or not at all, is told apart from
            // the expected 1.
            g_ls_suppress_record = 2;
            // Comes after SR, i_stat and the mute are written, since the compiled check works from
            // what this derives.
            psx_irq_inputs_update(&ctx);
            uint64_t entry0 = 0, sr0 = 0, none0 = 0, delivered0 = 0, entry1 = 0, sr1 = 0, none1 = 0, delivered1 = 0;
            psx_interrupt_check_path_diag(&entry0, &sr0, &none0, nullptr, nullptr, &delivered0);
            const uint32_t maintenance0 = psx_interrupt_fast_maintenance();
            if (compiled) {
                psx_check_interrupts_at(&ctx, k_resume);
            } else {
                psx_check_interrupts(&ctx);
            }
            psx_interrupt_check_path_diag(&entry1, &sr1, &none1, nullptr, nullptr, &delivered1);
            const char *which = compiled ? "compiled" : "plain";
            EXPECT_EQ(entry1 - entry0, 1u) << which << " sr " << c.sr;
            EXPECT_EQ(sr1 - sr0, 1u) << which << " sr " << c.sr;
            EXPECT_EQ(none1 - none0, 0u) << which << " sr " << c.sr;
            EXPECT_EQ(delivered1 - delivered0, 0u) << which << " sr " << c.sr;
            EXPECT_EQ(psx_interrupt_fast_maintenance() - maintenance0, 1u) << which << " sr " << c.sr;
            EXPECT_EQ(g_ls_suppress_record, 1) << which << " sr " << c.sr;
        }
    }
    EXPECT_TRUE(seen.empty());
    // These globals are put back by hand, each followed by the update that derives from it.
    g_idle_skip_enabled = idle_skip;
    psx_irq_held_update();
    g_ls_suppress_record = 0;
    psx_irq_inputs_update(&ctx);
    i_stat = 0;
}

// The quiet check of compiled code counts itself in the path counters, and takes the netplay step once a
// refresh (start-up, vblank, restore, or the front end's report) has seen a session; until then it stays
// quiet.
TEST_F(InterruptsTest, QuietCheckCountsAndFollowsTheNetplaySession) {
    // With no line enabled nothing can be pending, so the checks below take the quiet path.
    i_mask = 0;
    uint64_t entry0 = 0, none0 = 0, entry1 = 0, none1 = 0;
    psx_interrupt_check_path_diag(&entry0, nullptr, &none0, nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) psx_check_interrupts_at(&ctx, 0x80010000u);
    psx_interrupt_check_path_diag(&entry1, nullptr, &none1, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry1 - entry0, 3u);
    EXPECT_EQ(none1 - none0, 3u);
    EXPECT_EQ(g_fake.flush_present_calls, 0);

    g_fake.netplay_active = 1;
    // The session flag has changed but no refresh has run, so the check still goes by the earlier
    // answer.
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_fake.flush_present_calls, 0) << "not refreshed yet";
    psx_interrupts_session_refresh();
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_fake.flush_present_calls, 1) << "the netplay step flushes a deferred present";

    g_fake.netplay_active = 0;
    // A restore refreshes the answer as well; it now sees no session, and the flush count stays at
    // 1.
    interrupts_resync_after_restore();
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_fake.flush_present_calls, 1);

    // A vblank refreshes the answer too.
    g_fake.netplay_active = 1;
    // Advances in steps until the raise counter moves, so the test does not depend on where in the
    // frame it starts.
    const uint64_t vblanks = g_vblank_raise_count;
    while (g_vblank_raise_count == vblanks) psx_advance_cycles(4096);
    i_stat = 0;
    psx_check_interrupts_at(&ctx, 0x80010000u);
    EXPECT_EQ(g_fake.flush_present_calls, 2);
}

// Quiet checks are counted by the maintenance count alone and reported through the path counts: over
// several maintenance periods, with the polls they run and a restore that resets the count between, every
// check is one entry on the fast-none path and the polls come once a period.
TEST_F(InterruptsTest, QuietChecksAreCountedAcrossMaintenancePeriods) {
    struct Case {
        const char *what;
        int32_t idle;
        int restore_at; // the check before which a restore resets the count (-1: none)
    };
    const Case k_cases[] = {
        {"idle skip off", 0, -1},
        {"idle skip on, a new place at each check", 1, -1},
        {"idle skip off, a restore between", 0, 20000},
        {"idle skip on, a restore between", 1, 20000},
    };
    // The comment on the restore rows gives 32,868 checks, so a period is 16,384. An unbroken run
    // passes two period ends, at 16,384 and 32,768.
    constexpr int k_checks = 2 * (int)k_psx_irq_maintenance_period + 100;
    i_mask = 0;
    for (const Case &c : k_cases) {
        g_idle_skip_enabled = c.idle;
        // Sets the maintenance count to zero, which the poll counts and the final count below rely
        // on.
        interrupts_resync_after_restore();
        uint64_t entry0 = 0, none0 = 0, entry1 = 0, none1 = 0;
        psx_interrupt_check_path_diag(&entry0, nullptr, &none0, nullptr, nullptr, nullptr);
        const int polls0 = g_fake.savestate_polls;
        for (int i = 0; i < k_checks; ++i) {
            if (i == c.restore_at) interrupts_resync_after_restore();
            // Alternates between two addresses 8 bytes apart, so with idle skip on no check finds
            // the place of the one before it.
            psx_check_interrupts_at(&ctx, 0x80010000u + 8u * (uint32_t)(i & 1));
        }
        psx_interrupt_check_path_diag(&entry1, nullptr, &none1, nullptr, nullptr, nullptr);
        EXPECT_EQ(entry1 - entry0, (uint64_t)k_checks) << c.what;
        EXPECT_EQ(none1 - none0, (uint64_t)k_checks) << c.what;
        // The 20,000 checks before the restore pass one period end. The count then restarts, and
        // 12,868 more fall short of another.
        const int periods = c.restore_at < 0 ? 2 : 1; // with the restore: 20,000 checks, then 12,868
        EXPECT_EQ(g_fake.savestate_polls - polls0, periods) << c.what;
        EXPECT_EQ(psx_interrupt_fast_maintenance(),
                  (uint32_t)(c.restore_at < 0 ? k_checks : k_checks - c.restore_at)) << c.what;
    }
    g_idle_skip_enabled = 0;
    interrupts_resync_after_restore();
}

// The maintenance count reads back as set, over a period's edge and the wrap of 32 bits, while the summary
// word is held or not. The quiet check declines exactly when the next check is due or something is held,
// and otherwise counts one.
TEST_F(InterruptsTest, MaintenanceCountSurvivesTheGateAcrossPeriodsAndTheWrap) {
    constexpr uint32_t k_period = k_psx_irq_maintenance_period;
    // Values on both sides of a period end, one well inside a later period, and the last two
    // before 32 bits wrap.
    const uint32_t k_counts[] = {0, 1, k_period - 2, k_period - 1, k_period, 3 * k_period + 5, 0xFFFFFFFEu, 0xFFFFFFFFu};
    i_mask = 0;
    g_idle_skip_enabled = 0;
    for (const uint32_t count : k_counts) {
        for (const int32_t frozen : {0, 1}) {
            g_psx_guest_time_frozen = frozen;
            psx_irq_held_update();
            psx_irq_maintenance_set(count);
            // The mask works because the period is a power of two. For a count of 16,383 the next
            // is 16,384 and the low bits are zero; 0xFFFFFFFF wraps to 0 and is due as well.
            const bool due = ((count + 1) & (k_period - 1)) == 0;
            const std::string what = std::to_string(count) + (frozen ? " held" : "");
            EXPECT_EQ(psx_interrupt_fast_maintenance(), count) << what;
            EXPECT_EQ(psx_irq_maintenance_due(), due) << what;
            // Runs the update a second time with nothing changed; the count must survive that
            // whether or not the word is held.
            psx_irq_held_update();
            EXPECT_EQ(psx_interrupt_fast_maintenance(), count) << what << ", the word set again";
            const bool quiet = psx_irq_check_quiet(&ctx);
            // Declining must leave the count alone, because the full check that follows does its
            // own counting.
            EXPECT_EQ(quiet, !due && !frozen) << what;
            EXPECT_EQ(psx_interrupt_fast_maintenance(), count + (quiet ? 1u : 0u)) << what;
        }
    }
    g_psx_guest_time_frozen = 0;
    interrupts_resync_after_restore();
}

TEST_F(InterruptsTest, DeliveryNeededPredicate) {
    struct Case {
        uint32_t sr, istat;
        int needed;
    };
    // Only the first row has interrupts on, the hardware line enabled and a request pending; the
    // others each lack one of these.
    const Case k_cases[] = {{0x401, 1, 1}, {0x400, 1, 0}, {0x401, 0, 0}, {0x001, 1, 0}};
    for (const Case &c : k_cases) {
        ctx.cop0[PSX_COP0_SR] = c.sr;
        i_stat = c.istat;
        EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), c.needed) << std::hex << c.sr << " " << c.istat;
    }
    // Repeats the row that needed delivery with guest time frozen: both the predicate and a real
    // check must now hold back.
    g_psx_guest_time_frozen = 1;
    psx_irq_held_update();
    ctx.cop0[PSX_COP0_SR] = 0x401;
    i_stat = 1;
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    psx_check_interrupts_at(&ctx, k_resume);
    EXPECT_TRUE(seen.empty()) << "frozen time takes no interrupt";
    g_psx_guest_time_frozen = 0;
    psx_irq_held_update();
}

TEST_F(InterruptsTest, SnapshotSafetyOfAResumeContext) {
    struct Case {
        int32_t site;
        uint32_t safe_pc, pc;
        int host_calls;
        int expected;
    };
    const Case k_cases[] = {
        {0, 0, 0x80010000, 0, 1},           // no interpreter pump site
        {0, 0, 0x80010000, 1, 0},           // a mod's call into guest code is running
        {2, 0x80010000, 0xA0010000, 0, 1},  // equal on bits 0..28
        {5, 0x80010000, 0x80010000, 0, 0},  // site 5 is never safe
        {6, 0x80010000, 0x80010000, 0, 1},
        {1, 0x80010000, 0x80010004, 0, 0},
        {1, 0x80010002, 0x80010002, 0, 0},  // misaligned
    };
    for (const Case &c : k_cases) {
        g_cosim_dirty_pump_site = c.site;
        g_dirty_safe_resume_pc = c.safe_pc;
        // The second row leaves a host call open, so the count is cleared before each row.
        psx_snapshot_host_call_reset();
        for (int i = 0; i < c.host_calls; ++i) psx_snapshot_host_call_begin();
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.expected) << c.site << " " << std::hex << c.pc;
    }
    // The last row opened no host call, so both of these ends are unmatched and must leave the
    // count at zero.
    psx_snapshot_host_call_end();
    psx_snapshot_host_call_end();  // never below zero
    g_cosim_dirty_pump_site = 0;
    // The same address and site were accepted in the first row; an active mod function entry alone
    // turns the answer to 0.
    g_fake.mod_function_entry_active = 1;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000), 0);
}

// Kernel thread tables: process control block at 0x200, four TCBs from 0x1000.
constexpr uint32_t k_tcb1 = 0x1000, k_tcb2 = 0x1000 + 192;

// Word 0x108 points to the process block, whose first word names the current thread's block; 0x110
// and 0x114 give the table's base and its size, 768 bytes. A status of 0x4000 marks a block as in
// use. Tests change the word at 0x200 to act as the kernel choosing another thread.
void set_up_threads(void) {
    test_poke(0x108, 0x200);
    test_poke(0x200, k_tcb1);
    test_poke(0x110, 0x1000);
    test_poke(0x114, 4 * 192);
    test_poke(k_tcb1, 0x4000);
    test_poke(k_tcb2, 0x4000);
    test_poke(k_tcb1 + 136, 0x80010000);  // resume pcs
    test_poke(k_tcb2 + 136, 0x80077000);
    test_poke(k_tcb1 + 148, 0x404);  // saved SR: interrupts on once the mode stack pops
    test_poke(k_tcb2 + 148, 0x404);
}

TEST_F(InterruptsTest, HandlerThreadSwitchDeferredToTheNextCheck) {
    set_up_threads();
    int stage = 0;
    // Plays three roles by address: the first thread at 0x80010000, the kernel's handler at
    // k_handler, and the second thread, which does nothing and returns.
    handler = [&](CPUState *c, uint32_t address) {
        if (address == 0x80010000) {
            g_psx_dispatch_depth = 1;  // inside a nested dispatch: the switch waits
            psx_irq_raise(0, 0);
            psx_check_interrupts_at(c, k_resume);
            stage = 1;
            EXPECT_EQ(test_peek(0x200), k_tcb1) << "the interrupted thread is current again";
            EXPECT_EQ(c->pc, k_resume);
            // With no line pending, the second check has no interrupt to deliver and the deferred
            // switch is what it acts on.
            i_stat = 0;
            // Longer than the 8192-cycle cooldown, so that the wait after a handler cannot hold
            // the second check back.
            psx_advance_cycles(10000);
            psx_check_interrupts_at(c, 0x80010100);  // the deferred switch happens here
            // Not reached: the check above leaves for the scheduler, which is why stage is still 1
            // at the end.
            stage = 2;
        } else if (address == k_handler) {
            test_poke(0x200, k_tcb2);  // the kernel picked the other thread
            i_stat = 0;
        }
    };
    ctx.pc = 0x80010000;
    psx_scheduler_run(&ctx);
    EXPECT_EQ(stage, 1) << "the second check escaped to the scheduler";
    ASSERT_GE(seen.size(), 3u);
    // The first two dispatches are the thread itself and the handler, so the third shows where the
    // scheduler went.
    EXPECT_EQ(seen[2].address, 0x80077000u) << "the scheduler resumed the target thread";
    EXPECT_EQ(test_peek(k_tcb1 + 136), 0x80010100u) << "the deferring thread saved its check address";
}

TEST_F(InterruptsTest, WithoutDeferralAHandlerSwitchEscapesAtOnce) {
    // The setting goes into the child's environment alone. The child reports through one boolean,
    // so the conditions are joined in the return value instead of being separate expectations.
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_DEFER_SWITCH", "0", 1);
        set_up_threads();
        bool returned = false;
        handler = [&](CPUState *c, uint32_t address) {
            if (address == 0x80010000) {
                g_psx_dispatch_depth = 1;
                psx_irq_raise(0, 0);
                psx_check_interrupts_at(c, k_resume);
                // Stays false when the switch escapes: the first check leaves for the scheduler
                // and does not come back here.
                returned = true;
            } else if (address == k_handler) {
                test_poke(0x200, k_tcb2);
                i_stat = 0;
            }
        };
        ctx.pc = 0x80010000;
        psx_scheduler_run(&ctx);
        return !returned && seen.size() >= 3 && seen[2].address == 0x80077000u;
    }()));
}

}  // namespace

// The check of compiled code decides its common cases on short roads: the quiet rule, with idle skip on the
// note starting over or left alone, and a check inside a handler that runs with interrupts disabled. From
// the same state each ends as the full check (the resume address latched, then psx_check_interrupts)
// does: the same path counts, recorded check, note place, snapshot, skips and recorder mute.
TEST_F(InterruptsTest, CompiledCheckRoadsMatchTheFullCheck) {
    // Differs from k_resume, so a note placed here makes the checked address a new place.
    constexpr uint32_t k_elsewhere = 0x80012400;
    // Rows are filled by position, so a new field must go at the end with a default, as resume
    // does, or every row has to change.
    struct Case {
        const char *what;
        int32_t idle;
        uint32_t place;        // where the note was last
        uint64_t stores, mmio; // stores and I/O since
        uint32_t in_exception, sr, istat, dirty_resume;
        int32_t replay, suppress, bail, precise, ls_mode, mute;
        uint32_t resume = k_resume; // 0: no place to look at
    };
    // Rows with SR 0x404 have the enable bit pushed up by two, as a delivery leaves it. No row may
    // deliver an interrupt, since the log must be empty afterwards.
    const Case k_cases[] = {
        {"idle skip off, nothing pending", 0, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 1},
        {"idle skip on, a new place", 1, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 1},
        {"idle skip on, a store since", 1, k_resume, 2, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 0},
        {"idle skip on, an I/O access since", 1, k_resume, 0, 1, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 2},
        {"idle skip on, the same place with nothing since", 1, k_resume, 0, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 1},
        {"idle skip on, no place, a store since", 1, k_elsewhere, 2, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"idle skip on, no place, the note at none", 1, 0, 0, 1, 0, 0x401, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"idle skip on, the dirty-RAM resume address", 1, k_resume, 0, 0, 0, 0x401, 0, k_elsewhere, 0, 0, 0, 0, 0, 1},
        {"idle skip on, a replay running", 1, k_resume, 0, 0, 0, 0x401, 0, 0, 1, 0, 0, 0, 0, 1},
        {"idle skip on, the note suppressed", 1, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 1, 0, 0, 0, 0},
        {"idle skip on, a call bailing", 1, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 0, 1, 0, 0, 1},
        {"idle skip on, precise mode", 1, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 0, 0, 1, 0, 1},
        {"idle skip on, recording", 1, k_elsewhere, 0, 0, 0, 0x401, 0, 0, 0, 0, 0, 0, 1, 1},
        {"idle skip on, an interrupt with IEc clear", 1, k_elsewhere, 0, 0, 0, 0x400, 1, 0, 0, 0, 0, 0, 0, 1},
        {"in a disabled handler, idle skip off", 0, k_elsewhere, 0, 0, 1, 0x404, 1, 0, 0, 0, 0, 0, 0, 2},
        {"in a disabled handler, idle skip on", 1, k_elsewhere, 0, 0, 1, 0x404, 0, 0, 0, 0, 0, 0, 0, 1},
        {"in a disabled handler, recorder not muted", 1, k_resume, 0, 0, 1, 0x404, 1, 0, 0, 0, 0, 0, 0, 0},
        {"in a disabled handler, idle skip on, precise mode", 1, k_resume, 0, 0, 1, 0x404, 1, 0, 0, 0, 0, 1, 0, 0},
    };
    // Builds the whole starting state for one run. Order matters: the mode flags are set before
    // the held word is derived from them, and SR, i_stat and the mute before the check's inputs
    // are.
    const auto apply = [&](const Case &c) {
        g_idle_skip_enabled = c.idle;
        g_irq_in_exception = c.in_exception;
        psx_interrupts_session_refresh();
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = 0;
        i_stat = c.istat;
        g_ls_replay_active = c.replay;
        g_idle_note_suppress = c.suppress;
        g_psx_call_bail = c.bail;
        g_precise_mode = c.precise;
        g_ls_mode = c.ls_mode;
        psx_irq_held_update(); // as whoever sets those modes does
        g_ls_suppress_record = c.mute;
        psx_irq_inputs_update(&ctx);
        g_dirty_safe_resume_pc = c.dirty_resume;
        psx_idle_reset();
        // Dates the note back instead of making real accesses: with stores at 2, the note looks as
        // if two stores had happened since. It is written after psx_idle_reset so that the row's
        // note is the one that stands.
        g_psx_idle_note_place = {c.place, 1, g_guest_store_count - c.stores, g_mmio_access_count - c.mmio};
        // An address is latched as compiled code would; for 0 the latches are cleared so that none
        // stays from the run before.
        if (c.resume)
            psx_irq_arm_compiled_resume_pc(c.resume);
        else
            psx_irq_clear_resume_latches();
    };
    // Gathers what a check may change into one tuple that can be compared whole. The run helper
    // picks out elements 0 and 4 by index, so a new element belongs at the end.
    const auto effects = [&] {
        uint64_t path[6] = {};
        psx_interrupt_check_path_diag(&path[0], &path[1], &path[2], &path[3], &path[4], &path[5]);
        const PsxIdleNotePlace &n = g_psx_idle_note_place;
        return std::make_tuple(std::vector<uint64_t>(path, path + 6), psx_last_irq_check_pc(),
                               psx_last_irq_check_cycle(), psx_compiled_irq_resume_pc(),
                               psx_interrupt_fast_maintenance(), g_ls_suppress_record, n.pc, n.have_snap, n.stores,
                               n.mmio, g_idle_skip_count, psx_cycle_count);
    };
    // The effects of one form from the case's state, the path counts and maintenance as the check added them.
    const auto run = [&](const Case &c, const std::function<void()> &form) {
        // Applied afresh for each form, because a check uses up its state: it lowers the mute and
        // may move the note.
        apply(c);
        auto before = effects();
        form();
        auto after = effects();
        // Path counts and maintenance grow with each check, so they are compared as differences.
        // Cycle and skip counts are compared as they stand, so a new row must leave guest time
        // where it was or the later forms will not match.
        for (size_t i = 0; i < 6; ++i) std::get<0>(after)[i] -= std::get<0>(before)[i];
        std::get<4>(after) -= std::get<4>(before);
        return after;
    };
    for (const Case &c : k_cases) {
        // The plain check sets the expected result; it finds the resume address through the latch
        // that apply has armed.
        const auto want = run(c, [&] { psx_check_interrupts(&ctx); });
        EXPECT_TRUE(run(c, [&] { psx_check_interrupts_at(&ctx, c.resume); }) == want) << c.what;
        // Enters past the in-line test, so this part must reach the same result by itself, even
        // for cases the test would have settled.
        EXPECT_TRUE(run(c, [&] { psx_compiled_check_rest(&ctx, c.resume); }) == want)
            << c.what << " (after the in-line test)";
    }
    EXPECT_TRUE(seen.empty());
    g_idle_skip_enabled = 0;
    g_irq_in_exception = 0;
    psx_interrupts_session_refresh();
    g_ls_replay_active = g_idle_note_suppress = g_psx_call_bail = g_precise_mode = g_ls_mode = 0;
    g_ls_suppress_record = 0;
    psx_irq_inputs_update(&ctx);
    g_dirty_safe_resume_pc = 0;
    i_stat = 0;
    psx_irq_clear_resume_latches();
}
