// Multiply/divide and GTE interlocks.
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

class MulDivTimingTest : public CoreTest {};

TEST_F(MulDivTimingTest, MultLatencyByOperandMagnitude) {
    struct Case {
        int64_t operand;
        bool is_signed;
        uint32_t latency;
    };
    const Case k_cases[] = {
        {-1, true, 7},        {-2048, true, 7},    {2047, true, 7},    {2048, true, 10},  {-2049, true, 10},
        {0xFFFFF, true, 10},  {0x100000, true, 14}, {-0x100001, true, 14}, {0, false, 7},
        {0x7FF, false, 7},    {0x800, false, 10},  {0xFFFFFFFF, false, 14}, {0x100000, false, 14},
    };
    for (const Case &c : k_cases) {
        uint32_t got = c.is_signed ? psx_mult_latency_s((int32_t)c.operand) : psx_mult_latency_u((uint32_t)c.operand);
        EXPECT_EQ(got, c.latency) << c.operand << (c.is_signed ? " signed" : " unsigned");
    }
}

TEST_F(MulDivTimingTest, GteCommandLatencies) {
    struct Case {
        uint32_t command;
        uint32_t latency;
    };
    const Case k_cases[] = {{0x01, 14}, {0x06, 7}, {0x0C, 5}, {0x13, 18}, {0x16, 43}, {0x1B, 16}, {0x20, 29},
                            {0x28, 4},  {0x30, 22}, {0x3F, 38}, {0x02, 0}, {0x4A00030, 22}, {0x3D, 4}, {0x2A, 16}};
    for (const Case &c : k_cases) EXPECT_EQ(psx_gte_cmd_latency(c.command), c.latency) << std::hex << c.command;
}

TEST_F(MulDivTimingTest, MfloWaitsOutTheUnit) {
    struct Case {
        uint32_t latency;
        uint32_t elapsed;  // cycles between MULT and MFLO
        uint8_t window;    // running load-delay window at the MFLO
        uint64_t charged;
        uint8_t window_after;
    };
    const Case k_cases[] = {
        {10, 10, 0, 0, 0},  // ready
        {10, 9, 0, 0, 0},   // one cycle early: nothing charged
        {10, 5, 3, 5, 0},   // five early: charges 5, the window of 3 drops to 0
        {10, 8, 4, 2, 2},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        psx_muldiv_set(&ctx, c.latency);
        psx_advance_cycles(c.elapsed);
        ctx.stall_reg = 9;
        ctx.load_stall[9] = c.window;
        uint64_t before = psx_cycle_count;
        psx_muldiv_stall(&ctx);
        EXPECT_EQ(psx_cycle_count - before, c.charged) << c.elapsed;
        EXPECT_EQ(ctx.load_stall[9], c.window_after) << c.elapsed;
        if (c.elapsed + 1 == c.latency) {
            EXPECT_EQ(ctx.muldiv_ready_cycle, psx_cycle_count);
        }
    }
}

TEST_F(MulDivTimingTest, GteCommandWaitsForThePreviousOne) {
    psx_gte_set(&ctx, 20);
    psx_advance_cycles(5);
    psx_gte_set(&ctx, 10);  // the previous one has 15 cycles left
    EXPECT_EQ(psx_cycle_count, 20u);
    EXPECT_EQ(ctx.gte_ready_cycle, 30u);
    psx_gte_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, 30u);
}

TEST_F(MulDivTimingTest, GteReadBehavesLikeALoad) {
    psx_gte_read(&ctx, 8);  // idle GTE
    EXPECT_EQ(ctx.pending_load_latency, 0);
    EXPECT_EQ(ctx.pending_load_reg, 8);
    psx_gte_set(&ctx, 6);
    psx_gte_read(&ctx, 9);
    EXPECT_EQ(ctx.pending_load_latency, 6);
    EXPECT_EQ(ctx.pending_load_reg, 9);
    EXPECT_EQ(psx_cycle_count, 6u);
}

TEST_F(MulDivTimingTest, ScaledLatencyCarriesTheRemainder) {
    psx_guest_cycle_scale_set(4);
    ASSERT_EQ(g_psx_gcs_recip_q16, 16384u);
    psx_muldiv_set(&ctx, 37);
    EXPECT_EQ(ctx.muldiv_ready_cycle, psx_cycle_count + 9);
    EXPECT_EQ(g_psx_gcs_frac, 16384u);
}

TEST_F(MulDivTimingTest, OperationsCommitTheBatchFirst) {
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 7; ++i) psx_cyc_step(&ctx, 0);
    psx_muldiv_set(&ctx, 10);
    EXPECT_EQ(psx_cycle_count, 7u);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 17u);
    g_psx_cyc_bb_defer = 0;
}

// A GTE command commits the batch before it takes its latency: with the previous command done by then
// and no service due (the short road), with a service due at the commit, with the previous command still
// running (its wait charged after the batch), and on a scaled clock (the latency scaled with its remainder).
TEST_F(MulDivTimingTest, GteCommandCommitsTheBatchFirst) {
    const uint64_t saved_next = psx_next_service_cycle;
    psx_next_service_cycle = ~0ull;
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 7; ++i) psx_cyc_step(&ctx, 0);
    psx_gte_set(&ctx, 10);
    EXPECT_EQ(psx_cycle_count, 7u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(ctx.gte_ready_cycle, 17u);
    for (int i = 0; i < 12; ++i) psx_cyc_step(&ctx, 0);
    psx_next_service_cycle = 18;  // due at the commit
    psx_gte_set(&ctx, 5);
    EXPECT_EQ(psx_cycle_count, 19u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(ctx.gte_ready_cycle, 24u);
    psx_next_service_cycle = ~0ull;
    for (int i = 0; i < 3; ++i) psx_cyc_step(&ctx, 0);
    psx_gte_set(&ctx, 4);  // 2 cycles of the previous command left after the batch
    EXPECT_EQ(psx_cycle_count, 24u);
    EXPECT_EQ(ctx.gte_ready_cycle, 28u);
    g_psx_cyc_bb_defer = 0;
    psx_gte_stall(&ctx);
    psx_guest_cycle_scale_set(4);
    psx_gte_set(&ctx, 37);
    EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + 9);
    EXPECT_EQ(g_psx_gcs_frac, 16384u);
    psx_guest_cycle_scale_set(1);
    psx_next_service_cycle = saved_next;
}

// MULT/DIV's latency and the MFLO/MFHI wait commit the batch first: short of a service (in place), with a
// service due at the commit (the service runs, the clock where the general commit leaves it) and from inside
// a service (in place, no second service).
TEST_F(MulDivTimingTest, MulDivCommitTheBatchFirst) {
    struct Case {
        const char *name;
        uint64_t next_service;  // relative to the start
        bool in_service;
        bool serviced;
    };
    const Case k_cases[] = {
        {"short of a service", 1000, false, false},
        {"service due at the commit", 7, false, true},
        {"from inside a service", 7, true, false},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        const uint64_t start = psx_cycle_count;
        psx_next_service_cycle = start + c.next_service;
        psx_cyc_set_in_device_service(c.in_service ? 1 : 0);
        g_psx_cyc_bb_defer = 1;
        for (int i = 0; i < 7; ++i) psx_cyc_step(&ctx, 0);
        psx_muldiv_set(&ctx, 10);
        EXPECT_EQ(psx_cycle_count, start + 7) << c.name;
        EXPECT_EQ(g_psx_cyc_batch, 0u) << c.name;
        EXPECT_EQ(ctx.muldiv_ready_cycle, start + 17) << c.name;
        EXPECT_EQ(psx_next_service_cycle != start + c.next_service, c.serviced) << c.name << ": serviced";
        for (int i = 0; i < 3; ++i) psx_cyc_step(&ctx, 0);
        ctx.stall_reg = 9;
        ctx.load_stall[9] = 4;
        psx_muldiv_stall(&ctx);
        EXPECT_EQ(psx_cycle_count, start + 17) << c.name;
        EXPECT_EQ(g_psx_cyc_batch, 0u) << c.name;
        EXPECT_EQ(ctx.load_stall[9], 0u) << c.name;
        g_psx_cyc_bb_defer = 0;
        psx_cyc_set_in_device_service(0);
    }
}

}  // namespace
