// Scripted pad input for unattended runs.
#include "host/input_script.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Turns a short text script into pad words for each host frame. Loading takes a file or the script
// text itself, parses it into a local list and replaces the stored steps only if every step is
// valid. The pad lookup then finds the step in force, which holds until the next one begins. Steps
// store pressed buttons as set bits, while the returned word has them clear.
struct ButtonName {
    const char *name;
    uint16_t bit;
};
constexpr ButtonName k_buttons[] = {
    {"select", 0x0001}, {"l3", 0x0002},     {"r3", 0x0004},     {"start", 0x0008}, {"up", 0x0010},
    {"right", 0x0020},  {"down", 0x0040},   {"left", 0x0080},   {"l2", 0x0100},    {"r2", 0x0200},
    {"l1", 0x0400},     {"r1", 0x0800},     {"triangle", 0x1000}, {"circle", 0x2000}, {"cross", 0x4000},
    {"square", 0x8000},
};

// Kept in ascending frame order, which the parser enforces and the binary search in
// host_input_script_pad needs.
std::vector<HostInputStep> s_steps;
bool s_active = false;

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

}  // namespace

// Returns 0, or -1 with a message at the first bad step; out then still holds the steps before it.
int host_input_script_parse(const char *text, std::vector<HostInputStep> *out, char *error, size_t error_size)
{
    out->clear();
    std::string all = text ? text : "";
    // Done before comments are cut, so a comment ends at a semicolon too: "5 up # x; 9 none" gives
    // two steps.
    for (char &c : all)
        if (c == ';')
            c = '\n';
    std::istringstream lines(all);
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        // Blank and comment lines are not counted, so messages number steps, not lines.
        ++index;
        size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        // Eighteen digits always fit in 64 bits, so std::stoull below cannot throw. "12x" is
        // refused here.
        if (digits == 0 || digits > 18 || (digits < line.size() && !std::isspace(static_cast<unsigned char>(line[digits])))) {
            std::snprintf(error, error_size, "step %d: \"%s\" does not start with a frame number", index, line.c_str());
            return -1;
        }
        HostInputStep step{std::stoull(line.substr(0, digits)), 0};
        // Equal frames are allowed, and the later step wins in the lookup.
        if (step.frame == 0 || (!out->empty() && step.frame < out->back().frame)) {
            std::snprintf(error, error_size, "step %d: frame %llu is %s", index, (unsigned long long)step.frame,
                          step.frame == 0 ? "not a host frame (they count from 1)" : "before the step above it");
            return -1;
        }
        const std::string buttons = trim(line.substr(digits));
        if (buttons.empty()) {
            std::snprintf(error, error_size, "step %d: no buttons (use \"none\" to release them)", index);
            return -1;
        }
        if (buttons != "none") {
            std::istringstream names(buttons);
            std::string name;
            // Bits add up, so "up+cross" gives 0x4010. Names are case-sensitive, and an empty one,
            // as in "up++cross", is an error.
            while (std::getline(names, name, '+')) {
                name = trim(name);
                uint16_t bit = 0;
                for (const ButtonName &b : k_buttons)
                    if (name == b.name)
                        bit = b.bit;
                if (!bit) {
                    std::snprintf(error, error_size, "step %d: unknown button \"%s\"", index, name.c_str());
                    return -1;
                }
                step.pressed |= bit;
            }
        }
        out->push_back(step);
    }
    return 0;
}

int host_input_script_load(const char *path_or_text, char *error, size_t error_size)
{
    std::string text;
    std::ifstream file(path_or_text, std::ios::binary);
    // An argument that cannot be opened as a file is taken as the script itself.
    if (file) {
        std::ostringstream all;
        all << file.rdbuf();
        text = all.str();
    } else {
        text = path_or_text;
    }
    std::vector<HostInputStep> steps;
    if (host_input_script_parse(text.c_str(), &steps, error, error_size) != 0)
        return -1;
    s_steps = std::move(steps);
    s_active = true;
    return 0;
}

bool host_input_script_active(void) { return s_active; }

uint16_t host_input_script_pad(uint64_t frame)
{
    // Finds the first step after the frame; the one before it applies. With steps at 10 and 20,
    // frame 9 gives 0xFFFF (nothing pressed) and 10 to 19 use the first; cross alone gives 0xBFFF.
    const auto after = std::upper_bound(s_steps.begin(), s_steps.end(), frame,
                                        [](uint64_t f, const HostInputStep &s) { return f < s.frame; });
    return after == s_steps.begin() ? 0xFFFFu : uint16_t(~std::prev(after)->pressed);
}

void host_input_script_reset(void)
{
    s_steps.clear();
    s_active = false;
}
