// The dynamic-resolution host side: which hold and suppression a tick's situation gives.
#include "host/dynres.h"

#include <gtest/gtest.h>

#include <string>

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
