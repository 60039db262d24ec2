// Idle skip at the check points, and the vsync-query fast path.
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class IdleSkipTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        g_idle_skip_enabled = 1;
        psx_irq_held_update();
    }
    // Puts the next vblank `distance` cycles after `after` more cycles have passed.
    void vblank_in(uint32_t distance, uint32_t after) {
        interrupts_set_cycles_since_vblank(564480 - distance - after);
    }
    // Visits the check point `visits` times, `quantum` cycles apart, running `body` between visits.
    void spin(int visits, uint32_t quantum, const std::function<void()> &body = [] {}) {
        for (int v = 0; v < visits; ++v) {
            if (v) {
                psx_advance_cycles(quantum);
                body();
            }
            psx_idle_note_check(&ctx, 0x80031000);
        }
    }
};

TEST_F(IdleSkipTest, SpinLoopIsSkippedToTheNextEventOnItsSixthVisit) {
    vblank_in(1000, 100);
    uint64_t skips = g_idle_skip_count;
    spin(5, 20);
    EXPECT_EQ(g_idle_skip_count, skips);
    uint64_t before = psx_cycle_count;
    psx_advance_cycles(20);
    psx_idle_note_check(&ctx, 0x80031000);
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(psx_cycle_count - before, 20u + 1000u);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
    EXPECT_EQ(g_fake.vblank_ticks, 1) << "the event that ends the wait was raised";
}

TEST_F(IdleSkipTest, EventTooCloseForOneIteration) {
    vblank_in(10, 100);
    uint64_t skips = g_idle_skip_count;
    spin(6, 20);
    EXPECT_EQ(g_idle_skip_count, skips);
}

TEST_F(IdleSkipTest, CountdownStopsAtOne) {
    struct Case {
        uint32_t start, end;
        uint64_t skipped_cycles;
    };
    const Case k_cases[] = {{8, 1, 40}, {6, 1, 0}};
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        g_idle_skip_enabled = 1;
        psx_irq_held_update();
        ctx.gpr[5] = c.start;
        uint64_t cycles = g_idle_skip_cycles;
        spin(6, 20, [this] { --ctx.gpr[5]; });
        EXPECT_EQ(ctx.gpr[5], c.end) << c.start;
        EXPECT_EQ(g_idle_skip_cycles - cycles, c.skipped_cycles) << c.start;
    }
}

TEST_F(IdleSkipTest, LoopsThatStoreOrTouchDevicesOrWaitTooLongAreNeverSkipped) {
    struct Case {
        const char *name;
        uint32_t quantum;
        std::function<void()> body;
    };
    const Case k_cases[] = {
        {"store", 20, [] { psx_write_word(0x80001000, 1); }},
        {"device poll", 20, [] { psx_read_word(0x1F801070); }},
        {"two registers change", 20, [this] { ctx.gpr[5]++, ctx.gpr[6]++; }},
        {"counts up", 20, [this] { ctx.gpr[5]++; }},
        {"hi changes", 20, [this] { ctx.hi++; }},
        {"long iteration", 40000, [] {}},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        g_idle_skip_enabled = 1;
        psx_irq_held_update();
        uint64_t skips = g_idle_skip_count;
        spin(12, c.quantum, c.body);
        EXPECT_EQ(g_idle_skip_count, skips) << c.name;
    }
}

TEST_F(IdleSkipTest, ThroughTheCheckPoint) {
    vblank_in(1000, 100);
    uint64_t skips = g_idle_skip_count;
    for (int v = 0; v < 6; ++v) {
        if (v) psx_advance_cycles(20);
        psx_check_interrupts_at(&ctx, 0x80031000);
    }
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    g_idle_skip_enabled = 0;
    psx_irq_held_update();
    spin(12, 20);
    EXPECT_EQ(g_idle_skip_count, skips + 1) << "switched off";
}

// The entry for quiet check points of compiled code (where the caller has made the setting, self-check
// and exception tests) decides exactly as the full one: the same skips at the same visits. So does the
// check point itself with idle skip on (its quiet path notes in place where the note starts over), which
// also counts every visit as an entry on the fast-none path and records the visit's place.
TEST_F(IdleSkipTest, QuietEntryDecidesAsTheFullOne) {
    struct Case {
        const char *name;
        int visits;
        uint32_t quantum;
        std::function<uint32_t(int visit)> pc;  // the check point of each visit
        std::function<void(int visit)> body;
    };
    const Case k_cases[] = {
        {"spin", 30, 20, [](int) { return 0x80031000u; }, [](int) {}},
        {"countdown", 30, 24, [](int) { return 0x80031000u; }, [this](int) { --ctx.gpr[5]; }},
        {"two places", 30, 20, [](int v) { return v % 2 ? 0x80031000u : 0x80031040u; }, [](int) {}},
        {"a store now and then", 40, 20, [](int) { return 0x80031000u; },
         [](int v) {
             if (v % 7 == 0) psx_write_word(0x80001000, (uint32_t)v);
         }},
        {"pauses", 40, 20, [](int) { return 0x80031000u; },
         [](int v) {
             g_idle_note_suppress = v % 9 < 2;
             psx_irq_held_update(); // as whoever pauses the note does
         }},
        {"no place", 40, 20, [](int v) { return v % 6 == 5 ? 0u : 0x80031000u; }, [](int) {}},
    };
    enum { k_full_note, k_quiet_note, k_check_point, k_modes };
    for (const Case &c : k_cases) {
        uint64_t skips[k_modes], skipped[k_modes], cycles[k_modes];
        uint32_t r5[k_modes];
        for (int mode = 0; mode < k_modes; ++mode) {
            fake_reset();
            test_boot(&ctx);
            g_idle_skip_enabled = 1;
            psx_irq_held_update();
            g_idle_note_suppress = 0;
            psx_idle_reset();
            ctx.gpr[5] = 100;
            vblank_in(3000, 0);
            const uint64_t skips0 = g_idle_skip_count, skipped0 = g_idle_skip_cycles, start = psx_cycle_count;
            uint64_t paths0[6], paths[6];
            psx_interrupt_check_path_diag(&paths0[0], &paths0[1], &paths0[2], &paths0[3], &paths0[4], &paths0[5]);
            for (int v = 0; v < c.visits; ++v) {
                if (v) {
                    psx_advance_cycles(c.quantum);
                    c.body(v);
                }
                if (mode == k_check_point)
                    psx_check_interrupts_at(&ctx, c.pc(v));
                else
                    (mode == k_quiet_note ? psx_idle_note_quiet_check : psx_idle_note_check)(&ctx, c.pc(v));
            }
            g_idle_note_suppress = 0;
            skips[mode] = g_idle_skip_count - skips0;
            skipped[mode] = g_idle_skip_cycles - skipped0;
            cycles[mode] = psx_cycle_count - start;
            r5[mode] = ctx.gpr[5];
            if (mode == k_check_point) {
                psx_interrupt_check_path_diag(&paths[0], &paths[1], &paths[2], &paths[3], &paths[4], &paths[5]);
                EXPECT_EQ(paths[0] - paths0[0], uint64_t(c.visits)) << c.name << ": entries";
                EXPECT_EQ(paths[2] - paths0[2], uint64_t(c.visits)) << c.name << ": fast-none checks";
                EXPECT_EQ(paths[3] - paths0[3], 0u) << c.name << ": full checks";
                EXPECT_EQ(psx_last_irq_check_pc(), c.pc(c.visits - 1)) << c.name;
            }
        }
        for (int mode = k_quiet_note; mode < k_modes; ++mode) {
            EXPECT_EQ(skips[k_full_note], skips[mode]) << c.name << " mode " << mode;
            EXPECT_EQ(skipped[k_full_note], skipped[mode]) << c.name << " mode " << mode;
            EXPECT_EQ(cycles[k_full_note], cycles[mode]) << c.name << " mode " << mode;
            EXPECT_EQ(r5[k_full_note], r5[mode]) << c.name << " mode " << mode;
        }
        if (std::string(c.name) == "spin") {
            EXPECT_GT(skips[0], 0u) << "the case must reach a skip";
        }
    }
}

// A countdown loop whose passes touch nothing, run with idle skip on and off from the same machine, ends
// the same way in each: registers, clock, devices and interrupt state alike, and the interrupt that ends
// it (if one does) taken at the same cycle and pass. Interrupts off, masked or unable to be taken in a
// handler leave the skip free up to the next event; a due vblank that a card exchange holds comes when
// the hold ends.
TEST_F(IdleSkipTest, SkippedAndSteppedLoopsLeaveTheSameMachine) {
    constexpr uint32_t k_pc = 0x80031000;
    struct Case {
        const char *name;
        uint32_t sr, pending;
        bool in_handler, full_check, card_hold;
        uint32_t vblank_distance;  // from the loop's start (0: due at the start)
        bool skips;                // the run with idle skip on must skip
    };
    const Case k_cases[] = {
        {"interrupts on, the vblank ends it", 0x401, 0, false, false, false, 3000, true},
        {"interrupts off, one pending", 0x400, 1, false, false, false, 3000, true},
        {"IM2 off, one pending", 0x001, 1, false, false, false, 3000, true},
        {"in a handler, one pending", 0x000, 1, true, false, false, 3000, true},
        {"in a handler, the full check", 0x000, 1, true, true, false, 3000, true},
        {"in a handler, vblank past due", 0x000, 1, true, false, false, 0, false},
        {"a card exchange holds the vblank", 0x401, 0, false, false, true, 0, true},
        {"the same, interrupts off", 0x400, 0, false, false, true, 0, true},
    };
    struct End {
        uint32_t gpr[32], hi, lo, sr, cause, epc, i_stat, i_mask, since_vblank;
        uint64_t cycles, taken_at, sio, cdrom;
        int vblanks, taken;
        uint32_t taken_r5;
    };
    for (const Case &c : k_cases) {
        End end[2];
        uint64_t skips[2];
        for (int idle = 0; idle < 2; ++idle) {
            fake_reset();
            test_boot(&ctx);
            test_poke(0x80, 0x3C1A0000);  // lui k0, 0
            test_poke(0x84, 0x275A0C80);  // addiu k0, k0, 0x0C80
            // Far enough into the run for the exchange's stall limit to lie ahead.
            psx_advance_cycles(11 * g_psx_vblank_cycles);
            End &e = end[idle];
            e.taken = 0;
            e.taken_at = 0;
            e.taken_r5 = 0;
            g_fake.on_dispatch = [&e, this](CPUState *, uint32_t) {
                ++e.taken;
                e.taken_at = psx_cycle_count;
                e.taken_r5 = ctx.gpr[5];
            };
            ctx.cop0[PSX_COP0_SR] = c.sr;
            i_mask = 1;
            i_stat = c.pending;
            for (uint32_t r = 1; r < 32; ++r) ctx.gpr[r] = 0x1000 * r;
            ctx.gpr[5] = 200;
            g_irq_in_exception = c.in_handler;
            g_idle_skip_enabled = idle;
            psx_irq_held_update();
            psx_idle_reset();
            if (c.vblank_distance) {
                vblank_in(c.vblank_distance, 0);
            } else {
                interrupts_set_cycles_since_vblank(g_psx_vblank_cycles + 10);
            }
            g_fake.sio_card_active = c.card_hold;
            // The exchange's stall limit 2,500 cycles on.
            g_last_sio_seq_seen = g_fake.sio_seq;
            g_last_sio_progress_cycle = psx_cycle_count + 2500 - 10ull * g_psx_vblank_cycles;
            psx_devices_mmio_sync();  // the service point for the vblank clock as set
            const uint64_t start = psx_cycle_count, skips0 = g_idle_skip_count;
            while (ctx.gpr[5] != 0 && e.taken == 0) {
                psx_advance_cycles(32);
                --ctx.gpr[5];
                const uint32_t pc = ctx.gpr[5] ? k_pc : k_pc + 8;
                if (c.full_check) {
                    psx_irq_arm_compiled_resume_pc(pc);
                    psx_check_interrupts(&ctx);
                } else {
                    psx_check_interrupts_at(&ctx, pc);
                }
            }
            skips[idle] = g_idle_skip_count - skips0;
            // The devices as the guest's next access finds them (a service may leave them behind the clock).
            psx_devices_mmio_sync();
            memcpy(e.gpr, ctx.gpr, sizeof e.gpr);
            e.hi = ctx.hi;
            e.lo = ctx.lo;
            e.sr = ctx.cop0[PSX_COP0_SR];
            e.cause = ctx.cop0[PSX_COP0_CAUSE];
            e.epc = ctx.cop0[PSX_COP0_EPC];
            e.i_stat = i_stat;
            e.i_mask = i_mask;
            e.since_vblank = interrupts_get_cycles_since_vblank();
            e.cycles = psx_cycle_count - start;
            e.taken_at = e.taken ? e.taken_at - start : 0;
            e.sio = g_fake.sio_advanced;
            e.cdrom = g_fake.cdrom_advanced;
            e.vblanks = g_fake.vblank_ticks;
            g_irq_in_exception = 0;
            g_fake.sio_card_active = false;
            g_fake.on_dispatch = nullptr;
        }
        EXPECT_EQ(skips[0], 0u) << c.name;
        if (c.skips) {
            EXPECT_GT(skips[1], 0u) << c.name << ": the case must reach a skip";
        } else {
            EXPECT_EQ(skips[1], 0u) << c.name;
        }
        const End &a = end[0], &b = end[1];
        for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(a.gpr[r], b.gpr[r]) << c.name << ": r" << r;
        EXPECT_EQ(std::make_tuple(a.hi, a.lo, a.sr, a.cause, a.epc), std::make_tuple(b.hi, b.lo, b.sr, b.cause, b.epc))
            << c.name;
        EXPECT_EQ(std::make_tuple(a.cycles, a.i_stat, a.i_mask, a.since_vblank, a.vblanks),
                  std::make_tuple(b.cycles, b.i_stat, b.i_mask, b.since_vblank, b.vblanks))
            << c.name << ": clock and interrupt state";
        EXPECT_EQ(std::make_tuple(a.sio, a.cdrom), std::make_tuple(b.sio, b.cdrom)) << c.name << ": devices";
        EXPECT_EQ(std::make_tuple(a.taken, a.taken_at, a.taken_r5), std::make_tuple(b.taken, b.taken_at, b.taken_r5))
            << c.name << ": the interrupt that ends the loop";
    }
    g_idle_skip_enabled = 1;
    psx_irq_held_update();
    i_stat = 0;
}

class VsyncQueryTest : public CoreTest {
protected:
    static constexpr uint32_t k_func = 0x80040000;
    void SetUp() override {
        CoreTest::SetUp();
        test_poke(0x9000, 0x1F801814);  // the variable holding the GPUSTAT address
        test_poke(0x9004, 0x1F801110);  // the variable holding the timer 1 address
        test_poke(0x9008, 0x1234);      // cached timer 1 value
        test_poke(0x900C, 42);          // the vblank counter
        psx_vsync_query_hle_configure(k_func, 0x8000900C, 0x80009000, 0x80009004, 0x80009008);
        ctx.gpr[4] = 0xFFFFFFFF;
        ctx.gpr[29] = 0x801FFF00;
        ctx.gpr[31] = 0x80050008;
        ctx.gpr[16] = 0x16;
        ctx.gpr[17] = 0x17;
    }
    std::string stats() {
        char buffer[1024];
        psx_vsync_query_hle_stats_json(buffer, sizeof buffer);
        return buffer;
    }
    uint64_t stat(const char *key) {
        std::string s = stats(), k = std::string("\"") + key + "\":";
        size_t at = s.find(k);
        return at == std::string::npos ? ~0ull : std::stoull(s.substr(at + k.size()));
    }
};

TEST_F(VsyncQueryTest, ReplacesTheRoutineByItsEffect) {
    uint64_t before = psx_get_cycle_count();
    uint64_t calls = stat("calls"), handled = stat("handled");
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);
    EXPECT_EQ(ctx.gpr[2], 42u);
    EXPECT_EQ(ctx.pc, 0x80050008u);
    EXPECT_EQ(ctx.gpr[29], 0x801FFF00u);
    EXPECT_EQ(ctx.gpr[16], 0x16u);
    EXPECT_EQ(ctx.gpr[17], 0x17u);
    EXPECT_EQ(test_peek(0x1FFF00 - 32 + 24), 0x80050008u) << "the stack frame was written";
    EXPECT_EQ(test_peek(0x1FFF00 - 32 + 16), 0x16u);
    EXPECT_GT(psx_get_cycle_count(), before + 20);
    EXPECT_EQ(stat("calls"), calls + 1);
    EXPECT_EQ(stat("handled"), handled + 1);
}

TEST_F(VsyncQueryTest, DeclinesWhatItDoesNotRecognise) {
    uint64_t calls = stat("calls"), mode = stat("fallback_mode"), layout = stat("fallback_layout");
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, k_func + 4), 0);
    EXPECT_EQ(stat("calls"), calls) << "another function is not even counted";
    ctx.gpr[4] = 0;
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 0);
    ctx.gpr[4] = 0xFFFFFFFF;
    test_poke(0x9004, 0x1F801100);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 0);
    EXPECT_EQ(stat("calls"), calls + 2);
    EXPECT_EQ(stat("fallback_mode"), mode + 1);
    EXPECT_EQ(stat("fallback_layout"), layout + 1);
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, 0), 0);
}

TEST_F(VsyncQueryTest, HorizonSitesAndTheLoadHorizon) {
    for (uint32_t i = 0; i < 50; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80050000 + 8 * i);
    psx_vsync_query_hle_add_event_horizon_site(0x80050000);
    psx_vsync_query_hle_add_event_horizon_site(0);
    EXPECT_EQ(stat("horizon_sites"), 48u);
    g_fake.cdrom_loading = 1;
    i_mask = 1;
    uint64_t hits_before = 0, cycles_before = 0;
    psx_vsync_query_hle_horizon_totals(&hits_before, &cycles_before);
    interrupts_set_cycles_since_vblank(564480 - 5000);
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);  // r31 0x80050008 is a listed site
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, hits_before + 1);
    EXPECT_EQ(cycles, cycles_before + 5000u);
    EXPECT_EQ(g_fake.vblank_ticks, 1);
}

// The load horizon measured from the devices standing behind the clock (charges short of the service
// point, or the others left behind by services where only the DMA has events) still ends on the event.
TEST_F(VsyncQueryTest, TheLoadHorizonEndsOnTheEventWhereTheDevicesStandBehindTheClock) {
    psx_vsync_query_hle_add_event_horizon_site(0x80050008);
    g_fake.cdrom_loading = 1;
    g_fake.cdrom_counts_down = true;
    i_mask = 1;
    const struct {
        const char *name;
        uint32_t to_vblank, charge, services;
    } cases[] = {
        {"charged short of the service point", 5000, 3000, 0},
        {"the others lagging", 50000, 7000, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        psx_devices_mmio_sync();  // the vblank clock set where the devices stand at the clock
        interrupts_set_cycles_since_vblank(564480 - c.to_vblank);
        psx_devices_mmio_sync();
        const int ticks = g_fake.vblank_ticks;
        uint32_t charged = 0;
        for (uint32_t i = 0; i < std::max(c.services, 1u); ++i) {
            psx_advance_cycles(c.charge);
            if (c.services) psx_devices_service_to_now();
            charged += c.charge;
        }
        uint64_t hits_before = 0, cycles_before = 0;
        psx_vsync_query_hle_horizon_totals(&hits_before, &cycles_before);
        ctx.gpr[29] = 0x801FFF00;
        ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);
        uint64_t hits = 0, cycles = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &cycles);
        EXPECT_EQ(hits, hits_before + 1);
        EXPECT_EQ(cycles, cycles_before + c.to_vblank - charged) << "the skip goes past the vblank";
        EXPECT_EQ(g_fake.vblank_ticks, ticks + 1);
    }
}

}  // namespace
