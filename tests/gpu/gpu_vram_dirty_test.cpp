// VRAM dirty-row tracking: the mask, its switch, and what drawing and uploads mark.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "gpu/gpu_vram_dirty.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

class Dirty : public GpuTest {
protected:
    // The tracking switch outlives a test, so it is turned off here, before the base fixture's own
    // teardown.
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        GpuTest::TearDown();
    }
    // Rows come out in ascending order, one bit per row in 64-bit words: row 510 is bit 62 of word
    // 7. A wrapped rectangle is therefore listed from row 0, not from where it started.
    static std::vector<int> dirty_rows(void) {
        std::vector<int> rows;
        const uint64_t  *m = gpu_vram_dirty_mask();
        for (int r = 0; r < 512; ++r)
            if (m[r / 64] >> (r % 64) & 1) rows.push_back(r);
        return rows;
    }
};

TEST_F(Dirty, TrackingOffReportsEverything) {
    // Clearing has no effect on the answers while tracking is off: all 512 rows still count as
    // dirty, so a caller that copies only dirty rows copies everything.
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    EXPECT_TRUE(gpu_vram_dirty_any());
    EXPECT_FALSE(gpu_vram_dirty_tracking());
}

TEST_F(Dirty, RectanglesWrapAndLargeOnesMarkAll) {
    gpu_vram_dirty_set_tracking(1);
    // Switching on starts with every row marked, since earlier writes were not recorded; a test
    // must clear before it looks for particular marks.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_FALSE(gpu_vram_dirty_any());
    // Four rows from 510 are 510, 511, 0 and 1.
    gpu_vram_dirty_mark_rect(5, 510, 3, 4);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{0, 1, 510, 511}));
    // A rectangle of width 0 covers no pixels and adds no rows, so the count stays at 4.
    gpu_vram_dirty_mark_rect(5, 100, 0, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4u);
    gpu_vram_dirty_mark_rect(0, 0, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

TEST_F(Dirty, DrawingAndUploadsMarkTheirRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    open_draw_area();
    // The triangle spans y 10 to 14, but its bottom row is not drawn, so row 14 stays clear.
    gp0({0x20000000u, vertex(0, 10), vertex(8, 10), vertex(0, 14)});
    EXPECT_EQ(dirty_rows(), (std::vector<int>{10, 11, 12, 13}));
    gpu_vram_dirty_clear();
    // One pixel wide and two high: a single data word holds both pixels, yet each marks its own
    // row.
    gp0({0xA0000000u, (300u << 16) | 0u, (2u << 16) | 1u, 0x00010001u});
    EXPECT_EQ(dirty_rows(), (std::vector<int>{300, 301}));
    gpu_vram_dirty_clear();
    gp0({0x02000000u, (20u << 16), (2u << 16) | 16u});
    EXPECT_EQ(dirty_rows(), (std::vector<int>{20, 21}));
}

// A tile is 64 columns by 32 rows, and bit n of a band stands for tile column n. The rectangle at
// (1000, 500) of 100 x 20 covers x 1000 to 1023 and 0 to 75, tiles 15, 0 and 1, hence 0x8003; its
// rows 500 to 511 and 0 to 7 fall in bands 15 and 0.
TEST_F(Dirty, MarksSetTheTilesTheyCover) {
    const struct {
        const char *what;
        void (*mark)(void);
        std::vector<std::pair<int, uint16_t>> bands;  // band, tile columns; every other band clear
    } cases[] = {
        {"span in one tile", [] { gpu_vram_dirty_mark_span_impl(40, 10, 20); }, {{1, 0x0001}}},
        {"span over a tile edge", [] { gpu_vram_dirty_mark_span_impl(40, 63, 64); }, {{1, 0x0003}}},
        {"span wrapping", [] { gpu_vram_dirty_mark_span_impl(40, 1020, 3); }, {{1, 0x8001}}},
        {"whole row", [] { gpu_vram_dirty_mark_row_impl(100); }, {{3, 0xFFFF}}},
        {"rect wrapping both ways", [] { gpu_vram_dirty_mark_rect(1000, 500, 100, 20); }, {{0, 0x8003}, {15, 0x8003}}},
        {"rect as wide as VRAM", [] { gpu_vram_dirty_mark_rect(5, 31, 1024, 2); }, {{0, 0xFFFF}, {1, 0xFFFF}}},
        {"upload pixel", [] { gp0({0xA0000000u, (70u << 16) | 700u, (1u << 16) | 1u, 0x1234u}); }, {{2, 0x0400}}},
    };
    gpu_vram_dirty_set_tracking(1);
    for (const auto &c : cases) {
        gpu_vram_dirty_clear();
        c.mark();
        // Starts at zero so that a mark in a band the case does not list fails the comparison.
        uint16_t want[k_vram_tile_bands] = {};
        for (const auto &[band, columns] : c.bands) want[band] = columns;
        EXPECT_TRUE(std::equal(want, want + k_vram_tile_bands, gpu_vram_dirty_tiles())) << c.what;
    }
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_tiles()[0], 0u);
}

// The verification switch is read once per process; each value is checked in a child process.
void verify_with(const char *value, bool expected) {
    // A null value stands for the variable being unset; the last argument of setenv replaces a
    // value inherited from the environment.
    if (value) setenv("PSX_NET_VRAM_DIRTY_VERIFY", value, 1);
    else unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    // The result leaves the child as its exit code, 0 for a match, which is what ExitedWithCode(0)
    // expects even when the switch should be off.
    std::exit(gpu_vram_dirty_verify_enabled() == expected ? 0 : 1);
}

TEST_F(Dirty, VerifySwitch) {
    EXPECT_EXIT(verify_with("0", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(verify_with("", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(verify_with(nullptr, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(verify_with("yes", true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
