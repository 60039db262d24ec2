// Timed loads: access time by region and width, the +2 without a pending load, the load-delay commit,
// LWC2, and the three settings read once per process.
#include <cstdlib>

#include "core/interp_services.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class TimedLoadsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        g_psx_cyc_bb_defer = 1;  // keep charges in the batch, where psx_get_cycle_count sees them
    }
    void TearDown() override { g_psx_cyc_bb_defer = 0; }
};

enum Kind { k_word, k_half, k_byte, k_lwc2 };

// The cycles a load charges; the value it reads goes to *value when given.
uint64_t cost_of(CPUState *ctx, Kind kind, uint32_t address, uint32_t *value = nullptr) {
    uint64_t before = psx_get_cycle_count();
    uint32_t read = 0;
    switch (kind) {
    case k_word: read = psx_cyc_load_word_slow(ctx, address, 2, 1u << 4); break;
    case k_half: read = psx_cyc_load_half_slow(ctx, address, 2, 1u << 4) & 0xFFFFu; break;
    case k_byte: read = psx_cyc_load_byte(ctx, address, 2, 1u << 4); break;
    case k_lwc2: read = psx_cyc_lwc2_read(ctx, address); break;
    }
    if (value) *value = read;
    return psx_get_cycle_count() - before;
}

TEST_F(TimedLoadsTest, AccessTimeByRegion) {
    struct Case {
        uint32_t address;
        uint32_t word, half, byte, lwc2;  // access time t, before the issue cycle and the +2
    };
    const Case k_cases[] = {
        {0x80001000, 5, 5, 5, 4},        // RAM
        {0x1FC00100, 2, 2, 2, 1},        // BIOS ROM
        {0x9F000000, 2, 2, 2, 1},        // mod arena
        {0x1F801C00, 38, 18, 18, 37},    // SPU
        {0x1F801800, 26, 14, 8, 25},     // CD-ROM
        {0x1F801814, 3, 3, 3, 2},        // GPU
        {0x1F801824, 3, 3, 3, 2},        // MDEC
        {0x1F801010, 3, 3, 3, 2},        // memory control
        {0x1F801044, 3, 3, 3, 2},        // serial port
        {0x1F801070, 3, 3, 3, 2},        // interrupt registers
        {0x1F8010F0, 3, 3, 3, 2},        // DMA
        {0x1F801104, 3, 3, 3, 2},        // root counters
        {0x1F801030, 2, 2, 2, 1},        // the rest of the I/O range
        {0x1F802000, 2, 2, 2, 1},        // expansion 2
        // The edges of each register range
        {0x1F801020, 3, 3, 3, 2},
        {0x1F801024, 2, 2, 2, 1},
        {0x1F80105C, 3, 3, 3, 2},
        {0x1F801060, 2, 2, 2, 1},
        {0x1F80180C, 26, 14, 8, 25},
        {0x1F801818, 2, 2, 2, 1},
        {0x1F80113C, 3, 3, 3, 2},
        {0x1F801140, 2, 2, 2, 1},
        {0x1F801BFC, 2, 2, 2, 1},
        {0x1F801FFC, 38, 18, 18, 37},
        {0x1F803000, 2, 2, 2, 1},
    };
    for (const Case &c : k_cases) {
        const uint32_t k_times[4] = {c.word, c.half, c.byte, c.lwc2};
        for (int kind = 0; kind < 4; ++kind) {
            test_boot(&ctx);  // nothing pending: +2
            ctx.prev_load_reg = 32;
            EXPECT_EQ(cost_of(&ctx, (Kind)kind, c.address), (kind == k_lwc2 ? 0 : 1) + k_times[kind] + 2u)
                << std::hex << c.address << " kind " << kind;
        }
    }
}

TEST_F(TimedLoadsTest, ScratchpadChargesOnlyTheIssueCycle) {
    EXPECT_EQ(cost_of(&ctx, k_word, 0x1F800010), 1u);
    EXPECT_EQ(ctx.pending_load_latency, 0);
    EXPECT_EQ(ctx.pending_load_reg, 2);
    EXPECT_EQ(cost_of(&ctx, k_lwc2, 0x1F800010), 0u);
    EXPECT_EQ(ctx.pending_load_reg, 32);
}

TEST_F(TimedLoadsTest, PendingLoadCommitRules) {
    // Another register's load pending: its counter is armed and cleared at once, no +2.
    ctx.pending_load_reg = 7;
    ctx.pending_load_latency = 5;
    EXPECT_EQ(cost_of(&ctx, k_byte, 0x80001000), 1u + 5u);
    EXPECT_EQ(ctx.load_stall[7], 0);
    EXPECT_EQ(ctx.prev_load_reg, 7);
    EXPECT_EQ(ctx.stall_reg, 0);
    EXPECT_EQ(ctx.pending_load_reg, 2);
    // Its own register pending: committed into slot 0, still no +2.
    EXPECT_EQ(cost_of(&ctx, k_word, 0x80001000), 1u + 5u);
    EXPECT_EQ(ctx.prev_load_reg, 0);
    // LWC2 sees the previous step's commit: none recorded here gives +2.
    ctx.prev_load_reg = 32;
    EXPECT_EQ(cost_of(&ctx, k_lwc2, 0x80001000), 4u + 2u);
}

TEST_F(TimedLoadsTest, ReadsReachTheDeviceAfterTheWait) {
    g_fake.spu_register = 0x1234;
    g_fake.gpustat = 0x1C000000;
    EXPECT_EQ(psx_cyc_load_half_slow(&ctx, 0x1F801C00, 2, 0), 0x1234u);
    EXPECT_EQ(psx_cyc_load_word_slow(&ctx, 0x1F801814, 2, 0), 0x1C000000u);
    test_poke(0x100, 0x89ABCDEF);
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80000101, 2, 0), 0xCDu);
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80000100), 0x89ABCDEFu);
}

// A running module's flush, which brings its counted cycles to the clock: here the device registers
// change with it, so a read shows whether it came first.
int s_module_flushes;
constexpr uint32_t k_module_cycles = 9;
void module_flush() {
    ++s_module_flushes;
    psx_cyc_charge(k_module_cycles);
    g_fake.spu_register = 0x4000u + (uint32_t)s_module_flushes;
    g_fake.gpustat = 0x14000000u + (uint32_t)s_module_flushes;
}

TEST_F(TimedLoadsTest, ReadsOfTheIoWindowCommitTheRunningModulesCyclesFirst) {
    struct Case {
        const char *name;
        Kind kind;
        uint32_t address;
        bool flushed;
        uint32_t value;  // checked when not 0
    };
    const Case cases[] = {
        {"SPU halfword", k_half, 0x1F801C00, true, 0x4001},
        {"GPU status word", k_word, 0x1F801814, true, 0x14000001},
        {"SPU byte (open bus)", k_byte, 0x1F801C00, true, 0},
        {"expansion 2 word", k_word, 0x1F802000, true, 0},
        {"RAM word", k_word, 0x80001000, false, 0},
        {"RAM halfword", k_half, 0x00001000, false, 0},
        {"RAM byte", k_byte, 0xA0001001, false, 0},
        {"scratchpad word", k_word, 0x1F800010, false, 0},
        {"BIOS ROM byte", k_byte, 0xBFC00100, false, 0},
    };
    for (const Case &c : cases) {
        // The load's own cost, no module running; then the module's cycles come on top, none lost.
        test_boot(&ctx);
        const uint64_t own = cost_of(&ctx, c.kind, c.address);
        test_boot(&ctx);
        g_overlay_flush_pending_cycles = module_flush;
        s_module_flushes = 0;
        g_fake.spu_register = g_fake.gpustat = 0;
        uint32_t value = 0;
        EXPECT_EQ(cost_of(&ctx, c.kind, c.address, &value), own + (c.flushed ? k_module_cycles : 0)) << c.name;
        EXPECT_EQ(s_module_flushes, c.flushed ? 1 : 0) << c.name;
        if (c.value) {
            EXPECT_EQ(value, c.value) << c.name;
        }
        g_overlay_flush_pending_cycles = nullptr;
    }
}

TEST_F(TimedLoadsTest, LoadDelayOffChargesNothingButLwc2) {
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_LOAD_DELAY", "0", 1);
        psx_load_delay_set(-1);
        g_fake.spu_register = 0x55;
        bool ok = psx_load_delay_enabled() == 0;
        uint64_t open_bus = g_io_openbus_reads;
        // Still read through the bus: an SPU byte read is open bus.
        ok = ok && cost_of(&ctx, k_byte, 0x1F801C00) == 0 && g_io_openbus_reads == open_bus + 1;
        ctx.prev_load_reg = 0;
        ok = ok && cost_of(&ctx, k_lwc2, 0x80000000) == 4;
        ctx.prev_load_reg = 32;
        ok = ok && cost_of(&ctx, k_lwc2, 0x80000000) == 6;
        return ok;
    }()));
}

TEST_F(TimedLoadsTest, MmioWaitOffMakesEveryRegisterPlain) {
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_MMIO_WAIT", "0", 1);
        bool ok = true;
        for (Kind kind : {k_word, k_half, k_byte}) {
            test_boot(&ctx);
            ok = ok && cost_of(&ctx, kind, 0x1F801800) == 1 + 2 + 2;
        }
        return ok;
    }()));
}

TEST_F(TimedLoadsTest, PollProofAddsToRamLoadsOnly) {
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_POLL_PROOF", "12", 1);
        bool ok = cost_of(&ctx, k_word, 0x80000000) == 1 + 5 + 2 + 12;
        test_boot(&ctx);
        ok = ok && cost_of(&ctx, k_word, 0x1F800000) == 1;
        test_boot(&ctx);
        ok = ok && cost_of(&ctx, k_word, 0x1F801070) == 1 + 3 + 2;
        return ok;
    }()));
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_POLL_PROOF", "abc", 1);
        return cost_of(&ctx, k_word, 0x80000000) == 1 + 5 + 2;
    }()));
}

}  // namespace
