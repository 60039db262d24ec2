// GPU diagnostics: transfer histories and the precision-tracking rule of the correction switches.
#include "tests/gpu/gpu_fixture.h"

namespace {

using Diag = GpuTest;

// The histories live for the whole process, so this binary holds the only test that makes transfers.
TEST_F(Diag, TransferHistories) {
    ASSERT_EQ(gpu_get_a0_count(), 0);
    // One transfer more than the 128 the history reports, so the cap is crossed. Each image is 6 x
    // 1 pixels, 6 halfwords or 3 words, and exactly three data words follow; with fewer, the next
    // command word would be taken as image data.
    for (int i = 0; i < 129; ++i) {
        gp0({0xA0000000u, uint32_t(i), (1u << 16) | 6u});
        gp0({0x11110000u + uint32_t(i), 0x22220000u, 0x33330000u});
    }
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int32_t  x, y, w, h;
    uint32_t fw0, fw1, words;
    // Entry 0 is still the very first transfer (x 0), so this history stops filling at 128 and
    // drops the later one. The readback history below behaves the other way round.
    ASSERT_TRUE(gpu_get_a0_history(0, &x, &y, &w, &h, &fw0, &fw1, &words));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(fw0, 0x11110000u);
    EXPECT_EQ(fw1, 0x22220000u);
    EXPECT_EQ(words, 3u);
    EXPECT_FALSE(gpu_get_a0_history(128, &x, &y, &w, &h, &fw0, &fw1, &words));
    uint32_t func0, sp0, ra0, s10, stk[10];
    ASSERT_TRUE(gpu_get_a0_extra(0, &func0, &sp0, &ra0, &s10, stk));
    EXPECT_EQ(sp0, 0u);  // no debug CPU registered

    // A 2 x 1 readback is one word, so a single read finishes it and each entry reports one read.
    for (int i = 0; i < 300; ++i) {
        gp0({0xC0000000u, uint32_t(i), (1u << 16) | 2u});
        gpu_read_gpuread();
    }
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint32_t func, sp, s1;
    int32_t  reads;
    ASSERT_TRUE(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads));
    // The newest 256 are kept: 300 - 256 = 44, so entry 0 is now the transfer made with x 44.
    EXPECT_EQ(x, 44);
    EXPECT_EQ(reads, 1);
}

TEST_F(Diag, ShadedQuadCaptureKeepsThirtyTwo) {
    open_draw_area();
    gpu_arm_shaded_quad_capture();
    for (int i = 0; i < 40; ++i)
        gp0({0x38000010u, vertex(0, 0), 0x20, vertex(8, 0), 0x30, vertex(0, 8), 0x40, vertex(8, 8)});
    const void *records = nullptr;
    EXPECT_EQ(gpu_get_shaded_quad_capture(&records), 32);
    EXPECT_NE(records, nullptr);
}

TEST_F(Diag, TextureCorrectionKeepsPrecisionTrackingForOtherConsumers) {
    struct Case {
        bool texture;
        int  geometry;
        int  expected;
    };
    const Case k_cases[] = {{true, 0, 1}, {false, 1, 1}, {false, 0, 0}};
    for (const Case &c : k_cases) {
        fake::geometry_correction = c.geometry;
        fake::pgxp_enabled_calls.clear();
        gpu_texture_correction_set(c.texture);
        // One call per switch change, carrying 1 when either texture or geometry correction wants
        // tracking. Turning texture correction off must not pass 0 while geometry correction is
        // on.
        ASSERT_EQ(fake::pgxp_enabled_calls.size(), 1u);
        EXPECT_EQ(fake::pgxp_enabled_calls[0], c.expected);
        EXPECT_EQ(gpu_texture_correction_enabled(), c.texture);
    }
}

}  // namespace
