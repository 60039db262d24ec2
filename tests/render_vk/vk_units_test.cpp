// The Vulkan renderer's rules that need no device: aspect fit, the CPU frame's line proportion, texture-
// coordinate limits, the frame statistics' JSON, the scale setter and the display aspect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

namespace {

TEST(VkFit, AspectExamples) {
    struct Case {
        const char *name;
        int32_t     a, b, W, H;
        VkFitRect   want;
    };
    // The right and bottom edges are exclusive. 4:3 at a height of 1080 is 1440 wide, leaving
    // (1920 - 1440) / 2 = 240 on each side, so x runs from 240 to 1680. 2048:960 at a width of
    // 1920 is 900 high, which leaves bars of 90.
    const Case cases[] = {
        {"1920x1080 at 4:3 pillarboxes", 4, 3, 1920, 1080, {240, 0, 1680, 1080}},
        {"1920x1080 at 16:9 fills", 16, 9, 1920, 1080, {0, 0, 1920, 1080}},
        {"1280x1024 at 4:3 letterboxes", 4, 3, 1280, 1024, {0, 32, 1280, 992}},
        {"wide 512 with margin 96 (2048:960)", 2048, 960, 1920, 1080, {0, 90, 1920, 990}},
    };
    for (const Case &c : cases) {
        const VkFitRect r = vk_fit_aspect(c.a, c.b, c.W, c.H);
        EXPECT_EQ(r.x0, c.want.x0) << c.name;
        EXPECT_EQ(r.y0, c.want.y0) << c.name;
        EXPECT_EQ(r.x1, c.want.x1) << c.name;
        EXPECT_EQ(r.y1, c.want.y1) << c.name;
    }
}

TEST(VkFit, CpuFrameOfFewerThan240LinesKeepsItsProportion) {
    // 1440x1080 is exactly 4:3, so the fit has no bars and offsets seen below come from the line
    // count alone.
    const VkFitRect fit = vk_fit_aspect(4, 3, 1440, 1080);
    // 1080 * 224 / 240 = 1008 rows, and the 72 left over are split into 36 above and 36 below.
    const VkFitRect r = vk_fit_cpu_lines(fit, 224);
    EXPECT_EQ(r.y1 - r.y0, 1008);
    EXPECT_EQ(r.y0, 36);
    const VkFitRect full = vk_fit_cpu_lines(fit, 240);
    EXPECT_EQ(full.y0, 0);
    EXPECT_EQ(full.y1, 1080);
}

// The vertices are (0,0), (10,0) and (0,10), so the step from vertex 0 to 1 is the change along x
// and the step from 0 to 2 the change along y. The v coordinates stay 0, which keeps both v limits
// at 0 in these cases.
TEST(VkLimits, TriangleGradientsAndBlocks) {
    struct Case {
        const char *name;
        int32_t     xs[3], ys[3], us[3], vs[3];
        int32_t     want[4];   // umin, vmin, umax, vmax
        int32_t     u_shift;   // added to every u
    };
    const Case cases[] = {
        // u grows along x only: the upper limit drops by one.
        {"u grows along x", {0, 10, 0}, {0, 0, 10}, {0, 10, 0}, {0, 0, 0}, {0, 0, 9, 0}, 0},
        // u falls along x only: the lower limit rises by one and every u moves up one.
        {"u falls along x", {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {0, 0, 0}, {1, 0, 10, 0}, 1},
        // u changes along both axes: plain limits.
        {"u along both axes", {0, 10, 0}, {0, 0, 10}, {0, 10, 5}, {0, 0, 0}, {0, 0, 10, 0}, 0},
        // u spans two 256-texel blocks: the whole block.
        {"u from 200 to 300", {0, 10, 0}, {0, 0, 10}, {200, 300, 250}, {0, 0, 0}, {0, 0, 255, 0}, 0},
    };
    for (const Case &c : cases) {
        // vk_triangle_limits rewrites the coordinates in place, so it gets copies and the shift
        // can be measured against the originals.
        int32_t us[3], vs[3], out[4];
        std::memcpy(us, c.us, sizeof us);
        std::memcpy(vs, c.vs, sizeof vs);
        vk_triangle_limits(c.xs, c.ys, us, vs, out);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.want[k]) << c.name << " limit " << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(us[k], c.us[k] + c.u_shift) << c.name;
    }
}

TEST(VkLimits, MirroredSpriteSamplesOneOnAndLimitsFromTheEnd) {
    // Running from 40 down to 8 covers 32 texels. Both ends move up by one, and the limits 9 to 40
    // again hold 32 texels.
    int32_t us = 40, ue = 8, lo, hi;
    vk_rect_limits(&us, &ue, &lo, &hi);
    EXPECT_EQ(us, 41);
    EXPECT_EQ(ue, 9);
    EXPECT_EQ(lo, 9);   // ue + 1
    EXPECT_EQ(hi, 40);  // us
    // Drawn forwards the start stays put; the end is exclusive, so the upper limit is 40 - 1 = 39.
    int32_t a = 8, b = 40;
    vk_rect_limits(&a, &b, &lo, &hi);
    EXPECT_EQ(a, 8);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 39);
}

int records_in(const std::string &json) {
    int n = 0;
    // Counts the opening key of a record; searching on from p + 1 steps past the match just found.
    for (size_t p = json.find("{\"f\":"); p != std::string::npos; p = json.find("{\"f\":", p + 1)) ++n;
    return n;
}

TEST(VkPerfJson, NewestRecordsOldestFirstAndAlwaysClosed) {
    struct Case {
        const char *name;
        int         presents, max_count;
        size_t      size;
        int         want_records;
        int         first_f;  // -1: not checked
    };
    // Frames are numbered from 0 after a reset, so the oldest record returned is presents minus
    // count: 300 - 60 = 240, and 300 - 256 = 44 once capped. The small buffer also starts at 44:
    // when space runs out, it is the newest records that are left off.
    const Case cases[] = {
        {"60 asked after 10", 10, 60, 1 << 16, 10, 0},
        {"60 newest after 300", 300, 60, 1 << 16, 60, 240},
        {"above 256 capped", 300, 1000, 1 << 18, 256, 44},
        {"small buffer stops at size - 256", 300, 256, 1024, -1, 44},
    };
    for (const Case &c : cases) {
        vk_perf_reset_for_test();
        for (int i = 0; i < c.presents; ++i) {
            g_vk_perf.geo = 4000000000u;  // wide values: records as long as they get
            g_vk_perf.wait_us = 4000000000u;
            vk_perf_close_frame();
        }
        // The 16 bytes past the size passed in are a guard; a changed 0x7f there means the writer
        // overran.
        std::vector<char> buf(c.size + 16, '\x7f');
        const int         n = vk_perf_json(buf.data(), c.size, c.max_count);
        ASSERT_GT(n, 1) << c.name;
        ASSERT_LT(size_t(n), c.size) << c.name;
        for (size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x7f') << c.name << ": wrote past the buffer";
        const std::string json(buf.data(), size_t(n));
        EXPECT_EQ(json.front(), '[') << c.name;
        EXPECT_EQ(json.back(), ']') << c.name;
        if (c.want_records >= 0) {
            EXPECT_EQ(records_in(json), c.want_records) << c.name;
        } else {
            EXPECT_GT(records_in(json), 0) << c.name;
        }
        if (c.first_f >= 0) {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(json.rfind("[{\"f\":" + std::to_string(c.first_f) + ",", 0), 0u) << c.name;
        }
        EXPECT_EQ(json.find(' '), std::string::npos) << c.name;
    }
    // The frame history is global, so it is emptied again for whichever test runs next.
    vk_perf_reset_for_test();
}

TEST(VkPerfJson, TinyBuffersStayInside) {
    vk_perf_reset_for_test();
    for (int i = 0; i < 5; ++i) vk_perf_close_frame();
    // Even 3 bytes must give a closed array, so the least length accepted is the 2 of an empty
    // pair of brackets.
    for (size_t size : {3u, 40u, 300u, 400u}) {
        std::vector<char> buf(size + 8, '\x7f');
        const int         n = vk_perf_json(buf.data(), size, 5);
        ASSERT_GE(n, 2) << size;
        ASSERT_LT(size_t(n), size) << size;
        EXPECT_EQ(buf[0], '[');
        EXPECT_EQ(buf[size_t(n) - 1], ']');
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x7f') << size;
    }
    vk_perf_reset_for_test();
}

TEST(VkBackendTable, ScaleAndAspectSetters) {
    const psx_gpu_backend *t = vk_backend_get();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "vulkan");
    EXPECT_EQ(t->wide_dump_full, nullptr);
    t->set_scale(4);
    EXPECT_EQ(t->scale(), 4);
    // A scale that is not accepted, here 5 and then 0, leaves the previous 4 in force instead of
    // being clamped.
    t->set_scale(5);
    EXPECT_EQ(t->scale(), 4);
    t->set_scale(0);
    EXPECT_EQ(t->scale(), 4);
    // The scale outlives the test, so it goes back to 1.
    t->set_scale(1);
    struct Case {
        int32_t num, den, want_num, want_den;
    };
    // A zero or negative part replaces the whole pair with 4:3: 16 and -1 do not keep the 16. The
    // last case also leaves 4:3 behind in g_vk.
    const Case cases[] = {{16, 9, 16, 9}, {0, 9, 4, 3}, {16, -1, 4, 3}};
    for (const Case &c : cases) {
        vk_renderer_set_display_aspect(c.num, c.den);
        EXPECT_EQ(g_vk.aspect_num, c.want_num);
        EXPECT_EQ(g_vk.aspect_den, c.want_den);
    }
}

}  // namespace
