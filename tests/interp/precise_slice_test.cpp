// Precise slicing: the switch, the entry decision against the next event, and the ends of a slice.
#include "interp/precise_slice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_service_check.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/fake_game_image.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

namespace {

// Makes the vblank the only enabled event, `distance` cycles away.
void next_event_in(uint32_t distance)
{
    i_mask = 1;
    i_stat = 0;
    interrupts_set_cycles_since_vblank(0);
    const uint32_t period = interrupts_cycles_to_vblank();
    interrupts_set_cycles_since_vblank(period - distance);
}

}  // namespace

class PreciseSlice : public InterpTest {};

TEST_F(PreciseSlice, Switch)
{
    const struct {
        const char *value;
        int32_t on;
    } k_cases[] = {{"1", 1}, {"1yes", 1}, {"true", 0}, {"2", 0}, {"0", 0}, {nullptr, 0}};
    for (const auto &c : k_cases) {
        if (c.value)
            setenv("PSX_PRECISE_SLICE", c.value, 1);
        else
            unsetenv("PSX_PRECISE_SLICE");
        psx_precise_slice_init_from_env();
        EXPECT_EQ(g_psx_precise_slice, c.on) << (c.value ? c.value : "unset");
    }
    unsetenv("PSX_PRECISE_SLICE");
}

TEST_F(PreciseSlice, EntryDecision)
{
    std::vector<uint32_t> block(48, nop);
    block[47] = j(fake_game_function(1));
    struct Case {
        const char *name;
        uint32_t length, distance, force;
        const char *margin, *always;
        int sliced;
    };
    const Case k_cases[] = {
        {"47 instructions, event 100 away", 47, 100, 0, nullptr, nullptr, 0},
        {"47 instructions, event 40 away", 47, 40, 0, nullptr, nullptr, 1},
        {"exactly at the event", 47, 47, 0, nullptr, nullptr, 1},
        {"forced", 47, 100, 1, nullptr, nullptr, 1},
        {"always", 47, 100, 0, nullptr, "1", 1},
        {"margin reaches the event", 47, 100, 0, "60", nullptr, 1},
        {"negative margin counts as 0", 47, 60, 0, "-100", nullptr, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        fake_game_install(0, block.data(), uint32_t(block.size()));
        c.margin ? setenv("PSX_PRECISE_MARGIN", c.margin, 1) : unsetenv("PSX_PRECISE_MARGIN");
        c.always ? setenv("PSX_PRECISE_ALWAYS", c.always, 1) : unsetenv("PSX_PRECISE_ALWAYS");
        next_event_in(c.distance);
        ASSERT_EQ(cycles_to_next_event(), c.distance);
        g_psx_precise_slice = 1;
        const uint64_t fired = g_slice_fired;
        EXPECT_EQ(psx_slice_block_impl(&ctx, fake_game_function(0), c.length, c.force), c.sliced);
        EXPECT_EQ(g_slice_fired, fired + uint64_t(c.sliced));
    }
    unsetenv("PSX_PRECISE_MARGIN");
    unsetenv("PSX_PRECISE_ALWAYS");
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&ctx, fake_game_function(0), 47, 1), 0) << "switched off";
}

// The devices stand behind the clock between services: charges short of the service point (committed, or
// in a compiled function's running batch) and spans the others took lagging, while only the DMA had
// events. The offer made as compiled code makes it, inside a function (the batch open): the distance to
// the event counts from the clock, so it decides as a run with nothing behind (one restored from a state)
// does; an offer it declines leaves the clock where it was, and a slice sees the event it runs into.
TEST_F(PreciseSlice, TheEventIsMeasuredFromTheClockWhereTheDevicesStandBehindIt)
{
    std::vector<uint32_t> block(48, nop);
    block[47] = j(fake_game_function(1));
    struct Case {
        const char *name;
        uint32_t to_vblank;  // from where the devices stand
        uint32_t services;   // of 7,000 cycles each, the others lagging
        uint32_t committed, batched;
        int sliced;  // for 47 instructions
    };
    const Case k_cases[] = {
        {"charged short of the service point, 40 left", 100, 0, 60, 0, 1},
        {"charged short of the service point, 50 left", 100, 0, 50, 0, 0},
        {"in the running batch, 40 left", 100, 0, 0, 60, 1},
        {"the others lagging, 40 left", 21040, 3, 0, 0, 1},
        {"the others lagging, 50 left", 21050, 3, 0, 0, 0},
        {"lagging, committed and batched, 40 left", 21100, 3, 30, 30, 1},
        {"lagging, committed and batched, 48 left", 21108, 3, 30, 30, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        fake_game_install(0, block.data(), uint32_t(block.size()));
        g_fake.cdrom_counts_down = true;
        psx_devices_set_checked(true);
        psx_devices_mmio_sync();
        next_event_in(c.to_vblank);
        psx_devices_mmio_sync();
        for (uint32_t i = 0; i < c.services; ++i) {
            psx_advance_cycles(7000);
            psx_devices_service_to_now();
        }
        psx_advance_cycles(c.committed);
        g_psx_cyc_bb_defer = 1;
        psx_cyc_charge(c.batched);
        ASSERT_EQ(g_psx_cyc_batch, c.batched);
        ASSERT_EQ(cycles_to_next_event(), c.to_vblank) << "the devices stand behind the clock";
        const uint64_t now = psx_get_cycle_count();
        g_psx_precise_slice = 1;
        EXPECT_EQ(psx_slice_block_impl(&ctx, fake_game_function(0), 47, 0), c.sliced);
        if (c.sliced) {
            // 48 instructions from 40 cycles short of the vblank: raised inside the slice.
            EXPECT_EQ(i_stat & 1u, 1u) << "the slice ran past the event";
            EXPECT_EQ(g_psx_cyc_batch, 0u);
        } else {
            EXPECT_EQ(psx_get_cycle_count(), now);
            EXPECT_EQ(i_stat & 1u, 0u);
        }
        g_psx_cyc_bb_defer = 0;
        psx_cyc_batch_flush();
        // The service's kept answer still holds after the offer, and the vblank comes.
        psx_advance_cycles(7000);
        psx_devices_service_to_now();
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_EQ(psx_devices_check_counts().faults, 0u);
        EXPECT_GT(psx_devices_check_counts().uses, 0u);
    }
    psx_devices_set_checked(false);
}

TEST_F(PreciseSlice, EndsOfASlice)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        uint32_t reason, exit_pc, want;
    };
    const uint32_t b = fake_game_function(0);
    const Case k_cases[] = {
        {"reaches another compiled entry", {addiu(v0, v0, 1), j(fake_game_function(1)), nop}, 1, fake_game_function(1), 1},
        {"leaves the game text", {jr(a0), nop}, 1, 0x80150000, 1},
        {"unsupported instruction", {addiu(v0, v0, 1), 0x13u << 26}, 2, b + 8, 0},
        {"runs too long", {nop, addiu(v0, v0, 1), beq(zero, zero, b + 8, b + 4), nop}, 4, 0, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        fake_game_install(0, c.code.data(), uint32_t(c.code.size()));
        ctx.gpr[a0] = 0x80150000;
        next_event_in(5);
        g_psx_precise_slice = 1;
        ASSERT_EQ(psx_slice_block_impl(&ctx, b, 8, 0), 1);
        EXPECT_EQ(g_slice_exit_reason, c.reason);
        if (c.exit_pc) {
            EXPECT_EQ(g_slice_exit_pc, c.exit_pc);
            EXPECT_EQ(ctx.pc, c.exit_pc);
        }
        EXPECT_EQ(g_slice_exit_want, c.want);
        EXPECT_EQ(g_slice_last_block, b);
        EXPECT_EQ(g_slice_last_first_insn, c.code[0]);
        EXPECT_EQ(g_precise_mode, 0) << "restored";
        EXPECT_EQ(g_dirty_interp_active, 0u);
        if (c.reason == 4) {
            EXPECT_EQ(g_slice_exit_iter, 200000u);
        }
    }
}

TEST_F(PreciseSlice, CallsAreFollowedNotNested)
{
    const uint32_t b = fake_game_function(0);
    const std::vector<uint32_t> code = {jal(fake_game_function(2)), nop};
    fake_game_install(0, code.data(), 2);
    next_event_in(1);
    g_psx_precise_slice = 1;
    ASSERT_EQ(psx_slice_block_impl(&ctx, b, 2, 0), 1);
    EXPECT_EQ(g_fake_game_calls[2], 0u) << "the callee was not run from inside the slice";
    EXPECT_EQ(ctx.pc, fake_game_function(2));
    EXPECT_EQ(ctx.gpr[ra], b + 8);
}
