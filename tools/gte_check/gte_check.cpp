// gte_check LOG — runs a log of hardware GTE cases through the GTE and compares all 64 registers.
//
// A case is "Test N", lines "> r[i] = 0x..." (the registers written before the command, data 0-31 then control
// 32-63), one "GTE 0xNN NAME (sf=, lm=, tx=, vx=, mx=)" line, and lines "< r[i] = 0x..." (read back after).
// A case without a command line checks the register transfers alone (write, then read back).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/cpu_state.h"
#include "gte/gte.h"

namespace {

struct Case {
    int number = 0;
    int line = 0;
    uint32_t before[64] = {};
    uint32_t after[64] = {};
    bool have_before[64] = {};
    bool have_after[64] = {};
    bool have_command = false;
    uint32_t command = 0;
    std::string name;
};

bool parse_register(const char *text, int *index, uint32_t *value) {
    unsigned i = 0, v = 0;
    if (std::sscanf(text, " r[%u] = 0x%x", &i, &v) != 2 || i >= 64) return false;
    *index = static_cast<int>(i);
    *value = v;
    return true;
}

bool parse_command(const char *text, Case &c) {
    unsigned op = 0, sf = 0, lm = 0, tx = 0, vx = 0, mx = 0;
    char name[16] = {};
    if (std::sscanf(text, "GTE 0x%x %15s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &op, name, &sf, &lm, &tx, &vx, &mx) !=
        7)
        return false;
    c.command = (op & 0x3F) | ((sf & 1) << 19) | ((mx & 3) << 17) | ((vx & 3) << 15) | ((tx & 3) << 13) |
                ((lm & 1) << 10);
    c.name = name;
    c.have_command = true;
    return true;
}

// Returns the number of differing registers and prints the first few.
int run_case(const Case &c, bool quiet) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    for (int i = 0; i < 32; ++i)
        if (c.have_before[i]) gte_write_data(&cpu, static_cast<uint32_t>(i), c.before[i]);
    for (int i = 32; i < 64; ++i)
        if (c.have_before[i]) gte_write_ctrl(&cpu, static_cast<uint32_t>(i - 32), c.before[i]);
    if (c.have_command) gte_execute(&cpu, c.command);
    int differing = 0;
    for (int i = 0; i < 64; ++i) {
        if (!c.have_after[i]) continue;
        const uint32_t got = i < 32 ? gte_read_data(&cpu, static_cast<uint32_t>(i))
                                    : gte_read_ctrl(&cpu, static_cast<uint32_t>(i - 32));
        if (got == c.after[i]) continue;
        if (!quiet && differing < 4)
            std::printf("Test %d (%s, command 0x%08" PRIX32 "): r[%d] expected 0x%08" PRIx32 ", got 0x%08" PRIx32 "\n",
                        c.number, c.have_command ? c.name.c_str() : "transfers only", c.command, i, c.after[i], got);
        ++differing;
    }
    return differing;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gte_check LOG\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "gte_check: cannot open %s\n", argv[1]);
        return 2;
    }
    int passed = 0, failed = 0, line_number = 0;
    Case current;
    bool open = false;
    auto finish = [&]() -> bool {
        if (!open) return true;
        open = false;
        if (run_case(current, false) == 0) ++passed;
        else ++failed;
        return true;
    };
    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        const char *t = line.c_str();
        int index;
        uint32_t value;
        if (std::strncmp(t, "Test ", 5) == 0) {
            if (!finish()) return 2;
            current = Case{};
            current.number = std::atoi(t + 5);
            current.line = line_number;
            open = true;
        } else if (t[0] == '>' || t[0] == '<') {
            if (!open || !parse_register(t + 1, &index, &value)) {
                std::fprintf(stderr, "gte_check: %s:%d: malformed register line: %s\n", argv[1], line_number, t);
                return 2;
            }
            if (t[0] == '>') {
                current.before[index] = value;
                current.have_before[index] = true;
            } else {
                current.after[index] = value;
                current.have_after[index] = true;
            }
        } else if (std::strncmp(t, "GTE 0x", 6) == 0) {
            if (!open || !parse_command(t, current)) {
                std::fprintf(stderr, "gte_check: %s:%d: malformed command line: %s\n", argv[1], line_number, t);
                return 2;
            }
        }
    }
    if (!finish()) return 2;
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
