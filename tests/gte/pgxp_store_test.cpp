// The shadow store: generations, the enable switch, suppression windows and the shared agreement rules.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "gte/pgxp.h"
#include "gte/pgxp_transfer.h"
#include "gte/pgxp_vertex.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/pgxp_test_util.h"

namespace {

// Drives the shadow store directly and checks when shadows stop being believed, which words a
// transfer forgets, and how coordinates and triangles are judged and recorded. A shadow counts
// only while its stamp equals the current generation, so raising that number makes them all stale
// without touching memory. Enabling, suppression windows and checkpoints all act on this shared
// state, which is why every test restarts it first. The restart keeps counters and rings, and
// being a switch itself may move the generation, so tests read the starting generation afterwards.
class PgxpStore : public testing::Test {
protected:
    void SetUp() override {
        fake_neighbours_reset();
        pgxp_test_restart();
    }
};

TEST_F(PgxpStore, EveryRealSwitchStartsAFreshGeneration) {
    const uint32_t g0 = pgxp_test_generation();
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    pgxp_test_seed_gte_sxy(2, 0x10, 1, 2, 3, 1);
    pgxp_set_enabled(1);  // already on: nothing
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    pgxp_set_enabled(0);
    // Off and on are a switch each, taking g0 + 1 to g0 + 3. The SXY2 shadow seeded at g0 + 1 is
    // therefore stale, though nothing erased it.
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 3);
    int live = 1;
    pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &live);
    EXPECT_EQ(live, 0);
}

TEST_F(PgxpStore, EnablingInsideASuppressionWindow) {
    pgxp_suppress_begin();
    const uint32_t g0 = pgxp_test_generation();
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_active(), 0);
    // Inside the window the switch is recorded but tracking stays inactive, and the new generation
    // waits for the outermost end. Ending the nested window below changes neither.
    EXPECT_EQ(pgxp_test_generation(), g0);
    pgxp_suppress_begin();
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_active(), 0);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_active(), 1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    pgxp_suppress_end();  // unbalanced end does nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

TEST_F(PgxpStore, ProjectionTrackingBumpsOnlyOnChange) {
    const uint32_t g0 = pgxp_test_generation();
    pgxp_set_projection_tracking(1);
    // Repeating the current setting must not cost the live shadows, so two calls raise the
    // generation once.
    pgxp_set_projection_tracking(1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
}

TEST_F(PgxpStore, GenerationWrapClearsEverything) {
    pgxp_set_enabled(1);
    pgxp_test_set_generation(0xFFFFFFFF);
    pgxp_test_seed_gte_sxy(0, 0x1234, 5, 6, 7, 1);
    // One past 0xFFFFFFFF would be 0, but the count restarts at 1. Old shadows stamped 1 would
    // then look live again, so a wrap has to erase the contents, where an ordinary bump only makes
    // them stale.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    uint32_t value = 1;
    pgxp_test_get_gte_sxy(0, &value, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 0u);  // zeroed, not merely stale
}

TEST_F(PgxpStore, WordInvalidationOutsideTheUsedArenaAllocatesNothing) {
    fake_neighbours_reset();
    g_fake.arena_used = 0x1000;
    pgxp_set_enabled(1);
    // Taken after enabling, because enabling may itself allocate shadows and would hide what the
    // invalidation does.
    const size_t before = pgxp_resident_bytes();
    pgxp_invalidate_word(0x80900000);  // arena, past its used part
    EXPECT_EQ(pgxp_resident_bytes(), before);
    pgxp_invalidate_word(0x80800010);  // inside: the page appears
    EXPECT_GT(pgxp_resident_bytes(), before);
}

// A transfer's forgetting of the words it overwrites, word by word and as a run, leaves every RAM shadow as
// pgxp_invalidate_word on each word leaves it, and a checkpoint open over it still rolls it back.
TEST_F(PgxpStore, TransferForgettingMatchesWordInvalidation) {
    constexpr uint32_t k_first = 0x1FFFF4;  // the last three words of RAM, then the run wraps to word 0
    constexpr uint32_t k_words = 5;
    // The five overwritten words with one neighbour on each side, 0x1FFFF0 and 0x8, which must
    // stay live.
    const uint32_t watched[] = {0x1FFFF0, 0x1FFFF4, 0x1FFFF8, 0x1FFFFC, 0x0, 0x4, 0x8};
    auto seed = [&] {
        fake_neighbours_reset();
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
        // Written straight into the table, indexed by word, so no hook takes part. The stamp is
        // read after the invalidation above; an earlier one would be stale at once.
        for (uint32_t a : watched) g_pgxp_ram[a >> 2] = PGXPValue{1, 2, 3, PGXP_X_VALID, a, g_pgxp_gen, {}};
    };
    auto shadows = [&] {
        std::vector<uint32_t> live;
        for (uint32_t a : watched) live.push_back(g_pgxp_ram[a >> 2].generation == g_pgxp_gen);
        return live;
    };
    enum Form { k_by_invalidate, k_by_word, k_by_run };
    // Run with and without a checkpoint, because forgetting must give the same shadows either way
    // and, with one open, must also be logged for the rollback.
    for (const int checkpoint : {0, 1}) {
        std::vector<uint32_t> left[3];
        for (const Form form : {k_by_invalidate, k_by_word, k_by_run}) {
            seed();
            if (checkpoint) pgxp_checkpoint_begin();
            if (form == k_by_run) {
                // The run form gets the wrap as two calls, three words up to the end of RAM and
                // two from word 0; the loop below wraps by masking instead.
                pgxp_transfer_forget_run(k_first, 3);
                pgxp_transfer_forget_run(0, k_words - 3);
            } else {
                for (uint32_t i = 0; i < k_words; ++i) {
                    // The fourth word shows the mask at work: 0x1FFFF4 + 12 is 0x200000, which
                    // becomes 0.
                    const uint32_t a = (k_first + 4 * i) & 0x1FFFFF;
                    if (form == k_by_word) pgxp_transfer_forget_word(a);
                    else pgxp_invalidate_word(a);
                }
            }
            left[form] = shadows();
            if (checkpoint) {
                EXPECT_EQ(pgxp_checkpoint_rollback(), 1) << "form " << form;
                // Read after the rollback, all seven words must be live again, the five forgotten
                // ones included.
                EXPECT_EQ(shadows(), std::vector<uint32_t>(std::size(watched), 1)) << "form " << form;
            }
        }
        EXPECT_EQ(left[k_by_invalidate], (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 1})) << checkpoint;
        EXPECT_EQ(left[k_by_word], left[k_by_invalidate]) << checkpoint;
        EXPECT_EQ(left[k_by_run], left[k_by_invalidate]) << checkpoint;
    }
    // Tracking off or suppressed: nothing is forgotten.
    seed();
    pgxp_suppress_begin();
    // These words are all watched, so a forget that got through the window would show as a 0 in
    // the final list.
    pgxp_transfer_forget_word(0x1FFFF4);
    pgxp_transfer_forget_run(0x0, 2);
    pgxp_suppress_end();
    EXPECT_EQ(shadows(), std::vector<uint32_t>(std::size(watched), 1));
}

TEST_F(PgxpStore, ReconcileDropsOnlyTheHalvesThatChanged) {
    struct Case {
        uint32_t live;
        uint16_t flags;
    };
    const uint16_t all = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID | PGXP_HAS_PROJECTION | PGXP_X_ROUNDED |
                         PGXP_Y_ROUNDED;
    // The word packs Y in the high half and X in the low, so 0x00050006 is Y 5, X 6. A changed
    // half loses its own valid and rounded flags. Depth and projection describe the whole vertex,
    // so a change to either half drops them too.
    const Case k_cases[] = {
        {0x00050006, all},
        {0x00090006, PGXP_X_VALID | PGXP_X_ROUNDED},  // high half changed
        {0x00050009, PGXP_Y_VALID | PGXP_Y_ROUNDED},  // low half changed
        {0x00090009, 0},
    };
    for (const Case &c : k_cases) {
        PGXPValue v{};
        v.value = 0x00050006;
        v.flags = all;
        pgxp_reconcile_shadow(&v, c.live);
        EXPECT_EQ(v.flags, c.flags) << std::hex << c.live;
        // The shadow takes on the live word even when no flag survives, so a second reconcile with
        // that word finds nothing changed.
        EXPECT_EQ(v.value, c.live);
    }
}

TEST_F(PgxpStore, AgreementAndTolerance) {
    const int32_t i = 10, base = i * 65536;
    struct Agree {
        int32_t p;
        bool rounded, wide, agrees;
    };
    // Offsets are in 1/65536 pixel from pixel 10. The plain rule wants the same floor: 65535 above
    // agrees, 1 below does not. A rounded coordinate may be off by less than one pixel below and
    // less than two above. The wide rule still takes nearly four pixels below and refuses five
    // above.
    const Agree k_agree[] = {
        {base - 65535, true, false, true},  {base - 65536, true, false, false}, {base + 131071, true, false, true},
        {base + 131072, true, false, false}, {base + 65535, false, false, true}, {base - 1, false, false, false},
        {base - 262143, false, true, true}, {base + 327680, false, true, false},
    };
    for (const Agree &c : k_agree)
        EXPECT_EQ(pgxp_coordinate_agrees(c.p, i, c.rounded, c.wide), c.agrees) << c.p - base;

    struct Tol {
        float t;
        int32_t p;
        bool rounded, pass;
    };
    // At tolerance 0.5 an offset of 0.5 passes and 0.75 fails, but a rounded coordinate is given
    // more room and passes at 0.75, though not at 2. A negative tolerance switches the check off,
    // so even ten pixels pass.
    const Tol k_tol[] = {
        {0.5f, base + 49152, false, false}, {0.5f, base + 49152, true, true}, {0.5f, base + 32768, false, true},
        {0.5f, base + 131072, true, false},  {-1.0f, base + 10 * 65536, false, true},
    };
    for (const Tol &c : k_tol) {
        pgxp_set_tolerance(c.t);
        EXPECT_EQ(pgxp_within_tolerance(c.p, i, c.rounded), c.pass) << c.t << " " << c.p - base;
    }
}

TEST_F(PgxpStore, TriangleNotesAndRing) {
    // The argument is the number of precise vertices: 3 is precise, 1 and 2 are mixed, and 0 and
    // -1 both count as native.
    for (int n : {2, -1, 3, 0, 1}) pgxp_note_triangle(n);
    PGXPStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.tri_mixed, 2u);
    EXPECT_EQ(st.tri_native, 2u);
    EXPECT_EQ(st.tri_precise, 1u);
    GpuTriangleDetail d{};
    d.seq = 99;
    d.opcode = 0x24;
    pgxp_note_triangle_detail(&d);
    pgxp_checkpoint_begin();
    pgxp_note_triangle_detail(&d);
    pgxp_checkpoint_rollback();
    GpuTriangleDetail *ring = nullptr;
    uint32_t cap = 0;
    // Ring entries survive the rollback. The ring numbers them itself, so the caller's 99 becomes
    // 0, and pass is 1 for the record noted inside the checkpoint.
    ASSERT_EQ(pgxp_tri_ring(&ring, &cap), 2u);
    EXPECT_EQ(cap, 65536u);
    EXPECT_EQ(ring[0].seq, 0u);
    EXPECT_EQ(ring[0].pass, 0u);
    EXPECT_EQ(ring[1].pass, 1u);
    EXPECT_EQ(ring[1].opcode, 0x24u);
    // A record written in place holds what the same record noted would, seq and pass by the same rules.
    GpuTriangleDetail full{};
    full.frame = 7;
    full.source = 0x80012340u;
    full.opcode = 0x3C;
    // Each corner gets different values, word_index for instance 1, 4 and 7, so swapped corners or
    // fields would be noticed.
    for (int k = 0; k < 3; ++k) {
        full.results[k] = uint8_t(k);
        full.word_index[k] = uint8_t(1 + 3 * k);
        full.x[k] = int16_t(-5 * k);
        full.y[k] = int16_t(9 * k);
        full.words[k] = 0x00090000u * uint32_t(k);
        full.px[k] = -65536 * k;
        full.py[k] = 3 * 65536 * k;
    }
    for (bool in_checkpoint : {false, true}) {
        if (in_checkpoint) pgxp_checkpoint_begin();
        pgxp_note_triangle_detail(&full);
        // The returned slot lies in the ring and already carries seq and pass. It is filled field
        // by field because assigning a whole record would overwrite those two.
        GpuTriangleDetail &slot = *pgxp_next_triangle_detail();
        slot.frame = full.frame;
        slot.source = full.source;
        slot.opcode = full.opcode;
        for (int k = 0; k < 3; ++k) {
            slot.results[k] = full.results[k];
            slot.word_index[k] = full.word_index[k];
            slot.x[k] = full.x[k];
            slot.y[k] = full.y[k];
            slot.words[k] = full.words[k];
            slot.px[k] = full.px[k];
            slot.py[k] = full.py[k];
        }
        if (in_checkpoint) pgxp_checkpoint_rollback();
    }
    ASSERT_EQ(pgxp_tri_ring(&ring, &cap), 6u);
    // Entries come in pairs, noted then written in place: 2 and 3 outside a checkpoint, 4 and 5
    // inside one.
    for (uint32_t i = 2; i < 6; i += 2) {
        const GpuTriangleDetail &noted = ring[i], &written = ring[i + 1];
        EXPECT_EQ(noted.seq, i);
        EXPECT_EQ(written.seq, i + 1);
        EXPECT_EQ(written.pass, i == 4 ? 1u : 0u);
        EXPECT_EQ(written.pass, noted.pass);
        EXPECT_EQ(written.frame, noted.frame);
        EXPECT_EQ(written.source, noted.source);
        EXPECT_EQ(written.opcode, noted.opcode);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(written.results[k], noted.results[k]);
            EXPECT_EQ(written.word_index[k], noted.word_index[k]);
            EXPECT_EQ(written.x[k], noted.x[k]);
            EXPECT_EQ(written.y[k], noted.y[k]);
            EXPECT_EQ(written.words[k], noted.words[k]);
            EXPECT_EQ(written.px[k], noted.px[k]);
            EXPECT_EQ(written.py[k], noted.py[k]);
        }
    }
}

TEST_F(PgxpStore, HooksDoNothingWhileOff) {
    // The store ring takes nothing and no register shadow appears.
    const uint64_t stores = pgxp_store_ring(nullptr, nullptr);
    psx_pgxp_alu(nullptr, i_type(I_LUI, 0, 8, 0x1234), 0x12340000, 0, 0);
    psx_pgxp_store(nullptr, i_type(I_SW, 0, 8, 0), 0x80001000, 0x12340000);
    int live = 1;
    // The lookup succeeds for register 8 although it has no live shadow; live starts at 1 so that
    // the 0 must have been written.
    EXPECT_EQ(pgxp_debug_shadow(1, 8, &live, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(pgxp_store_ring(nullptr, nullptr), stores);
}

}  // namespace
