// NCLIP: the native area, the precise sign for widescreen, exact signs and the statistics tables.
#include <gtest/gtest.h>

#include "debug/debug_server.h"
#include "gte/pgxp.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Loads three packed screen points into the SXY FIFO, runs NCLIP and checks the signed triangle
// area in MAC0 together with the records and counters kept beside it. Tests on plain words use
// this helper; the PreciseNclip tests use run(), which also seeds sub-pixel shadows, and then ask
// for a sign by handing back the native area. Switches, counters and the fake neighbours are
// global, so a test sets what it depends on before it executes the command. Shadows are seeded
// after the words are written and must record those same words to count.
int32_t nclip(CPUState &cpu, uint32_t a, uint32_t b, uint32_t c) {
    gte_write_data(&cpu, 12, a);
    gte_write_data(&cpu, 13, b);
    gte_write_data(&cpu, 14, c);
    gte_execute(&cpu, gte_command(OP_NCLIP));
    return static_cast<int32_t>(gte_read_data(&cpu, 24));
}

TEST(GteNclip, NativeArea) {
    struct Case {
        uint32_t a, b, c;
        int32_t mac0;
        uint32_t flag;
    };
    // The area is (SX1-SX0)*(SY2-SY0) - (SX2-SX0)*(SY1-SY0): the first row gives 10*10 - 0*0 =
    // 100, and swapping its outer points negates that. The last row gives 0xFFFF * 0xFFFF =
    // 4294836225, above the signed 32-bit maximum, so MAC0 keeps the low 32 bits (-131071) and
    // FLAG gets the overflow bit and the summary bit.
    const Case k_cases[] = {
        {sxy(0, 0), sxy(10, 0), sxy(0, 10), 100, 0},
        {sxy(0, 10), sxy(10, 0), sxy(0, 0), -100, 0},
        {sxy(0, 0), sxy(5, 5), sxy(10, 10), 0, 0},
        {sxy(-1024, -1024), sxy(1023, -1024), sxy(-1024, 1023), 2047 * 2047, 0},
        {sxy(-0x8000, -0x8000), sxy(0x7FFF, -0x8000), sxy(-0x8000, 0x7FFF),
         static_cast<int32_t>(0xFFFFu * 0xFFFFu), GTE_FLAG_ERROR | GTE_FLAG_MAC0_POS},
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        EXPECT_EQ(nclip(cpu, c.a, c.b, c.c), c.mac0);
        EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG), c.flag);
    }
}

// Three FIFO shadows current for the given words and precise positions (16.16).
void seed(const uint32_t words[3], const int32_t px[3], const int32_t py[3]) {
    for (uint32_t i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, words[i], px[i], py[i], 100, 1);
}

class PreciseNclip : public testing::Test {
protected:
    void SetUp() override {
        fake_neighbours_reset();
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
        g_fake.precise_nclip = 1;
        pgxp_set_enabled(0);  // a real switch: the shadows of the test before are stale
        pgxp_set_enabled(1);
        cpu = make_cpu();
        gte_write_ctrl(&cpu, C_H, 200);
        for (uint32_t r = 17; r <= 19; ++r) gte_write_data(&cpu, r, 500);  // depths at least H/2
    }
    // Runs NCLIP on the words with shadows seeded after the register writes.
    int32_t run(const uint32_t w[3], const int32_t px[3], const int32_t py[3]) {
        gte_write_data(&cpu, 12, w[0]);
        gte_write_data(&cpu, 13, w[1]);
        gte_write_data(&cpu, 14, w[2]);
        seed(w, px, py);
        gte_execute(&cpu, gte_command(OP_NCLIP));
        return static_cast<int32_t>(gte_read_data(&cpu, 24));
    }
    CPUState cpu;
};

TEST_F(PreciseNclip, HorizontalSaturationIsRecognised) {
    // Vertex 0 really lies at x = 1500, but its word holds the clamped 1023. The native area is
    // 1023*100 + 1023*100 = 204600 and the precise one 300000, so both are positive and the sign
    // is 1.
    const uint32_t w[3] = {sxy(1023, 0), sxy(0, 100), sxy(0, -100)};
    const int32_t px[3] = {1500 << 16, 0, 0};
    const int32_t py[3] = {0, 100 << 16, -100 << 16};
    const int32_t native = run(w, px, py);
    int32_t sign = 5;
    ASSERT_TRUE(gte_nclip_native_wide_sign(native, &sign));
    EXPECT_EQ(sign, native > 0 ? 1 : -1);
    // The record answers only for the exact area it was made with; 204601 finds nothing.
    EXPECT_FALSE(gte_nclip_native_wide_sign(native + 1, &sign));

    // The same with SY0 off its precise row is not horizontal saturation.
    const int32_t py_off[3] = {3 << 16, 100 << 16, -100 << 16};
    // The words are the same, so native2 is 204600 again; only the precise row, 3 against the
    // word's 0, causes the refusal.
    const int32_t native2 = run(w, px, py_off);
    EXPECT_FALSE(gte_nclip_native_wide_sign(native2, &sign));
    // ... while the previous record still answers.
    EXPECT_TRUE(gte_nclip_native_wide_previous_sign(native, &sign));
}

TEST_F(PreciseNclip, InvalidationAndMissingShadowsEndTheAnswer) {
    // The counters are compared as differences, so counts from earlier tests do not matter.
    uint64_t hits_before = 0;
    gte_nclip_precise_stats(&hits_before, nullptr, nullptr);
    const uint32_t w[3] = {sxy(1023, 0), sxy(0, 100), sxy(0, -100)};
    const int32_t px[3] = {1500 << 16, 0, 0};
    const int32_t py[3] = {0, 100 << 16, -100 << 16};
    const int32_t native = run(w, px, py);
    int32_t sign = 0;
    ASSERT_TRUE(gte_nclip_native_wide_sign(native, &sign));
    // The words and the area stay as they were; invalidation alone ends the answer.
    gte_precision_timeline_invalidate();
    EXPECT_FALSE(gte_nclip_native_wide_sign(native, &sign));

    uint64_t hits = 0, fallbacks = 0, fallbacks_before = 0;
    gte_nclip_precise_stats(&hits, &fallbacks_before, nullptr);
    EXPECT_EQ(hits, hits_before + 1);
    gte_execute(&cpu, gte_command(OP_NCLIP));  // shadows now stale: precise step fails
    gte_nclip_precise_stats(&hits, &fallbacks, nullptr);
    EXPECT_EQ(fallbacks, fallbacks_before + 1);
    EXPECT_FALSE(gte_nclip_native_wide_sign(native, &sign));
}

TEST_F(PreciseNclip, ExactSign) {
    // Precise positions flip the sign of a thin native triangle.
    const uint32_t w[3] = {sxy(0, 0), sxy(10, 0), sxy(20, 0)};
    const int32_t px[3] = {0, 10 << 16, 20 << 16};
    const int32_t py[3] = {0, 0x8000, 0};  // vertex 1 half a pixel down
    const int32_t native = run(w, px, py);
    EXPECT_EQ(native, 0);
    // The precise area is 10*0 - 20*0.5 = -10, hence -1. The second argument is the site the call
    // is counted under.
    EXPECT_EQ(gte_nclip_exact_sign(native, 0x80010000), -1);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_sign(native, 0x80010000), 0);
    GteNclipStatEntry e[4];
    // Both calls named the same site, so they share one entry with a count of 2.
    ASSERT_EQ(gte_nclip_site_stats(e, 4), 1);
    EXPECT_EQ(e[0].count, 2u);
    EXPECT_EQ(e[0].third, 1u);          // the call without a precise sign
    EXPECT_EQ(e[0].disagreements, 1u);  // native 0 against precise -1
}

TEST(GteNclipStats, FullTableDropsNewKeys) {
    fake_neighbours_reset();
    gte_nclip_stats_reset();
    g_fake.precise_nclip = 1;
    pgxp_set_enabled(1);
    CPUState cpu = make_cpu();
    const uint32_t w[3] = {sxy(0, 0), sxy(10, 0), sxy(0, 10)};
    // The store PC is the only thing that differs between passes, so each pass brings a new key:
    // 256 fill the table and the 257th is dropped.
    for (uint32_t f = 1; f <= 257; ++f) {
        g_debug_last_store_pc = 0x80010000 + 4 * f;
        for (uint32_t i = 0; i < 3; ++i) gte_write_data(&cpu, 12 + i, w[i]);
        const int32_t px[3] = {0, 10 << 16, 0}, py[3] = {0, 0, 10 << 16};
        for (uint32_t i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, w[i], px[i], py[i], 0, 1);
        gte_execute(&cpu, gte_command(OP_NCLIP));
    }
    uint32_t drops = 0;
    gte_nclip_stats_drops(&drops, nullptr);
    EXPECT_EQ(drops, 1u);
    // A null output with a large capacity just returns the number of entries.
    EXPECT_EQ(gte_nclip_func_stats(nullptr, 1000), 256);
    gte_nclip_stats_reset();
    gte_nclip_stats_drops(&drops, nullptr);
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(gte_nclip_func_stats(nullptr, 1000), 0);
    // The PC is a global that outlives the test, so it goes back to zero.
    g_debug_last_store_pc = 0;
}

TEST(GteNclipCorrection, CullingReplacesAWrongSign) {
    fake_neighbours_reset();
    pgxp_set_culling(1);
    gte_geometry_correction_set(1);  // the double turns tracking on with it
    ASSERT_EQ(pgxp_active(), 1);
    CPUState cpu = make_cpu();
    const uint32_t w[3] = {sxy(0, 0), sxy(10, 0), sxy(20, 0)};
    for (uint32_t i = 0; i < 3; ++i) gte_write_data(&cpu, 12 + i, w[i]);
    const int32_t px[3] = {0, 10 << 16, 20 << 16}, py[3] = {0, 0x8000, 0};
    for (uint32_t i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, w[i], px[i], py[i], 0, 1);
    gte_execute(&cpu, gte_command(OP_NCLIP));
    // The same words and positions leave MAC0 at 0 in ExactSign; here the precise area itself is
    // written to the register.
    EXPECT_EQ(static_cast<int32_t>(gte_read_data(&cpu, 24)), -10);  // precise area -10 in 32.32
    PGXPStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.nclip_corrected, 1u);
    EXPECT_EQ(st.nclip_precise, 1u);
}

}  // namespace
