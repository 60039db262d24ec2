// Idle skip at the check points, and the vsync-query fast path.
#include <functional>
#include <string>

#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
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

}  // namespace
