// Frame generation in the executor, against a recording fake of the renderer's hooks: capture of sources,
// precise positions and framebuffers, list rotation, flip tracking, the present-time decision with its fit,
// and the tick's pacing and abandonment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render_gl/frame_gen_exec.h"
#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

namespace {

struct Fake {
    std::vector<std::string> log;
    uint64_t now = 1000000000;
    int64_t ahead = 0;
    uint64_t events = 0, wait_ns = 0;
    int32_t area[4] = {0, 0, 1023, 511};
    int surfaces = 1, draw = 1;
    std::vector<double> samples;  // cost samples handed out at the next present
} F;

void note(const std::string &s) { F.log.push_back(s); }

const FgExecHooks k_fake = {
    nullptr,
    [](void *, uint16_t op, const void *, uint32_t, int capture_real) {
        note("present " + std::to_string(op) + (capture_real ? " kept" : ""));
        if (capture_real) fg_note_real_kept();
    },
    [](void *) { note("real"); },
    [](void *, int wide) {
        note("surfaces " + std::to_string(wide));
        return F.surfaces;
    },
    [](void *, int32_t k, int32_t n, double) {
        note("draw " + std::to_string(k) + "/" + std::to_string(n));
        return F.draw;
    },
    [](void *, double *cpu, double *gpu) {
        if (F.samples.empty()) return 0;
        *cpu = *gpu = F.samples.back();
        F.samples.pop_back();
        return 1;
    },
    [](void *) { return F.now; },
    [](void *) { return F.ahead; },
    [](void *, uint64_t *events, uint64_t *wait) { *events = F.events, *wait = F.wait_ns; },
    [](void *, uint64_t t) { note("tick_at " + std::to_string(t)); },
    [](void *) { return 0; },
    [](void *, int32_t area[4], int32_t *ww, int32_t *wo, int32_t *scale, FgDrawState *) {
        std::memcpy(area, F.area, sizeof F.area);
        *ww = *wo = 0;
        *scale = 1;
    },
};

// Runs one record through the capture step; a draw-area record also moves the fake renderer's area.
int put(uint16_t op, std::vector<uint32_t> cells) {
    cells.resize(size_t(rr_payload_size(op) / 4));
    const RenderRingRecord h{0, op, 0, uint32_t(cells.size() * 4), 0};
    const int consumed = fg_capture(&h, cells.data());
    if (op == RR_OP_SET_DRAW_AREA)
        for (int i = 0; i < 4; ++i) F.area[i] = int32_t(cells[size_t(i)]);
    return consumed;
}

uint32_t u(int32_t v) { return uint32_t(v); }

void source(const int32_t key[3], const int32_t xy[6], const int32_t cam[9], int32_t h) {
    std::vector<uint32_t> c = {u(key[0]), u(key[1]), u(key[2])};
    for (int i = 0; i < 6; ++i) c.push_back(u(xy[i]));
    for (int i = 0; i < 9; ++i) c.push_back(u(cam[i]));
    for (int i = 0; i < 3; ++i) c.push_back(u(h));
    put(RR_OP_FG_SOURCE, c);
}

void flat(const int32_t xy[6]) {
    put(RR_OP_DRAW_FLAT_TRIANGLE, {u(xy[0]), u(xy[1]), u(xy[2]), u(xy[3]), u(xy[4]), u(xy[5]), 0x7FFF});
}

// A present of the display at (x, y), 320 x 240; 1 when the executor presents it as usual.
int present(int32_t x, int32_t y, int stale = 0) {
    RenderPresentPayload p{};
    const int32_t args[8] = {x, y, 320, 240, 0, 0, x, y};
    std::memcpy(p.args, args, sizeof args);
    p.arg_count = 8;
    return fg_on_present(RR_OP_PRESENT_VRAM, &p, sizeof p, stale);
}

FgExecStats stats() {
    FgExecStats s;
    fg_exec_stats(&s);
    return s;
}

bool logged(const std::string &s) {
    for (const std::string &l : F.log)
        if (l == s) return true;
    return false;
}

class FrameGenExec : public ::testing::Test {
protected:
    void SetUp() override {
        fg_exec_reset();
        F = Fake{};
        fg_exec_set_hooks(&k_fake);
        fg_exec_set_on(1, 0);
        fg_exec_configure(144, 59.94);
        fg_invalidate();
    }
    void TearDown() override {
        fg_exec_reset();
        fg_exec_set_hooks(nullptr);
    }
};

// Vertex i of a ring of points at depth about 4000, turned about the y axis by angle; keyed 1 + i.
void scene_vertex(int i, double angle, int32_t cam[3], int32_t xy[2], int32_t oy) {
    const double x = 800 * std::cos(i * 0.7) + 30 * i - 700, y = 600 * std::sin(i * 1.3), z = 4000 + 37 * (i % 11);
    const double c = std::cos(angle), s = std::sin(angle);
    cam[0] = int32_t(std::lround(c * x + s * z));
    cam[1] = int32_t(std::lround(y));
    cam[2] = int32_t(std::lround(-s * x + c * z + 0));
    xy[0] = 160 + int32_t(std::lround(300.0 * cam[0] / cam[2]));
    xy[1] = oy + 120 + int32_t(std::lround(300.0 * cam[1] / cam[2]));
}

// One frame of 30 keyed triangles into the framebuffer at y = oy.
void draw_frame(int32_t oy, double angle) {
    put(RR_OP_SET_DRAW_AREA, {0, u(oy), 319, u(oy + 239)});
    for (int t = 0; t < 30; ++t) {
        int32_t key[3], xy[6], cam[9];
        for (int v = 0; v < 3; ++v) {
            const int i = t * 3 + v;
            key[v] = 1 + i;
            scene_vertex(i, angle, cam + 3 * v, xy + 2 * v, oy);
        }
        source(key, xy, cam, 300);
        flat(xy);
    }
}

// Two presents make both framebuffers known, then two frames 0.1 rad apart, each presented.
void two_frames(double second_angle = 0.1) {
    EXPECT_EQ(present(0, 0), 1);
    EXPECT_EQ(present(0, 240), 1);
    draw_frame(0, 0);
    EXPECT_EQ(present(0, 0), 1);  // one complete list: nothing to pair yet
    F.now += 16683333;
    draw_frame(240, second_angle);
}

// A sequence of three in-between frames at 240 Hz with a measured cost of 1 ms; the first is drawn.
void start_three() {
    F.samples = {0.001};
    fg_exec_configure(240, 59.94);
    two_frames();
    ASSERT_EQ(present(0, 240), 0);
}

TEST_F(FrameGenExec, SourcesApplyToTheNextTriangleWithinOneAndAHalfPixels) {
    const int32_t key[3] = {7, 8, 9}, cam[9] = {1, 2, 300, 4, 5, 300, 7, 8, 300};
    const int32_t at[6] = {10, 10, 20, 10, 10, 20};
    struct Case {
        const char *what;
        int32_t dx;        // offset of the drawn x0 from the source's
        bool rect_first;   // a rectangle between source and triangle
        bool second_tri;   // the keys of a second triangle after the first
        bool keyed;
    } cases[] = {
        {"exact", 0, false, false, true},
        {"within 1.5 (1)", 1, false, false, true},
        {"2 away", 2, false, false, false},
        {"a rectangle does not consume it", 0, true, false, true},
        {"the second triangle gets nothing", 0, false, true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        source(key, at, cam, 300);
        if (c.rect_first) put(RR_OP_DRAW_FLAT_RECT, {0, 0, 4, 4, 0});
        int32_t drawn[6];
        std::memcpy(drawn, at, sizeof drawn);
        drawn[0] += c.dx;
        flat(drawn);
        if (c.second_tri) flat(at);
        uint32_t n = 0;
        const FgRawPrim *raw = fg_exec_raw(&n);
        ASSERT_EQ(n, c.second_tri ? 2u : 1u) << c.what;
        const FgRawPrim &r = raw[n - 1];
        EXPECT_EQ(r.key[0], c.keyed ? 7u : 0u) << c.what;
        EXPECT_EQ(r.src[2], c.keyed ? 300.0f : 0.0f) << c.what;
        EXPECT_EQ(r.command, c.rect_first ? 1 : int32_t(n - 1)) << c.what;
    }
}

TEST_F(FrameGenExec, SecondSourceReplacesTheFirstAndPrecisePositionsMoveTheTriangle) {
    const int32_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, cam[9] = {};
    const int32_t at[6] = {10, 10, 20, 10, 10, 20};
    source(a, at, cam, 1);
    source(b, at, cam, 1);
    // 10.5 in 16.16 for x0: still within 1.5 of the source.
    put(RR_OP_SET_PRECISE_TRIANGLE, {1, u(688128), u(10 << 16), u(20 << 16), u(10 << 16), u(10 << 16), u(20 << 16)});
    flat(at);
    flat(at);  // the precise positions belonged to the first triangle only
    uint32_t n = 0;
    const FgRawPrim *raw = fg_exec_raw(&n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(raw[0].key[0], 4u);
    EXPECT_FLOAT_EQ(raw[0].x[0], 10.5f);
    EXPECT_FLOAT_EQ(raw[1].x[0], 10.0f);
    EXPECT_EQ(stats().src_seen, 2u);
    EXPECT_EQ(put(RR_OP_FG_SOURCE, {}), 1) << "a source record is consumed by the capture";
}

// A projected triangle's x and y come before the divide: it is filed (and matched to its source) at x / w,
// y / w; a vertex not in front of the camera keeps its x and y.
TEST_F(FrameGenExec, ProjectedTrianglesAreFiledAtTheirScreenPositions) {
    struct Case {
        const char *what;
        double w;    // of every vertex
        double x0;   // before the divide; the other values are the source's positions times w
        float filed;
        uint32_t key0;
    } cases[] = {
        {"w 2", 2, 20.5, 10.25f, 7},
        {"w 1", 1, 20.5, 20.5f, 0},
        {"w 0", 0, 20.5, 20.5f, 0},
    };
    const int32_t key[3] = {7, 8, 9}, cam[9] = {1, 2, 300, 4, 5, 300, 7, 8, 300};
    const int32_t at[6] = {10, 10, 20, 10, 10, 20};
    for (const Case &c : cases) {
        SetUp();
        source(key, at, cam, 300);
        const double scale = c.w > 0 ? c.w : 1;
        std::vector<uint32_t> cells(54);
        for (int v = 0; v < 3; ++v) {
            const double d[3] = {v == 0 ? c.x0 : at[2 * v] * scale, at[2 * v + 1] * scale, c.w};
            std::memcpy(&cells[size_t(v) * 16], d, sizeof d);
        }
        put(RR_OP_PROJECTED_TRIANGLE, cells);
        uint32_t n = 0;
        const FgRawPrim *raw = fg_exec_raw(&n);
        ASSERT_EQ(n, 1u) << c.what;
        EXPECT_FLOAT_EQ(raw[0].x[0], c.filed) << c.what;
        EXPECT_FLOAT_EQ(raw[0].y[2], 20.0f) << c.what;
        EXPECT_EQ(raw[0].key[0], c.key0) << c.what;
    }
}

TEST_F(FrameGenExec, FramebuffersFollowDrawsAndPresents) {
    present(0, 0);
    present(0, 240);
    put(RR_OP_FILL_RECT, {u(600), u(300), 8, 8, 0});
    EXPECT_EQ(stats().cur_buf, -1) << "a fill in no known framebuffer changes nothing";
    put(RR_OP_FILL_RECT, {0, 0, 8, 8, 0});
    EXPECT_EQ(stats().cur_buf, 0);
    const int recording = stats().cur;
    put(RR_OP_SET_DRAW_AREA, {0, 240, 319, 479});
    put(RR_OP_DRAW_FLAT_RECT, {0, 240, 4, 4, 0});
    EXPECT_EQ(stats().cur_buf, 1);
    EXPECT_EQ(stats().newer, recording) << "the first draw into B files A's list";
    EXPECT_EQ(fg_exec_list(recording)->display.y, 0);
    EXPECT_EQ(fg_exec_list(recording)->complete, 1);
    // Three more distinct rectangles: the fifth drops the oldest and forgets the current one.
    present(320, 0);
    present(640, 0);
    EXPECT_EQ(stats().cur_buf, 1);
    present(0, 480 - 240 + 1);
    EXPECT_EQ(stats().nbuf, 4);
    EXPECT_EQ(stats().cur_buf, -1);
}

TEST_F(FrameGenExec, FitsTwoFramesATenthOfARadianApartAndPlansOneAt144Hz) {
    two_frames();
    EXPECT_EQ(present(0, 240), 0) << "the real frame is kept, a sequence starts";
    const FgExecStats s = stats();
    EXPECT_EQ(s.last_slots, 2);
    EXPECT_EQ(s.last_n, 1);
    EXPECT_EQ(s.pending, 1);
    const FgCameraFit *fit = fg_exec_fit();
    ASSERT_EQ(fit->ok, 1) << (fit->message ? fit->message : "");
    EXPECT_NEAR(2 * std::acos(fit->view[0].q_w), 0.1, 2e-3);
    EXPECT_EQ(fit->view[0].inliers, fit->view[0].pairs);
    EXPECT_TRUE(logged("present 31 kept"));
    EXPECT_TRUE(logged("draw 1/1")) << "the first generated frame is drawn at once";
    EXPECT_EQ(s.generated, 1u);
    const uint64_t step = uint64_t(1.0 / 59.94 / 2 * 1e9);
    EXPECT_TRUE(logged("tick_at " + std::to_string(F.now + step)));
    EXPECT_EQ(fg_tick(nullptr, F.now + step - 1), F.now + step) << "not yet due";
    EXPECT_EQ(fg_tick(nullptr, F.now + step), 0u);
    EXPECT_EQ(F.log.back(), "real");
    EXPECT_EQ(stats().real, 1u);
    EXPECT_EQ(stats().pending, 0);
    char json[2048];
    ASSERT_GT(fg_exec_json(json, sizeof json, 1, 0, 5, 0, F.now), 0);
    EXPECT_NE(std::strstr(json, "\"generated\":1,\"real\":1,"), nullptr) << json;
    EXPECT_NE(std::strstr(json, "\"cam_angle_deg\":5.7"), nullptr) << json;
    EXPECT_NE(std::strstr(json, "\"verdict_ok\":1,"), nullptr) << json;
}

TEST_F(FrameGenExec, DecisionsThatPresentTheRealFrameAsUsual) {
    struct Case {
        const char *what;
        int stale, surfaces, force;
        double refresh, angle;
        int want_n;  // -1: nothing planned
        const char *reject;
    } cases[] = {
        {"stale", 1, 1, 0, 144, 0.1, -1, nullptr},
        {"no surfaces", 0, 0, 0, 144, 0.1, -1, nullptr},
        {"display at the guest rate", 0, 1, 0, 60, 0.1, -1, nullptr},
        {"turned too far", 0, 1, 0, 144, 0.4, -1, "camera turned too far"},
        {"forced, 3 slots", 1, 1, 1, 180, 0.4, 2, nullptr},
    };
    for (const Case &c : cases) {
        SetUp();
        fg_exec_set_on(1, c.force);
        fg_exec_configure(c.refresh, 59.94);
        if (c.force) {
            fg_exec_hold("test", 5, F.now);
            fg_trip("guest late");
        }
        F.surfaces = c.surfaces;
        two_frames(c.angle);
        const int plain = present(0, 240, c.stale);
        const FgExecStats s = stats();
        EXPECT_EQ(plain, c.want_n < 0 ? 1 : 0) << c.what;
        EXPECT_EQ(s.last_n, c.want_n < 0 ? 0 : c.want_n) << c.what;
        EXPECT_EQ(s.flips, 4u) << c.what << ": a skipped present still tracks flips";
        EXPECT_STREQ(s.reject_why ? s.reject_why : "", c.reject ? c.reject : "") << c.what;
    }
}

TEST_F(FrameGenExec, HoldsBlockPlanningUntilTheyEnd) {
    fg_exec_hold(nullptr, 0, F.now);
    fg_exec_hold("dynres stepped down", 0.25, F.now);
    fg_exec_hold("short", 0.01, F.now);
    two_frames();
    EXPECT_EQ(present(0, 240), 1);
    EXPECT_STREQ(stats().last_hold, "short");
    EXPECT_EQ(stats().not_planned, 1u);
    char json[2048];
    fg_exec_json(json, sizeof json, 1, 0, 0, 0, F.now);
    EXPECT_NE(std::strstr(json, "\"held_s\":0.23,\"last_hold\":\"short\""), nullptr) << json;
    // 0.25 s after the first hold the plan goes ahead.
    F.now += 250000000;
    draw_frame(0, 0.2);
    EXPECT_EQ(present(0, 0), 0);
}

TEST_F(FrameGenExec, RepeatedPresentsDuringASequenceAreDropped) {
    two_frames();
    ASSERT_EQ(present(0, 240), 0);
    const size_t before = F.log.size();
    EXPECT_EQ(present(0, 240), 0) << "same origin while pending: not shown";
    EXPECT_EQ(F.log.size(), before);
    EXPECT_EQ(stats().dups, 1u);
    EXPECT_EQ(stats().pending, 1);
    // A new origin ends the sequence with the kept real frame; its only generated frame was shown, so
    // nothing counts as flushed.
    present(0, 0);
    EXPECT_TRUE(logged("real"));
    EXPECT_EQ(stats().flushed, 0u);
}

TEST_F(FrameGenExec, TickGivesUpForRealWork) {
    struct Case {
        const char *what;
        int64_t ahead;
        uint64_t new_events;
        uint32_t trips_behind;
    } cases[] = {
        {"a real frame queued", 1, 0, 0},
        {"back-pressure", 0, 1, 0},
        {"two frames behind", 2, 0, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        start_three();
        ASSERT_EQ(stats().n, 3) << c.what;
        F.ahead = c.ahead;
        F.events += c.new_events;
        EXPECT_EQ(fg_tick(nullptr, F.now + 4200000), 0u) << c.what;
        EXPECT_EQ(F.log.back(), "real") << c.what;
        EXPECT_EQ(stats().flushed, 1u) << c.what;
        EXPECT_EQ(stats().trips_behind, c.trips_behind) << c.what;
    }
}

TEST_F(FrameGenExec, LostContextEndsTheSequenceAndDropsTheLists) {
    start_three();
    fg_context_lost();
    EXPECT_EQ(F.log.back(), "real");
    EXPECT_EQ(stats().flushed, 1u);
    EXPECT_EQ(stats().pending, 0);
    draw_frame(0, 0.2);
    EXPECT_EQ(present(0, 0), 1) << "the lists from before the loss are not used";
    const FgExecStats s = stats();
    EXPECT_EQ(fg_exec_list(s.older)->complete, 0);
    EXPECT_EQ(fg_exec_list(s.newer)->complete, 0) << "the list begun before the loss is partial";
}

TEST_F(FrameGenExec, DiagnosticsBeforeAnyFit) {
    char json[2048];
    const int n = fg_exec_json(json, sizeof json, 0, 0, 0, 0, F.now);
    ASSERT_GT(n, 0);
    const char *head = "\"enabled\":1,\"active\":0,\"forced\":0,\"generated\":0,";
    EXPECT_EQ(std::strncmp(json, head, std::strlen(head)), 0) << json;
    EXPECT_NE(std::strstr(json, "\"cam_angle_deg\":180.000,"), nullptr) << json;
    EXPECT_NE(std::strstr(json, "\"ceiling\":7,"), nullptr) << json;
    const char *tail = "\"verdict_ok\":0,\"rejected\":0,\"reject_why\":\"\"";
    EXPECT_EQ(std::strcmp(json + n - std::strlen(tail), tail), 0) << json;
    char small[16];
    EXPECT_EQ(fg_exec_json(small, sizeof small, 0, 0, 0, 0, F.now), n) << "the whole length, a cut copy";
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    fg_exec_configure(120, 0.5);
    EXPECT_EQ(fg_exec_refresh_hz(), 120);
    EXPECT_EQ(fg_exec_guest_hz(), 59.94) << "a guest rate of 1 or below is not taken";
}

}  // namespace

namespace {

// The strips a generated frame takes from the real frame: each positive margin of a view, ceil(m) + 1 deep
// and at most the area's size, along the area widened to whole pixels, moved to the display origin and
// clipped to the drawn rectangle.
TEST(FrameGenEdgeStrips, PositiveMarginsBecomeStripsOfTheirViewsArea) {
    const float nan = std::nanf("");
    struct Case {
        const char *name;
        FgViewMargins m;
        FgDisplayRect clip;
        std::vector<FgEdgeStrip> want;
    };
    const FgDisplayRect whole{10, 20, 320, 240};
    // View 0's area (0, 0)-(99.5, 49.7) covers x 0..100 and y 0..49, at 10, 20: x [10, 111), y [20, 70).
    const std::vector<Case> cases = {
        {"left 3.5", {3.5f, 0, 0, 0}, whole, {{10, 20, 5, 50}}},
        {"right 0.2", {0, 0, 0.2f, 0}, whole, {{109, 20, 2, 50}}},
        {"top deeper than the area", {0, 1000, 0, 0}, whole, {{10, 20, 101, 50}}},
        {"bottom 2", {0, 0, 0, 2}, whole, {{10, 67, 101, 3}}},
        {"huge right", {0, 0, 1e30f, 0}, whole, {{10, 20, 101, 50}}},
        {"none, negative, NaN", {0, -4, nan, 0}, whole, {}},
        {"clipped", {3.5f, 0, 0, 1}, {50, 30, 40, 320}, {{50, 30, 5, 40}, {50, 68, 40, 2}}},
        {"outside the drawn area", {3.5f, 1, 1, 1}, {200, 20, 100, 240}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FgCameraFit fit{};
        fit.views = 2;
        fit.view[0].area_x1 = 0, fit.view[0].area_y1 = 0, fit.view[0].area_x2 = 99.5f, fit.view[0].area_y2 = 49.7f;
        fit.view[1].area_x1 = 150, fit.view[1].area_y1 = 100, fit.view[1].area_x2 = 160, fit.view[1].area_y2 = 110;
        FgMargins margins{};
        margins.view[0] = c.m;
        FgEdgeStrip out[16];
        const int n = fg_exec_edge_strips(&fit, &margins, 10, 20, &c.clip, out);
        ASSERT_EQ(n, int(c.want.size()));
        for (int i = 0; i < n; ++i) {
            const FgEdgeStrip &g = out[i], &w = c.want[size_t(i)];
            EXPECT_EQ(std::vector<int32_t>({g.x, g.y, g.w, g.h}), std::vector<int32_t>({w.x, w.y, w.w, w.h})) << i;
        }
    }
    // Margins of views the fit does not have are not read; a second view's own margins are.
    FgCameraFit fit{};
    fit.views = 1;
    fit.view[1].area_x2 = fit.view[1].area_y2 = 10;
    FgMargins margins{};
    margins.view[1].left = 2;
    FgEdgeStrip out[16];
    EXPECT_EQ(fg_exec_edge_strips(&fit, &margins, 0, 0, &whole, out), 0);
    fit.views = 2;
    ASSERT_EQ(fg_exec_edge_strips(&fit, &margins, 10, 20, &whole, out), 1);
    EXPECT_EQ(std::vector<int32_t>({out[0].x, out[0].y, out[0].w, out[0].h}), std::vector<int32_t>({10, 20, 3, 11}));
}

}  // namespace
