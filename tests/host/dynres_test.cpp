// The dynamic-resolution host side: which hold and suppression a tick's situation gives.
#include "host/dynres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
};
FakeController g_fake;

const DynresControllerOps k_fake_ops{
    [](double, double s) { g_fake.holds.push_back(s); },
    [](double, int, double) -> int32_t { return 2; },
    [](int32_t l) -> int32_t { return l; },
    []() -> int32_t { return 1; },
    []() -> int32_t { return 4; },
    []() -> int32_t { return 2; },
    []() -> double { return 1e18; },  // a reason stays until the next one
    [](int32_t) -> int32_t { return 1; },
    []() -> int32_t { return g_fake.render_thread; },
    [](int32_t on) { g_fake.switches.push_back(on); },
    [] { ++g_fake.arms, g_fake.armed = 1; },
    []() -> int32_t { return g_fake.armed; },
};

std::string hold_reason(void)
{
    char buf[512];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    const std::string json(buf, size_t(n > 0 ? n : 0));
    const size_t at = json.find("\"hold\":\"");
    return at == std::string::npos ? "?" : json.substr(at + 8, json.find('"', at + 8) - at - 8);
}

}  // namespace

// Starting and stopping the render thread switches controllers once each way and holds at least 1 s (named
// after the switch unless a disturbance names it); with the render thread's controller, a state load arms its
// fast descent and the hold is cut to 0.5 s.
TEST(Dynres, RenderThreadSwitchesControllersAndHolds)
{
    g_fake = FakeController{};
    dynres_reset();
    dynres_set_controller(&k_fake_ops);
    dynres_set_enabled(true);
    g_gl_active = true;
    fntrace_restore_game_started(1);
    gpu_init();
    gpu_write_gp1(0x03000000u);  // display on: no hold of its own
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
    fntrace_restore_game_started(0);
    g_gl_active = false;
    dynres_reset();
    dynres_set_controller(nullptr);
}
