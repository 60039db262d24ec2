// The dynamic-resolution host side: which hold and suppression a tick's situation gives.
#include "host/dynres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/debug/json_check.h"

#include "gpu/gpu.h"
#include "host/frame_pacer.h"
#include "host/host_globals.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"
#include "interp/fntrace.h"

TEST(Dynres, HoldDecisions)
{
    struct Case {
        const char *name;
        DynresHoldInput in;
        const char *reason;
        double seconds;
        bool suppressed;
    };
    const Case k_cases[] = {
        {"boot", {false, false, false, false, false, false, false, 0}, "boot", 0, true},
        {"game entry", {true, false, false, false, false, false, false, 0}, "game entry", 5, false},
        {"steady", {true, true, false, false, false, false, false, 0}, nullptr, 0, false},
        {"fast forward", {true, true, true, false, false, false, false, 0}, "fast-forward", 1, true},
        {"movie", {true, true, false, true, false, false, false, 0}, "FMV or no display", 1, true},
        {"overlay compile", {true, true, false, false, true, false, false, 0}, "overlay compile", 1, true},
        {"resimulation", {true, true, false, false, false, true, false, 0}, "resim", 1, true},
        {"window resize", {true, true, false, false, false, false, true, 0}, "window resize", 1, false},
        {"state load", {true, true, false, false, false, false, false, 2}, "savestate load", 2, false},
        {"state load under game entry", {true, false, false, false, false, false, false, 2}, "game entry", 5, false},
    };
    for (const Case &c : k_cases) {
        const DynresHold h = dynres_hold_decision(c.in);
        EXPECT_EQ(std::string(c.reason ? c.reason : ""), std::string(h.reason ? h.reason : "")) << c.name;
        EXPECT_DOUBLE_EQ(c.seconds, h.seconds) << c.name;
        EXPECT_EQ(c.suppressed, h.suppressed) << c.name;
    }
    dynres_reset();
    EXPECT_EQ(-1, psx_dynres_force(3)) << "forcing a disabled controller changes nothing";
    int enabled = 7, floor = 7;
    psx_dynres_summary(&enabled, nullptr, &floor, nullptr);
    EXPECT_EQ(0, enabled);
    EXPECT_EQ(0, floor);
}

// The plain controller's guest work: the interval less what the host spent waiting (pacer, the backend's
// idle wait, swaps unless the frame was late without a render pass, render passes, the interpolated
// presents beyond the frame's own, steps).
TEST(Dynres, GuestWorkTakesOffTheHostsWaits)
{
    struct Case {
        const char *name;
        DynresWorkInput in;
        double work;
    };
    const double p = 0.016;  // period; late beyond 1.5 of it
    const Case k_cases[] = {
        {"nothing waited", {0.016, p, 1.5, 0, 0, 0, 0, 0, 0, 0}, 0.016},
        {"pacer", {0.016, p, 1.5, 0.004, 0, 0, 0, 0, 0, 0}, 0.012},
        {"step cost", {0.020, p, 1.5, 0, 0.005, 0, 0, 0, 0, 0}, 0.015},
        {"idle wait", {0.016, p, 1.5, 0, 0, 0.003, 0, 0, 0, 0}, 0.013},
        {"swap on time", {0.020, p, 1.5, 0, 0, 0, 0, 0, 0.006, 0}, 0.014},
        {"swap of a late frame is load", {0.030, p, 1.5, 0, 0, 0, 0, 0, 0.006, 0}, 0.030},
        {"late frame with a render pass", {0.030, p, 1.5, 0, 0, 0, 0.002, 0, 0.006, 0}, 0.022},
        {"just not late", {0.024, p, 1.5, 0, 0, 0, 0, 0, 0.006, 0}, 0.018},
        {"no late factor", {0.100, p, 0, 0, 0, 0, 0, 0, 0.006, 0}, 0.094},
        {"render pass", {0.016, p, 1.5, 0, 0, 0, 0.004, 0, 0, 0}, 0.012},
        {"one interpolated present", {0.016, p, 1.5, 0, 0, 0, 0, 0.003, 0, 1}, 0.013},
        {"two interpolated presents", {0.016, p, 1.5, 0, 0, 0, 0, 0.004, 0, 2}, 0.014},
        {"four interpolated presents", {0.016, p, 1.5, 0, 0, 0, 0, 0.004, 0, 4}, 0.013},
        {"all of it", {0.020, p, 1.5, 0.002, 0.001, 0.003, 0.002, 0.003, 0.004, 3}, 0.006},
        {"more waited than passed", {0.010, p, 1.5, 0.008, 0, 0.004, 0, 0, 0, 0}, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_NEAR(c.work, dynres_guest_work_s(c.in), 1e-12) << c.name;
}

namespace {

// A controller that records what the host asks of it.
struct FakeController {
    int render_thread = 0, armed = 0, arms = 0;
    std::vector<int> switches;
    std::vector<double> holds;
    int32_t next = 2, current = 2;  // the sample's answer and the backend's level
    double work = -1;                // the guest work of the last sample
    std::vector<double> step_costs;
    DynresControllerStatus st{};
    bool decide_now = false;  // the status reports a decision taken at this tick
    int32_t restarted_at = 0, forced = 0;  // the floor of the last restart; the force it answers
};
FakeController g_fake;

std::vector<std::pair<std::string, double>> g_fg_holds;

}  // namespace

void gl_renderer_frame_gen_hold(const char *reason, double seconds)
{
    g_fg_holds.emplace_back(reason, seconds);
}

namespace {

const DynresControllerOps k_fake_ops{
    [](double, double s) { g_fake.holds.push_back(s); },
    [](double work, int, double) -> int32_t { return g_fake.work = work, g_fake.next; },
    [](int32_t l) -> int32_t { return l; },
    []() -> int32_t { return 1; },
    []() -> int32_t { return 4; },
    []() -> int32_t { return g_fake.current; },
    []() -> double { return 1e18; },  // a reason stays until the next one
    [](int32_t l) -> int32_t { return g_fake.current = l, 1; },
    []() -> int32_t { return g_fake.render_thread; },
    [](int32_t on) { g_fake.switches.push_back(on); },
    [] { ++g_fake.arms, g_fake.armed = 1; },
    []() -> int32_t { return g_fake.armed; },
    [](double now, DynresControllerStatus *out) {
        if (g_fake.decide_now)
            g_fake.st.decided_at = now;
        *out = g_fake.st;
        out->render_thread = g_fake.render_thread;
    },
    []() -> double { return 1.5; },
    [](double s) { g_fake.step_costs.push_back(s); },
    [](int32_t floor) -> int32_t { return g_fake.restarted_at = floor, g_fake.forced; },
};

void fake_start(void)
{
    g_fake = FakeController{};
    dynres_reset();
    dynres_set_controller(&k_fake_ops);
    dynres_set_enabled(true);
    g_gl_active = true;
    fntrace_restore_game_started(1);
    gpu_init();
    gpu_write_gp1(0x03000000u);  // display on: no hold of its own
}

void fake_stop(void)
{
    fntrace_restore_game_started(0);
    g_gl_active = false;
    dynres_reset();
    dynres_set_controller(nullptr);
}

std::string hold_reason(void)
{
    char buf[4096];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    // The answer is the whole length, as snprintf's; the buffer holds at most its size less one.
    const std::string json(buf, std::min(size_t(n > 0 ? n : 0), sizeof buf - 1));
    const size_t at = json.find("\"hold\":\"");
    return at == std::string::npos ? "?" : json.substr(at + 8, json.find('"', at + 8) - at - 8);
}

}  // namespace

// Starting and stopping the render thread switches controllers once each way and holds at least 1 s (named
// after the switch unless a disturbance names it); with the render thread's controller, a state load arms its
// fast descent and the hold is cut to 0.5 s.
TEST(Dynres, RenderThreadSwitchesControllersAndHolds)
{
    fake_start();
    struct Step {
        int render_thread;
        bool state_load;
        std::vector<int> switches;
        std::vector<double> holds;
        int arms;
        const char *reason;
    };
    const Step k_steps[] = {
        {0, false, {}, {}, 0, ""},  // the first tick only starts the clock
        {0, false, {}, {}, 0, ""},
        {1, false, {1}, {1.0}, 0, "render thread started"},
        {1, false, {}, {}, 0, "render thread started"},
        {1, true, {}, {0.5}, 1, "savestate load"},
        {0, false, {0}, {1.0}, 1, "render thread stopped"},
        {0, true, {}, {2.0}, 1, "savestate load"},
    };
    int i = 0;
    for (const Step &s : k_steps) {
        SCOPED_TRACE(i++);
        g_fake.render_thread = s.render_thread;
        g_fake.switches.clear();
        g_fake.holds.clear();
        if (s.state_load)
            dynres_note_state_load();
        dynres_tick();
        EXPECT_EQ(g_fake.switches, s.switches);
        EXPECT_EQ(g_fake.holds, s.holds);
        EXPECT_EQ(g_fake.arms, s.arms);
        EXPECT_EQ(hold_reason(), s.reason);
    }
    fake_stop();
}

// The trace: a plain row only when the window counter moves (the decision only when taken at that tick), a
// step row on the tick after a step, the render thread's header once and its rows only on a new decision with
// the cost averages since the last one; frame generation is held on a step down, else when over budget.
TEST(Dynres, TraceRowsAndFrameGenerationHolds)
{
    const std::string path = testing::TempDir() + "dynres_trace.csv";
    fake_start();
    ASSERT_TRUE(dynres_trace_open(path.c_str()));
    g_fake.current = 3;
    g_fake.st.load = 0.5, g_fake.st.late = 2, g_fake.st.vblank_hz = 59.94;
    g_fake.st.bp_share = 0.1, g_fake.st.guest_hz = 59.94;
    g_fg_holds.clear();
    struct Tick {
        int render_thread;
        uint64_t windows;
        const char *decision;  // null: the last decision stands
        int32_t next;
        int over;
        uint64_t frames, cpu_ns, gpu_frames, gpu_ns;
        std::vector<std::pair<std::string, double>> fg;
    };
    const Tick k_ticks[] = {
        {0, 0, nullptr, 3, 0, 0, 0, 0, 0, {}},
        {0, 1, "down", 2, 0, 0, 0, 0, 0, {}},
        {0, 1, nullptr, 2, 0, 0, 0, 0, 0, {}},
        {0, 2, nullptr, 2, 0, 0, 0, 0, 0, {}},
        {1, 2, "over", 2, 1, 100, 0, 40, 0, {{"dynres over budget", 0.1}}},
        {1, 2, nullptr, 1, 1, 105, 0, 42, 0, {{"dynres stepped down", 0.25}}},
        {1, 2, "up", 1, 0, 110, 50000000, 44, 8000000, {}},
    };
    for (const Tick &k : k_ticks) {
        g_fake.render_thread = k.render_thread;
        g_fake.st.windows = k.windows;
        g_fake.decide_now = k.decision != nullptr;
        if (k.decision)
            g_fake.st.decision = k.decision;
        g_fake.next = k.next;
        g_fake.st.over = k.over;
        g_fake.st.guest_bound = k.over ? 0 : 1;
        g_fake.st.costs[0] = k.frames, g_fake.st.costs[2] = k.cpu_ns;
        g_fake.st.costs[4] = k.gpu_frames, g_fake.st.costs[3] = k.gpu_ns;
        g_fg_holds.clear();
        dynres_tick();
        EXPECT_EQ(g_fg_holds, k.fg) << k.next;
    }
    fake_stop();  // closes the trace
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    // Every row but the headers loses its time field; step rows are compared up to their timings.
    const char *k_want[] = {
        "t_s,level,load,late,vblank_hz,decision",
        "2,0.500,2,59.94,down",
        "2,,,,step 3->2 ",
        "2,0.500,2,59.94,",
        "# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision",
        "2,0.500,0.100,59.94,0.00,0.00,0,over",
        "1,,,,step 2->1 ",
        "1,0.500,0.100,59.94,5.00,2.00,1,up",
    };
    ASSERT_EQ(rows.size(), std::size(k_want));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string row = rows[i];
        if (i != 0 && row[0] != '#')
            row = row.substr(row.find(',') + 1);
        if (row.find(",step ") != std::string::npos)
            row = row.substr(0, std::strlen(k_want[i]));
        EXPECT_EQ(row, k_want[i]) << i;
    }
    std::remove(path.c_str());

    testing::internal::CaptureStdout();
    EXPECT_FALSE(dynres_trace_open("/nonexistent-dir/dynres.csv"));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, said.rfind("korvalith: ", 0)) << said;
    EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
}

// The tick takes the ledger's swaps and the pacer's waits off its interval, keeps a late frame's swap, and
// tells the controller what a step cost.
TEST(Dynres, TickSamplesTheLedgersDifferences)
{
    const double period_was = g_frame_period_ms;
    fake_start();
    const double f = double(sdl3::SDL_GetPerformanceFrequency());
    const auto now_s = [f] { return double(sdl3::SDL_GetPerformanceCounter()) / f; };
    glr::dyn_note_swap(uint64_t(f));  // before the first tick: not part of any interval
    struct Case {
        double period_ms;  // the late factor is 1.5
        double swap_s, pacer_s;
        double taken_s;  // what the sample loses against the interval
    };
    const Case k_cases[] = {
        {1000, 0.040, 0.005, 0.045},
        {10, 0.040, 0.005, 0.005},  // 60 ms is late for a 10 ms period: the swap is load
    };
    dynres_tick();
    for (const Case &c : k_cases) {
        g_frame_period_ms = c.period_ms;
        const double a0 = now_s();
        dynres_tick();
        const double a1 = now_s();
        usleep(60000);
        glr::dyn_note_swap(uint64_t(c.swap_s * f));
        dynres_note_pacer_wait(uint64_t(c.pacer_s * f));
        const double a2 = now_s();
        dynres_tick();
        const double a3 = now_s();
        EXPECT_GE(g_fake.work, a2 - a1 - c.taken_s - 1e-6) << c.period_ms;
        EXPECT_LE(g_fake.work, a3 - a0 - c.taken_s + 1e-6) << c.period_ms;
    }
    g_fake.next = 3;
    dynres_tick();
    ASSERT_EQ(1u, g_fake.step_costs.size());
    EXPECT_GE(g_fake.step_costs[0], 0.0);
    g_frame_period_ms = period_was;
    fake_stop();
}

// Both status forms are JSON members; a short buffer holds a prefix of the full text and nothing past it.
TEST(Dynres, StatusFormsAndTruncation)
{
    fake_start();
    g_fake.st.up_blocked_s[2] = 3.25, g_fake.st.up_blocked_s[4] = 20;
    g_fake.st.decision = "over";
    g_fake.st.step_cost_s = 0.0125;
    const char *k_members[] = {
        "enabled,requested,ceiling,floor,level,internal_lines,forced,load,late,vblank_hz,scaled_share,hold,hold_s,"
        "last_reason,downs,ups,undos,relapses,windows,held_windows,steps,deferred,last_from,last_to,last_ms,"
        "last_interval_ms,last_prep_ms,last_seed_ms,last_rects_ms,last_wide_ms,hr_reallocs,wide_reallocs,"
        "step_cost_ms,down_blocked_s,up_blocked",
        "mode,enabled,requested,ceiling,floor,level,internal_lines,forced,load,budget,bp_share,guest_hz,cpu_ms,"
        "gpu_ms,guest_bound,over,scaled_share,hold,hold_s,last_reason,downs,ups,undos,relapses,windows,"
        "held_windows,guest_bound_windows,thin_windows,steps,last_from,last_to,last_ms,frames_measured,gpu_frames,"
        "frames_dropped,down_blocked_s,up_blocked,fast_downs,descent_armed",
    };
    for (int rt : {0, 1}) {
        g_fake.render_thread = rt;
        if (rt)
            dynres_tick(), dynres_tick();
        char full[2048];
        const int n = psx_dynres_status_json(full, sizeof full);
        ASSERT_GT(n, 0);
        ASSERT_LT(size_t(n), sizeof full);
        EXPECT_EQ(json_member_names(full, testing::TempDir() + "dynres_status.json"), k_members[rt]) << full;
        EXPECT_EQ(rt == 1, std::strstr(full, "\"mode\":\"render_thread\"") != nullptr) << full;
        EXPECT_NE(nullptr, std::strstr(full, "\"up_blocked\":{\"2\":3.2,\"4\":20.0}")) << full;
        EXPECT_NE(nullptr, std::strstr(full, "\"last_reason\":\"over\"")) << full;
        if (!rt) {
            EXPECT_NE(nullptr, std::strstr(full, "\"step_cost_ms\":12.500")) << full;
        }
        char small[40];
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(n, psx_dynres_status_json(small, 32));
        EXPECT_EQ(31u, std::strlen(small));
        EXPECT_EQ(std::string(full, 31), small);
        EXPECT_EQ('x', small[32]) << "nothing written past the buffer";
    }
    fake_stop();
}

// The floor comes from the configured lines at the reference lines a level (the display's height for -1),
// rounded up and clamped to the ceiling; start-up restarts the controller there and says what it made.
TEST(Dynres, StartUpFloorFromTheConfiguredLines)
{
    struct Case {
        int32_t min_lines, ref_lines, display_lines, ceiling, floor;
    };
    const Case k_cases[] = {
        {720, 240, 1080, 4, 3},  // the default
        {1, 240, 1080, 4, 1},    // native
        {-1, 240, 1080, 8, 5},   // the display's height
        {-1, 240, 0, 8, 1},      // no display known
        {1080, 240, 0, 4, 4},    // clamped to the ceiling
        {200, 240, 0, 4, 1},     // fewer lines than a level
        {241, 240, 0, 4, 2},
        {960, 480, 0, 4, 2},
        {720, 240, 0, 0, 1},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.floor, dynres_floor_level(c.min_lines, c.ref_lines, c.display_lines, c.ceiling))
            << c.min_lines << " lines at " << c.ref_lines << ", ceiling " << c.ceiling;

    struct Start {
        const DynresControllerOps *ops;
        int32_t min_lines, ceiling, forced;
        bool requested;
        int32_t restarted_at;
        int enabled;
        const char *line;
    };
    const Start k_starts[] = {
        {&k_fake_ops, 720, 4, 0, true, 3, 1, "korvalith: dynamic resolution on: 3x..4x (720..960 lines)\n"},
        {&k_fake_ops, 1, 4, 2, true, 1, 1, "korvalith: dynamic resolution on: 1x..4x (240..960 lines)\n"},
        {&k_fake_ops, 1080, 4, 0, true, 4, 0,
         "korvalith: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n"},
        {&k_fake_ops, 1080, 4, 3, true, 4, 1,
         "korvalith: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n"},
        {&k_fake_ops, 720, 1, 0, true, 0, 0,
         "korvalith: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, or "
         "dual raster)\n"},
        {nullptr, 720, 4, 0, true, 0, 0,
         "korvalith: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, or "
         "dual raster)\n"},
        {nullptr, 720, 4, 0, false, 0, 0, ""},
    };
    for (const Start &s : k_starts) {
        g_fake = FakeController{};
        g_fake.forced = s.forced;
        dynres_set_controller(s.ops);
        dynres_set_enabled(true);
        testing::internal::CaptureStdout();
        dynres_start(s.min_lines, 240, 0, s.ceiling, s.requested);
        const std::string out = testing::internal::GetCapturedStdout();
        int enabled = -1;
        psx_dynres_summary(&enabled, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.line, out);
        EXPECT_EQ(s.restarted_at, g_fake.restarted_at) << out;
        EXPECT_EQ(s.enabled, enabled) << out;
    }
    dynres_reset();
    dynres_set_controller(nullptr);
}
