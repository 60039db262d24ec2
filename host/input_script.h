// host/input_script.h — scripted pad input for unattended runs: from a given host frame on, pad 1 holds
// a given set of buttons.
//
// Script text: one step a line (or steps separated by ';'): "FRAME BUTTONS", where BUTTONS is "none" or
// button names joined by '+' (up down left right cross circle square triangle l1 r1 l2 r2 l3 r3 start
// select). Frames count from 1 and must not go down; '#' starts a comment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct HostInputStep {
    uint64_t frame;
    uint16_t pressed;  // pad button bits, set = pressed
};

// Parses the text; on a bad step fills error ("step N: ...") and returns -1.
int host_input_script_parse(const char *text, std::vector<HostInputStep> *out, char *error, size_t error_size);

// Loads the script from a file, or, when no such file exists, takes the value as the script text itself.
int host_input_script_load(const char *path_or_text, char *error, size_t error_size);
bool host_input_script_active(void);
// The pad word (active-low, as the serial port takes it) for that host frame.
uint16_t host_input_script_pad(uint64_t frame);
void host_input_script_reset(void);
