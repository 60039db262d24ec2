// RTPS/RTPT: the division, depth and screen saturation, and the projection extensions.
#include <gtest/gtest.h>

#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Identity rotation, vertex (vx, vy, 0) and translation z so that SZ3 = tz exactly (sf = 1).
CPUState projection_setup(uint32_t h, int32_t tz, int16_t vx = 0, int16_t vy = 0) {
    // The registers left at zero matter as much as those written: VZ0 adds no depth, OFX and OFY
    // add no offset, so screen x is IR1 * Q >> 16, and DQA and DQB contribute nothing to MAC0
    // until a test sets them.
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    gte_write_ctrl(&cpu, C_H, h);
    gte_write_ctrl(&cpu, C_TRZ, static_cast<uint32_t>(tz));
    gte_write_data(&cpu, 0, sxy(vx, vy));
    return cpu;
}

// Q from the depth-cue path: DQA = 1, DQB = 0 gives MAC0 = Q.
uint32_t quotient(uint32_t h, int32_t sz3, uint32_t *flag) {
    CPUState cpu = projection_setup(h, sz3);
    gte_write_ctrl(&cpu, C_DQA, 1);
    gte_execute(&cpu, gte_command(OP_RTPS));
    *flag = gte_read_ctrl(&cpu, C_FLAG);
    // MAC0 is DQA * Q + DQB, and Q is at most 0x1FFFF, so with DQA = 1 the quotient arrives whole.
    return gte_read_data(&cpu, 24);
}

TEST(GteProjection, Division) {
    struct Case {
        uint32_t h;
        int32_t sz3;
        uint32_t q;
        bool overflow;
    };
    // The division overflows when H >= 2 * SZ3 and then yields 0x1FFFF: 1000/500 is just over the
    // limit, 1000/501 just inside. The latter expects 0x1FEFB = 130811, while 65536000/501 is
    // 130810.4, so a plain integer division would not pass. 0/0 counts as overflow, but 0/1000 is
    // a true 0.
    const Case k_cases[] = {
        {1000, 1000, 0x10000, false}, {1000, 500, 0x1FFFF, true}, {1000, 501, 0x1FEFB, false},
        {1000, 2000, 0x8000, false},  {0, 1000, 0, false},        {0, 0, 0x1FFFF, true},
        {0xFFFF, 0x8000, 0x1FFFE, false},
    };
    for (const Case &c : k_cases) {
        uint32_t flag = 0;
        EXPECT_EQ(quotient(c.h, c.sz3, &flag), c.q) << c.h << "/" << c.sz3;
        EXPECT_EQ((flag & GTE_FLAG_DIVIDE) != 0, c.overflow) << c.h << "/" << c.sz3;
    }
}

TEST(GteProjection, DepthSaturation) {
    struct Case {
        int32_t tz;
        uint32_t sz3;
        bool sz_flag, divide_flag;
    };
    // 0x10000 is one above the largest depth and clamps with its flag, while 0xFFFF fits without
    // one. A depth of -5 clamps to 0, and the zero divisor then sets the divide flag too.
    const Case k_cases[] = {{0x10000, 0xFFFF, true, false}, {-5, 0, true, true}, {0xFFFF, 0xFFFF, false, false}};
    for (const Case &c : k_cases) {
        CPUState cpu = projection_setup(1000, c.tz);
        gte_execute(&cpu, gte_command(OP_RTPS));
        const uint32_t flag = gte_read_ctrl(&cpu, C_FLAG);
        EXPECT_EQ(gte_read_data(&cpu, 19), c.sz3) << c.tz;
        EXPECT_EQ((flag & GTE_FLAG_SZ3_OTZ) != 0, c.sz_flag) << c.tz;
        EXPECT_EQ((flag & GTE_FLAG_DIVIDE) != 0, c.divide_flag) << c.tz;
    }
}

TEST(GteProjection, BehindTheCameraWithLmClampsIr3WithoutItsFlag) {
    // With sf = 0, MAC3 is -100 * 0x1000 = -409600, which lies outside the 16-bit range, and lm =
    // 1 clamps IR3 to 0. The flag is judged on the value shifted right by 12, here -100, which is
    // in range, so it stays clear.
    CPUState cpu = projection_setup(1000, -100);
    gte_execute(&cpu, gte_command(OP_RTPS, false, true));
    EXPECT_EQ(gte_read_data(&cpu, 11), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG) & GTE_FLAG_IR3, 0u);
    // Z below -0x8000 does set it.
    CPUState far = projection_setup(1000, -0x9000);
    gte_execute(&far, gte_command(OP_RTPS, false, true));
    EXPECT_NE(gte_read_ctrl(&far, C_FLAG) & GTE_FLAG_IR3, 0u);
}

TEST(GteProjection, RtptDepthCuesOnlyTheLastVertex) {
    CPUState cpu = projection_setup(1000, 1000);
    gte_write_data(&cpu, 2, sxy(10, 20));
    gte_write_data(&cpu, 4, sxy(-30, 40));
    // IR0 and MAC0 start with other values, so the results below can only come from the command.
    gte_write_data(&cpu, 8, 0x123);
    gte_write_data(&cpu, 24, 0x55555555);
    gte_write_ctrl(&cpu, C_DQB, 0x800000);  // IR0 = 0x800 from any vertex
    gte_execute(&cpu, gte_command(OP_RTPT));
    EXPECT_EQ(gte_read_data(&cpu, 8), 0x800u);
    EXPECT_EQ(gte_read_data(&cpu, 24), 0x800000u);
    // H equals SZ3, so Q is 1.0 and each screen point equals its vertex.
    EXPECT_EQ(gte_read_data(&cpu, 12), sxy(0, 0));
    EXPECT_EQ(gte_read_data(&cpu, 13), sxy(10, 20));
    EXPECT_EQ(gte_read_data(&cpu, 14), sxy(-30, 40));
    EXPECT_EQ(gte_read_data(&cpu, 15), sxy(-30, 40));
}

TEST(GteProjection, ScreenSaturationAndMac0Flags) {
    // IR1 * Q = 0x7FFF * 0x10000 plus OFX = 0x10000 gives X = 0x80000000 exactly.
    CPUState cpu = projection_setup(1000, 1000, 0x7FFF, 0);
    gte_write_ctrl(&cpu, C_OFX, 0x10000);
    gte_execute(&cpu, gte_command(OP_RTPS));
    const uint32_t flag = gte_read_ctrl(&cpu, C_FLAG);
    // 0x80000000 is one above the signed 32-bit maximum. The high half, 32768, clamps to 0x3FF;
    // had the sum wrapped to a negative number first, the clamp would have given -0x400.
    EXPECT_NE(flag & GTE_FLAG_MAC0_POS, 0u);
    EXPECT_NE(flag & GTE_FLAG_SX2, 0u);
    EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, 0x3FFu);
    EXPECT_NE(flag & GTE_FLAG_ERROR, 0u);
}

TEST(GteProjection, AspectSqueeze) {
    fake_neighbours_reset();
    // Going from 4:3 to 16:9 scales x by (4/3) / (16/9) = 3/4, so 0x100 becomes 0xC0.
    gte_set_display_aspect(16, 9);
    // IR1 = 0x100 with Q = 1.0 gives IR1 * Q = 0x1000000: 0x100 plain, 0xC0 squeezed.
    struct Case {
        int native43;
        uint32_t sx;
    };
    const Case k_cases[] = {{0, 0xC0}, {1, 0x100}};
    for (const Case &c : k_cases) {
        g_fake.present_native_43 = c.native43;
        CPUState cpu = projection_setup(1000, 1000, 0x100, 0);
        gte_execute(&cpu, gte_command(OP_RTPS));
        EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, c.sx);
    }
    // Puts the global aspect back and checks that 4:3 applies no squeeze.
    gte_set_display_aspect(4, 3);
    g_fake.present_native_43 = 0;
    CPUState cpu = projection_setup(1000, 1000, 0x100, 0);
    gte_execute(&cpu, gte_command(OP_RTPS));
    EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, 0x100u);
}

TEST(GteProjection, FieldOfViewScale) {
    struct Case {
        int32_t num, den;
        uint32_t h, scaled;
    };
    // H is scaled by num/den: 1000 * 1000 / 1250 = 800. The result is capped at 0xFFFF (0xF000 *
    // 8), a non-zero H does not fall below 1 (5/100000), H = 0 stays 0, and a zero numerator
    // leaves H at 1234.
    const Case k_cases[] = {{1000, 1250, 1000, 800}, {1000, 1250, 0, 0},     {8000, 1000, 0xF000, 0xFFFF},
                            {1, 1, 1234, 1234},     {0, 5, 1234, 1234},     {1, 100000, 5, 1}};
    for (const Case &c : k_cases) {
        gte_set_fov_scale(c.num, c.den);
        EXPECT_EQ(gte_h_scaled(c.h), c.scaled) << c.num << "/" << c.den << " H " << c.h;
    }
    // The scale is global and would change the division in later tests.
    gte_set_fov_scale(1, 1);
}

TEST(GteProjection, NetplayIgnoresTheScaleAndWarnsOnce) {
    fake_neighbours_reset();
    g_fake.netplay = true;
    gte_set_fov_scale(1000, 1250);
    testing::internal::CaptureStderr();
    // The scale would give 800; H comes back untouched in all three calls, and the text captured
    // below holds a single warning.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gte_h_scaled(1000), 1000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "korvalith: fov_scale ignored while netplay is active\n");
    gte_set_fov_scale(1, 1);
    g_fake.netplay = false;
}

TEST(GteProjection, DepthStatisticsAndDomeProbe) {
    // Starting at 1 shows that the call writes all four outputs even when no vertex was recorded.
    uint32_t mn = 1, mx = 1, count = 1, far = 1;
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn + mx + count + far, 0u);

    fake_neighbours_reset();
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    gte_ws_set_far_threshold(900);
    // The probe has its own threshold: SZ3 = 1000 is far by the limit of 900 but does not reach
    // 1500.
    gte_dome_probe(1, 1500);
    // With H = 500, Q is 1.0, 0.5 and 0.25 for the three depths, so plain x would be 0x100, 0x80
    // and 0x40.
    for (int32_t z : {500, 1000, 2000}) {
        CPUState cpu = projection_setup(500, z, 0x100, 0);
        gte_execute(&cpu, gte_command(OP_RTPS));
        // Near vertices are squeezed (0x100 * 3/4), far ones exempt (0x80, 0x40).
        EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, z < 900 ? 0xC0u : (z == 1000 ? 0x80u : 0x40u)) << z;
    }
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 500u);
    EXPECT_EQ(mx, 2000u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(far, 2u);
    int32_t sites[48], counts[48], maxsz[48];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, maxsz, 48), 1);
    EXPECT_EQ(counts[0], 1);  // only SZ3 = 2000 reached the threshold
    EXPECT_EQ(maxsz[0], 2000);
    // A capacity of 0 returns no sites even though one was recorded.
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, maxsz, 0), 0);
    gte_set_display_aspect(0, 3);
    gte_ws_set_suppress(0);
    gte_dome_probe(0, 0);
}

TEST(GteProjection, DomeExpansionWidensFarGeometryOnly) {
    fake_neighbours_reset();
    gte_ws_set_dome_expand(1, 16, 9);  // ratio 48:36 = 4:3
    gte_ws_set_far_threshold(1500);
    // At 1000, Q is 1.0 and x stays 0x300. At 2000, past the threshold of 1500, Q is 0.5 and x is
    // 0x180 * 4/3 = 0x200.
    for (int32_t z : {1000, 2000}) {
        CPUState cpu = projection_setup(1000, z, 0x300, 0);
        gte_execute(&cpu, gte_command(OP_RTPS));
        EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, z == 1000 ? 0x300u : 0x200u) << z;
    }
    gte_ws_set_dome_expand(0, 4, 3);
}

TEST(GteProjection, RenderViewOffsetsTheTranslation) {
    GteRenderView view{0, 0, 1000};
    gte_render_view_set(&view);
    CPUState cpu = projection_setup(1000, 1000, 0x100, 0);
    gte_execute(&cpu, gte_command(OP_RTPS));
    // The view's z is added to TRZ: 1000 + 1000.
    EXPECT_EQ(gte_read_data(&cpu, 19), 2000u);
    GteRenderPose pose{};
    gte_render_pose_get(&pose);
    EXPECT_EQ(pose.words[12], 1000);
    // Word 12 of the pose is the view's z, so clearing it through the pose also takes the offset
    // away for later tests. The view read back starts at 1 to show it is really overwritten.
    pose.words[12] = 0;
    gte_render_pose_set(&pose);
    GteRenderView back{1, 1, 1};
    gte_render_view_get(&back);
    EXPECT_EQ(back.z, 0);
}

}  // namespace
