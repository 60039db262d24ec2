// The executor's direct paths for RTPS, RTPT, NCLIP, DPCS, AVSZ3 and AVSZ4 against the general path: random register blocks,
// raw (non-canonical) words among them, through both, and all 64 words must match; with precision tracking
// and the geometry cache on, both must also hand them the same vertices. The general path is forced with a
// dome probe whose threshold no depth reaches, which changes no result.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/cpu_state.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Mostly small, sometimes extreme: translations near the 44-bit edge, zero depths and H, large offsets.
uint32_t pick_word(std::mt19937 &rng) {
    switch (rng() % 8) {
    case 0: return rng();
    case 1: return rng() & 0xFFFF;
    case 2: return static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x2000) - 0x1000);
    case 3: return (rng() & 1) ? 0x7FFFFFFFu - (rng() % 0x200000) : 0x80000000u + (rng() % 0x200000);
    case 4: return 0;
    case 5: return static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x200000) - 0x100000);
    default: return (rng() % 0x800) | ((rng() % 0x800) << 16);
    }
}

void fill(CPUState &cpu, std::mt19937 &rng) {
    for (uint32_t &w : cpu.gte_data) w = pick_word(rng);
    for (uint32_t &w : cpu.gte_ctrl) w = pick_word(rng);
    if (rng() % 2) {  // a plausible scene: unit-ish rotation, modest translation, screen offset, H
        for (int i = 0; i < 5; ++i) cpu.gte_ctrl[i] = static_cast<uint32_t>(rng() % 0x2000) | ((rng() % 0x2000) << 16);
        cpu.gte_ctrl[7] = 1000 + rng() % 30000;
        cpu.gte_ctrl[24] = (rng() % 640) << 16;
        cpu.gte_ctrl[25] = (rng() % 480) << 16;
        cpu.gte_ctrl[26] = 100 + rng() % 1000;
    }
}

uint32_t pick_command(std::mt19937 &rng, uint32_t op) {
    return gte_command(op, rng() % 2, rng() % 2) | ((rng() & 0x3F) << 20 & 0x1F00000u);
}

TEST(GteFastPaths, ProjectionsMatchTheGeneralPath) {
    std::mt19937 rng(0x5EED);
    for (int i = 0; i < 40000; ++i) {
        CPUState fast = make_cpu();
        fill(fast, rng);
        CPUState general = fast;
        const uint32_t command = pick_command(rng, rng() % 2 ? OP_RTPS : OP_RTPT);
        gte_execute(&fast, command);
        gte_dome_probe(1, 0x7FFFFFFF);
        gte_execute(&general, command);
        gte_dome_probe(0, 0);
        ASSERT_EQ(std::memcmp(fast.gte_data, general.gte_data, sizeof fast.gte_data), 0) << "case " << i;
        ASSERT_EQ(std::memcmp(fast.gte_ctrl, general.gte_ctrl, sizeof fast.gte_ctrl), 0) << "case " << i;
    }
}

// What one projection left for precision tracking (the SXY FIFO's shadows) and in the geometry cache (the
// entries of the three screen positions), on fresh shadows and a fresh cache.
struct Handed {
    uint32_t value[4];
    int32_t x[4], y[4];
    uint16_t z[4];
    int live[4];
    int projected[4];
    float projection[4][4];
    int cached[3];
    int32_t cx[3], cy[3];
    uint64_t produced;
};

// Tracking's options that change what a projection hands it: precise projection and projection records.
struct TrackingOptions {
    bool preserve, projection;
};

Handed project_tracked(CPUState &cpu, uint32_t command, bool general, TrackingOptions options) {
    pgxp_set_enabled(0);
    pgxp_set_enabled(1);
    pgxp_set_preserve_projection(options.preserve);
    pgxp_set_projection_tracking(options.projection);
    gte_geometry_correction_set(1);
    for (uint32_t n = 0; n < 3; ++n) pgxp_test_seed_gte_sxy(n, 0, 0, 0, 0, 0);
    PGXPStats before{};
    pgxp_get_stats(&before);
    if (general) gte_dome_probe(1, 0x7FFFFFFF);
    gte_execute(&cpu, command);
    if (general) gte_dome_probe(0, 0);
    Handed h{};
    for (uint32_t n = 0; n < 4; ++n) {
        pgxp_test_get_gte_sxy(n, &h.value[n], &h.x[n], &h.y[n], &h.z[n], &h.live[n]);
        h.projected[n] = pgxp_get_gte_projection(n, h.value[n], h.projection[n]);
    }
    for (int n = 0; n < 3; ++n)
        h.cached[n] = gte_geometry_correction_lookup_probe(cpu.gte_data[12 + n], &h.cx[n], &h.cy[n]);
    PGXPStats after{};
    pgxp_get_stats(&after);
    h.produced = after.produced - before.produced;
    gte_geometry_correction_set(0);
    pgxp_set_preserve_projection(0);
    pgxp_set_projection_tracking(0);
    pgxp_set_enabled(0);
    return h;
}

TEST(GteFastPaths, ProjectionsHandTrackingAndTheCacheWhatTheGeneralPathHands) {
    std::mt19937 rng(0x9A0F);
    int handed = 0, projections = 0;
    for (int i = 0; i < 20000; ++i) {
        CPUState fast = make_cpu();
        fill(fast, rng);
        CPUState general = fast;
        const uint32_t command = pick_command(rng, rng() % 2 ? OP_RTPS : OP_RTPT);
        const TrackingOptions options{rng() % 4 == 0, rng() % 4 == 0};
        const Handed f = project_tracked(fast, command, false, options),
                     g = project_tracked(general, command, true, options);
        ASSERT_EQ(std::memcmp(fast.gte_data, general.gte_data, sizeof fast.gte_data), 0) << "case " << i;
        ASSERT_EQ(std::memcmp(fast.gte_ctrl, general.gte_ctrl, sizeof fast.gte_ctrl), 0) << "case " << i;
        ASSERT_EQ(f.produced, g.produced) << "case " << i;
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(f.live[n], g.live[n]) << "case " << i << " fifo " << n;
            ASSERT_EQ(f.value[n], g.value[n]) << "case " << i << " fifo " << n;
            ASSERT_EQ(f.x[n], g.x[n]) << "case " << i << " fifo " << n;
            ASSERT_EQ(f.y[n], g.y[n]) << "case " << i << " fifo " << n;
            ASSERT_EQ(f.z[n], g.z[n]) << "case " << i << " fifo " << n;
            ASSERT_EQ(f.projected[n], g.projected[n]) << "case " << i << " fifo " << n;
            projections += f.projected[n];
            if (f.projected[n]) {
                ASSERT_EQ(std::memcmp(f.projection[n], g.projection[n], sizeof f.projection[n]), 0)
                    << "case " << i << " fifo " << n;
            }
        }
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(f.cached[n], g.cached[n]) << "case " << i << " sxy " << n;
            if (f.cached[n]) {
                ASSERT_EQ(f.cx[n], g.cx[n]) << "case " << i << " sxy " << n;
                ASSERT_EQ(f.cy[n], g.cy[n]) << "case " << i << " sxy " << n;
                ++handed;
            }
        }
    }
    EXPECT_GT(handed, 1000);     // the cache saw real vertices, not only misses
    EXPECT_GT(projections, 500);  // and tracking real projection records
}

// The working copy the block's words describe, for the routines (written without the FIFO push).
Korvalith::GTE::GTEState state_of(const CPUState &cpu) {
    Korvalith::GTE::GTEState s{};
    for (uint8_t r = 0; r < 32; ++r) {
        if (r != 15 && r != 28 && r != 29) Korvalith::GTE::gte_mtc2(s, r, cpu.gte_data[r]);
        Korvalith::GTE::gte_ctc2(s, r, cpu.gte_ctrl[r]);
    }
    return s;
}

// NCLIP's only path is the direct one; the routine on a GTEState is its reference.
TEST(GteFastPaths, NclipMatchesTheRoutine) {
    std::mt19937 rng(0xC11F);
    for (int i = 0; i < 40000; ++i) {
        CPUState cpu = make_cpu();
        fill(cpu, rng);
        Korvalith::GTE::GTEState s = state_of(cpu);
        const uint32_t command = pick_command(rng, OP_NCLIP);
        CPUState before = cpu;
        gte_canonicalize_cpu_state(&before);
        gte_execute(&cpu, command);
        const uint32_t flag = Korvalith::GTE::gte_nclip(s, command);
        EXPECT_EQ(cpu.gte_data[24], static_cast<uint32_t>(s.MAC0)) << "case " << i;
        EXPECT_EQ(cpu.gte_ctrl[31], flag) << "case " << i;
        before.gte_data[24] = cpu.gte_data[24];
        before.gte_ctrl[31] = cpu.gte_ctrl[31];
        ASSERT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0) << "case " << i;
        ASSERT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0) << "case " << i;
    }
}

// The commands with a direct path on the register block against their routines on a GTEState built from
// the same words: every data and control register must read the same afterwards, and the block must be
// left canonical.
TEST(GteFastPaths, DirectCommandsMatchTheirRoutines) {
    using Routine = uint32_t (*)(Korvalith::GTE::GTEState &, uint32_t);
    struct Case {
        uint32_t op;
        Routine routine;
    };
    const Case k_cases[] = {{OP_NCLIP, Korvalith::GTE::gte_nclip},
                            {OP_DPCS, Korvalith::GTE::gte_dpcs},
                            {OP_AVSZ3, Korvalith::GTE::gte_avsz3},
                            {OP_AVSZ4, Korvalith::GTE::gte_avsz4}};
    std::mt19937 rng(0xD1C5);
    for (const Case &k : k_cases) {
        for (int i = 0; i < 40000; ++i) {
            CPUState cpu = make_cpu();
            fill(cpu, rng);
            Korvalith::GTE::GTEState s = state_of(cpu);
            const uint32_t command = pick_command(rng, k.op);
            gte_execute(&cpu, command);
            k.routine(s, command);
            for (uint8_t r = 0; r < 32; ++r) {
                ASSERT_EQ(gte_read_data(&cpu, r), Korvalith::GTE::gte_mfc2(s, r))
                    << "op " << k.op << " case " << i << " data " << int{r};
                ASSERT_EQ(gte_read_ctrl(&cpu, r), Korvalith::GTE::gte_cfc2(s, r))
                    << "op " << k.op << " case " << i << " control " << int{r};
            }
            CPUState canonical = cpu;
            gte_canonicalize_cpu_state(&canonical);
            ASSERT_EQ(std::memcmp(cpu.gte_data, canonical.gte_data, sizeof cpu.gte_data), 0) << "case " << i;
            ASSERT_EQ(std::memcmp(cpu.gte_ctrl, canonical.gte_ctrl, sizeof cpu.gte_ctrl), 0) << "case " << i;
        }
    }
}

}  // namespace
