// The OpenXR module of a build without a runtime, and the pose maths that turn head-set poses into the
// GTE's render pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render_passes/psx_openxr.h"
#include "render_passes/vr_pose_math.h"

namespace {

// Calls the module's entry points in a build that can never open a session, then checks the pose
// maths against values derived separately. The module keeps its state for the whole process, so
// its first stats call must come before any enable, and sequence numbers are compared with earlier
// ones instead of fixed values. The maths tests pass two poses, and for a view also a field of
// view and an image size. They read the view back as named integers, in which 4096 is a rotation
// element of 1 and 65536 a scale of one pixel.
constexpr double k_pi = 3.14159265358979323846;
// A pose is a quaternion in x, y, z, w order followed by a position, so the 1 belongs to w.
const VrPose k_identity{{0, 0, 0, 1}, {0, 0, 0}};

TEST(OpenXr, AnswersNotCompiled) {
    OpenXrStats stats;
    psx_openxr_stats(&stats);
    EXPECT_EQ(stats.stage, nullptr);  // printed as "off" before the first enable
    EXPECT_EQ(psx_openxr_enable(1), 0);
    // Turning the module off succeeds although turning it on failed, and the stage set by the
    // attempt stays readable afterwards.
    EXPECT_EQ(psx_openxr_enable(0), 1);
    psx_openxr_stats(&stats);
    ASSERT_NE(stats.stage, nullptr);
    EXPECT_STREQ(stats.stage, "not_compiled");
    EXPECT_EQ(stats.compiled, 0u);
    EXPECT_EQ(stats.enabled, 0u);
    EXPECT_EQ(stats.submitted, 0u);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_begin(512, 240, 4096), 0);
    EXPECT_EQ(psx_openxr_quad(1, 1, 1), 0);
    EXPECT_EQ(psx_openxr_end(1, nullptr), 0);
    // The gate answers from its arguments even without a session: a 0 in third place turns the 1
    // into a 0.
    EXPECT_EQ(psx_openxr_interp_gate(1, 2, 3, 4), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 2, 0, 4), 0);
}

TEST(OpenXr, InputAndHandSequences) {
    OpenXrHands hands{};
    // A size that is not accepted refuses the call before anything is written, which the 7 in the
    // next field makes visible.
    hands.size = 239;
    hands.focused = 7;
    EXPECT_EQ(psx_openxr_hands(&hands), 0);
    EXPECT_EQ(hands.focused, 7u);  // untouched
    EXPECT_EQ(psx_openxr_hands(nullptr), 0);

    OpenXrInput input{};
    input.size = 95;
    EXPECT_EQ(psx_openxr_input(&input), 0);
    input.size = sizeof(OpenXrInput);
    hands.size = sizeof(OpenXrHands);
    ASSERT_EQ(psx_openxr_input(&input), 1);
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    // The largest 32-bit value stands for no age; a 0 would read as a sample taken just now.
    EXPECT_EQ(hands.age_ms, 4294967295u);
    // The hand sequence moves with the input call, not with the hand call: the second input call
    // raises both by one, while the third hand call further down still reads the same number.
    const uint64_t input_seq = input.sequence, hand_seq = hands.sequence;
    ASSERT_EQ(psx_openxr_input(&input), 1);
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(input.sequence, input_seq + 1);
    EXPECT_EQ(hands.sequence, hand_seq + 1);
    OpenXrInput snapshot{};
    // Reading a snapshot, even twice, must not advance either sequence.
    psx_openxr_input_snapshot(&snapshot);
    psx_openxr_input_snapshot(&snapshot);
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(snapshot.sequence, input_seq + 1);
    EXPECT_EQ(snapshot.size, sizeof(OpenXrInput));
    EXPECT_EQ(hands.sequence, hand_seq + 1);
}

// Names the 19 words of the render pose in their stored order: 1 + 9 + 3 + 6, or 76 bytes.
struct PoseWords {
    int32_t size, rotation[9], offset[3], mode, distance, scale_x, scale_y, screen_x, screen_y;
};
static_assert(sizeof(PoseWords) == sizeof(GteRenderPose));

// Copies the bytes, since reading the pose through a pointer to another struct type would be
// undefined behaviour.
PoseWords words_of(const GteRenderPose &pose) {
    PoseWords w;
    std::memcpy(&w, &pose, sizeof w);
    return w;
}

TEST(VrPoseMath, IdentityPosesGiveTheGolden90DegreeProjection) {
    GteRenderPose pose{};
    // The angles are left, right, up, down in radians, with left and down negative.
    const VrFov fov{-k_pi / 4, k_pi / 4, k_pi / 4, -k_pi / 4};
    ASSERT_EQ(vr_pose_to_view(&k_identity, &k_identity, &fov, 512, 240, 4096, &pose), 1);
    const PoseWords w = words_of(pose);
    EXPECT_EQ(w.size, 76);
    const int32_t want_rotation[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(w.rotation[i], want_rotation[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.offset[i], 0);
    EXPECT_EQ(w.mode, 1);
    EXPECT_EQ(w.distance, 0);
    // The tangents of a 90 degree field span 2, so the scales are 512 / 2 = 256 and 240 / 2 = 120
    // pixels, times 65536.
    EXPECT_EQ(w.scale_x, 16777216);
    EXPECT_EQ(w.scale_y, 7864320);
    EXPECT_EQ(w.screen_x, 0);
    EXPECT_EQ(w.screen_y, 0);
}

TEST(VrPoseMath, AsymmetricFieldAndOffsets) {
    GteRenderPose pose{};
    const VrFov fov{-0.5, 0.3, 0.4, -0.4};
    ASSERT_EQ(vr_pose_to_view(&k_identity, &k_identity, &fov, 1024, 512, 4096, &pose), 1);
    PoseWords w = words_of(pose);
    const double fx = 1024 / (std::tan(0.3) - std::tan(-0.5)), fy = 512 / (2 * std::tan(0.4));
    EXPECT_EQ(w.scale_x, static_cast<int32_t>(std::round(fx * 65536)));
    EXPECT_EQ(w.scale_y, static_cast<int32_t>(std::round(fy * 65536)));
    // The field reaches further left than right, so straight ahead falls right of the image's
    // middle. The vertical field is symmetric and stays at 0.
    EXPECT_GT(w.screen_x, 0);
    EXPECT_EQ(w.screen_y, 0);

    const VrPose above{{0, 0, 0, 1}, {0, 1, 0}};
    ASSERT_EQ(vr_pose_to_view(&k_identity, &above, &fov, 1024, 512, 4096, &pose), 1);
    w = words_of(pose);
    EXPECT_EQ(w.offset[0], 0);
    // The second pose is one unit up, and the GTE's y points down: 1 * 4096 with its sign changed.
    EXPECT_EQ(w.offset[1], -4096);
    EXPECT_EQ(w.offset[2], 0);

    // A quarter turn about y: the GTE's axes flip y and z, so the z-x elements change sign.
    const double h = std::sqrt(0.5);
    // A quaternion holds the sine and cosine of half the angle; for 90 degrees both are the square
    // root of one half.
    const VrPose turned{{0, h, 0, h}, {0, 0, 0}};
    ASSERT_EQ(vr_pose_to_view(&k_identity, &turned, &fov, 1024, 512, 4096, &pose), 1);
    w = words_of(pose);
    const int32_t want[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(w.rotation[i], want[i]) << i;
}

TEST(VrPoseMath, Refusals) {
    const VrFov good{-0.5, 0.5, 0.5, -0.5};
    struct Case {
        const char *name;
        VrPose a, b;
        VrFov fov;
        uint32_t width, height;
        double units;
    };
    // Each row breaks one rule and keeps the other values valid, so a failure points at that rule.
    // The limits are tight: 1024 wide is accepted above and 1025 is not, and 16.1 * 4096 = 65945.6
    // just passes 65536.
    const Case k_cases[] = {
        {"short quaternion", {{0, 0, 0, 0.5}, {}}, k_identity, good, 512, 240, 4096},
        {"NaN quaternion", {{NAN, 0, 0, 1}, {}}, k_identity, good, 512, 240, 4096},
        {"NaN position", k_identity, {{0, 0, 0, 1}, {0, NAN, 0}}, good, 512, 240, 4096},
        {"field angle 1.56", k_identity, k_identity, {-1.56, 0.5, 0.5, -0.5}, 512, 240, 4096},
        {"horizontal field of exactly 0.05", k_identity, k_identity, {0, std::atan(0.05), 0.5, -0.5}, 512, 240, 4096},
        {"width 1025", k_identity, k_identity, good, 1025, 240, 4096},
        {"height 0", k_identity, k_identity, good, 512, 0, 4096},
        {"units 0.5", k_identity, k_identity, good, 512, 240, 0.5},
        {"offset past 65536", k_identity, {{0, 0, 0, 1}, {16.1, 0, 0}}, good, 512, 240, 4096},
    };
    for (const Case &c : k_cases) {
        GteRenderPose pose{};
        // Neither the 0 of a cleared pose nor the 76 a success stores, so a partial write would
        // show.
        pose.words[0] = 12345;
        EXPECT_EQ(vr_pose_to_view(&c.a, &c.b, &c.fov, c.width, c.height, c.units, &pose), 0) << c.name;
        EXPECT_EQ(pose.words[0], 12345) << c.name;  // nothing written
    }
    double r[9], t[3];
    const VrPose long_q{{0, 0, 0, 1.2}, {0, 0, 0}};
    ASSERT_EQ(vr_pose_to_transform(&long_q, &k_identity, r, t, 4096), 1);  // normalised to the identity
    EXPECT_NEAR(r[0], 1, 1e-12);
    EXPECT_NEAR(r[4], 1, 1e-12);
    EXPECT_NEAR(r[1], 0, 1e-12);
    // The offset limit holds here too, now with the distance in the first pose.
    const VrPose far{{0, 0, 0, 1}, {16.1, 0, 0}};
    EXPECT_EQ(vr_pose_to_transform(&far, &k_identity, r, t, 4096), 0);
}

TEST(VrPoseMath, TransformIsTheViewSeenTheOtherWay) {
    const VrPose a{{0, 0, 0, 1}, {0.25, 0, 0}};
    // Half angles again: 0.2 in the quaternion is a turn of 0.4 about z.
    const VrPose b{{0, 0, std::sin(0.2), std::cos(0.2)}, {0, 0.5, 0}};
    double r[9], t[3];
    ASSERT_EQ(vr_pose_to_transform(&a, &b, r, t, 1000), 1);
    // A seen from B: R = s (RBᵀ RA) s with RA the identity, t = s units RBᵀ (pA - pB).
    const double c = std::cos(0.4), s = std::sin(0.4);
    const double want_r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const double sign[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i * 3 + j], sign[i] * sign[j] * want_r[j * 3 + i], 1e-12);
    const double d[2] = {0.25, -0.5};
    // With c = 0.921 and s = 0.389, x is 1000 * (0.2303 - 0.1947), about 35.6. The y line has the
    // extra minus of the flipped axis and gives about 557.9.
    EXPECT_NEAR(t[0], 1000 * (c * d[0] + s * d[1]), 1e-9);
    EXPECT_NEAR(t[1], -1000 * (-s * d[0] + c * d[1]), 1e-9);
    EXPECT_NEAR(t[2], 0, 1e-9);
}

}  // namespace
