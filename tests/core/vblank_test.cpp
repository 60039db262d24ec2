// Vblank clock and SPU sample events: one emulated second gives exactly the standard's frame count.
#include <algorithm>
#include <vector>

#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_video_timing.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class VblankTest : public CoreTest {};

TEST_F(VblankTest, OneSecondOfGuestTimeGivesTheStandardsFrameCount) {
    struct Case {
        int pal;
        int vblanks;
        uint32_t chunk;  // cycles per charge
    };
    const Case k_cases[] = {{0, 60, 1000}, {1, 50, 1000}, {0, 60, 7}, {1, 50, 64}};
    for (const Case &c : k_cases) {
        fake_reset();
        psx_video_timing_set_pal(c.pal);
        uint64_t raised = g_vblank_raise_count;
        uint32_t remaining = k_psx_cpu_hz;
        while (remaining) {
            uint32_t n = remaining < c.chunk ? remaining : c.chunk;
            psx_cyc_charge(n);
            remaining -= n;
        }
        psx_cyc_batch_flush();
        EXPECT_EQ(psx_cycle_count, (uint64_t)k_psx_cpu_hz);
        EXPECT_EQ(g_fake.vblank_ticks, c.vblanks) << (c.pal ? "PAL" : "NTSC") << " chunk " << c.chunk;
        EXPECT_EQ(g_vblank_raise_count - raised, (uint64_t)c.vblanks);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u) << "the second ends on a frame boundary";
    }
}

TEST_F(VblankTest, FrameBoundary) {
    interrupts_advance_cycles(564479);
    EXPECT_EQ(g_fake.vblank_ticks, 0);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(g_fake.vblank_ticks, 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(i_stat & 1, 1u);
    interrupts_advance_cycles(2 * 564480);
    EXPECT_EQ(g_fake.vblank_ticks, 3) << "two frames due raise two vblanks in a row";
}

TEST_F(VblankTest, NoVblankWhileAnExceptionIsHandled) {
    g_irq_in_exception = 1;
    psx_irq_held_update();
    interrupts_advance_cycles(600000);
    EXPECT_EQ(g_fake.vblank_ticks, 0);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 600000u);
    g_irq_in_exception = 0;
    psx_irq_held_update();
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_fake.vblank_ticks, 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 600000u - 564480u);
}

TEST_F(VblankTest, MemoryCardExchangeHoldsTheVblankWhileItProgresses) {
    g_fake.sio_card_active = true;
    for (int frame = 0; frame < 20; ++frame) {
        ++g_fake.sio_seq;  // the exchange makes progress every frame
        psx_advance_cycles(564480);
    }
    EXPECT_EQ(g_fake.vblank_ticks, 0);
    for (int frame = 0; frame < 10; ++frame) psx_advance_cycles(564480);  // stalled for ten frames
    EXPECT_GE(g_fake.vblank_ticks, 1);
    g_fake.sio_card_active = false;
    psx_advance_cycles(1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank() < 564480u, true) << "the held frames are caught up";
}

TEST_F(VblankTest, AHeldVblankFiresWhereTheHoldEndsWhateverTheCharges) {
    // The exchange stalls from the start (its progress noted at cycle 0) or shows progress once, through a
    // port access, at `progress`; the due vblanks all fire on the cycle its stall limit runs out.
    constexpr uint64_t k_frame = 564480;
    struct Case {
        uint32_t chunk;
        uint64_t progress;  // 0: none
        uint64_t fires_at;
        int fired;
    };
    const Case k_cases[] = {
        {7, 0, 10 * k_frame, 10},
        {1000, 0, 10 * k_frame, 10},
        {40000, 0, 10 * k_frame, 10},
        {7, 3 * k_frame + 5, 13 * k_frame + 5, 13},
        {1000, 3 * k_frame + 5, 13 * k_frame + 5, 13},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_card_active = true;
        std::vector<uint64_t> fired;
        g_fake.on_vblank_tick = [&fired] { fired.push_back(psx_cycle_count); };
        auto charge_to = [&c](uint64_t end) {
            while (psx_get_cycle_count() < end)
                psx_cyc_charge((uint32_t)std::min<uint64_t>(c.chunk, end - psx_get_cycle_count()));
        };
        if (c.progress) {
            charge_to(c.progress);
            psx_cyc_batch_flush();
            psx_devices_mmio_sync();
            ++g_fake.sio_seq;
            psx_devices_reschedule();
        }
        charge_to(c.fires_at + k_frame / 2);
        psx_cyc_batch_flush();
        ASSERT_EQ(fired.size(), (size_t)c.fired) << "chunk " << c.chunk << " progress " << c.progress;
        for (uint64_t at : fired) EXPECT_EQ(at, c.fires_at) << "chunk " << c.chunk << " progress " << c.progress;
    }
}

TEST_F(VblankTest, NextEventHonoursTheMask) {
    g_fake.sio_distance = 10;
    g_fake.cdrom_distance = 20;
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), 564480u);
    i_mask = 0x85;
    EXPECT_EQ(cycles_to_next_event(), 10u);
}

int s_pumps;
void pump(void) { ++s_pumps; }

TEST_F(VblankTest, SampleEventsPumpEvery768CyclesWhileTheSpuInterruptIsOn) {
    s_pumps = 0;
    psx_set_midframe_audio_pump(pump);
    psx_advance_cycles(768 * 10);
    EXPECT_EQ(s_pumps, 0) << "SPU interrupt enable clear";
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    g_fake.spu_ctrl = 0x40;
    psx_devices_mmio_sync();  // as the SPU control write would
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    psx_advance_cycles(768 * 10);
    EXPECT_EQ(s_pumps, 10);
    s_pumps = 0;
    psx_advance_cycles(564480 - 768 * 20);  // the rest of the frame
    EXPECT_EQ(s_pumps, 735 - 20 + 1) << "one pump per sample and one after the vblank";
    EXPECT_EQ(g_fake.vblank_ticks, 1);
    psx_set_midframe_audio_pump(nullptr);
}

std::vector<uint64_t> s_pump_clocks;
void pump_at(void) { s_pump_clocks.push_back(psx_cycle_count); }

TEST_F(VblankTest, SampleEventsPumpOnTheirBoundaryHoweverTheClockIsCharged) {
    // Services that end short of a boundary, on one or past several, with the counting devices held
    // between their events: each sample is pumped once, on its own cycle.
    for (const uint32_t charge : {1u, 5u, 767u, 768u, 769u, 1536u, 3001u, 20000u}) {
        fake_reset();
        s_pump_clocks.clear();
        psx_set_midframe_audio_pump(pump_at);
        g_fake.spu_ctrl = 0x40;
        psx_devices_mmio_sync();
        const uint64_t start = psx_cycle_count;
        while (psx_cycle_count - start < 768 * 40) psx_advance_cycles(charge);
        psx_devices_mmio_sync();
        std::vector<uint64_t> expected;
        for (uint64_t c = (start / 768 + 1) * 768; c <= psx_cycle_count; c += 768) expected.push_back(c);
        EXPECT_EQ(s_pump_clocks, expected) << "charges of " << charge;
        psx_set_midframe_audio_pump(nullptr);
    }
}

TEST_F(VblankTest, SampleEventsKeepTheirPhaseWhenTheClockIsSetBack) {
    // A restored state sets the clock back (here into the period before the one last seen, and to a
    // boundary of an earlier one); the pumps stay on the 768-cycle grid of the clock itself.
    struct Case {
        uint64_t set_to;
        uint32_t advance;
        int pumps;
    };
    const Case k_cases[] = {
        {100, 668, 1},          // the boundary at 768 again
        {100, 667, 0},          // one cycle short of it
        {768 * 3, 768 * 2, 2},  // from a boundary: the start itself is not pumped again
        {768 * 3 + 767, 1, 1},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        s_pumps = 0;
        psx_set_midframe_audio_pump(pump);
        g_fake.spu_ctrl = 0x40;
        psx_devices_mmio_sync();
        psx_advance_cycles(768 * 5 + 10);
        ASSERT_EQ(s_pumps, 5);
        psx_cycle_count = c.set_to;
        psx_cycles_resync_after_restore(nullptr);
        s_pumps = 0;
        psx_advance_cycles(c.advance);
        EXPECT_EQ(s_pumps, c.pumps) << c.set_to << " + " << c.advance;
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768 - (c.set_to + c.advance) % 768);
        psx_set_midframe_audio_pump(nullptr);
    }
}

// The two distances the service steps by, against advancing the vblank clock and the sample clock one
// cycle at a time: the first vblank comes exactly when interrupts_cycles_to_vblank_change says (a due one a
// memory-card exchange holds: where the hold ends), and the first mid-frame pump exactly when
// psx_spu_sample_event_cycles_to_next says.
TEST_F(VblankTest, DistancesMatchSteppingOneCycleAtATime) {
    struct Case {
        const char *name;
        uint32_t since_vblank;
        bool card_active;
        uint64_t progress_ago;  // cycles since the exchange's last progress
        uint64_t clock;         // the clock the distances are asked at
        bool spu_interrupt;
    };
    const Case k_cases[] = {
        {"mid-frame", 1000, false, 0, 5000, true},
        {"a cycle before the vblank", 564479, false, 0, 768 * 3 + 767, true},
        {"a due vblank held by an exchange, 500 cycles short of its limit", 564480 + 30, true, 10 * 564480 - 500,
         11 * 564480 + 3, false},
        {"the SPU interrupt off", 200, false, 0, 768 * 9, false},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        s_pumps = 0;
        psx_set_midframe_audio_pump(pump);
        g_fake.spu_ctrl = c.spu_interrupt ? 0x40 : 0;
        g_fake.sio_card_active = c.card_active;
        psx_cycle_count = c.clock - c.progress_ago;
        ++g_fake.sio_seq;
        interrupts_update_sio_progress();  // the exchange's progress noted then
        psx_cycle_count = c.clock;
        interrupts_set_cycles_since_vblank(c.since_vblank);
        const uint32_t to_vblank = interrupts_cycles_to_vblank_change();
        const uint32_t to_sample = psx_spu_sample_event_cycles_to_next();
        uint32_t first_vblank = 0, first_pump = 0;
        psx_cyc_set_in_device_service(1);
        for (uint32_t k = 1; k <= 2 * 564480 && (!first_vblank || !first_pump); ++k) {
            psx_cycle_count += 1;
            interrupts_advance_cycles(1);
            if (!first_pump && s_pumps) first_pump = k;
            psx_spu_sample_event_service();
            if (!first_vblank && g_fake.vblank_ticks) first_vblank = k;
            if (!first_pump && s_pumps) first_pump = k;
        }
        psx_cyc_set_in_device_service(0);
        EXPECT_EQ(first_vblank, to_vblank) << c.name;
        if (c.spu_interrupt) {
            // The vblank's own pump comes with the frame: the sample clock's first is its boundary or
            // the vblank, whichever is first.
            EXPECT_EQ(first_pump, std::min(to_sample, first_vblank)) << c.name;
        } else {
            EXPECT_EQ(to_sample, 0xFFFFFFFFu) << c.name;
        }
        psx_set_midframe_audio_pump(nullptr);
    }
}

TEST_F(VblankTest, SampleEventsSwitchedOff) {
    EXPECT_IN_CHILD(([] {
        setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
        s_pumps = 0;
        psx_set_midframe_audio_pump(pump);
        g_fake.spu_ctrl = 0x40;
        psx_devices_mmio_sync();
        psx_advance_cycles(768 * 10);
        return s_pumps == 0 && psx_spu_sample_event_cycles_to_next() == 0xFFFFFFFFu;
    }()));
}

}  // namespace
