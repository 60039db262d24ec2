// The pad-1 input script of unattended runs: its text, its errors and the pad word at each frame.
#include "host/input_script.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <string>

TEST(InputScript, ParsesStepsAndRefusesBadOnes)
{
    struct Case {
        const char *text;
        int result;
        size_t steps;
        // Compared only when result is -1, as steps is only when result is 0.
        const char *error;  // a part of the message, for refused texts
    };
    // Steps are split by newlines or ';'. Two steps may share a frame (20 none; 20 cross), but a
    // later step may not go back. The 20-digit number does not fit in 64 bits and is refused like
    // text that is no number.
    const Case k_cases[] = {
        {"", 0, 0, ""},
        {"# only a comment\n\n", 0, 0, ""},
        {"10 start\n20 none\n30 cross+left  # steer\n", 0, 3, ""},
        {"10 start; 20 none; 20 cross", 0, 3, ""},
        {"start 10", -1, 0, "step 1: \"start 10\" does not start with a frame number"},
        {"10start", -1, 0, "does not start with a frame number"},
        {"0 start", -1, 0, "step 1: frame 0 is not a host frame"},
        {"20 start\n10 cross", -1, 0, "step 2: frame 10 is before the step above it"},
        {"10 start+jump", -1, 0, "step 1: unknown button \"jump\""},
        {"10", -1, 0, "step 1: no buttons"},
        {"99999999999999999999 start", -1, 0, "does not start with a frame number"},
    };
    for (const Case &c : k_cases) {
        // A fresh vector and an empty message for every case, so nothing left from the case before
        // can satisfy a check.
        std::vector<HostInputStep> steps;
        char error[256] = {};
        EXPECT_EQ(c.result, host_input_script_parse(c.text, &steps, error, sizeof error)) << c.text;
        if (c.result == 0)
            EXPECT_EQ(c.steps, steps.size()) << c.text;
        else
            EXPECT_NE(std::string::npos, std::string(error).find(c.error)) << c.text << " -> " << error;
    }
}

TEST(InputScript, PadWordFollowsTheStepInForce)
{
    TempDir dir;
    const std::string path = dir.file("pad.txt");
    write_file(path, "5 start\n8 cross+right\n12 none\n");
    char error[256] = {};
    ASSERT_EQ(0, host_input_script_load(path.c_str(), error, sizeof error)) << error;
    ASSERT_TRUE(host_input_script_active());
    struct Case {
        uint64_t frame;
        // A pressed button clears its bit: start clears 0x0008, giving 0xFFF7, and cross with
        // right clears 0x4020, giving 0xBFDF.
        uint16_t pad;  // active low
    };
    // Frames on both sides of each step: nothing is pressed before the first one, and a step holds
    // until the next takes over, so frame 7 still has start.
    const Case k_cases[] = {{1, 0xFFFF}, {4, 0xFFFF}, {5, 0xFFF7}, {7, 0xFFF7},
                            {8, uint16_t(~(0x4000 | 0x0020))}, {11, uint16_t(~(0x4000 | 0x0020))},
                            {12, 0xFFFF}, {1000, 0xFFFF}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.pad, host_input_script_pad(c.frame)) << "frame " << c.frame;

    // Text that names no file is the script itself; a refused script leaves the loaded one in force.
    ASSERT_EQ(0, host_input_script_load("3 square", error, sizeof error)) << error;
    // ~0x8000 is an int with its high bits set; without the cast it would not equal the 16-bit
    // word 0x7FFF.
    EXPECT_EQ(uint16_t(~0x8000), host_input_script_pad(3));
    EXPECT_EQ(-1, host_input_script_load("3 jump", error, sizeof error));
    EXPECT_EQ(uint16_t(~0x8000), host_input_script_pad(3));
    // The loaded script is shared state, so it is dropped here rather than left in force for later
    // tests.
    host_input_script_reset();
    EXPECT_FALSE(host_input_script_active());
}
