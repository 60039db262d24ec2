// Cycle clock: the device service loop, the service point cap, exact and replayed time, frozen windows.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/timers.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class CycleClockTest : public CoreTest {};

// The serial port counting down to an event every `period` cycles, the first `period` away, and the
// devices serviced at the clock.
void start_periodic_port(uint32_t period, bool drive_counts_down) {
    fake_reset();
    g_fake.sio_distance = period;
    g_fake.sio_period = period;
    g_fake.cdrom_counts_down = drive_counts_down;
    psx_devices_invalidate_service_step();
    psx_devices_service_to_now();
}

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
        psx_devices_invalidate_service_step();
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
        g_fake.sio_distance = c.sio_distance;
        psx_devices_invalidate_service_step();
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

TEST_F(CycleClockTest, ServiceAfterADmaRegisterReadTakesItsStepAndAnyOtherReadAsksTheDevicesAgain) {
    // The serial port's next event is 10 cycles after the read; a read with side effects (the serial
    // status here) may be what brings it that near.
    struct Case {
        uint32_t address;
        uint32_t distance_before_read;
        bool read_moves_the_event;
        bool byte = false;
        bool tick_moves_the_event = false;
    };
    const Case k_cases[] = {
        {0x1F8010F0u, 10, false},          // DMA control register
        {0x1F801098u, 10, false},          // DMA channel 1 control
        {0x1F801044u, 0xFFFFFFFFu, true},  // serial status
        {0x1F801070u, 10, false},          // interrupt status, its serial tick counting nothing down: remembered
        {0x1F801803u, 10, false, true},    // drive interrupt flags: remembered
        {0x1F801801u, 10, false, true},    // drive response: remembered
        {0x1F801802u, 10, false, true},    // drive data port: asked again
        {0x1F801044u, 10, false},          // serial status with nothing counting down: remembered
        {0x1F801070u, 0xFFFFFFFFu, false, false, true},  // interrupt status whose serial tick counts down
        {0x1F801800u, 10, false, true},    // drive status: remembered
    };
    constexpr size_t n = sizeof k_cases / sizeof k_cases[0];
    uint64_t queries[n] = {};
    for (size_t i = 0; i < n; ++i) {
        const Case &c = k_cases[i];
        fake_reset();
        g_fake.sio_distance = c.distance_before_read;
        psx_devices_service_to_now();
        if (c.read_moves_the_event) g_fake.on_sio_read = [] { g_fake.sio_distance = 10; };
        if (c.tick_moves_the_event) g_fake.on_sio_tick = [] { g_fake.sio_distance = 10; };
        if (c.byte) {
            psx_read_byte(c.address);
        } else {
            psx_read_word(c.address);
        }
        g_fake.on_sio_read = nullptr;
        g_fake.on_sio_tick = nullptr;
        const uint64_t synced = psx_cycle_count;
        g_fake.sio_steps.clear();
        g_fake.sio_queries = 0;
        psx_cycle_count += 30;
        psx_devices_service_to_now();
        ASSERT_GE(g_fake.sio_steps.size(), 2u) << std::hex << c.address;
        EXPECT_EQ(g_fake.sio_steps[0], 9u) << std::hex << c.address;
        EXPECT_EQ(g_fake.sio_steps[1], 1u) << std::hex << c.address;
        uint64_t stepped = 0;
        for (uint32_t step : g_fake.sio_steps) stepped += step;
        EXPECT_EQ(synced + stepped, psx_cycle_count);
        queries[i] = g_fake.sio_queries;
    }
    // The checking mode asks the devices again at every use.
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    if (check && check[0] == '1') return;
    EXPECT_EQ(queries[0] + 1, queries[2]) << "after a DMA register read the first pass asks no device";
    EXPECT_EQ(queries[3], queries[1]);
    EXPECT_EQ(queries[4], queries[1]);
    EXPECT_EQ(queries[5], queries[1]);
    EXPECT_EQ(queries[6], queries[1] + 1);
    EXPECT_EQ(queries[7], queries[1]);
    EXPECT_EQ(queries[8], queries[2]);
    EXPECT_EQ(queries[9], queries[1]);
}

// A read that keeps the step, on the devices' own clock right after a service (as a load that reached the
// service point makes it), finds them as that service left them: the service point and the counting
// devices' kept event stand, so the next service asks no device and keeps their event while the drive only
// counts down.
TEST_F(CycleClockTest, ReadOnTheDevicesClockAfterAServiceLeavesTheirKeptEvent) {
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    const bool checking = check && check[0] == '1';
    for (bool drive_counts_down : {false, true}) {
        fake_reset();
        g_fake.cdrom_counts_down = drive_counts_down;
        g_fake.sio_distance = 100;  // counting down to an event every 100 cycles
        g_fake.sio_period = 100;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        const uint64_t start = psx_cycle_count, next = psx_next_service_cycle;
        psx_read_word(0x1F801098u);  // DMA channel 1 control
        EXPECT_EQ(psx_next_service_cycle, next) << drive_counts_down;
        g_fake.sio_steps.clear();
        g_fake.sio_queries = 0;
        psx_cycle_count += 30;
        psx_devices_service_to_now();
        // The counting devices as a reader outside the service finds them: given what the service held.
        psx_devices_catch_up_held();
        EXPECT_EQ(g_fake.sio_steps, std::vector<uint32_t>{30}) << drive_counts_down;
        EXPECT_EQ(psx_next_service_cycle, start + 100) << drive_counts_down;
        if (!checking) {
            EXPECT_EQ(g_fake.sio_queries, drive_counts_down ? 0u : 1u) << drive_counts_down;
        }
    }
}

TEST_F(CycleClockTest, ServiceKeepsTheLastStepUntilADeviceChangeIsSaid) {
    // The serial port's event is 100 cycles away at the first service. Between it and the next one (30
    // cycles on) nothing happens, or the stand-in device changes and says so.
    struct Case {
        const char *name;
        uint32_t distance_after;
        bool invalidate;
        std::vector<uint32_t> steps;
        uint64_t queries;  // the device asked, by the second service
    };
    const Case k_cases[] = {
        {"nothing between: the first pass asks no device", 100, false, {30}, 1},
        {"said without a change: asked again", 100, true, {30}, 2},
        {"a nearer event, said: stepped to it", 10, true, {9, 1, 9, 1, 9, 1}, 4},
    };
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    const bool checking = check && check[0] == '1';
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = 100;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        g_fake.sio_distance = c.distance_after;
        if (c.invalidate) psx_devices_invalidate_service_step();
        g_fake.sio_steps.clear();
        g_fake.sio_queries = 0;
        const uint64_t start = psx_cycle_count;
        psx_cycle_count += 30;
        psx_devices_service_to_now();
        EXPECT_EQ(g_fake.sio_steps, c.steps) << c.name;
        EXPECT_EQ(psx_next_service_cycle, start + 30 + c.distance_after) << c.name;
        // The checking mode asks the devices again at every use.
        if (!checking) {
            EXPECT_EQ(g_fake.sio_queries, c.queries) << c.name;
        }
    }
}

TEST_F(CycleClockTest, ServicesShortOfTheNextEventLeaveTheRestOfTheStep) {
    // The serial port counts down to an event every 100 cycles, the first at cycle 100; services come
    // after each span. One that ends short of the event leaves the rest of its step as the next one, one
    // that reaches it steps to the event and asks again. One called short of its service point brings the
    // devices to now; one past it leaves them at its last event (the rest only counts down), and a sync
    // brings them the rest.
    struct Case {
        std::vector<uint32_t> spans;
        uint64_t next_service;
        uint64_t devices_at;  // where the last service leaves the devices
    };
    const Case k_cases[] = {
        {{30}, 100, 30},       {{30, 40}, 100, 70}, {{99}, 100, 99},  {{30, 69, 1}, 200, 100},
        {{100}, 200, 100},     {{30, 100}, 200, 100}, {{250}, 300, 200},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = 100;
        g_fake.sio_period = 100;
        g_fake.cdrom_counts_down = true;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        uint64_t spanned = 0;
        for (uint32_t span : c.spans) {
            psx_cycle_count += span;
            spanned += span;
            psx_devices_service_to_now();
        }
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.spans.size() << " spans to " << spanned;
        psx_devices_catch_up_held();
        EXPECT_EQ(g_fake.sio_advanced, c.devices_at) << spanned;
        EXPECT_EQ(g_fake.cdrom_advanced, c.devices_at) << spanned;
        psx_devices_mmio_sync();
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << spanned << ", synced";
        EXPECT_EQ(g_fake.sio_advanced, spanned);
        EXPECT_EQ(g_fake.cdrom_advanced, spanned);
    }
}

TEST_F(CycleClockTest, ServicePastACappedPointBringsTheDevicesToNow) {
    // The service point a cap on from cycle 0, the nearest event (the serial port's, or the vblank's when
    // the port is idle) beyond it; the service comes 100 cycles past that point. Its only round stops
    // short of an event more than a cap away: the devices come to now and the next point is that event or
    // a cap on.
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
        g_fake.cdrom_counts_down = true;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        ASSERT_EQ(psx_next_service_cycle, (uint64_t)k_psx_service_cap) << c.name;
        psx_cycle_count = k_psx_service_cap + 100;
        psx_devices_service_to_now();
        psx_devices_catch_up_held();
        EXPECT_EQ(g_fake.sio_advanced, psx_cycle_count) << c.name;
        EXPECT_EQ(g_fake.cdrom_advanced, psx_cycle_count) << c.name;
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
    }
}

TEST_F(CycleClockTest, PollingReadSkipsTheServiceOnlyWhenNothingCanHappenByNow) {
    // The devices are synced at cycle 0 with the serial port's event `distance` away; a read (or a write of
    // `width` bytes) comes 30 cycles on. Skipped, the devices stay at 0, the service point is the kept step's end (the stand-in
    // port answers the same distance whenever asked, so a service asks it again and moves the point on,
    // unless it counts down as a port does: a read that keeps the step then keeps the event where it was),
    // and the next service steps the whole span at once.
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t distance;
        bool drive_counts_down;
        bool invalidate;
        std::vector<uint32_t> steps_at_read;
        uint64_t next_service;
        uint32_t write_width = 0;
        bool tick_counts_down = false;  // the serial tick of an interrupt-status read moves an event
        bool port_counts_down = false;  // the stand-in port's distance shrinks as it is advanced
        bool read_moves_event = false;  // the port says a read of its register moves its event
        bool batched = false;           // the 30 cycles are charged through the batch, not committed
    };
    const Case k_cases[] = {
        {"serial status, nothing due: skipped", 0x1F801044u, 100, true, false, {}, 100},
        {"DMA channel 1 control, nothing due: skipped", 0x1F801098u, 100, true, false, {}, 100},
        {"event beyond the cap: skipped, the cap counted from the read", 0x1F801044u, 20000, true, false, {},
         30 + k_psx_service_cap},
        {"event due at the read: serviced", 0x1F801044u, 30, true, false, {29, 1}, 30 + 30},
        {"the drive does more than count down: serviced", 0x1F801044u, 100, false, false, {30}, 30 + 100},
        {"a change said since the last service: serviced", 0x1F801044u, 100, true, true, {30}, 100, 0, false, true},
        {"interrupt status, its serial tick counting nothing down: skipped", 0x1F801070u, 100, true, false, {}, 100},
        {"interrupt status, its serial tick counting down: serviced", 0x1F801070u, 100, true, false, {30}, 30 + 100,
         0, true},
        // The drive's index register picks what its other ports show: its byte write keeps the step too.
        {"drive index byte written, nothing due: skipped", 0x1F801800u, 100, true, false, {}, 100, 1},
        {"drive index byte written, event due: serviced", 0x1F801800u, 30, true, false, {29, 1}, 30 + 30, 1},
        {"drive index byte written, the drive busy: serviced", 0x1F801800u, 100, false, false, {30}, 30 + 100, 1},
        {"drive index written as a half word: serviced", 0x1F801800u, 100, true, false, {30}, 30 + 100, 2},
        {"drive command byte written: serviced", 0x1F801801u, 100, true, false, {30}, 30 + 100, 1},
        {"serial data byte written: serviced", 0x1F801040u, 100, true, false, {30}, 30 + 100, 1},
        {"serial data read: serviced", 0x1F801040u, 100, true, false, {30}, 30 + 100},
        {"serial status, the port moving its event on the read: serviced", 0x1F801044u, 100, true, false, {30},
         30 + 100, 0, false, false, true},
        {"drive index byte written with the cycles batched: committed, skipped", 0x1F801800u, 100, true, false, {},
         100, 1, false, false, false, true},
        {"drive index byte written with the cycles batched, event due: serviced", 0x1F801800u, 30, true, false,
         {29, 1}, 30 + 30, 1, false, false, false, true},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = c.distance;
        g_fake.cdrom_counts_down = c.drive_counts_down;
        if (c.port_counts_down) g_fake.sio_period = 1000;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        if (c.invalidate) psx_devices_invalidate_service_step();
        g_fake.sio_steps.clear();
        if (c.tick_counts_down) g_fake.on_sio_tick = [] {};
        if (c.read_moves_event) g_fake.on_sio_read = [] {};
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
        g_fake.on_sio_tick = nullptr;
        g_fake.on_sio_read = nullptr;
        EXPECT_EQ(psx_cycle_count, 30u) << c.name;
        EXPECT_EQ(g_fake.sio_steps, c.steps_at_read) << c.name;
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
        // Later, every cycle the read left behind is stepped once, from where the devices stood.
        g_fake.sio_period = 0;
        g_fake.sio_distance = 0xFFFFFFFFu;
        psx_devices_invalidate_service_step();
        psx_cycle_count = 60;
        psx_devices_service_to_now();
        psx_devices_catch_up_held();
        uint64_t stepped = 0;
        for (uint32_t step : g_fake.sio_steps) stepped += step;
        EXPECT_EQ(stepped, 60u) << c.name;
        EXPECT_EQ(g_fake.cdrom_advanced, 60u) << c.name;
    }
}

// A read's skip keeps the drive's count-down answer: whatever changes the drive between two reads (a port
// write, a service that reaches the end of the drive's count-down) has the second one ask it again, and a
// busy drive has the read serviced. A service short of that end only moved the drive along: its answer
// stands.
TEST_F(CycleClockTest, ReadSkipAsksTheDriveAgainOnceItMayHaveChanged) {
    enum Between { k_nothing, k_drive_command_write, k_service };
    struct Case {
        const char *name;
        Between between;
        bool busy_after;  // the drive no longer only counts down after what came between
        std::vector<uint32_t> steps_at_second_read;
        uint64_t quiet_until;  // the drive's count-down end as first asked
        uint64_t asked_again;  // times the drive is asked from the second read on
    };
    const Case k_cases[] = {
        {"nothing between: both skipped", k_nothing, false, {}, ~0ull, 0},
        {"a command written, the drive busy: serviced", k_drive_command_write, true, {10}, ~0ull, 1},
        {"a command written, the drive still counting: skipped", k_drive_command_write, false, {}, ~0ull, 1},
        {"a service at the count-down's end, the drive busy after it: serviced", k_service, true, {10}, 20, 1},
        {"a service at the count-down's end, the drive counting on: skipped", k_service, false, {}, 20, 1},
        {"a service short of the count-down's end: skipped, the answer kept", k_service, false, {}, 31, 0},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = 100;  // counting down to an event every 100 cycles
        g_fake.sio_period = 100;
        g_fake.cdrom_counts_down = true;
        g_fake.cdrom_quiet_until = c.quiet_until;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        psx_cycle_count += 10;
        psx_read_word(0x1F801098u);  // DMA channel 1 control
        EXPECT_TRUE(g_fake.sio_steps.empty()) << c.name;
        psx_cycle_count += 10;
        if (c.between == k_drive_command_write) psx_write_byte(0x1F801801u, 1);
        if (c.between == k_service) psx_devices_service_to_now();
        g_fake.cdrom_counts_down = !c.busy_after;
        g_fake.cdrom_quiet_until = ~0ull;
        g_fake.sio_steps.clear();
        g_fake.cdrom_until_queries = 0;
        psx_cycle_count += 10;
        psx_read_word(0x1F801800u);  // the drive's status
        EXPECT_EQ(g_fake.sio_steps, c.steps_at_second_read) << c.name;
        EXPECT_EQ(g_fake.cdrom_until_queries, c.asked_again) << c.name;
    }
}

// Status reads that keep the step skip the service one after another, each moving the service point on,
// until the starvation watchdog falls due (65536 cycles after the service that set it): the first read at
// or past it services the devices, whose clock then moves on.
TEST_F(CycleClockTest, ReadSkipsEndWhereTheWatchdogFallsDue) {
    struct Read {
        uint64_t cycle;
        bool serviced;
    };
    const Read k_reads[] = {
        {10000, false}, {25000, false}, {40000, false}, {55000, false}, {65535, false},
        {65536, true},  {70000, false}, {80000, false},
    };
    for (uint32_t address : {0x1F801044u, 0x1F801098u, 0x1F801800u}) {
        fake_reset();
        g_fake.sio_distance = 0xFFFFFFFFu;
        g_fake.cdrom_counts_down = true;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        for (const Read &r : k_reads) {
            g_fake.sio_steps.clear();
            psx_cycle_count = r.cycle;
            psx_read_word(address);
            EXPECT_EQ(!g_fake.sio_steps.empty(), r.serviced) << std::hex << address << std::dec << " at " << r.cycle;
        }
    }
}

// What may come between two accesses to the devices, as the tests below put it there.
enum class Between { nothing, serial_data_write, change_said, vblank_clock_set, index_write_serviced, service };

void put_between(Between between) {
    switch (between) {
    case Between::nothing: break;
    case Between::serial_data_write: psx_write_byte(0x1F801040u, 1); break;
    case Between::change_said:  // the port's event said to be 50 cycles from the devices' clock
        g_fake.sio_distance = 50;
        psx_devices_invalidate_service_step();
        break;
    case Between::vblank_clock_set:
        g_fake.sio_distance = 50;
        interrupts_set_cycles_since_vblank(interrupts_get_cycles_since_vblank());
        break;
    case Between::index_write_serviced:  // a service, the drive's index written, 30 cycles on
        psx_devices_service_to_now();
        psx_write_byte(0x1F801800u, 1);
        psx_cycle_count += 30;
        break;
    case Between::service: psx_devices_service_to_now(); break;
    }
}

TEST_F(CycleClockTest, OtherDevicesKeepTheirEventAcrossServicesUntilSomethingChangesThem) {
    // The serial port counts down to an event every 100 cycles, the first at cycle 100. At cycle 30,
    // after `between`, a service. While the devices only count down their event stays where it was
    // asked; anything that may have moved it makes the service ask again. Moved, the port's event is 50
    // cycles from its change (a write at 30, or one said while the devices stand at 0).
    using enum Between;
    struct Case {
        const char *name;
        Between between;
        bool drive_counts_down;
        uint64_t next_service;
        uint64_t asked_again;  // times the port is asked from cycle 30 on
    };
    const Case k_cases[] = {
        {"nothing between: the event stays put", nothing, true, 100, 0},
        {"a port write: asked at the write and after it", serial_data_write, true, 30 + 50, 2},
        {"a change said: asked again", change_said, true, 50, 1},
        {"the vblank clock set: asked again", vblank_clock_set, true, 50, 1},
        {"the drive's index written after a service at 30, a service at 60: the event stays put",
         index_write_serviced, true, 100, 0},
        {"the drive does more than count down: asked at every service", nothing, false, 100, 1},
    };
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    const bool checking = check && check[0] == '1';
    for (const Case &c : k_cases) {
        start_periodic_port(100, c.drive_counts_down);
        g_fake.sio_write_distance = 50;
        g_fake.sio_queries = 0;
        psx_cycle_count += 30;
        put_between(c.between);
        psx_devices_service_to_now();
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
        // The checking mode asks the devices again at every use.
        if (!checking) {
            EXPECT_EQ(g_fake.sio_queries, c.asked_again) << c.name;
        }
    }
}

TEST_F(CycleClockTest, ReadAtTheServicesClockKeepsTheOtherDevicesEventOnlyWhenItKeepsTheStep) {
    // The serial port counts down to an event every 100 cycles, the first at cycle 100. A service, then a
    // read at that same clock, then a later service: a read that keeps the step leaves the port's event
    // kept, any other has it asked again. The service point is the same either way. The read comes after a
    // service at 30 (as an I/O load whose timing ran the service reads), or is a compiled code's I/O load
    // whose own timing reaches the port's event at 100 and runs the service.
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t width;
        uint64_t asked_again;  // times the port is asked by the later service
    };
    const Case k_cases[] = {
        {"serial status", 0x1F801044u, 2, 0},
        {"DMA channel 1 control", 0x1F801098u, 4, 0},
        {"drive interrupt flags", 0x1F801803u, 1, 0},
        {"drive status", 0x1F801800u, 1, 0},
        {"serial data", 0x1F801040u, 1, 1},
        {"drive data port", 0x1F801802u, 1, 1},
    };
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    const bool checking = check && check[0] == '1';
    psx_load_delay_set(1);
    CPUState ctx{};
    for (const bool timed : {false, true}) {
        for (const Case &c : k_cases) {
            start_periodic_port(100, true);
            uint64_t next = 100;
            if (timed) {
                // The I/O wait setting is read by a first load; then the load's timing (an issue cycle,
                // the access time and two cycles with no load pending) ends at 100 or just past it.
                ++g_psx_cyc_bb_defer;
                psx_cyc_load_word_rare(&ctx, 0x1F801098u, 2u, 0u);
                psx_cycle_count = 100 - 1 - 2 - (c.width == 1 && c.address >= 0x1F801800u ? 8 : 3);
                psx_devices_service_to_now();
                ctx = CPUState{};
                ctx.pending_load_reg = k_cpu_no_load_reg;
                ctx.prev_load_reg = k_cpu_no_load_reg;
                const uint64_t before = g_fake.sio_queries;
                if (c.width == 4)
                    psx_cyc_load_word_rare(&ctx, c.address, 2u, 0u);
                else if (c.width == 2)
                    psx_cyc_load_half_rare(&ctx, c.address, 2u, 0u);
                else
                    psx_cyc_load_byte(&ctx, c.address, 2u, 0u);
                --g_psx_cyc_bb_defer;
                EXPECT_EQ(psx_cycle_count, 100u) << c.name;
                EXPECT_GT(g_fake.sio_queries, before) << c.name << ": serviced by the load";
                next = 200;
            } else {
                psx_cycle_count += 30;
                psx_devices_service_to_now();
                if (c.width == 4)
                    psx_read_word(c.address);
                else if (c.width == 2)
                    psx_read_half(c.address);
                else
                    psx_read_byte(c.address);
            }
            EXPECT_EQ(psx_next_service_cycle, next) << c.name << (timed ? ", timed" : "");
            g_fake.sio_queries = 0;
            psx_cycle_count = next - 40;
            psx_devices_service_to_now();
            EXPECT_EQ(psx_next_service_cycle, next) << c.name << (timed ? ", timed" : "");
            // The checking mode asks the devices again at every use.
            if (!checking) {
                EXPECT_EQ(g_fake.sio_queries, c.asked_again) << c.name << (timed ? ", timed" : "");
            }
        }
    }
}

// Compiled code's I/O loads of a DMA control word 10 cycles apart, then a third 20 cycles on (the settled
// sync of a load whose timing committed its cycles): the first two skip the service, and so does the third
// unless what came between may have changed the devices (a write that moves an event, a change said) or
// it falls past where the drive counts down or the watchdog's due point (the devices then serviced at
// 60000); after a service between it skips from the service's clock. Each load's timing adds 6 cycles (the
// issue cycle, the access time, two cycles with no load pending).
TEST_F(CycleClockTest, TimedReadSkipsHoldOnlyWhileNothingChangedTheDevices) {
    using enum Between;
    struct Case {
        const char *name;
        Between between;
        uint64_t first;        // clock of the first load
        uint64_t quiet_until;  // the drive's count-down end as first asked
        bool serviced;         // the third load has the devices serviced
        uint64_t next_service;
    };
    const Case k_cases[] = {
        {"nothing between: skipped", nothing, 10, ~0ull, false, 100},
        {"a serial data write between: its sync, then skipped", serial_data_write, 10, ~0ull, false, 30 + 50},
        {"a change said between: serviced", change_said, 10, ~0ull, true, 50},
        {"a service between: skipped from the service's clock", service, 10, ~0ull, false, 100},
        {"the drive's count-down ends between: serviced", nothing, 10, 40, true, 100},
        {"the watchdog falls due between: serviced", nothing, 65500, ~0ull, true, 65536 + k_psx_service_cap},
    };
    psx_load_delay_set(1);
    CPUState ctx{};
    ++g_psx_cyc_bb_defer;
    psx_cyc_load_word_rare(&ctx, 0x1F801098u, 2u, 0u);  // reads the I/O wait setting
    --g_psx_cyc_bb_defer;
    for (const Case &c : k_cases) {
        fake_reset();
        g_fake.sio_distance = c.first < 100 ? 100 : 0xFFFFFFFFu;
        g_fake.sio_period = c.first < 100 ? 100 : 0;
        g_fake.sio_write_distance = 50;
        g_fake.cdrom_counts_down = true;
        g_fake.cdrom_quiet_until = c.quiet_until;
        psx_devices_invalidate_service_step();
        psx_devices_service_to_now();
        if (c.first > 60000) {  // the devices serviced short of the watchdog's due point (65536)
            psx_cycle_count = 60000;
            psx_devices_service_to_now();
        }
        ++g_psx_cyc_bb_defer;
        ctx = CPUState{};
        ctx.pending_load_reg = k_cpu_no_load_reg;
        ctx.prev_load_reg = k_cpu_no_load_reg;
        g_fake.sio_steps.clear();
        for (uint64_t at : {c.first, c.first + 10}) {
            psx_cycle_count = at;
            ctx.pending_load_reg = k_cpu_no_load_reg;
            psx_cyc_load_word_rare(&ctx, 0x1F801098u, 2u, 0u);
            EXPECT_EQ(psx_cycle_count, at + 6) << c.name;
        }
        EXPECT_TRUE(g_fake.sio_steps.empty()) << c.name << ": the first loads skip the service";
        psx_cycle_count = c.first + 20;
        put_between(c.between);
        g_fake.sio_steps.clear();
        psx_cycle_count = c.first + 30;
        ctx.pending_load_reg = k_cpu_no_load_reg;
        psx_cyc_load_word_rare(&ctx, 0x1F801098u, 2u, 0u);
        --g_psx_cyc_bb_defer;
        EXPECT_EQ(psx_cycle_count, c.first + 36) << c.name;
        EXPECT_EQ(!g_fake.sio_steps.empty(), c.serviced) << c.name;
        EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
    }
}

// The MDEC-out channel started on 20 words to 0x9000, the serial port's event every `port_period`
// cycles and the drive counting down; returns the clock the transfer starts at.
uint64_t start_mdec_out_words(uint32_t port_period) {
    fake_reset();
    dma_write(0x1F8010F0u, 0x08888888u);
    g_fake.sio_distance = port_period;
    g_fake.sio_period = port_period;
    g_fake.cdrom_counts_down = true;
    g_fake.mdec_read_ready = true;
    for (uint32_t i = 0; i < 20; ++i) g_fake.mdec_out.push_back(0xA0 + i);
    psx_write_word(0x1F801090u, 0x80009000u);
    psx_write_word(0x1F801094u, 0x00010014u);
    psx_write_word(0x1F801098u, 0x01000200u);
    return psx_cycle_count;
}

TEST_F(CycleClockTest, DmaEventsBetweenOtherDevicesEventsLoseAndMoveNoCycle) {
    // The MDEC-out channel takes a word every 14 cycles while the serial port's event comes every 100
    // cycles; one service runs the whole span up to its last event (a word's or the port's), a sync the
    // rest. Whatever the DMA's steps, each other device is advanced by the span in all, steps end on each
    // of the port's events and on the cycle before, and the words land on their cycles.
    for (uint32_t span : {50u, 100u, 101u, 150u, 230u}) {
        const uint64_t start = start_mdec_out_words(100);
        g_fake.sio_steps.clear();
        g_fake.cdrom_advanced = 0;
        psx_cycle_count = start + span;
        psx_devices_service_to_now();
        psx_devices_catch_up_held();
        const uint64_t last_event = std::max(span / 14 * 14, span / 100 * 100);
        EXPECT_EQ(g_fake.cdrom_advanced, last_event) << span;
        EXPECT_EQ(psx_cycle_count, start + span) << span;
        psx_devices_mmio_sync();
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
            // The devices stand between the last word's cycle and now.
            psx_devices_catch_up_held();
            EXPECT_GE(g_fake.sio_advanced, start + spanned / 14 * 14) << spanned;
            EXPECT_LE(g_fake.sio_advanced, psx_cycle_count) << spanned;
        }
        psx_devices_mmio_sync();
        EXPECT_EQ(g_fake.sio_advanced, psx_cycle_count);
    }
}

TEST_F(CycleClockTest, OutputWordRoadLeavesWhatTheGeneralServiceLeaves) {
    // The service's road for the output channel's due word against the general service, service by
    // service: the clock, the next service point, every device's time, the words in RAM, the channel's
    // registers and the interrupt state. The cases cut time finely and coarsely (several words and the
    // port's events inside one service), put the port's event and a vblank on and next to words, run the
    // MDEC out of words (the channel then waits with no event) and end the transfer.
    struct Case {
        const char *name;
        uint32_t port_period, words_ready, vblank_in;  // vblank_in 0: none near
        std::vector<uint32_t> spans;
    };
    const Case k_cases[] = {
        {"word by word", 100000, 20, 0, {14, 14, 14, 14, 14}},
        {"just past each word", 100000, 20, 0, {15, 14, 13, 16, 14, 12}},
        {"polls between words", 100000, 20, 0, {3, 9, 2, 5, 9, 4, 1, 13, 1, 6, 8}},
        {"two words at once", 100000, 20, 0, {28, 29, 27, 42}},
        {"port event on a word", 28, 20, 0, {14, 14, 14, 14, 14, 14, 14}},
        {"port event next to words", 15, 20, 0, {14, 15, 13, 14, 16, 14, 14}},
        {"vblank on a word", 100000, 20, 42, {14, 14, 14, 14, 14}},
        {"vblank just after a word", 100000, 20, 43, {14, 15, 14, 14}},
        {"out of words", 100000, 3, 0, {14, 14, 14, 14, 30, 14}},
        {"the last words", 100000, 20, 0, {100, 100, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}},
    };
    for (const Case &c : k_cases) {
        std::vector<uint64_t> seen[2];
        uint64_t road_services[2] = {0, 0};
        for (int road = 0; road < 2; ++road) {
            test_boot(&ctx);
            psx_devices_set_word_road(road != 0);
            const uint64_t before = psx_devices_word_road_services();
            const uint64_t start = start_mdec_out_words(c.port_period);
            if (c.vblank_in) {
                const uint32_t period = interrupts_get_cycles_since_vblank() + interrupts_cycles_to_vblank();
                interrupts_set_cycles_since_vblank(period - c.vblank_in);
            }
            while (g_fake.mdec_out.size() > c.words_ready) g_fake.mdec_out.pop_back();
            std::vector<uint64_t> &s = seen[road];
            for (uint32_t span : c.spans) {
                psx_cycle_count += span;
                psx_devices_service_to_now();
                s.insert(s.end(), {psx_cycle_count - start, psx_next_service_cycle - start, g_fake.sio_advanced,
                                   g_fake.cdrom_advanced, (uint64_t)g_fake.sio_steps.size(), (uint64_t)interrupts_get_cycles_since_vblank(),
                                   (uint64_t)g_fake.vblank_ticks, (uint64_t)i_stat, (uint64_t)dma_get_dicr()});
                for (uint32_t a = 0x1F8010A0u; a <= 0x1F8010A8u; a += 4) s.push_back(dma_read(a));
                for (uint32_t w = 0; w < 21; ++w) s.push_back(test_peek(0x9000 + 4 * w));
            }
            psx_devices_mmio_sync();
            s.insert(s.end(), {psx_cycle_count - start, g_fake.sio_advanced, g_fake.cdrom_advanced});
            road_services[road] = psx_devices_word_road_services() - before;
            EXPECT_EQ(g_fake.vblank_ticks, c.vblank_in ? 1 : 0) << c.name;
        }
        psx_devices_set_word_road(true);
        EXPECT_EQ(seen[0], seen[1]) << c.name;
        EXPECT_EQ(road_services[0], 0u) << c.name;
        EXPECT_GT(road_services[1], 0u) << c.name;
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

// What a test does between two of the clock's services, as the road test below puts it there.
enum class Meanwhile { nothing, timer_read, dma_read, next_event_asked, vblank_clock_set, change_said, serial_write };

// The guest-visible answer of `what` (0 where it has none).
uint64_t do_meanwhile(Meanwhile what) {
    switch (what) {
    case Meanwhile::nothing: return 0;
    case Meanwhile::timer_read: return psx_read_half(0x1F801120u);  // timer 2's count
    case Meanwhile::dma_read: return psx_read_word(0x1F801098u);    // keeps the step: may skip the sync
    case Meanwhile::next_event_asked: return cycles_to_next_event();
    case Meanwhile::vblank_clock_set: interrupts_set_cycles_since_vblank(interrupts_get_cycles_since_vblank()); return 0;
    case Meanwhile::change_said: psx_devices_invalidate_service_step(); return 0;
    case Meanwhile::serial_write: psx_write_byte(0x1F801040u, 1); return 0;
    }
    return 0;
}

// Everything the guest or a later service can see of the clock and the counting devices.
struct RoadState {
    std::vector<uint64_t> seen;  // per span: the clock, the service point, the answer between
    std::vector<uint64_t> port_after_service;  // the serial port's clock after each service
    uint64_t sio_advanced, cdrom_advanced, irqs_fired;
    uint16_t counter[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    uint32_t istat;
    bool operator==(const RoadState &o) const {
        auto same = [](const auto &a, const auto &b) { return std::equal(std::begin(a), std::end(a), std::begin(b)); };
        return seen == o.seen && sio_advanced == o.sio_advanced && cdrom_advanced == o.cdrom_advanced &&
               irqs_fired == o.irqs_fired && same(counter, o.counter) && same(target, o.target) &&
               same(mode, o.mode) && same(toggle, o.toggle) && same(frac, o.frac) && istat == o.istat;
    }
};

// The serial port's event every `port_period` cycles, timer 2 counting the system clock to `target` (an
// interrupt and a restart there), the drive counting down to `quiet_until`; then the clock's services after
// each span, `meanwhile` after each. With `full`, every service leaves the counting devices at its end (the
// held cycles given at once), as the road without the hold does.
RoadState run_road(const std::vector<uint32_t> &spans, Meanwhile meanwhile, uint32_t port_period, uint16_t target,
                   uint64_t quiet_until, bool full) {
    fake_reset();
    g_fake.sio_distance = port_period;
    g_fake.sio_period = port_period;
    g_fake.sio_write_distance = 50;
    g_fake.cdrom_counts_down = true;
    g_fake.cdrom_quiet_until = quiet_until;
    g_timer_irq_fired[2] = 0;
    psx_write_half(0x1F801128u, target);
    psx_write_half(0x1F801124u, 0x58u);  // reset and interrupt at the target, repeated
    RoadState r{};
    for (uint32_t span : spans) {
        psx_cycle_count += span;
        psx_devices_service_to_now();
        if (full) psx_devices_catch_up_held();
        r.port_after_service.push_back(g_fake.sio_advanced);
        r.seen.push_back(psx_cycle_count);
        r.seen.push_back(psx_next_service_cycle);
        r.seen.push_back(do_meanwhile(meanwhile));
        r.seen.push_back(psx_next_service_cycle);
    }
    timers_get_snapshot(r.counter, r.mode, r.target, r.toggle, r.frac);  // catches the devices up
    r.sio_advanced = g_fake.sio_advanced;
    r.cdrom_advanced = g_fake.cdrom_advanced;
    r.irqs_fired = g_timer_irq_fired[2];
    r.istat = i_stat;
    return r;
}

TEST_F(CycleClockTest, CountingDevicesHeldAcrossServicesEndAsIfGivenEveryServicesCycles) {
    // Services that end short of the counting devices' kept event leave them behind, held; whatever reads
    // or changes them between services, and the service at the event, gives them the held cycles first.
    // Both roads must show the guest the same clock, service points, answers and device state.
    using enum Meanwhile;
    struct Case {
        const char *name;
        std::vector<uint32_t> spans;
        uint32_t port_period;
        uint16_t target;
        uint64_t quiet_until;
        bool timer_fires;
        bool held;  // some service leaves the counting devices held
    };
    const std::vector<uint32_t> k_short = {30, 40, 100, 250, 7, 1, 300, 90};
    const std::vector<uint32_t> k_long = {1000, 3000, 700, 699, 1, 5000, 20000, 2};
    const Case k_cases[] = {
        {"short spans, the timer's event first", k_short, 5000, 600, ~0ull, true, true},
        {"short spans, the port's event first", k_short, 350, 3000, ~0ull, false, true},
        {"long spans past several events", k_long, 2500, 700, ~0ull, true, true},
        // Short of the next event the drive does more than count down: nothing is held.
        {"the drive's count-down ending midway", k_short, 5000, 600, 400, true, false},
        {"spans past a capped service point", {20000, 16384, 100, 40000}, 0xFFFFFFFFu, 0xFFFF, ~0ull, true, true},
    };
    const Meanwhile k_between[] = {nothing, timer_read, dma_read, next_event_asked,
                                   vblank_clock_set, change_said, serial_write};
    const char *check = getenv("PSX_SERVICE_STEP_CHECK");
    const bool checking = check && check[0] == '1';
    for (const Case &c : k_cases) {
        for (Meanwhile m : k_between) {
            const RoadState held = run_road(c.spans, m, c.port_period, c.target, c.quiet_until, false);
            const RoadState full = run_road(c.spans, m, c.port_period, c.target, c.quiet_until, true);
            const std::string what = std::string(c.name) + ", between kind " + std::to_string((int)m);
            EXPECT_EQ(held.seen, full.seen) << what;
            EXPECT_EQ(held.sio_advanced, full.sio_advanced) << what;
            EXPECT_EQ(held.cdrom_advanced, full.cdrom_advanced) << what;
            EXPECT_EQ(held.irqs_fired, full.irqs_fired) << what;
            EXPECT_EQ(held.istat, full.istat) << what;
            EXPECT_TRUE(held == full) << what << ": the timers' state";
            EXPECT_EQ(full.irqs_fired > 0, c.timer_fires) << what;
            // Held, some service leaves the port behind where the full road has it (the checking mode gives
            // the counting devices their cycles at every check).
            if (m == nothing && !checking) {
                uint32_t behind = 0;
                for (size_t i = 0; i < held.port_after_service.size(); ++i) {
                    EXPECT_LE(held.port_after_service[i], full.port_after_service[i]) << what << ", span " << i;
                    behind += held.port_after_service[i] < full.port_after_service[i];
                }
                EXPECT_EQ(behind > 0, c.held) << what;
            }
        }
    }
}

}  // namespace

namespace {

uint64_t s_port_at_frame;
void note_port_at_frame(void) { s_port_at_frame = g_fake.sio_advanced; }

TEST_F(CycleClockTest, VblankHeldPastAServiceFindsTheCountingDevicesCaughtUp) {
    // The vblank falls due while the interrupt handler runs, inside a service that holds the counting
    // devices over its end; the service after the handler serves it first thing. The host's frame there (its
    // audio pump stands for it) sees the serial port at the devices' clock, as every service's end left it.
    fake_reset();
    g_fake.cdrom_counts_down = true;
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
