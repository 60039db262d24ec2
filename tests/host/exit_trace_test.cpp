// The exit-trace file: the function-trace tail and the stack words below the final stack pointer.
#include "host/shutdown.h"

#include "core/cpu_state.h"
#include "interp/fntrace.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The value follows from the address, so a word read from the wrong place shows up in the trace.
uint32_t fake_read(uint32_t address) { return address ^ 0xA5A5A5A5u; }

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(ExitTrace, TailAndStack)
{
    TempDir dir;
    CPUState ctx{};
    ctx.pc = 0x80012340u;
    ctx.gpr[31] = 0x80011110u;
    // Rounded down to a word this is 0x801FFF00, and 64 bytes less gives 0x801FFEC0, the first
    // address expected below.
    ctx.gpr[29] = 0x801FFF02u;  // not a multiple of 4
    ctx.read32 = fake_read;
    struct Case {
        uint64_t seq;
        size_t tail;
        std::string first, last;
    };
    // The tail holds at most 128 entries: with a counter of 1000000 it starts at 1000000 - 128 =
    // 999872 and ends at 999999, while a counter of 5 gives 0 to 4.
    const Case k_cases[] = {{0, 0, "", ""},
                            {5, 5, "\"seq\":0,", "\"seq\":4,"},
                            {1000000, 128, "\"seq\":999872,", "\"seq\":999999,"}};
    for (const Case &c : k_cases) {
        g_fntrace_seq = c.seq;
        const std::string path = dir.file("trace.json");
        ASSERT_EQ(0, write_exit_trace(&ctx, path.c_str()));
        const std::string t = read_file(path);
        EXPECT_EQ(c.tail, count(t, "{\"seq\":")) << c.seq;
        if (c.tail) {
            EXPECT_NE(std::string::npos, t.find(c.first)) << c.seq;
            EXPECT_NE(std::string::npos, t.find(c.last)) << c.seq;
        }
        EXPECT_EQ(40u, count(t, "{\"addr\":")) << c.seq;
        // Forty aligned words from 64 bytes below the stack pointer.
        EXPECT_NE(std::string::npos, t.find("{\"addr\":\"0x801FFEC0\",\"val\":\"0x25BA5B65\"},")) << t;
        // The fortieth and last word: 0x801FFEC0 + 39 * 4 = 0x801FFF5C.
        EXPECT_NE(std::string::npos, t.find("\"addr\":\"0x801FFF5C\"")) << t;
        EXPECT_NE(std::string::npos, t.find("\"final_pc\": \"0x80012340\""));
    }
    // The counter is a global, so it goes back to zero for tests that run later in this process.
    g_fntrace_seq = 0;
}
