// Precise vertex and word queries, and checkpoints with word-shadow transfer.
#include <gtest/gtest.h>

#include <cstring>

#include "gte/pgxp.h"
#include "gte/pgxp_vertex.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"
#include "tests/gte/pgxp_test_util.h"

namespace {

// Seeds precision shadows by hand and checks which answer a vertex or word query gives, what it
// counts and what a checkpoint restores. A seeded value travels from the coprocessor's SXY2 shadow
// through general register 8 into the shadow of a memory word, and the queries then compare that
// shadow with the word and coordinates the caller holds. Tracking must be on before seeding,
// because the hooks ignore moves and stores while it is off. Counters outlive each restart, so
// several tests compare differences between snapshots.
constexpr uint32_t A = 0x80002000;

// Memory word A gets a shadow (through SXY2, MFC2 and SW).
void seed_word(uint32_t address, uint32_t value, int32_t x, int32_t y, uint16_t z, int live = 1) {
    // The three steps must run in this order, as each hook copies the shadow left by the one
    // before: data register 14 (SXY2), then general register 8, then the word at the address. The
    // same value goes to all three, since a shadow is believed only for the word it was recorded
    // with.
    pgxp_test_seed_gte_sxy(2, value, x, y, z, live);
    psx_pgxp_cop2(nullptr, cop2_move(C_MFC2, 8, 14), value, 0);
    psx_pgxp_store(nullptr, i_type(I_SW, 0, 8, 0), address, value);
}

bool same_stats(const PGXPStats &a, const PGXPStats &b) {
    // A byte comparison also covers counters added later, as long as the struct has no padding.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

PGXPStats stats() {
    PGXPStats st{};
    pgxp_get_stats(&st);
    return st;
}

// Every test starts from the start-up switches, whatever the one before left.
class PgxpQuery : public testing::Test {
protected:
    void SetUp() override {
        // The restart comes last and leaves tracking off with the position fallback on and a
        // tolerance of 0.5, so a test that needs something else sets it itself.
        fake_neighbours_reset();
        gte_geometry_correction_set(0);
        pgxp_test_restart();
    }
};
class PgxpCheckpoint : public PgxpQuery {};

TEST_F(PgxpQuery, OffWithoutFallbackAnswersTheIntegers) {
    const PGXPStats before = stats();
    // The restart leaves the fallback on. With it off as well as tracking, neither source can
    // answer, so the query returns 0 and hands back the integers in 16.16 form with depth 0. The
    // outputs start at 1 to show that all three are written.
    pgxp_set_position_fallback(0);
    int32_t px = 1, py = 1;
    uint16_t pz = 1;
    EXPECT_EQ(pgxp_get_precise_vertex(A, sxy(3, 4), 3, 4, &px, &py, &pz), 0);
    EXPECT_EQ(px, 3 << 16);
    EXPECT_EQ(py, 4 << 16);
    EXPECT_EQ(pz, 0);
    const PGXPStats st = stats();
    EXPECT_EQ(st.lookups - before.lookups, 1u);
    EXPECT_EQ(st.native - before.native, 1u);
    EXPECT_EQ(st.value_mismatch + st.dataflow_hit + st.fallback_hit,
              before.value_mismatch + before.dataflow_hit + before.fallback_hit);
}

// One vertex projected by RTPS with geometry correction on, so the geometry cache holds its answer.
void project_with_geometry_correction() {
    fake_neighbours_reset();
    // Must stay on after this function returns, since the callers look the vertex up later.
    gte_geometry_correction_set(1);
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    // H and the Z translation are both 1000, so the perspective scale is 1 and vertex (7, 8) lands
    // on pixel (7, 8). The X offset 0x6000 adds 0.375 pixel, a fraction that the integer result
    // loses and only a precise answer can show.
    gte_write_ctrl(&cpu, C_H, 1000);
    gte_write_ctrl(&cpu, C_TRZ, 1000);
    gte_write_ctrl(&cpu, C_OFX, 0x6000);
    gte_write_data(&cpu, 0, sxy(7, 8));
    gte_execute(&cpu, gte_command(OP_RTPS));
}

TEST_F(PgxpQuery, FallbackToTheGeometryCache) {
    const PGXPStats before = stats();
    project_with_geometry_correction();
    int32_t px = 0, py = 0;
    // Tracking is off here and the address belongs to no shadowed word, so the answer can come
    // only from the geometry cache, which is what result 1 means. The depth pointer may be null.
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFF, sxy(7, 8), 7, 8, &px, &py, nullptr), 1);
    EXPECT_EQ(px, (7 << 16) + 0x6000);
    EXPECT_EQ(stats().fallback_hit - before.fallback_hit, 1u);
}

TEST_F(PgxpQuery, VertexDecisions) {
    pgxp_set_enabled(1);
    pgxp_set_position_fallback(0);
    struct Case {
        const char *what;
        uint32_t value;
        int32_t x, y;
        uint16_t z;
        uint32_t word;
        int32_t gx, gy;
        int result;
        int32_t px;
    };
    // Result 2 is an answer from the word's shadow, 0 the plain integers. In the second row the
    // shadow holds 0x2805 whole pixels while the caller draws at 5, the low 11 bits of 0x2805; the
    // answer drops the extra 0x2800 and keeps the fraction, giving 5.25. In the third the shadow
    // is already 5.25 and is left alone. The last two rows fail for different reasons: 10.75 is
    // more than 0.5 from 10, while 9.75 is near enough but its floor is 9.
    const Case k_cases[] = {
        {"plain", sxy(10, 20), (10 << 16) + 0x8000, (20 << 16) + 0x4000, 9, sxy(10, 20), 10, 20, 2,
         (10 << 16) + 0x8000},
        {"extra bits follow", 0x00002805, (0x2805 << 16) + 0x4000, 0, 9, 0x00002805, 5, 0, 2, (5 << 16) + 0x4000},
        {"no extra bits", 0x0000F805, (5 << 16) + 0x4000, 0, 9, 0x0000F805, 5, 0, 2, (5 << 16) + 0x4000},
        {"other word", sxy(10, 20), 10 << 16, 20 << 16, 9, sxy(11, 20), 11, 20, 0, 11 << 16},
        {"past the tolerance", sxy(10, 20), (10 << 16) + 0xC000, 20 << 16, 9, sxy(10, 20), 10, 20, 0, 10 << 16},
        {"floor disagrees", sxy(10, 20), (9 << 16) + 0xC000, 20 << 16, 9, sxy(10, 20), 10, 20, 0, 10 << 16},
    };
    for (const Case &c : k_cases) {
        seed_word(A, c.value, c.x, c.y, c.z);
        PGXPStats before{};
        pgxp_get_stats(&before);
        // The probe has to decide as the real query does without touching a counter, so it runs
        // first, between two snapshots.
        const int probe = pgxp_probe_precise_vertex(A, c.word, c.gx, c.gy);
        PGXPStats after{};
        pgxp_get_stats(&after);
        EXPECT_TRUE(same_stats(before, after)) << c.what;
        int32_t px = 0, py = 0;
        uint16_t pz = 0;
        EXPECT_EQ(pgxp_get_precise_vertex(A, c.word, c.gx, c.gy, &px, &py, &pz), c.result) << c.what;
        EXPECT_EQ(probe, c.result) << c.what;
        EXPECT_EQ(px, c.px) << c.what;
        // Depth is passed on only with a shadow answer; a rejected shadow's depth of 9 must come
        // back as 0.
        EXPECT_EQ(pz, c.result == 2 ? c.z : 0) << c.what;
    }
    PGXPStats st{};
    pgxp_get_stats(&st);
    // The first three rows hit, and the other three are each refused under a counter of their own.
    // The probes would double these numbers if they counted.
    EXPECT_EQ(st.dataflow_hit, 3u);
    EXPECT_EQ(st.value_mismatch, 1u);
    EXPECT_EQ(st.tolerance_reject, 1u);
    EXPECT_EQ(st.trunc_reject, 1u);
}

// An answer kept and counted again stands for a second full lookup of the same word: the same answer, the
// same statistics (the geometry cache's too); one that asked the geometry cache is not kept.
TEST_F(PgxpQuery, KeptAnswerCountedAgainMatchesASecondLookup) {
    // Puts vertex (7, 8) in the geometry cache for the "cache hit" row; (3, 4) is left out for the
    // "cache miss" row.
    project_with_geometry_correction();
    pgxp_set_enabled(1);
    struct Case {
        const char *what;
        int fallback;
        uint32_t value;
        int32_t x, y;
        uint32_t word;
        int32_t gx, gy;
        bool kept;
    };
    // An answer is not kept just when the word differs and the fallback is on, because only then
    // is the geometry cache asked. A tolerance failure is kept even with the fallback on: it ends
    // in the integers without a cache lookup.
    const Case k_cases[] = {
        {"hit", 0, sxy(10, 20), (10 << 16) + 0x8000, (20 << 16) + 0x4000, sxy(10, 20), 10, 20, true},
        {"hit with the fallback on", 1, sxy(10, 20), (10 << 16) + 0x8000, 20 << 16, sxy(10, 20), 10, 20, true},
        {"past the tolerance", 1, sxy(10, 20), (10 << 16) + 0xC000, 20 << 16, sxy(10, 20), 10, 20, true},
        {"floor disagrees", 0, sxy(10, 20), (9 << 16) + 0xC000, 20 << 16, sxy(10, 20), 10, 20, true},
        {"other word, no fallback", 0, sxy(10, 20), 10 << 16, 20 << 16, sxy(11, 20), 11, 20, true},
        {"other word, cache hit", 1, sxy(10, 20), 10 << 16, 20 << 16, sxy(7, 8), 7, 8, false},
        {"other word, cache miss", 1, sxy(10, 20), 10 << 16, 20 << 16, sxy(3, 4), 3, 4, false},
    };
    struct Counts {
        PGXPStats pgxp;
        uint32_t geo[4];
    };
    auto counts = [] {
        Counts c{};
        pgxp_get_stats(&c.pgxp);
        gte_geometry_correction_stats(&c.geo[0], &c.geo[1], &c.geo[2], &c.geo[3]);
        return c;
    };
    for (const Case &c : k_cases) {
        pgxp_set_position_fallback(c.fallback);
        seed_word(A, c.value, c.x, c.y, 9);
        // Three snapshots bound two equal stretches of work: two full lookups, then one lookup
        // plus either a recount or another lookup. Every counter must grow by the same amount in
        // both.
        const Counts start = counts();
        int32_t px[2] = {}, py[2] = {};
        uint16_t pz[2] = {};
        int result[2];
        for (int i = 0; i < 2; ++i) result[i] = pgxp_get_precise_vertex(A, c.word, c.gx, c.gy, &px[i], &py[i], &pz[i]);
        const Counts twice = counts();
        const PgxpVertexAnswer a = pgxp_precise_vertex_answer(A, c.word, c.gx, c.gy);
        EXPECT_EQ(a.moved != 0, c.kept) << c.what;
        if (a.moved) pgxp_count_precise_vertex_again(a);
        else pgxp_precise_vertex_answer(A, c.word, c.gx, c.gy);
        const Counts kept = counts();
        EXPECT_EQ(result[0], result[1]) << c.what;
        EXPECT_EQ(a.result, result[0]) << c.what;
        EXPECT_EQ(a.p, px[0]) << c.what;
        EXPECT_EQ(a.q, py[0]) << c.what;
        EXPECT_EQ(a.depth, pz[0]) << c.what;
        // Walks the statistics as a plain run of 64-bit counters, which needs lookups to be the
        // first member and every member to be a uint64_t.
        const uint64_t *s0 = &start.pgxp.lookups, *s1 = &twice.pgxp.lookups, *s2 = &kept.pgxp.lookups;
        for (size_t k = 0; k < sizeof(PGXPStats) / sizeof(uint64_t); ++k)
            EXPECT_EQ(s2[k] - s1[k], s1[k] - s0[k]) << c.what << ", counter " << k;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(kept.geo[k] - twice.geo[k], twice.geo[k] - start.geo[k]) << c.what;
    }
    pgxp_set_position_fallback(1);
    gte_geometry_correction_set(0);
}

TEST_F(PgxpQuery, PreciseWord) {
    pgxp_set_enabled(1);
    seed_word(A, sxy(1, 2), 1 << 16, 2 << 16, 0);
    int32_t px = 0, py = 0;
    uint16_t pz = 9;
    // A depth of 0 makes the load fail although the word matches, yet the outputs are still filled
    // in, so a caller must go by the return value and not by the coordinates.
    EXPECT_EQ(pgxp_load_precise_word(A, sxy(1, 2), &px, &py, &pz), 0);
    EXPECT_EQ(px, 1 << 16);  // written all the same
    EXPECT_EQ(pz, 0);
    seed_word(A + 4, sxy(1, 2), 1 << 16, 2 << 16, 77);
    EXPECT_EQ(pgxp_load_precise_word(A + 4, sxy(1, 2), nullptr, nullptr, &pz), 1);
    EXPECT_EQ(pz, 77);
    EXPECT_EQ(pgxp_load_precise_word(A + 4, sxy(1, 3), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_load_precise_word(A + 8, 0, nullptr, nullptr, nullptr), 0);
    PGXPMissRecord *ring = nullptr;
    uint32_t cap = 0;
    // The ring holds misses only, in the order they happened: 4 for the zero depth, 2 for a word
    // that differs from the shadow, 1 for an address with no live shadow. The one hit makes four
    // lookups in all.
    ASSERT_EQ(pgxp_word_miss_ring(&ring, &cap), 3u);
    EXPECT_EQ(ring[0].reason, 4u);
    EXPECT_EQ(ring[1].reason, 2u);
    EXPECT_EQ(ring[2].reason, 1u);
    PGXPStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.word_lookups, 4u);
    EXPECT_EQ(st.word_hit, 1u);
}

struct Mem {
    int live;
    uint32_t value, flags;
    int32_t x;
};
Mem mem(uint32_t a) {
    Mem m{};
    // Bank 0 selects the memory shadows, looked up by address; bank 1 would be the general
    // registers.
    pgxp_debug_shadow(0, a, &m.live, &m.value, &m.flags, &m.x, nullptr, nullptr);
    return m;
}

TEST_F(PgxpCheckpoint, NestedRollbackRestoresOnlyAtTheOuterLevel) {
    pgxp_set_enabled(1);
    seed_word(A, 0x10, 0x10 << 16, 0, 1);
    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();
    // Five writes to one word check that the outer rollback returns to the value before the first
    // of them, 0x10, and not to one in between. The inner rollback succeeds but undoes nothing, so
    // the last write, 0x24, is still there after it.
    for (int i = 0; i < 5; ++i) seed_word(A, 0x20 + i, 0x20 << 16, 0, 1);
    EXPECT_EQ(pgxp_checkpoint_rollback(), 1);
    EXPECT_EQ(mem(A).value, 0x24u);
    EXPECT_EQ(pgxp_checkpoint_rollback(), 1);
    EXPECT_EQ(mem(A).value, 0x10u);
    EXPECT_EQ(mem(A).live, 1);
    // With nothing left open a rollback returns 0, which is what ends the loop in
    // pgxp_test_restart.
    EXPECT_EQ(pgxp_checkpoint_rollback(), 0);
}

TEST_F(PgxpCheckpoint, FirstEnableInsideACheckpointIsLossy) {
    // The first enable of the process allocates the shadows inside the checkpoint, which so cannot undo
    // them (a later enable finds them and rolls back exactly); either way nothing written there survives.
    uint32_t cap = 0;
    pgxp_store_ring(nullptr, &cap);
    // The store ring has no capacity until an enable has allocated it, so 0 marks the first enable
    // in this process.
    const bool first_enable = cap == 0;
    const uint32_t gen = pgxp_test_generation();
    pgxp_checkpoint_begin();
    pgxp_set_enabled(1);
    seed_word(A, 0x10, 0x10 << 16, 0, 1);
    pgxp_checkpoint_rollback();
    // Past the generation the enable started inside the checkpoint, so nothing written there is believed.
    if (first_enable) {
        // The enable takes gen to gen + 1 and the rollback steps on to gen + 2. Going back to gen
        // would let a later enable reach gen + 1 again and revive shadows stamped inside the
        // checkpoint.
        EXPECT_EQ(pgxp_test_generation(), gen + 2);
    }
    EXPECT_EQ(mem(A).live, 0);
}

TEST_F(PgxpCheckpoint, CaptureAndRestore) {
    pgxp_set_enabled(1);
    seed_word(A, 0x10, 0x10 << 16, 0, 1);
    PGXPWordShadow rec{};
    // Capture succeeds but marks the record dead, because the shadow was made for 0x10 and the
    // caller holds 0x11. The key is the address within RAM, 0x2000 here.
    ASSERT_EQ(pgxp_capture_word_shadow(A, 0x11, &rec), 1);  // shadow records another word
    EXPECT_EQ(rec.live, 0u);
    EXPECT_EQ(rec.key, A & 0x1FFFFF);
    EXPECT_EQ(pgxp_restore_word_shadow(A, 0x11, &rec), 0);  // no checkpoint open
    pgxp_checkpoint_begin();
    // Restoring a dead record clears the word's shadow instead of leaving the old one, and the
    // open checkpoint logs that, so the rollback brings 0x10 back.
    EXPECT_EQ(pgxp_restore_word_shadow(A, 0x11, &rec), 1);
    EXPECT_EQ(mem(A).live, 0);
    EXPECT_EQ(mem(A).value, 0u);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(mem(A).value, 0x10u);

    ASSERT_EQ(pgxp_capture_word_shadow(A, 0x10, &rec), 1);
    EXPECT_EQ(rec.live, 1u);
    pgxp_invalidate_all();  // the record's generation is now old
    pgxp_checkpoint_begin();
    EXPECT_EQ(pgxp_restore_word_shadow(A, 0x10, &rec), 0);
    pgxp_checkpoint_rollback();
    // An unaligned address and one outside RAM have no word shadow to capture.
    EXPECT_EQ(pgxp_capture_word_shadow(A + 1, 0, &rec), 0);
    EXPECT_EQ(pgxp_capture_word_shadow(0xC0000000, 0, &rec), 0);
}

}  // namespace
