// The dynamic-resolution host side: which hold and suppression a tick's situation gives.
#include "host/dynres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/debug/json_check.h"

#include "gpu/gpu.h"
#include "host/host_globals.h"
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

namespace {

// A controller that records what the host asks of it.
struct FakeController {
    int render_thread = 0, armed = 0, arms = 0;
    std::vector<int> switches;
    std::vector<double> holds;
    int32_t next = 2, current = 2;  // the sample's answer and the backend's level
    DynresControllerStatus st{};
    bool decide_now = false;  // the status reports a decision taken at this tick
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
    [](double, int, double) -> int32_t { return g_fake.next; },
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

// Both status forms are JSON members; a short buffer holds a prefix of the full text and nothing past it.
TEST(Dynres, StatusFormsAndTruncation)
{
    fake_start();
    g_fake.st.up_blocked_s[2] = 3.25, g_fake.st.up_blocked_s[4] = 20;
    g_fake.st.decision = "over";
    for (int rt : {0, 1}) {
        g_fake.render_thread = rt;
        if (rt)
            dynres_tick(), dynres_tick();
        char full[2048];
        const int n = psx_dynres_status_json(full, sizeof full);
        ASSERT_GT(n, 0);
        ASSERT_LT(size_t(n), sizeof full);
        EXPECT_TRUE(json_members_are_valid(full, testing::TempDir() + "dynres_status.json")) << full;
        EXPECT_EQ(rt == 1, std::strstr(full, "\"mode\":\"render_thread\"") != nullptr) << full;
        if (rt) {
            EXPECT_NE(nullptr, std::strstr(full, "\"up_blocked\":{\"2\":3.2,\"4\":20.0}")) << full;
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
