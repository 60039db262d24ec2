// Motion sets over a small fake guest memory: capture, sort, pairing with limits, blends (slerp, shortest
// angle, linear) and what apply writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render_passes/render_pass_motion.h"
#include "tests/render_passes/fakes/guest_memory.h"

namespace {

// Runs captures of guest values through pairing and blending, and checks the counts, the blended
// numbers and the bytes written back. Each capture starts with a begin that gives its frame
// number, followed by tracks that read guest memory at that moment, so values must be stored
// before they are tracked. Prepare then pairs the newest capture with the one before it, after
// which blend_at returns a mix and apply writes it into guest memory. The fixture gives each test
// a fresh set of 16 entries.
constexpr double k_pi = 3.14159265358979323846;

// Elements are fixed point with 4096 as 1.0, so cos 45 degrees becomes lround(0.7071 x 4096) =
// 2896. The lone 0 after the nine elements fills the padding half-word.
MotionMatrix rotation_z(double angle, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
    const double c = std::cos(angle), s = std::sin(angle);
    auto q = [](double v) { return static_cast<int16_t>(std::lround(v * 4096)); };
    return MotionMatrix{{q(c), q(-s), 0, q(s), q(c), 0, 0, 0, 4096}, 0, {tx, ty, tz}};
}

// Keeps the low 16 bits of each value, so -2000 is stored as 0xF830.
void put_halves(uint32_t address, std::initializer_list<int32_t> values) {
    for (int32_t v : values) fake_guest_store(address, static_cast<uint32_t>(v), 2), address += 2;
}

class MotionSets : public ::testing::Test {
protected:
    void SetUp() override {
        // Guest memory is global and would otherwise carry values from one test into the next.
        std::memset(g_fake_guest, 0, sizeof g_fake_guest);
        set = psx_motion_set_create(16);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }
    MotionSet *set = nullptr;
};

TEST_F(MotionSets, CreateAndTrackRefusals) {
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    psx_motion_set_destroy(nullptr);
    EXPECT_EQ(psx_motion_track(set, 6, 0x100, 0), 0u);  // no capture begun
    psx_motion_begin(set, 1);
    EXPECT_EQ(psx_motion_track(set, 0, 0x100, 0), 0u);
    EXPECT_EQ(psx_motion_track(set, 8, 0x100, 0), 0u);
    // All 16 must fit, which also shows that the refused calls above used up no entry.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(psx_motion_track(set, 6, 0x100 + 4 * i, 0), 1u);
    EXPECT_EQ(psx_motion_track(set, 6, 0x200, 0), 0u);  // full
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, nullptr), 0u);
}

TEST_F(MotionSets, LaterTrackOfOneValueWinsAndLookupFindsIt) {
    psx_motion_begin(set, 1);
    fake_guest_store(0x100, 5, 4);
    psx_motion_track(set, 6, 0x100, 1);
    fake_guest_store(0x100, 9, 4);
    psx_motion_track(set, 6, 0x100, 1);
    int32_t v = 0;
    // Works before prepare too. The result 0 means the value was found but has no pair, so v gets
    // the captured value whatever the weight; 0xFFFFFFFF below means nothing was tracked under
    // that kind and address.
    EXPECT_EQ(psx_motion_blend_at(set, 6, 0x100, &v, 0.5), 0u);  // unsorted: newest first
    EXPECT_EQ(v, 9);
    EXPECT_EQ(psx_motion_blend_at(set, 3, 0x100, &v, 0.5), 0xFFFFFFFFu);
    MotionPrepareStats stats{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &stats), 0u);
    // The two tracks of the same value are folded into one entry.
    EXPECT_EQ(stats.entries, 1u);
    EXPECT_EQ(stats.unmatched, 1u);
    EXPECT_EQ(psx_motion_blend_at(set, 6, 0x100, &v, 0.5), 0u);  // sorted, no pair
    EXPECT_EQ(v, 9);

    psx_motion_begin(set, 2);
    fake_guest_store(0x100, 19, 4);
    psx_motion_track(set, 6, 0x100, 1);
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &stats), 1u);
    EXPECT_EQ(psx_motion_blend_at(set, 6, 0x100, &v, 0.5), 1u);
    EXPECT_EQ(v, 14);
    psx_motion_apply(set, 0.25);
    EXPECT_EQ(static_cast<int32_t>(fake_guest_load(0x100, 4)), 12);  // round(10 x 0.25 + 9)
}

TEST_F(MotionSets, PairingNeedsCloseFramesMatchingTagsAndLimits) {
    struct Case {
        const char *name;
        uint32_t frame_gap;
        uint32_t second_tag;
        int32_t second_value;
        MotionMatchLimits limits;
        uint32_t pairs, rejected, unmatched;
    };
    // The value moves from 100 to 130. A limit of 0 lets that pass, and a limit of 15 is per
    // frame: over two frames 15 x 2 = 30 is just enough, over one frame 30 exceeds 15. Such a pair
    // counts as rejected, while a wrong tag or frame gap counts as unmatched.
    const Case k_cases[] = {
        {"one frame", 1, 7, 130, {0, 0}, 1, 0, 0},
        {"eight frames", 8, 7, 130, {0, 0}, 1, 0, 0},
        {"nine frames", 9, 7, 130, {0, 0}, 0, 0, 1},
        {"same frame", 0, 7, 130, {0, 0}, 0, 0, 1},
        {"other tag", 1, 8, 130, {0, 0}, 0, 0, 1},
        {"within the translation limit", 2, 7, 130, {15, 0}, 1, 0, 0},
        {"beyond it", 1, 7, 130, {15, 0}, 0, 1, 0},
    };
    for (const Case &c : k_cases) {
        // Forgets the previous case's captures, which could otherwise pair with this one.
        psx_motion_invalidate(set);
        psx_motion_begin(set, 10);
        fake_guest_store(0x40, 100, 4);
        psx_motion_track(set, 6, 0x40, 7);
        psx_motion_prepare(set, nullptr, nullptr);
        psx_motion_begin(set, 10 + c.frame_gap);
        fake_guest_store(0x40, static_cast<uint32_t>(c.second_value), 4);
        psx_motion_track(set, 6, 0x40, c.second_tag);
        MotionPrepareStats stats{};
        EXPECT_EQ(psx_motion_prepare(set, &c.limits, &stats), c.pairs) << c.name;
        EXPECT_EQ(stats.rejected, c.rejected) << c.name;
        EXPECT_EQ(stats.unmatched, c.unmatched) << c.name;
        // The distance depends on the frame numbers alone, so it is reported even when the tag or
        // the limit prevents a pair.
        EXPECT_EQ(stats.frame_distance, c.frame_gap >= 1 && c.frame_gap <= 8 ? c.frame_gap : 0u) << c.name;
    }
    // After an invalidation the next capture has nothing to pair with.
    psx_motion_invalidate(set);
    psx_motion_begin(set, 11);
    psx_motion_track(set, 6, 0x40, 7);
    EXPECT_EQ(psx_motion_prepare(set, nullptr, nullptr), 0u);
}

TEST_F(MotionSets, AnglesTakeTheShortestWayAndWrapWhenWritten) {
    psx_motion_begin(set, 1);
    // A full turn is 4096 units. From 4090 to 10 the short way is +16, so halfway is 4098; from
    // -2000 to 2000 it is -96, so halfway is -2048.
    put_halves(0x80, {4090, 100, -2000});
    psx_motion_track(set, 5, 0x80, 0);
    psx_motion_begin(set, 2);
    put_halves(0x80, {10, 300, 2000});
    psx_motion_track(set, 5, 0x80, 0);
    // The match compares plain differences: within pi the pair across the wrap is refused.
    EXPECT_EQ(psx_motion_prepare(set, nullptr, nullptr), 0u);
    // The plain difference of 4080 units is about 6.26 radians, above pi but below a whole turn.
    // Preparing the same capture again with wider limits is allowed and finds the pair.
    const MotionMatchLimits whole_turn{0, 2 * k_pi};
    ASSERT_EQ(psx_motion_prepare(set, &whole_turn, nullptr), 1u);
    int32_t v[3];
    EXPECT_EQ(psx_motion_blend_at(set, 5, 0x80, v, 0.5), 1u);
    EXPECT_EQ(v[0], 4098);
    EXPECT_EQ(v[1], 200);
    EXPECT_EQ(v[2], -2048);  // 4000 apart the long way, 96 the short way
    psx_motion_apply(set, 0.5);
    // Written angles are reduced to one turn: 4098 becomes 2 and -2048 becomes 2048.
    EXPECT_EQ(fake_guest_load(0x80, 2), 2u);
    EXPECT_EQ(fake_guest_load(0x82, 2), 200u);
    EXPECT_EQ(fake_guest_load(0x84, 2), 2048u);
}

TEST_F(MotionSets, MatricesSlerpTheirRotationAndLerpTheirTranslation) {
    const MotionMatrix a = rotation_z(0, 0, 0, 1000), b = rotation_z(k_pi / 2, 100, -40, 3000);
    psx_motion_begin(set, 1);
    psx_motion_write_matrix(0x200, &a, 1);
    fake_guest_store(0x212, 0x5555, 2);  // padding is not the matrix's
    psx_motion_track(set, 1, 0x200, 0);
    psx_motion_begin(set, 2);
    psx_motion_write_matrix(0x200, &b, 1);
    psx_motion_track(set, 1, 0x200, 0);
    ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u);
    psx_motion_apply(set, 0.5);
    MotionMatrix m{};
    psx_motion_read_matrix(0x200, &m);
    // Halfway between 0 and 90 degrees is 45 degrees, with 2896 as first element. Averaging the
    // elements would give (4096 + 0) / 2 = 2048, so this tells a true rotation blend from a linear
    // one.
    const MotionMatrix want = rotation_z(k_pi / 4, 50, -20, 2000);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want.m[i], 1) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.t[i], want.t[i]) << i;
    EXPECT_EQ(fake_guest_load(0x212, 2), 0x5555u);

    // The same pair through the plain blend; weights 0 and 1 give the ends.
    for (double x : {0.0, 1.0}) {
        MotionMatrix out{};
        ASSERT_EQ(psx_motion_blend_matrix(&a, &b, &out, x, 0), 1u);
        const MotionMatrix &end = x == 0 ? a : b;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(out.m[i], end.m[i], 1) << x << " " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out.t[i], end.t[i]) << x << " " << i;
    }
    // A writer without the rotation flag leaves the rotation alone.
    psx_motion_write_matrix(0x200, &a, 0);
    psx_motion_read_matrix(0x200, &m);
    EXPECT_EQ(m.m[0], want.m[0]);
    EXPECT_EQ(m.t[2], 1000);
}

TEST_F(MotionSets, RotationPairsAndTheAngleLimit) {
    const MotionMatrix a = rotation_z(0), b = rotation_z(k_pi / 2);
    struct Case {
        double max_angle;
        uint32_t pairs;
    };
    // The matrices are 90 degrees apart, so 45 degrees refuses them. A limit of 0 does not mean
    // "no turn allowed": the pair is accepted.
    const Case k_cases[] = {{k_pi / 4, 0}, {0, 1}, {k_pi, 1}};
    for (const Case &c : k_cases) {
        psx_motion_invalidate(set);
        psx_motion_begin(set, 1);
        psx_motion_write_matrix(0x300, &a, 1);
        psx_motion_track(set, 7, 0x300, 0);
        psx_motion_begin(set, 2);
        psx_motion_write_matrix(0x300, &b, 1);
        psx_motion_track(set, 7, 0x300, 0);
        const MotionMatchLimits limits{0, c.max_angle};
        EXPECT_EQ(psx_motion_prepare(set, &limits, nullptr), c.pairs) << c.max_angle;
    }
}

TEST_F(MotionSets, BlendFallbacks) {
    struct Case {
        const char *name;
        MotionMatrix a, b;
        double max_angle;
        uint32_t want;
        int16_t m0;  // first element of the result
    };
    // Negating the third row makes the determinant -1, a reflection that no rotation can reach
    // from a proper matrix.
    MotionMatrix mirrored = rotation_z(0.2);
    for (int i = 6; i < 9; ++i) mirrored.m[i] = static_cast<int16_t>(-mirrored.m[i]);
    MotionMatrix both_mirrored = rotation_z(0);
    both_mirrored.m[8] = -4096;
    // Rows of length 100 instead of 4096 are no rotation, so elements are blended one by one: (100
    // + 300) / 2 = 200. The jump from 100 to 8000 is too far even for that.
    MotionMatrix loose_a{{100, 0, 0, 0, 100, 0, 0, 0, 100}, 0, {0, 0, 0}};
    MotionMatrix loose_b{{300, 0, 0, 0, 100, 0, 0, 0, 100}, 0, {10, 0, 0}};
    MotionMatrix far_b{{8000, 0, 0, 0, 100, 0, 0, 0, 100}, 0, {10, 0, 0}};
    const Case k_cases[] = {
        {"one improper", rotation_z(0), mirrored, 0, 0, mirrored.m[0]},
        {"both improper", both_mirrored, mirrored, 0, 1, 0},
        {"beyond the angle limit", rotation_z(0), rotation_z(1.0), 0.5, 0, rotation_z(1.0).m[0]},
        {"not orthonormal, close", loose_a, loose_b, 0, 1, 200},
        {"not orthonormal, far apart", loose_a, far_b, 0, 0, 8000},
    };
    for (const Case &c : k_cases) {
        MotionMatrix out{};
        EXPECT_EQ(psx_motion_blend_matrix(&c.a, &c.b, &out, 0.5, c.max_angle), c.want) << c.name;
        if (c.want == 0) {
            // A refused blend must return the second matrix unchanged, padding included.
            EXPECT_EQ(std::memcmp(&out, &c.b, sizeof out), 0) << c.name;
        } else if (std::string(c.name) == "both improper") {
            EXPECT_NEAR(out.m[0], rotation_z(0.1).m[0], 1);
            EXPECT_EQ(out.m[8], -4096);  // handedness kept
        } else {
            EXPECT_EQ(out.m[0], c.m0) << c.name;
        }
    }
}

TEST(MotionIdentity, IsFnv1aOfTwelveBytes) {
    EXPECT_EQ(psx_motion_identity(0, 0, 0), 0xe23c62b5u);
    // Different arguments make their order matter; with all zeros, swapped arguments would give
    // the same hash.
    EXPECT_EQ(psx_motion_identity(1, 2, 3), 0x794671b5u);
}

}  // namespace
