// Inline cycle helpers: the batch and its limit, deferred regions, the load-delay window, RAM loads.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/psx_service.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Time shows at two levels in these tests: psx_cycle_count holds the cycles already committed,
// g_psx_cyc_batch those charged but not yet committed, and now() gives the two together. Tests of
// when a commit happens read the first two; tests of what an instruction costs read now() and need
// not care where the cycles sit.
class CycleHelpersTest : public CoreTest {
protected:
    // Puts the service point `distance` cycles ahead of the clock.
    void service_point_in(uint32_t distance) {
        // The distance must be set before the service runs, because the service takes the next
        // service point from it.
        g_fake.sio_distance = distance;
        psx_devices_service_to_now();
        // Forgets any step recorded by this setup, so that a later look at sio_steps shows only
        // services the test itself caused.
        g_fake.sio_steps.clear();
    }
    uint64_t now() { return psx_get_cycle_count(); }
};

TEST_F(CycleHelpersTest, BatchReachesTheServicePointExactly) {
    service_point_in(10);
    for (int i = 0; i < 9; ++i) psx_cyc_step(&ctx, 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    EXPECT_TRUE(g_fake.sio_steps.empty());
    // The batch stands at 9 and this step makes it 10, which is no longer below the distance of
    // 10, so the whole sum goes to the clock and the batch restarts at zero.
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_fake.sio_advanced, 10u) << "the service ran on the tenth step";
}

TEST_F(CycleHelpersTest, BatchIsCommittedEvery64CyclesFarFromTheServicePoint) {
    service_point_in(1000);
    for (int i = 1; i <= 200; ++i) {
        psx_cyc_step(&ctx, 0);
        // Integer division gives the last multiple of 64 reached: 0 at step 63, 64 at steps 64 to
        // 127, and 192 at step 200. The service point at 1000 stays out of reach, so only the
        // batch limit causes these commits.
        EXPECT_EQ(psx_cycle_count, (uint64_t)(i / 64 * 64)) << i;
    }
}

TEST_F(CycleHelpersTest, DeferredRegionBatchesUntilTheFlush) {
    service_point_in(10);
    ++g_psx_cyc_bb_defer;
    ++g_psx_cyc_bb_defer;  // a nested compiled function
    // While the nesting count is above zero the batch ignores its limit, so it runs through the
    // service point at 10 without a commit.
    for (int i = 0; i < 500; ++i) psx_cyc_step(&ctx, 0);
    EXPECT_EQ(g_psx_cyc_batch, 500u);
    EXPECT_EQ(psx_cycle_count, 0u);
    // Takes the count from 2 to 1; only the exit that brings it to 0 flushes, and the devices then
    // get all 500 cycles.
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 500u) << "an inner exit does not flush";
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 500u);
    EXPECT_EQ(g_fake.sio_advanced, 500u);
}

// Cycles charged by a load into r5 followed by a run of instruction masks.
struct LoadCase {
    const char *name;
    std::vector<uint32_t> after;  // masks of the instructions after the load (the first is the delay slot)
    uint64_t expected;            // total cycles: load and every following step
};

TEST_F(CycleHelpersTest, LoadDelayWindow) {
    // Each sum reads as load, delay slot, then the later steps. The 8 is one issue cycle, five for
    // RAM and two more because no load was pending. In the first row the delay slot costs 1, the
    // five cycles of latency make the next five steps free, and the seventh step is charged again:
    // 10 in all.
    const LoadCase k_cases[] = {
        {"delay slot then five free", {0, 0, 0, 0, 0, 0, 0}, 8 + 1 + 0 * 5 + 1},
        {"delay slot reading the target is still charged", {1u << 5, 0, 0, 0, 0, 0, 0}, 8 + 1 + 1},
        {"use ends the window, the user is free", {0, 1u << 5, 0, 0}, 8 + 1 + 0 + 1 + 1},
        {"r0 in the mask does not end it", {0, 1u, 0}, 8 + 1 + 0 + 0},
        {"overwrite ends it like a read", {0, 0, 1u << 5, 0}, 8 + 1 + 0 + 0 + 1},
    };
    for (const LoadCase &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        // Keeps every charge in the batch, so no service point interrupts the count.
        ++g_psx_cyc_bb_defer;
        psx_cyc_load_word(&ctx, 0x80001000, 5, 1u << 4);
        for (uint32_t mask : c.after) psx_cyc_step(&ctx, mask);
        EXPECT_EQ(now(), c.expected) << c.name;
        // Writing the count directly does not flush. The expected totals are absolute, so each
        // case depends on fake_reset and test_boot to start it from zero.
        g_psx_cyc_bb_defer = 0;
    }
}

TEST_F(CycleHelpersTest, BackToBackLoads) {
    struct Case {
        uint32_t second_target;
        uint64_t first_cost, second_cost;
    };
    // The second load costs one issue cycle and five for RAM; the two extra cycles of the first
    // are not charged again, since a load is now pending. Loading the same register or another one
    // makes no difference to the cost.
    const Case k_cases[] = {{6, 8, 6}, {5, 8, 6}};
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        ++g_psx_cyc_bb_defer;
        psx_cyc_load_word(&ctx, 0x80001000, 5, 1u << 4);
        EXPECT_EQ(now(), c.first_cost);
        psx_cyc_load_word(&ctx, 0x80001004, c.second_target, 1u << 4);
        EXPECT_EQ(now(), c.first_cost + c.second_cost) << c.second_target;
        // A load that directly follows another commits it without opening a window of free cycles,
        // so no register is left being counted down.
        EXPECT_EQ(ctx.stall_reg, 0);
        EXPECT_EQ(ctx.pending_load_reg, c.second_target);
        g_psx_cyc_bb_defer = 0;
    }
}

// A run of word loads in a tight loop, as a loop of compiled loads or the interpreter has them: the
// inline load carries the batch from one load to the next in a register, and the out-of-line ones in
// between (other regions, KSEG2, a register read that commits the batch and runs the service) change
// it behind that copy. Each load's clock and the fields it leaves must be those of the whole
// out-of-line load, run the same way.
struct LoopLoad {
    uint32_t address, target;
};

// Sizes LoopTrace::now, which run_load_loop fills without a bounds check. The longest case below
// has exactly eight loads, so a longer one needs this raised.
inline constexpr size_t k_loop_loads_max = 8;

struct LoopTrace {
    uint64_t now[k_loop_loads_max];
    uint8_t stall[32];
    uint8_t stall_reg, prev_load_reg, pending_load_reg;
    int32_t pending_load_latency;
};

// Inline is fixed for each instantiation, so each loop holds just one kind of load. Keeping the
// function out of line stops the compiler from folding a case's addresses and targets into the
// loop.
template <bool Inline>
[[gnu::noinline]] void run_load_loop(CPUState *ctx, const LoopLoad *loads, size_t n, LoopTrace *trace) {
    // The mask 0x10 passed to both loads names r4 as the register read. Only the BIOS and KSEG2
    // case also loads r4, so there a load reads the target of the one before it.
    for (size_t i = 0; i < n; ++i) {
        if (Inline)
            psx_cyc_load_word(ctx, loads[i].address, loads[i].target, 0x10);
        else
            psx_cyc_load_word_rare(ctx, loads[i].address, loads[i].target, 0x10);
        trace->now[i] = psx_get_cycle_count();
    }
    memcpy(trace->stall, ctx->load_stall, sizeof trace->stall);
    trace->stall_reg = ctx->stall_reg;
    trace->prev_load_reg = ctx->prev_load_reg;
    trace->pending_load_reg = ctx->pending_load_reg;
    trace->pending_load_latency = ctx->pending_load_latency;
}

TEST_F(CycleHelpersTest, LoopOfLoadsMatchesTheOutOfLineLoad) {
    struct Case {
        const char *name;
        bool deferred;
        std::vector<LoopLoad> loads;
    };
    const Case k_cases[] = {
        {"RAM, one target", true, {{0x80001000, 2}, {0x80001004, 2}, {0x80001008, 2}, {0x8000100C, 2}}},
        {"RAM, two targets", true, {{0x80001000, 2}, {0x80001004, 3}, {0x80001008, 2}, {0x8000100C, 3}}},
        {"RAM, targets in turn with r31 and r0", true,
         {{0x80001000, 31}, {0x80001004, 0}, {0x80001008, 17}, {0x8000100C, 31}, {0x80001010, 17}, {0x80001014, 0},
          {0x80001018, 0}, {0x8000101C, 31}}},
        {"scratchpad between", true, {{0x80001000, 2}, {0x1F800000, 2}, {0x80001008, 2}, {0x8000100C, 3}}},
        {"register read commits the batch", true,
         {{0x80001000, 2}, {0x80001004, 2}, {0x1F801070, 2}, {0x80001008, 2}, {0x1F801070, 3}, {0x8000100C, 3}}},
        {"BIOS ROM and KSEG2", true, {{0x80001000, 2}, {0xBFC00000, 2}, {0x80001004, 4}, {0xC0001000, 4}, {0x80001008, 4}}},
        {"outside a compiled function", false,
         {{0x80001000, 2}, {0x80001004, 2}, {0x1F801070, 2}, {0x80001008, 3}, {0x8000100C, 3}}},
    };
    for (const Case &c : k_cases) {
        // Must come before the passes, as a longer list would write past the end of now.
        ASSERT_LE(c.loads.size(), k_loop_loads_max);
        // Starts at zero because shorter cases leave the tail of now unwritten, and the memcmp
        // below covers the whole struct.
        LoopTrace traces[2]{};
        for (int pass = 0; pass < 2; ++pass) {
            fake_reset();
            test_boot(&ctx);
            service_point_in(40);  // the register reads run the service
            g_psx_cyc_bb_defer = c.deferred ? 1 : 0;
            if (pass == 0)
                run_load_loop<true>(&ctx, c.loads.data(), c.loads.size(), &traces[0]);
            else
                run_load_loop<false>(&ctx, c.loads.data(), c.loads.size(), &traces[1]);
            g_psx_cyc_bb_defer = 0;
        }
        // Covers the load-delay fields as well as the clocks; the loop after it only names the
        // load at which the clocks part.
        EXPECT_EQ(memcmp(&traces[0], &traces[1], sizeof traces[0]), 0) << c.name;
        for (size_t i = 0; i < c.loads.size(); ++i) EXPECT_EQ(traces[0].now[i], traces[1].now[i]) << c.name << " load " << i;
    }
}

// One RAM word load from every load-delay shape the fields can hold, the common ones (after a non-load,
// directly after a load of the same or another target) and the near misses that must not be taken for
// them (a window still open, entry 0 counting, stall_reg 32 as at power-on). The inline load's clock and
// fields must be those of the out-of-line timing followed by the read.
TEST_F(CycleHelpersTest, InlineLoadMatchesTheOutOfLineTimingInEveryShape) {
    struct Shape {
        const char *name;
        // window_counter goes into the entry that stall_reg selects, and entry0 into entry 0. When
        // stall_reg is 0 or 32 both mean entry 0, so the two values in such a row must agree.
        uint8_t stall_reg, window_counter, pending, entry0;
    };
    const Shape k_shapes[] = {
        {"after a non-load", 0, 0, 32, 0},
        {"after a non-load, window open", 6, 2, 32, 0},
        {"after a non-load, entry 0 counting", 0, 3, 32, 3},
        {"after a non-load, stall_reg 32", 32, 0, 32, 0},
        {"after a load of the target", 0, 0, 2, 0},
        {"after a load of the target, window open", 6, 2, 2, 0},
        {"after a load of the target, entry 0 counting", 0, 1, 2, 1},
        {"after a load of the target, entry 0 apart", 6, 0, 2, 1},
        {"after a load of another", 0, 0, 7, 0},
        {"after a load of another, window open", 6, 2, 7, 0},
        {"after a load of another, entry 0 counting", 0, 4, 7, 4},
        {"after a load of the window's register", 7, 2, 7, 0},
        {"after a load of r0", 0, 0, 0, 0},
        {"after a load of r31", 0, 0, 31, 0},
        {"after a load of r31, entry 0 counting", 0, 2, 31, 2},
    };
    // Fifteen shapes, three masks, two latencies and two widths give 180 combinations, each run
    // twice. The last mask reads r6 and r7, the registers that the shapes use for an open window
    // or another pending load, so their counters are cleared by the load itself.
    for (const Shape &s : k_shapes)
        for (const uint32_t reads : {0u, 1u << 4, (1u << 7) | (1u << 6)})
            for (const uint8_t latency : {5, 2})
            for (const bool half : {false, true}) {
                struct Result {
                    uint64_t now;
                    uint8_t stall[32];
                    uint8_t stall_reg, prev_load_reg, pending_load_reg;
                    int32_t latency;
                    uint32_t value;
                } results[2]{};
                for (int pass = 0; pass < 2; ++pass) {
                    fake_reset();
                    test_boot(&ctx);
                    // Only the low byte is given a known value, which is why the check against
                    // 0x5A masks the rest. It shows that both passes read the intended place and
                    // do not merely agree.
                    g_psx_ram[0x1000] = 0x5A;
                    // Done first, so that the entries belonging to the shape overwrite this
                    // pattern.
                    for (int r = 1; r < 32; ++r) ctx.load_stall[r] = (uint8_t)(r % 3);  // other counters running
                    ctx.stall_reg = s.stall_reg;
                    // The mask turns a stall_reg of 32 into entry 0, which the next line then
                    // sets.
                    ctx.load_stall[s.stall_reg & 31] = s.window_counter;
                    ctx.load_stall[0] = s.entry0;
                    ctx.prev_load_reg = 32;
                    ctx.pending_load_reg = s.pending;
                    ctx.pending_load_latency = latency;
                    // A batch that is not empty shows that the load adds to it: both passes start
                    // at cycle 10, and the open region keeps the charges uncommitted.
                    g_psx_cyc_batch = 10;
                    ++g_psx_cyc_bb_defer;
                    Result &r = results[pass];
                    if (pass == 0) {
                        r.value = half ? psx_cyc_load_half(&ctx, 0x80001000, 2, reads)
                                       : psx_cyc_load_word(&ctx, 0x80001000, 2, reads);
                    } else {
                        // The reference does the timing and the read as two separate calls, for
                        // the same target r2.
                        psx_cyc_load_timing_slow(&ctx, 2, reads);
                        r.value = half ? psx_cyc_ram_half(0x80001000) : psx_cyc_ram_word(0x80001000);
                    }
                    r.now = psx_get_cycle_count();
                    g_psx_cyc_bb_defer = 0;
                    memcpy(r.stall, ctx.load_stall, sizeof r.stall);
                    r.stall_reg = ctx.stall_reg;
                    r.prev_load_reg = ctx.prev_load_reg;
                    r.pending_load_reg = ctx.pending_load_reg;
                    r.latency = ctx.pending_load_latency;
                }
                const Result &got = results[0], &want = results[1];
                const std::string what = std::string(s.name) + ", reads " + std::to_string(reads) + ", latency " +
                                         std::to_string(latency) + (half ? ", halfword" : ", word");
                EXPECT_EQ(got.value, want.value) << what;
                EXPECT_EQ(got.value & 0xFF, 0x5Au) << what;
                EXPECT_EQ(got.now, want.now) << what;
                EXPECT_EQ(memcmp(got.stall, want.stall, sizeof got.stall), 0) << what;
                EXPECT_EQ(got.stall_reg, want.stall_reg) << what;
                EXPECT_EQ(got.prev_load_reg, want.prev_load_reg) << what;
                EXPECT_EQ(got.pending_load_reg, want.pending_load_reg) << what;
                EXPECT_EQ(got.latency, want.latency) << what;
            }
}

TEST_F(CycleHelpersTest, GuestCycleScaleOfTwoChargesHalfCycles) {
    psx_guest_cycle_scale_set(2);
    // The reciprocal is in 16.16 fixed point, where 65536 means unscaled. At 32768 the first step
    // leaves only a half cycle, carried as a fraction, and the second makes it a whole one.
    EXPECT_EQ(g_psx_gcs_recip_q16, 32768u);
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(now(), 0u);
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(now(), 1u);
}

TEST_F(CycleHelpersTest, NonRamWordLoadsTakeTheSlowPathEvenWithoutLoadDelay) {
    psx_load_delay_set(0);
    // The scratchpad address 0x1F800000 masks down to RAM offset 0, so a load that skipped the
    // region check would return this word instead of the 0x22 below.
    test_poke(0, 0x11111111);
    memory_get_scratchpad_ptr()[0] = 0x22;
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x1F800000, 2, 0) & 0xFF, 0x22u);
    EXPECT_EQ(psx_cyc_load_half(&ctx, 0x1F800000, 2, 0) & 0xFF, 0x22u);
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x80000000, 2, 0), 0x11111111u);
    EXPECT_EQ(now(), 0u) << "load delay off charges nothing on the RAM path";
}

TEST_F(CycleHelpersTest, Kseg2LoadsReadZeroWithAndWithoutLoadDelay) {
    // The low bits of a KSEG2 address name RAM, which must not be what the load returns.
    test_poke(0x1234, 0xCAFEBABE);
    for (int32_t delay : {1, 0}) {
        psx_load_delay_set(delay);
        // The counter runs on through both settings, so each pass checks the difference: one for
        // the word load and one for the halfword load.
        const uint64_t before = g_kseg2_ignored_reads;
        EXPECT_EQ(psx_cyc_load_word(&ctx, 0xC0001234, 2, 0), 0u) << delay;
        EXPECT_EQ(psx_cyc_load_half(&ctx, 0xE0001236, 2, 0), 0u) << delay;
        EXPECT_EQ(g_kseg2_ignored_reads, before + 2) << delay;
    }
}

TEST_F(CycleHelpersTest, LoadsReadRamThroughMirrors) {
    test_poke(0x1234, 0xCAFEBABE);
    // The same word through KUSEG, KSEG0 and KSEG1, then through two repeats of the 2 MB RAM:
    // 0x201234 and 0x601234 both reduce to 0x1234. The halfword at a + 2 is the upper half, as
    // memory is little-endian.
    const uint32_t k_addresses[] = {0x00001234, 0x80001234, 0xA0001234, 0x80201234, 0x80601234};
    for (uint32_t a : k_addresses) {
        EXPECT_EQ(psx_cyc_load_word(&ctx, a, 2, 0), 0xCAFEBABEu) << std::hex << a;
        EXPECT_EQ(psx_cyc_load_half(&ctx, a + 2, 2, 0), 0xCAFEu) << std::hex << a;
    }
}

TEST_F(CycleHelpersTest, UnalignedLoadMerges) {
    struct Case {
        uint32_t low_bits;
        uint32_t lwl, lwr;
    };
    // The register's earlier value is passed in and merged, not read from ctx. With low bits 1,
    // LWL puts the two lowest bytes, 3344, on top and keeps CCDD, while LWR shifts the word down
    // one byte to 112233 and keeps the top AA.
    const uint32_t old = 0xAABBCCDD;
    const Case k_cases[] = {
        {0, 0x44BBCCDD, 0x11223344},
        {1, 0x3344CCDD, 0xAA112233},
        {2, 0x223344DD, 0xAABB1122},
        {3, 0x11223344, 0xAABBCC11},
    };
    test_poke(0x2000, 0x11223344);
    for (const Case &c : k_cases) {
        EXPECT_EQ(psx_lwl(&ctx, 0x80002000 + c.low_bits, old, 2, 0), c.lwl) << c.low_bits;
        EXPECT_EQ(psx_lwr(&ctx, 0x80002000 + c.low_bits, old, 2, 0), c.lwr) << c.low_bits;
    }
}

TEST_F(CycleHelpersTest, LocalAccumulatorTakesThePlaceOfTheBatch) {
    service_point_in(1000);
    uint32_t acc = 0;
    psx_cyc_set_local_acc(&acc);
    // Three hundred steps pass the 64-cycle batch limit with no commit, since the charges go to
    // the accumulator and the batch is not touched.
    for (int i = 0; i < 300; ++i) psx_cyc_step(&ctx, 0);
    EXPECT_EQ(acc, 300u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 0u);
    acc = k_psx_local_acc_max;
    // Pushes the services after the one at 1000 far away, so that the commit below is not cut into
    // stretches of 1000 cycles.
    g_fake.sio_distance = 0xFFFFFFFFu;
    psx_cyc_step(&ctx, 0);  // full: the old value is committed, the accumulator restarts
    EXPECT_EQ(psx_cycle_count, (uint64_t)k_psx_local_acc_max);
    EXPECT_EQ(acc, 1u);
    // The helpers hold a pointer to a local variable, which must be withdrawn before the test
    // returns.
    psx_cyc_set_local_acc(nullptr);
}

}  // namespace
