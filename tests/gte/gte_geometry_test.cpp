// The geometry-correction cache, frame-generation sources and the precision timeline.
#include <gtest/gtest.h>

#include "gte/pgxp.h"
#include "host/host_frame.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"

namespace {

// A projection landing at integer (vx, vy) with sub-pixel offset given by OFX/OFY fractions.
void project(int16_t vx, int16_t vy, int32_t ofx = 0, int32_t ofy = 0, int16_t vz = 0) {
    // Every call starts from a new register block, so only the global cache and source tables
    // carry anything from one projection to the next.
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    // H equal to TRZ makes the perspective factor 1 at vz = 0, so (vx, vy) lands on the same
    // screen position. Another vz changes the factor, and then only a vertex on the axis stays
    // where it was.
    gte_write_ctrl(&cpu, C_H, 1000);
    gte_write_ctrl(&cpu, C_TRZ, 1000);
    // The offsets are 16.16 fixed point: 0x4000 moves the vertex a quarter pixel without changing
    // its integer position.
    gte_write_ctrl(&cpu, C_OFX, static_cast<uint32_t>(ofx));
    gte_write_ctrl(&cpu, C_OFY, static_cast<uint32_t>(ofy));
    gte_write_data(&cpu, 0, sxy(vx, vy));
    gte_write_data(&cpu, 1, static_cast<uint16_t>(vz));
    gte_execute(&cpu, gte_command(OP_RTPS));
}

class GeometryCache : public testing::Test {
protected:
    void SetUp() override {
        fake_neighbours_reset();
        // Switching on also drops what an earlier test left in the cache. It comes after the reset
        // so that its rederive call is counted in the new g_fake.
        gte_geometry_correction_set(1);
        ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    }
};

TEST_F(GeometryCache, AgreeingProjectionsStayValidDisagreeingOnesBecomeAmbiguous) {
    project(10, 20, 0x4000, 0);
    project(10, 20, 0x4000, 0);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 1);
    EXPECT_EQ(x, (10 << 16) + 0x4000);
    EXPECT_EQ(y, 20 << 16);
    // Same integer position, but half a pixel instead of a quarter. The cache is looked up by the
    // integer position alone, so it can no longer tell which vertex is meant and refuses both.
    project(10, 20, 0x8000, 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 0);
    uint32_t lookups, hits, unrecognised, ambiguous;
    gte_geometry_correction_stats(&lookups, &hits, &unrecognised, &ambiguous);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambiguous, 1u);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(10, 20), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 2u);  // the probe counts nothing
}

TEST_F(GeometryCache, ClampedPositionsAreNotRecorded) {
    // Screen x saturates at 1023, so a vertex found there may have been clamped from further out,
    // and its sub-pixel position could not be relied on.
    project(1023, 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1023, 0), nullptr, nullptr), 0);
    uint32_t unrecognised = 0;
    gte_geometry_correction_stats(nullptr, nullptr, &unrecognised, nullptr);
    EXPECT_EQ(unrecognised, 1u);
    // y = 1024 lies beyond what a projection can produce, so the lookup refuses it before
    // counting.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(0, 1024), nullptr, nullptr), 0);  // out of range: not counted
    gte_geometry_correction_stats(nullptr, nullptr, &unrecognised, nullptr);
    EXPECT_EQ(unrecognised, 1u);
}

TEST_F(GeometryCache, SwitchingOffAndOnInvalidates) {
    project(5, 5);
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(5, 5), nullptr, nullptr), 1);
    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 5), nullptr, nullptr), 0);
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 5), nullptr, nullptr), 0);
    // One call from SetUp and one from each of the two switches above.
    EXPECT_GE(g_fake.rederive_calls, 3u);
}

TEST_F(GeometryCache, SpeculativeWindowsDeferInvalidation) {
    project(5, 5);
    gte_precision_speculative_begin();
    // Inside the window even a valid entry misses, and the lookup is left out of the statistics.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 5), nullptr, nullptr), 0);
    // Preset to 1 so that the zero below must have been written by the call.
    uint32_t lookups = 1;
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 0u);
    gte_precision_timeline_invalidate();
    // Read after the invalidation but still inside the window: the generation rises by one only at
    // the end, which shows that the request was held back until then.
    const uint32_t gen = gte_geometry_generation();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 5), nullptr, nullptr), 0);
}

TEST_F(GeometryCache, CheckpointRollbackRestoresEntriesAndGeneration) {
    project(1, 1, 0x1000);
    const uint32_t gen = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    project(1, 1, 0x2000);  // ambiguous now
    project(2, 2);
    // Setting the switch again starts a new generation even though it is already on, so the
    // rollback has to restore the generation as well as the entries.
    gte_geometry_correction_set(1);  // a new generation inside the pass
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), gen);
    int32_t x = 0;
    // Valid again with the first offset, so the disagreeing projection has left no trace.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 1), &x, nullptr), 1);
    EXPECT_EQ(x, (1 << 16) + 0x1000);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(2, 2), nullptr, nullptr), 0);
}

class FrameSources : public testing::Test {
protected:
    void SetUp() override {
        fake_neighbours_reset();
        // Sources are dated by this global frame counter, so it is fixed before anything is
        // projected.
        s_frame_count = 100;
        gte_fg_source_set(1);
        ASSERT_EQ(gte_fg_source_enabled(), 1);
    }
    // The switch is global, and left on it would go on recording projections in later tests.
    void TearDown() override { gte_fg_source_set(0); }
    int32_t out[2][6] = {};
};

TEST_F(FrameSources, LiveForFiveFrames) {
    project(3, 4);
    // The source is recorded at frame 100. Ages 0 to 4 are found, and frame 105, at age 5, is the
    // first to miss.
    for (uint64_t f = 100; f <= 105; ++f) {
        s_frame_count = f;
        EXPECT_EQ(gte_fg_source_lookup(sxy(3, 4), out), f <= 104 ? 1 : 0) << f;
    }
    // Turning the counter back makes the source visible again: expiry is judged at lookup by age,
    // and the expired lookup did not erase the entry.
    s_frame_count = 100;
    ASSERT_EQ(gte_fg_source_lookup(sxy(3, 4), out), 1);
    EXPECT_EQ(out[0][2], 3);     // view-space x
    EXPECT_EQ(out[0][4], 1000);  // z
    EXPECT_EQ(out[0][5], 1000);  // H'
}

TEST_F(FrameSources, NearbySourcesKeepTheSmallerHashAndDistinctOnesAreAmbiguous) {
    // Vertices on the axis land on (0, 0) at any depth.
    project(0, 0, 0, 0, 0);
    // Depths 1000 and 1001 are close enough to count as one source, so the lookup still returns 1.
    project(0, 0, 0, 0, 1);  // within 2 units of the first
    ASSERT_EQ(gte_fg_source_lookup(sxy(0, 0), out), 1);
    project(0, 0, 0, 0, 100);  // distinct: second source
    // The result is the number of sources written to out: depth 1100 is a second one beside the
    // first.
    EXPECT_EQ(gte_fg_source_lookup(sxy(0, 0), out), 2);
    project(0, 0, 0, 0, 200);  // a third distinct one
    // There is room for two sources per position. A third distinct one, at depth 1200, makes the
    // position ambiguous, and the lookup returns 0 rather than choosing a pair.
    EXPECT_EQ(gte_fg_source_lookup(sxy(0, 0), out), 0);
    gte_fg_source_set(0);
    EXPECT_EQ(gte_fg_source_enabled(), 0);
    EXPECT_EQ(gte_fg_source_lookup(sxy(3, 4), out), 0);
}

}  // namespace
