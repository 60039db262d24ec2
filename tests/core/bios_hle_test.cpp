// BIOS call hooks: the start-up plan, the configuration, the event services on the kernel's control
// blocks, the boot skip, and the call ring.
#include <string>
#include <vector>

#include "core/bios_hle.h"
#include "core/bios_hle_plan.h"
#include "core/psx_cycles.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// The event table's address as the guest stores it; events() writes it at 0x120, where the event
// services look for the table.
constexpr uint32_t k_array = 0xE800;
constexpr uint32_t k_deliver_ret = 0x80001720;
constexpr uint32_t k_shell = 0x30000;

// A block is seven words, 28 bytes, so block 2 starts at 0xE800 + 56 = 0xE838.
uint32_t evcb(uint32_t i) { return k_array + 28 * i; }

// Gives each test an activated backend with both hook addresses present and four free event
// blocks. Activation leaves the hooks off, so a test must call psx_bios_hle_configure() before it
// expects a call to be handled.
class BiosHleTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The initialiser is positional: k_shell and k_deliver_ret must stay in the places of
        // shell_entry_phys and deliver_event_ret, the two fields that decide which hooks can be
        // used.
        image = {0x500, 0x8500, 0x10000, k_shell, k_deliver_ret, 0x80000, 0x11111111, 0, "0", "HLETEST", 0};
        // Works on a copy, so pointing it at the test image leaves the registry's own entry
        // unchanged.
        backend = *psx_bios_builtin_registry[0];
        backend.image = &image;
        psx_bios_activate(&backend);
        psx_hle_ring_clear();
        events(4);
    }
    // Sets the table's address and its size in bytes, then clears the blocks inside that size. A
    // later call with a smaller count leaves the words of the blocks beyond it, but they no longer
    // belong to the table.
    void events(uint32_t count)
    {
        test_poke(0x120, k_array);
        test_poke(0x124, 28 * count);
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t w = 0; w < 7; ++w)
                test_poke(evcb(i) + 4 * w, 0);
    }
    // Fills the first five words of a block; the last two keep the zeros that events() wrote.
    void set_event(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler = 0)
    {
        test_poke(evcb(i), cls);
        test_poke(evcb(i) + 4, status);
        test_poke(evcb(i) + 8, spec);
        test_poke(evcb(i) + 12, mode);
        test_poke(evcb(i) + 16, handler);
    }
    // One B0 call through the hook: its answer, v0 and the cycles it charged.
    int call_b0(uint32_t function, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
    {
        ctx.gpr[9] = function;
        ctx.gpr[4] = a0;
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        ctx.gpr[7] = a3;
        // A marker no service here returns: if it is still in v0 afterwards, the hook left the
        // register alone.
        ctx.gpr[2] = 0xDEAD;
        const uint64_t before = psx_get_cycle_count();
        const int answer = bios_hle_dispatch(&ctx, 0xB0);
        charged = psx_get_cycle_count() - before;
        return answer;
    }
    struct psx_bios_image image;
    psx_bios_backend backend;
    // Overwritten by each call_b0(), so check it before the next call.
    uint64_t charged = 0;
};

// The skip is wanted when fast_boot is set, or when bios_hle is set without keep_intro. An
// unavailable flag reports a wanted feature the image cannot support; a missing game turns the
// skip off without raising one.
TEST_F(BiosHleTest, PlanFollowsTheSettingsAndTheImage)
{
    struct Case {
        int bios_hle, keep_intro, fast_boot, deliver, shell, game;
        PsxBiosHlePlan want;
    };
    const Case k_cases[] = {
        {1, 0, 0, 0, 1, 1, {0, 1, 1, 0}}, // our image: no DeliverEvent return point
        {1, 0, 0, 1, 1, 1, {1, 1, 0, 0}},
        {0, 0, 1, 1, 1, 1, {0, 1, 0, 0}}, // fast_boot alone skips the intro
        {1, 1, 0, 1, 1, 1, {1, 0, 0, 0}}, // keep the intro
        {1, 1, 1, 1, 1, 1, {1, 1, 0, 0}}, // fast_boot wins over keeping it
        {0, 0, 1, 1, 0, 1, {0, 0, 0, 1}}, // no shell entry
        {1, 0, 1, 1, 1, 0, {1, 0, 0, 0}}, // no game to boot into
        {0, 0, 0, 1, 1, 1, {0, 0, 0, 0}},
    };
    for (const Case &c : k_cases) {
        const PsxBiosHlePlan p = psx_bios_hle_plan(c.bios_hle, c.keep_intro, c.fast_boot, c.deliver, c.shell, c.game);
        EXPECT_EQ(p.kernel_calls, c.want.kernel_calls);
        EXPECT_EQ(p.boot_skip, c.want.boot_skip);
        EXPECT_EQ(p.kernel_calls_unavailable, c.want.kernel_calls_unavailable);
        EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable);
    }
}

TEST_F(BiosHleTest, ConfigurationFollowsWhatTheImageHas)
{
    struct Case {
        // Zero means the image lacks that address, which rules out the matching feature even when
        // it is requested.
        uint32_t deliver, shell;
        int kernel_calls, boot_skip;
        int tier, skip;
        bool hook;
        const char *name;
    };
    const Case k_cases[] = {
        {k_deliver_ret, k_shell, 1, 1, 1, 1, true, "HLE (LLE fallback)"},
        {k_deliver_ret, k_shell, 1, 0, 1, 0, true, "HLE (LLE fallback)"},
        {0, k_shell, 1, 1, 0, 1, true, "LLE (recompiled BIOS)"},
        {0, k_shell, 1, 0, 0, 0, false, "LLE (recompiled BIOS)"},
        {k_deliver_ret, 0, 0, 1, 0, 0, false, "LLE (recompiled BIOS)"},
        {k_deliver_ret, 0, 1, 1, 1, 0, true, "HLE (LLE fallback)"},
    };
    for (const Case &c : k_cases) {
        image.deliver_event_ret = c.deliver;
        image.shell_entry_phys = c.shell;
        // The image changes with each row, so it is activated again before configuring; this also
        // drops the hook the previous row installed.
        psx_bios_activate(&backend);
        EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activation resets the hooks";
        psx_bios_hle_configure(c.kernel_calls, c.boot_skip);
        EXPECT_EQ(psx_bios_hle_enabled(), c.tier);
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.skip);
        // One hook serves both features, so either is enough to install it. In the third row only
        // the skip is on: the hook is there, yet the name still says LLE because it follows the
        // kernel tier alone.
        EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hook);
        EXPECT_STREQ(psx_bios_hle_backend_name(), c.name);
    }
}

TEST_F(BiosHleTest, OpenEventTakesTheFirstFreeBlock)
{
    psx_bios_hle_configure(1, 0);
    set_event(0, 0xF0000001, k_psx_evcb_disabled, 2, 0x2000);
    set_event(1, 0xF0000002, k_psx_evcb_enabled, 2, 0x2000);
    ASSERT_EQ(call_b0(8, 0xF2000003, 2, 0x1000, 0x80012000), 1);
    // The handle is 0xF1000000 plus the block's index, here 2.
    EXPECT_EQ(ctx.gpr[2], 0xF1000002u);
    // 40 cycles plus 6 for each block examined: blocks 0, 1 and 2 give 40 + 18 = 58.
    EXPECT_EQ(charged, 58u);
    EXPECT_EQ(test_peek(evcb(2)), 0xF2000003u);
    EXPECT_EQ(test_peek(evcb(2) + 4), k_psx_evcb_disabled);
    EXPECT_EQ(test_peek(evcb(2) + 8), 2u);
    EXPECT_EQ(test_peek(evcb(2) + 12), 0x1000u);
    EXPECT_EQ(test_peek(evcb(2) + 16), 0x80012000u);
    // Block 2 was opened above and is disabled, which does not count as free, so filling block 3
    // exhausts the table.
    set_event(3, 1, k_psx_evcb_enabled, 1, 0x2000);
    // A full table is still a handled call: the answer is 1 and the failure is reported in v0,
    // after a scan of all four blocks.
    ASSERT_EQ(call_b0(8, 1, 1, 0x2000, 0), 1);
    EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFFu) << "none free";
    EXPECT_EQ(charged, 40u + 6 * 4);
}

TEST_F(BiosHleTest, StatusServices)
{
    psx_bios_hle_configure(1, 0);
    struct Case {
        uint32_t function, status_before;
        uint32_t v0, status_after, cycles;
    };
    const Case k_cases[] = {
        {11, k_psx_evcb_delivered, 1, k_psx_evcb_enabled, 40},  // TestEvent takes the delivery
        {11, k_psx_evcb_enabled, 0, k_psx_evcb_enabled, 40},
        {12, k_psx_evcb_disabled, 1, k_psx_evcb_enabled, 40},   // EnableEvent
        {12, k_psx_evcb_free, 1, k_psx_evcb_free, 40},          // a free block stays free
        {13, k_psx_evcb_delivered, 1, k_psx_evcb_disabled, 40}, // DisableEvent
        {13, k_psx_evcb_free, 1, k_psx_evcb_free, 40},
        {9, k_psx_evcb_enabled, 1, k_psx_evcb_free, 36},        // CloseEvent
    };
    for (const Case &c : k_cases) {
        // Rewrites the block for each row, so no row depends on the status the previous one left.
        set_event(1, 5, c.status_before, 6, 0x2000);
        // Handle 0xF1000001 selects block 1. Enabling or disabling a free block still answers 1 in
        // v0, so only the status word shows that nothing changed.
        ASSERT_EQ(call_b0(c.function, 0xF1000001), 1) << c.function;
        EXPECT_EQ(ctx.gpr[2], c.v0) << c.function;
        EXPECT_EQ(test_peek(evcb(1) + 4), c.status_after) << c.function << " from " << std::hex << c.status_before;
        EXPECT_EQ(charged, c.cycles);
    }
}

TEST_F(BiosHleTest, DeliverEventMarksAndCallsTheMatchingBlocks)
{
    psx_bios_hle_configure(1, 0);
    set_event(0, 0xF2000003, k_psx_evcb_enabled, 2, 0x2000);
    set_event(1, 0xF2000003, k_psx_evcb_enabled, 2, 0x2000);
    set_event(2, 0xF2000003, k_psx_evcb_disabled, 2, 0x2000);         // not enabled
    set_event(3, 0xF2000003, k_psx_evcb_enabled, 4, 0x2000);          // another spec
    ASSERT_EQ(call_b0(7, 0xF2000003, 2), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    // Four blocks at 12 cycles each on top of 36 gives 84; the two that do not match are charged
    // as well.
    EXPECT_EQ(charged, 36u + 12 * 4);
    const uint32_t want[] = {k_psx_evcb_delivered, k_psx_evcb_delivered, k_psx_evcb_disabled, k_psx_evcb_enabled};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(test_peek(evcb(i) + 4), want[i]) << i;

    // A handler block: a nested guest call that returns to the image's DeliverEvent return point.
    events(2);
    // Mode 0x1000 calls the handler, where mode 0x2000 above only marks the block delivered.
    set_event(0, 0xF0000003, k_psx_evcb_enabled, 0x20, 0x1000, 0x80015000);
    set_event(1, 0xF0000003, k_psx_evcb_enabled, 0x20, 0x1000, 0);     // no handler: skipped
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    g_fake.on_dispatch = [&](CPUState *c, uint32_t address) {
        calls.push_back({address, c->gpr[31]});
        // Checked inside the callback because the phase matters while the guest handler is
        // running.
        EXPECT_EQ(g_exec_phase, 3);
        c->gpr[4] = c->gpr[5] = 0; // the handler is free to change its arguments
    };
    // Differs from k_deliver_ret, so the checks can tell the nested call's return address from the
    // caller's restored one.
    ctx.gpr[31] = 0x80010010;
    ASSERT_EQ(call_b0(7, 0xF0000003, 0x20), 1);
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80015000, k_deliver_ret}}));
    EXPECT_EQ(ctx.gpr[31], 0x80010010u) << "the caller's return address is back";
    EXPECT_EQ(test_peek(evcb(0) + 4), k_psx_evcb_enabled) << "a handler block stays enabled";
}

TEST_F(BiosHleTest, CallsTheTierCannotServeGoToTheCompiledBios)
{
    struct Case {
        bool tier;
        // A size of 20 is less than one 28-byte block, and 4097 blocks are refused as too many.
        uint32_t array, size, function;
    };
    const Case k_cases[] = {
        {false, k_array, 28 * 4, 8}, // tier off
        {true, 0, 28 * 4, 8},        // no event table
        {true, k_array, 20, 8},      // no whole block
        {true, k_array, 28 * 4097, 8},
        {true, k_array, 28 * 4, 0x17}, // not an event service
    };
    for (const Case &c : k_cases) {
        // The boot skip stays on in every row, so the first row shows that it does not make event
        // calls handled by itself.
        psx_bios_hle_configure(c.tier, 1);
        test_poke(0x120, c.array);
        test_poke(0x124, c.size);
        EXPECT_EQ(call_b0(c.function, 1, 2, 3, 4), 0) << c.function;
        // A declined call must leave v0 and the clock untouched, because the compiled BIOS then
        // runs the same call from the start.
        EXPECT_EQ(ctx.gpr[2], 0xDEADu);
        EXPECT_EQ(charged, 0u);
    }
    psx_bios_hle_configure(1, 0);
    ctx.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xA0), 0);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xC0), 0);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x80010000), 0);
    // The sequence number is that of the next entry, so the newest is one below it. That is still
    // the C0 call: declined vector calls are recorded, but 0x80010000 is no vector and adds
    // nothing.
    const PsxHleRingEntry *c0 = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(c0, nullptr);
    EXPECT_EQ(c0->vector, 0xC0u);
    EXPECT_EQ(c0->function, 0x3Fu);
    EXPECT_EQ(c0->handled, 0);
}

TEST_F(BiosHleTest, BootSkipReturnsFromTheShellOnce)
{
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    ctx.gpr[2] = 7;
    EXPECT_EQ(bios_hle_dispatch(&ctx, k_shell), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(bios_hle_dispatch(&ctx, k_shell), 0) << "the second call runs the shell";
    // Configuring again re-arms the skip that the first shell call used up.
    psx_bios_hle_configure(0, 1);
    g_fake.game_started = 1;
    EXPECT_EQ(bios_hle_dispatch(&ctx, k_shell), 0) << "never once the game has started";
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    // The refusal while the game was running did not use up the skip, so it is still available
    // once the flag is cleared.
    g_fake.game_started = 0;
    EXPECT_EQ(bios_hle_dispatch(&ctx, k_shell), 1) << "each configuration skips once";
    uint32_t skips = 0;
    // Handled value 2 marks a skip. Adding up the repeat counts gives the right total even if
    // equal neighbouring calls were merged into one entry.
    for (uint64_t s = 0; s < psx_hle_ring_seq(); ++s)
        if (psx_hle_ring_entry(s)->handled == 2)
            skips += psx_hle_ring_entry(s)->repeat;
    EXPECT_EQ(skips, 2u);
}

TEST_F(BiosHleTest, RepeatedCallsShareOneRingEntry)
{
    psx_bios_hle_configure(1, 0);
    const uint64_t start = psx_hle_ring_seq();
    for (int i = 0; i < 20; ++i)
        call_b0(11, 0xF1000001);
    ASSERT_EQ(psx_hle_ring_seq(), start + 1);
    const PsxHleRingEntry *e = psx_hle_ring_entry(start);
    EXPECT_EQ(e->repeat, 20u);
    EXPECT_EQ(e->handled, 1);
    EXPECT_EQ(e->function, 11u);
    // Each merged call charges cycles and moves last_cycle on, while first_cycle stays at the
    // first call.
    EXPECT_GT(e->last_cycle, e->first_cycle);
    call_b0(11, 0xF1000002); // another argument: a new entry
    EXPECT_EQ(psx_hle_ring_seq(), start + 2);
    EXPECT_EQ(psx_hle_ring_entry(start + 2), nullptr);
    // Each argument differs from the one before, so every call adds an entry. The sequence ends at
    // start + 2 + k_psx_hle_ring_size, which leaves start + 2 as the oldest entry kept.
    for (uint32_t i = 0; i < k_psx_hle_ring_size; ++i)
        call_b0(11, i);
    EXPECT_EQ(psx_hle_ring_entry(start), nullptr) << "overwritten";
    EXPECT_NE(psx_hle_ring_entry(psx_hle_ring_seq() - 1), nullptr);
}

} // namespace
