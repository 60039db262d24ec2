// On-screen display: message and status rasterising, expiry with the owed clearing present, the volume
// bar, and the glyph table.
#include "host/host_osd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Time moves only when a test adds to it, so expiry can be checked to the exact tick without
// sleeping.
uint32_t s_now = 1000;
uint32_t fake_clock() { return s_now; }

// Display state and clock outlive a single test, so each one starts from a reset at time 1000, and
// TearDown takes the fake clock out again.
class HostOsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = 1000;
        host_osd_set_clock(fake_clock);
        host_osd_reset();
    }
    void TearDown() override { host_osd_set_clock(nullptr); }
};

// Gives 0 when there is no image, because w starts at 0 and the call's result is not looked at.
int image_width()
{
    const uint32_t *p = nullptr;
    int w = 0, h = 0;
    host_osd_image(&p, &w, &h);
    return w;
}

}  // namespace

TEST_F(HostOsd, MessagesStatusAndExpiry)
{
    // Duration 0 stands for the default of 2000 ticks, which the two clock steps below straddle. A
    // character is 16 pixels wide and the margins add 8, so 63 characters make 1016.
    host_osd_push(std::string(70, 'x').c_str(), 0);
    EXPECT_EQ(16 * 63 + 8, image_width()) << "a 70-character message shows 63";
    s_now += 1999;
    EXPECT_EQ(1, host_osd_needs_present());
    s_now += 1;
    // The message has run out, but its pixels are still on screen until one more present;
    // host_osd_present_done settles that debt.
    EXPECT_EQ(1, host_osd_needs_present()) << "expiry owes one clearing present";
    EXPECT_EQ(0, host_osd_present_done());
    EXPECT_EQ(0, host_osd_needs_present());

    host_osd_set_status("STATUS");
    EXPECT_EQ(16 * 6 + 8, image_width());
    host_osd_push("MESSAGE!", 500);
    EXPECT_EQ(16 * 8 + 8, image_width()) << "a message hides the status line";
    s_now += 500;
    EXPECT_EQ(16 * 6 + 8, image_width()) << "the status line comes back when the message expires";
    host_osd_set_status(nullptr);
    // Removing the status line owes a clearing present just as an expired message does.
    EXPECT_EQ(1, host_osd_needs_present());
    const uint32_t *p = nullptr;
    // Starting at 7 shows that the call itself writes the 0 checked below.
    int w = 7, h = 7;
    EXPECT_EQ(0, host_osd_image(&p, &w, &h));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, w);
    host_osd_present_done();
    EXPECT_EQ(0, host_osd_needs_present());
}

TEST_F(HostOsd, GlyphsArePaintedDoubled)
{
    host_osd_push("A", 1000);
    const uint32_t *p = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(1, host_osd_image(&p, &w, &h));
    ASSERT_EQ(24, w);
    ASSERT_EQ(24, h);
    const uint8_t *a = host_osd_glyph('A');
    EXPECT_EQ(0x0C, a[0]);
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
            const uint32_t want = (a[r] >> b) & 1 ? 0xFFFFFFFFu : 0xFF202020u;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(want, p[(4 + 2 * r + dy) * w + 4 + 2 * b + dx]) << r << "," << b;
        }
    // These compare pointers: a code without a glyph of its own gets the very entry of '?'.
    EXPECT_EQ(host_osd_glyph('?'), host_osd_glyph(0x7F));
    EXPECT_EQ(host_osd_glyph('?'), host_osd_glyph(0x1F));
    EXPECT_EQ(host_osd_glyph('?'), host_osd_glyph(0xE9));
}

TEST_F(HostOsd, VolumeBar)
{
    struct Case {
        int start, step, volume, rows;
    };
    // The bar is 232 rows high and fills by volume * 232 / 100, rounded down: 50 gives 116, and 1
    // gives 2 (from 2.32). The first and last cases run past 100 and below 0 and are clamped.
    const Case k_cases[] = {{100, 10, 100, 232}, {40, 10, 50, 116}, {0, 1, 1, 2}, {5, -10, 0, 0}};
    for (const Case &c : k_cases) {
        host_volume_set(c.start);
        EXPECT_EQ(c.volume, host_volume_adjust(c.step));
        const uint32_t *p = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(1, host_osd_volume_image(&p, &w, &h));
        ASSERT_EQ(32, w);
        ASSERT_EQ(240, h);
        int rows = 0;
        for (int y = 4; y <= 235; ++y)
            rows += p[y * 32 + 16] == 0xFFFFFFFFu;
        EXPECT_EQ(c.rows, rows) << "volume " << c.volume;
        EXPECT_EQ(0xFFE0E0E0u, p[0]) << "frame";
    }
    s_now += 2000;
    const uint32_t *p = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(1, host_osd_needs_present()) << "the bar owes one clearing present";
    EXPECT_EQ(0, host_osd_volume_image(&p, &w, &h));
}
