// Cycle clock: the device service loop, the service point cap, exact and replayed time, frozen windows.
#include <algorithm>
#include <vector>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class CycleClockTest : public CoreTest {};

TEST_F(CycleClockTest, ServicePointIsCappedAndFollowsTheNearestEvent) {
    struct Case {
        uint32_t sio_distance;
        uint64_t expected_next;  // relative to the clock after the service
    };
    const Case k_cases[] = {
        {0xFFFFFFFFu, 16384},  // every device idle
        {1000, 1000},
        {16385, 16384},
        {0, 1},  // due now counts as one cycle
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = c.sio_distance;
        psx_advance_cycles(1);
        EXPECT_EQ(psx_next_service_cycle - psx_cycle_count, c.expected_next) << c.sio_distance;
    }
}

TEST_F(CycleClockTest, StepsEndExactlyOnEventsAndNeverAdvanceByZero) {
    struct Case {
        uint32_t sio_distance;
        uint32_t charge;
        std::vector<uint32_t> steps;
    };
    const Case k_cases[] = {
        {10, 10, {9, 1}},
        {10, 30, {9, 1, 9, 1, 9, 1}},
        {100, 30, {30}},
        {0, 4, {1, 1, 1, 1}},
        {1, 3, {1, 1, 1}},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        psx_devices_service_to_now();  // sync at cycle 0
        g_fake.sio_steps.clear();
        // A port's event moves only with an access to it or its own advance.
        psx_devices_mmio_sync();
        g_fake.sio_distance = c.sio_distance;
        psx_cycle_count += c.charge;
        psx_devices_service_to_now();
        EXPECT_EQ(g_fake.sio_steps, c.steps) << c.sio_distance << " " << c.charge;
        EXPECT_EQ(psx_cycle_count, c.charge);
        EXPECT_EQ(g_fake.cdrom_advanced, c.charge);
    }
}

TEST_F(CycleClockTest, ServiceInsideServiceReturnsWithoutChange) {
    psx_cyc_set_in_device_service(1);
    psx_cycle_count = 5000;
    uint64_t next = psx_next_service_cycle;
    psx_devices_service_to_now();
    EXPECT_EQ(g_fake.sio_advanced, 0u);
    EXPECT_EQ(psx_next_service_cycle, next);
    psx_cyc_set_in_device_service(0);
}

TEST_F(CycleClockTest, ChargesDuringServiceOnlyMoveTheClock) {
    psx_cyc_set_in_device_service(1);
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_count, 7u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_fake.sio_advanced, 0u);
    psx_cyc_set_in_device_service(0);
}

TEST_F(CycleClockTest, ConservativeModeStepsSingleCycles) {
    psx_devices_service_to_now();
    g_fake.sio_steps.clear();
    psx_event_step_conservative_set(1);
    psx_advance_cycles(5);
    EXPECT_EQ(g_fake.sio_steps, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_cycle_count, 5u);
}

TEST_F(CycleClockTest, ReplayWindowMovesOnlyTheClock) {
    psx_devices_service_to_now();
    g_fake.sio_steps.clear();
    g_ls_replay_active = 1;
    psx_cyc_mode_update();
    psx_advance_cycles(50);
    EXPECT_EQ(psx_cycle_count, 0u) << "cycles without a window are lost";
    EXPECT_EQ(psx_cycle_replay_begin(1000), 1);
    EXPECT_EQ(psx_cycle_replay_begin(2000), 0) << "one window at a time";
    psx_advance_cycles(7);
    psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, 1010u);
    EXPECT_TRUE(g_fake.sio_steps.empty());
    EXPECT_EQ(psx_cycle_replay_end(), 1010u);
    EXPECT_EQ(psx_cycle_count, 0u);
    g_ls_replay_active = 0;
    psx_cyc_mode_update();
    EXPECT_EQ(psx_cycle_replay_begin(5), 0) << "needs a load/store replay";
}

TEST_F(CycleClockTest, FreezeDiscardsTimeAndRefusesNesting) {
    psx_advance_cycles(100);
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(9);
    PsxCycleFreezeState outer{}, inner{};
    ASSERT_EQ(psx_cycle_freeze_begin(&outer, 0, nullptr), 1);
    EXPECT_EQ(g_psx_render_pass_active, 1);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_freeze_begin(&inner, 0, nullptr), 0);
    EXPECT_EQ(outer.saved_batch, 9u);
    uint64_t sio_before = g_fake.sio_advanced;
    psx_advance_cycles(50000);
    EXPECT_EQ(g_fake.sio_advanced, sio_before) << "frozen time steps no device";
    psx_cycle_freeze_end(&outer);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    g_psx_cyc_bb_defer = 0;
}

int s_overruns;
void count_overrun(void) { ++s_overruns; }

TEST_F(CycleClockTest, FreezeOverrunCallbackRunsOnce) {
    s_overruns = 0;
    PsxCycleFreezeState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 20000, count_overrun), 1);
    psx_advance_cycles(16384);  // a frozen service point within the limit
    EXPECT_EQ(s_overruns, 0);
    for (int i = 0; i < 4; ++i) psx_advance_cycles(16384);
    EXPECT_EQ(s_overruns, 1);
    psx_cycle_freeze_end(&st);
}

TEST_F(CycleClockTest, UnchargedWindowKeepsOrDropsItsCycles) {
    struct Case {
        uint64_t limit;
        uint32_t spent;
        int32_t expected_result;
        uint64_t expected_clock;
    };
    const Case k_cases[] = {
        {100000, 5000, 1, 40},       // stayed uncharged: clock back at the start
        {1000, 40000, 0, 40 + 40000}, // thawed: the cycles remain charged
    };
    for (const Case &c : k_cases) {
        fake_reset();
        psx_advance_cycles(40);
        PsxCycleFreezeState st{};
        ASSERT_EQ(psx_cycle_uncharged_begin(&st, c.limit), 1);
        EXPECT_EQ(g_psx_render_pass_active, 0);
        for (uint32_t spent = 0; spent < c.spent; spent += 1000) psx_advance_cycles(1000);
        EXPECT_EQ(psx_cycle_uncharged_end(&st), c.expected_result);
        EXPECT_EQ(psx_cycle_count, c.expected_clock);
        EXPECT_EQ(g_psx_guest_time_frozen, 0);
    }
}

TEST_F(CycleClockTest, MmioSyncCommitsBatchedCyclesAndBringsDevicesCurrent) {
    psx_devices_service_to_now();
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 3; ++i) psx_cyc_step(&ctx, 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 3u);
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(g_fake.cdrom_advanced, 3u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(CycleClockTest, CurrentTimeCountsBatchAndLocalAccumulator) {
    uint32_t acc = 11;
    psx_cycle_count = 1000;
    g_psx_cyc_batch = 5;
    psx_cyc_set_local_acc(&acc);
    EXPECT_EQ(psx_get_cycle_count(), 1016u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 1016u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "the accumulator stays installed";
    psx_cyc_set_local_acc(nullptr);
}

TEST_F(CycleClockTest, RegisterWriteThatSchedulesAnEarlierEventMovesTheServicePoint) {
    psx_advance_cycles(10);
    ASSERT_EQ(psx_next_service_cycle, 10u + k_psx_service_cap);
    i_mask = 0x10;
    psx_write_word(0x1F801108, 100);     // timer 0 target
    psx_write_word(0x1F801104, 0x0058);  // reset and interrupt at the target
    EXPECT_EQ(psx_next_service_cycle, 10u + 100u);
    psx_advance_cycles(99);
    EXPECT_EQ(i_stat & 0x10, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 0x10, 0x10u) << "raised on its cycle, not at the next capped service";
}

TEST_F(CycleClockTest, AnIoAccessBringsTheDevicesToItsCycle) {
    // The devices synced at cycle 0, the serial port's event `distance` away (the stand-in answers the
    // same distance whenever asked); an access comes 30 cycles on, committed or charged through the batch.
    // It steps every device to its cycle, ending on an event due there, and the next service point is the
    // nearest event from there.
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t write_width;  // 0: a word read
        uint32_t distance;
        bool batched;
        std::vector<uint32_t> steps;
        uint64_t next_service;
    };
    const Case k_cases[] = {
        {"serial status read", 0x1F801044u, 0, 100, false, {30}, 30 + 100},
        {"DMA channel 1 control read", 0x1F801098u, 0, 100, false, {30}, 30 + 100},
        {"interrupt status read", 0x1F801070u, 0, 100, false, {30}, 30 + 100},
        {"an event beyond the cap", 0x1F801044u, 0, 20000, false, {30}, 30 + k_psx_service_cap},
        {"an event due at the read", 0x1F801044u, 0, 30, false, {29, 1}, 30 + 30},
        {"drive index byte written", 0x1F801800u, 1, 100, false, {30}, 30 + 100},
        {"drive index half word written", 0x1F801800u, 2, 100, false, {30}, 30 + 100},
        {"drive command byte written", 0x1F801801u, 1, 100, false, {30}, 30 + 100},
        {"serial data byte written", 0x1F801040u, 1, 100, false, {30}, 30 + 100},
        {"drive index byte written, the cycles batched", 0x1F801800u, 1, 100, true, {30}, 30 + 100},
        {"serial status read, the cycles batched, event due", 0x1F801044u, 0, 30, true, {29, 1}, 30 + 30},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = c.distance;
        psx_devices_service_to_now();
        g_fake.sio_steps.clear();
        if (c.batched) {
            psx_cyc_charge(30);
        } else {
            psx_cycle_count += 30;
        }
        if (c.write_width == 1)
            psx_write_byte(c.address, 1);
        else if (c.write_width == 2)
            psx_write_half(c.address, 1);
        else
            psx_read_word(c.address);
        EXPECT_EQ(psx_cycle_count, 30u) << c.name;
        EXPECT_EQ(g_fake.sio_steps, c.steps) << c.name;
        EXPECT_EQ(g_fake.cdrom_advanced, 30u) << c.name;
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
    }
}

TEST_F(CycleClockTest, AReadThatMovesAnEventIsSteppedToAtTheNextService) {
    // The serial status read brings the port's next event 10 cycles near (after its sync, which set the
    // service point); the next service, 30 cycles on, ends a step on it and on each one after.
    fake_reset();
    psx_devices_service_to_now();
    g_fake.on_sio_read = [] { g_fake.sio_distance = 10; };
    psx_read_word(0x1F801044u);
    g_fake.on_sio_read = nullptr;
    g_fake.sio_steps.clear();
    psx_cycle_count += 30;
    psx_devices_service_to_now();
    EXPECT_EQ(g_fake.sio_steps, (std::vector<uint32_t>{9, 1, 9, 1, 9, 1}));
}

TEST_F(CycleClockTest, ServicesShortOfOrPastTheNextEventLeaveTheDevicesAtTheClock) {
    // The serial port counts down to an event every 100 cycles, the first at cycle 100; services come after
    // each span. Every service brings the devices to now, ending a step on each event it passes, and sets
    // the next point on the next event.
    struct Case {
        std::vector<uint32_t> spans;
        uint64_t next_service;
    };
    const Case k_cases[] = {
        {{30}, 100}, {{30, 40}, 100}, {{99}, 100}, {{30, 69, 1}, 200}, {{100}, 200}, {{30, 100}, 200}, {{250}, 300},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = 100;
        g_fake.sio_period = 100;
        psx_devices_service_to_now();
        uint64_t spanned = 0;
        for (uint32_t span : c.spans) {
            psx_cycle_count += span;
            spanned += span;
            psx_devices_service_to_now();
            EXPECT_EQ(g_fake.sio_advanced, spanned);
            EXPECT_EQ(g_fake.cdrom_advanced, spanned);
        }
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.spans.size() << " spans to " << spanned;
        std::vector<uint64_t> ends;
        uint64_t at = 0;
        for (uint32_t step : g_fake.sio_steps) ends.push_back(at += step);
        for (uint64_t boundary = 99; boundary <= spanned; boundary += 100) {
            EXPECT_NE(std::find(ends.begin(), ends.end(), boundary), ends.end()) << spanned << " " << boundary;
            if (boundary + 1 <= spanned) {
                EXPECT_NE(std::find(ends.begin(), ends.end(), boundary + 1), ends.end()) << spanned;
            }
        }
    }
}

TEST_F(CycleClockTest, ServicePastACappedPointBringsTheDevicesToNow) {
    // The service point a cap on from cycle 0, the nearest event (the serial port's, or none) beyond it;
    // the service comes 100 cycles past that point.
    struct Case {
        const char *name;
        uint32_t sio_distance;
        uint64_t next_service;
    };
    const Case k_cases[] = {
        {"the port idle", 0xFFFFFFFFu, k_psx_service_cap + 100 + k_psx_service_cap},
        {"the port's event at 20000", 20000, 20000},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = c.sio_distance;
        g_fake.sio_period = c.sio_distance == 0xFFFFFFFFu ? 0 : c.sio_distance;
        psx_devices_service_to_now();
        ASSERT_EQ(psx_next_service_cycle, (uint64_t)k_psx_service_cap) << c.name;
        psx_cycle_count = k_psx_service_cap + 100;
        psx_devices_service_to_now();
        EXPECT_EQ(g_fake.sio_advanced, psx_cycle_count) << c.name;
        EXPECT_EQ(g_fake.cdrom_advanced, psx_cycle_count) << c.name;
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
    }
}

// The MDEC-out channel started on 20 words to 0x9000 and the serial port's event every `port_period`
// cycles; returns the clock the transfer starts at.
uint64_t start_mdec_out_words(uint32_t port_period) {
    fake_reset();
    dma_write(0x1F8010F0u, 0x08888888u);
    g_fake.sio_distance = port_period;
    g_fake.sio_period = port_period;
    g_fake.mdec_read_ready = true;
    for (uint32_t i = 0; i < 20; ++i) g_fake.mdec_out.push_back(0xA0 + i);
    psx_write_word(0x1F801090u, 0x80009000u);
    psx_write_word(0x1F801094u, 0x00010014u);
    psx_write_word(0x1F801098u, 0x01000200u);
    return psx_cycle_count;
}

TEST_F(CycleClockTest, DmaEventsBetweenOtherDevicesEventsLoseAndMoveNoCycle) {
    // The MDEC-out channel takes a word every 14 cycles while the serial port's event comes every 100
    // cycles; one service runs the whole span. Whatever the DMA's steps, each other device is advanced by
    // the span in all, steps end on each of the port's events and on the cycle before, and the words land
    // on their cycles.
    for (uint32_t span : {50u, 100u, 101u, 150u, 230u}) {
        const uint64_t start = start_mdec_out_words(100);
        g_fake.sio_steps.clear();
        g_fake.cdrom_advanced = 0;
        psx_cycle_count = start + span;
        psx_devices_service_to_now();
        EXPECT_EQ(psx_cycle_count, start + span) << span;
        std::vector<uint64_t> ends;
        uint64_t at = 0;
        for (uint32_t step : g_fake.sio_steps) ends.push_back(at += step);
        EXPECT_EQ(at, span) << span;
        EXPECT_EQ(g_fake.cdrom_advanced, span) << span;
        for (uint64_t boundary : {99u, 100u, 199u, 200u}) {
            if (span >= boundary) {
                EXPECT_NE(std::find(ends.begin(), ends.end(), boundary), ends.end()) << span << " " << boundary;
            }
        }
        const uint32_t words = std::min<uint32_t>(span / 14, 20);
        if (words) {
            EXPECT_EQ(test_peek(0x9000 + 4 * (words - 1)), 0xA0 + words - 1) << span;
        }
        EXPECT_EQ(test_peek(0x9000 + 4 * words), 0u) << span;
    }
}

TEST_F(CycleClockTest, ServicesBetweenDmaWordsSetTheNextServiceOnTheNextWord) {
    // The MDEC-out channel takes a word every 14 cycles, the serial port's event far off; a service comes
    // after each span. Whether a service ends on a word or short of one, the next service point is the
    // next word's cycle, and each word has landed by the service at or after its cycle.
    const std::vector<uint32_t> k_runs[] = {
        {5, 9, 14}, {13, 1, 13, 2}, {3, 3, 3, 3, 3, 3}, {20, 20, 20}, {1, 27, 28, 6},
    };
    for (const std::vector<uint32_t> &spans : k_runs) {
        const uint64_t start = start_mdec_out_words(1000);
        uint64_t spanned = 0;
        for (uint32_t span : spans) {
            psx_cycle_count += span;
            spanned += span;
            psx_devices_service_to_now();
            EXPECT_EQ(psx_next_service_cycle, start + (spanned / 14 + 1) * 14) << spans.size() << " to " << spanned;
            const uint32_t words = (uint32_t)(spanned / 14);
            if (words) {
                EXPECT_EQ(test_peek(0x9000 + 4 * (words - 1)), 0xA0 + words - 1) << spanned;
            }
            EXPECT_EQ(test_peek(0x9000 + 4 * words), 0u) << spanned;
            EXPECT_EQ(g_fake.sio_advanced, psx_cycle_count) << spanned;
        }
    }
}

TEST_F(CycleClockTest, ResyncAfterRestoreResetsTimingState) {
    psx_cycle_count = 123456;
    ctx.load_stall[5] = 3;
    ctx.stall_reg = 5;
    ctx.pending_load_reg = 7;
    ctx.pending_load_latency = 5;
    g_psx_cyc_batch = 9;
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(ctx.load_stall[5], 0);
    EXPECT_EQ(ctx.stall_reg, 0);
    EXPECT_EQ(ctx.prev_load_reg, 32);
    EXPECT_EQ(ctx.pending_load_reg, 32);
    EXPECT_EQ(ctx.pending_load_latency, 0);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 123456u);
    EXPECT_EQ(ctx.gte_ready_cycle, 123456u);
    // The restored devices count as current: the next service steps nothing backwards.
    g_fake.sio_steps.clear();
    psx_devices_service_to_now();
    EXPECT_TRUE(g_fake.sio_steps.empty());
}

}  // namespace

namespace {

uint64_t s_port_at_frame;
void note_port_at_frame(void) { s_port_at_frame = g_fake.sio_advanced; }

TEST_F(CycleClockTest, AVblankDueInsideTheHandlerIsServedByTheServiceAfterIt) {
    // The vblank falls due while the interrupt handler runs; the service after the handler serves it first
    // thing. The host's frame there (its audio pump stands for it) sees the serial port at the devices'
    // clock, where the service in the handler left it.
    fake_reset();
    psx_set_midframe_audio_pump(note_port_at_frame);
    s_port_at_frame = 0;
    const uint64_t vblank = g_psx_vblank_cycles;
    psx_cycle_count = vblank - 10;
    psx_devices_service_to_now();
    g_irq_in_exception = 1;
    psx_irq_held_update();
    psx_cycle_count = vblank + 50;
    psx_devices_service_to_now();
    EXPECT_EQ(g_fake.vblank_ticks, 0);
    g_irq_in_exception = 0;
    psx_irq_held_update();
    psx_cycle_count += 10;
    psx_devices_service_to_now();
    psx_set_midframe_audio_pump(nullptr);
    EXPECT_EQ(g_fake.vblank_ticks, 1);
    EXPECT_EQ(s_port_at_frame, vblank + 50);
}

}  // namespace
