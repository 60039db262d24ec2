// Front-end setters: each accepts its documented range, refuses the rest without changing anything, and the
// stack profile text stays inside its buffer.
#include "host/frontend.h"

#include "host/frame_pacer.h"
#include "host/host_diag.h"
#include "host/host_frame.h"
#include "host/host_globals.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Frontend, DisplayAspect)
{
    host_globals_reset();
    struct Case {
        uint32_t num, den;
        int ok;
    };
    // The limit is on each term and not just on the ratio: 99:1 is accepted while 100:3, a much
    // narrower shape, is refused. 5:4 is refused for being narrower than 4:3.
    const Case k_cases[] = {{5, 4, 0}, {4, 3, 1}, {99, 1, 1}, {16, 9, 1}, {0, 3, 0}, {100, 3, 0}, {4, 100, 0}};
    for (const Case &c : k_cases) {
        // 7:7 matches no case, so finding it afterwards proves that a refused call wrote nothing.
        g_video_aspect_num = 7;
        g_video_aspect_den = 7;
        EXPECT_EQ(c.ok, psx_mod_set_fixed_display_aspect(c.num, c.den)) << c.num << ":" << c.den;
        EXPECT_EQ(c.ok ? int(c.num) : 7, g_video_aspect_num) << c.num << ":" << c.den;
    }
    // A pair of zeros is valid here, unlike for the fixed aspect, and switches the adaptive view
    // on.
    EXPECT_EQ(1, psx_mod_set_adaptive_display_aspect(0, 0));
    EXPECT_TRUE(g_ws_adaptive_view);
    EXPECT_EQ(0, psx_mod_set_adaptive_display_aspect(5, 4));
}

TEST(Frontend, RatesAndSpeeds)
{
    host_globals_reset();
    frame_pacer_reset();
    EXPECT_EQ(0, psx_mod_set_native_vblank_rate(59));
    EXPECT_DOUBLE_EQ(k_ntsc_frame_period_ms, g_frame_period_ms) << "a refused rate changes nothing";
    // Must run before the 120 case, which turns vsync off.
    EXPECT_EQ(1, psx_mod_set_native_vblank_rate(60));
    EXPECT_EQ(1, g_video_vsync) << "60 keeps vsync";
    EXPECT_DOUBLE_EQ(1000.0 / 60.0, g_frame_period_ms);
    EXPECT_EQ(1, psx_mod_set_native_vblank_rate(120));
    EXPECT_EQ(0, g_video_vsync);
    EXPECT_EQ(1, psx_mod_set_native_vblank_rate(0));
    EXPECT_DOUBLE_EQ(0.0, g_frame_period_ms) << "0 uncaps";

    EXPECT_EQ(0, psx_mod_set_frame_interpolation(30));
    EXPECT_FALSE(g_frame_interpolation);
    // 0 is an accepted rate that turns interpolation on; it does not mean off.
    EXPECT_EQ(1, psx_mod_set_frame_interpolation(0));
    EXPECT_TRUE(g_frame_interpolation);

    struct Disc {
        uint32_t divisor, instant;
        int ok;
        int32_t want_divisor, want_instant;
    };
    // The rows build on each other, since a refused row must leave the values of the row before.
    // With divisor 0 the instant rate counts and may be at most 256; with a divisor such as 4 it
    // is ignored and stored as -1. The first row expects the -1 pair left by the reset.
    const Disc k_disc[] = {{0, 0, 0, -1, -1}, {0, 256, 1, 0, 256}, {0, 257, 0, 0, 256},
                           {4, 9, 1, 4, -1},  {1025, 0, 0, 4, -1}};
    for (const Disc &d : k_disc) {
        EXPECT_EQ(d.ok, psx_mod_set_disc_speed(d.divisor, d.instant)) << d.divisor << " " << d.instant;
        EXPECT_EQ(d.want_divisor, g_mod_disc_speed_divisor);
        EXPECT_EQ(d.want_instant, g_mod_disc_instant_rate);
    }
    EXPECT_EQ(0, psx_mod_set_load_acceleration(1025, 6));
    EXPECT_EQ(1, psx_mod_set_load_acceleration(0, 60));
    EXPECT_EQ(0, psx_mod_allow_direct_shortcut(4));
    EXPECT_EQ(1, psx_mod_allow_direct_shortcut(2));
    // The allowed shortcuts form a bit mask: number 2 sets bit 2, which is 4, and the refused
    // number 4 leaves no bit behind.
    EXPECT_EQ(4u, g_direct_shortcut_allowed);
    EXPECT_EQ(0, psx_mod_set_texture_filter(3));
    EXPECT_EQ(0, psx_mod_set_bezel_artwork(""));
    EXPECT_EQ(0, psx_mod_set_frame_interpolation_blend(3));
    EXPECT_EQ(0, psx_mod_set_frame_interpolation_source(2));
}

TEST(Frontend, StackProfileStaysInsideItsBuffer)
{
    char big[4096];
    const int n = stack_profile_json(big, sizeof big);
    EXPECT_EQ(int(std::strlen(big)), n);
    EXPECT_EQ(0, std::strncmp(big, "{\"now\":{\"f\":", 12));
    EXPECT_EQ('}', big[n - 1]);
    char small[16];
    std::memset(small, 'x', sizeof small);
    // The function is told 10 of the 16 bytes, so the x bytes from index 10 on act as a guard. The
    // full text is longer than that, so the result must be the length that fitted, not the length
    // wanted.
    const int m = stack_profile_json(small, 10);
    EXPECT_LT(m, 10);
    EXPECT_EQ('\0', small[9]);
    EXPECT_EQ('x', small[10]) << "nothing is written past the size";
}
