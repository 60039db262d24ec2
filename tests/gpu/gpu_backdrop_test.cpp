// Native-wide backdrop coverage: grid set-up, sprite marking, and the per-frame verdict.
#include "host/host_frame.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

class Backdrop : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gp1(0x03000000u);
        gp1(0x08000001u);  // 320 x 240
        gpu_ws_configure(16, 9, 0, 0, 2);  // offset 53 on each side
        open_draw_area();
        s_frame_count = 100;
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        GpuTest::TearDown();
    }
    static void sprite(int x, int y, int w, int h, bool textured = true) {
        if (textured) gp0({0x64808080u, vertex(x, y), 0u, (uint32_t(h) << 16) | uint32_t(w)});
        else gp0({0x60000000u, vertex(x, y), (uint32_t(h) << 16) | uint32_t(w)});
    }
    static void polygon(void) { gp0({0x20000000u, vertex(0, 0), vertex(1, 0), vertex(0, 1)}); }
    // One frame: the sprites, then a polygon that ends the backdrop phase.
    static void frame(uint64_t f, int x, int w) {
        s_frame_count = f;
        sprite(x, 0, w, 240);
        polygon();
    }
};

TEST_F(Backdrop, GridCoversTheWideSurface) {
    sprite(0, 0, 16, 16);
    EXPECT_EQ(ws_bdx.valid, 1);
    EXPECT_EQ(ws_bdx.x0, -53);
    EXPECT_EQ(ws_bdx.cols, 54);
    EXPECT_EQ(ws_bdx.band_h, 8);
    EXPECT_EQ(ws_bdx.bands, 30);
    EXPECT_EQ(ws_bdx.width, 320);
    EXPECT_EQ(ws_bdx.offset, 53);
}

TEST_F(Backdrop, SpritesMarkColumnsByTheirFourthPixel) {
    sprite(-53 + 4, 0, 16, 16);  // x 4 relative to the grid: pixel 4 of columns 0 and 1
    EXPECT_NE(ws_bdx.masks[0], 0u);
    EXPECT_NE(ws_bdx.masks[1], 0u);
    EXPECT_EQ(ws_bdx.masks[2], 0u);
    EXPECT_EQ(ws_bdx.masks[0], 0x3u);  // rows 0..15: the middle rows of bands 0 and 1
    sprite(200, 0, 16, 16, false);  // untextured: never marks
    EXPECT_EQ(ws_bdx.count, 1);
}

TEST_F(Backdrop, VerdictOfAFrame) {
    struct Case {
        const char *name;
        int         x, w;
        int         ge90, incomplete;
        uint32_t    coverage;
    };
    const Case k_cases[] = {
        {"4:3 only", 0, 320, 1, 1, 100},
        {"short of 90%", 0, 280, 0, 0, 87},
        {"wide", -53, 440, 1, 0, 100},
    };
    uint64_t f = 200;
    for (const Case &c : k_cases) {
        frame(f, c.x, c.w);
        EXPECT_EQ(ws_bdx.last_frame, int32_t(f)) << c.name;
        EXPECT_EQ(ws_bdx.ge90, c.ge90) << c.name;
        EXPECT_EQ(ws_bdx.margins_incomplete, c.incomplete) << c.name;
        EXPECT_EQ(ws_bdx.coverage_pct, c.coverage) << c.name;
        f += 100;
    }
    EXPECT_EQ(ws_bdx.left_pct, 100);
}

TEST_F(Backdrop, SustainedNeedsTwoIncompleteFramesWithinSix) {
    frame(300, 0, 320);
    frame(307, 0, 320);
    EXPECT_EQ(ws_bdx.sustained, 0);
    frame(313, 0, 320);
    EXPECT_EQ(ws_bdx.sustained, 1);
    EXPECT_EQ(ws_bdx.sustained_frame, 313);
    EXPECT_EQ(ws_bdx.last_incomplete_frame, 313);
}

TEST_F(Backdrop, FramesWithoutSpritesAreNotEvaluated) {
    const uint64_t before = ws_bdx.evaluations;
    s_frame_count = 400;
    polygon();
    s_frame_count = 401;
    polygon();
    EXPECT_EQ(ws_bdx.evaluations, before);
    // The evaluation of a frame left open happens at the next frame's first command.
    s_frame_count = 402;
    sprite(0, 0, 320, 240);
    s_frame_count = 403;
    sprite(0, 0, 16, 16);
    EXPECT_EQ(ws_bdx.evaluations, before + 1);
    EXPECT_EQ(ws_bdx.last_frame, 402);
}

}  // namespace
