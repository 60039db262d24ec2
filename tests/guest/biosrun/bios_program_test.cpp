// A BIOS guest test program booted through the compiled OpenBIOS: the program is side-loaded where the
// BIOS boots the disc, runs as compiled code with the BIOS's trap forms, and calls the kernel through
// the A0/B0/C0 vectors. Its own checks must pass under both thread schedulers.
#include "tests/guest/biosrun/bios_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "core/traps.h"

#define STRINGIFY(x) #x
#define PROGRAM_NAME(x) STRINGIFY(x)

namespace {

// What a program must leave in the console ring (read from the host, not from the program's own checks).
struct ConsoleCase {
    const char *program;
    const char *text;
};
const ConsoleCase k_console_cases[] = {
    // The 2,100 letters wrapped the 2,040-byte ring: their tail and the last line remain.
    {"bios_tty", "xyzabcdefghijklmnopqrst\nbios_tty done\n"},
    {"bios_exception_hook", "B(5E) not provided\n"},
    // Its last misaligned load, with the kernel's own A0 entry 0x40 back: an address error on load (code 4).
    {"bios_exception_hook", "Unresolved exception: Cause 00000010 EPC "},
};

void expect_passed(const BiosRunResult &r)
{
    EXPECT_TRUE(r.side_loaded);
    EXPECT_TRUE(r.returned) << "the program did not return (" << r.vblanks << " vblanks)\nconsole:\n" << r.console;
    EXPECT_EQ(r.result_block[0], 0x5453544Bu) << "the program never began";
    EXPECT_EQ(r.result_block[1], 1u) << bios_describe_block(r.result_block) << "\nconsole:\n" << r.console;
    for (const ConsoleCase &c : k_console_cases)
        if (c.program == std::string(PROGRAM_NAME(GUEST_PROGRAM))) {
            EXPECT_NE(r.console.find(c.text), std::string::npos) << "console:\n" << r.console;
        }
}

} // namespace

#define BIOS_PROGRAM_TEST(program, scheduler) TEST(BiosProgram_##program, scheduler)
#define BIOS_PROGRAM_TESTS(program)                                                                      \
    BIOS_PROGRAM_TEST(program, HleScheduler)                                                             \
    {                                                                                                    \
        CPUState ctx{};                                                                                  \
        BiosRunOptions o;                                                                                \
        o.exe = GUEST_EXE;                                                                               \
        o.boot_skip = true;                                                                              \
        const BiosRunResult r = bios_run(&ctx, o);                                                       \
        ASSERT_TRUE(psx_hle_scheduler_enabled());                                                        \
        expect_passed(r);                                                                                \
    }                                                                                                    \
    BIOS_PROGRAM_TEST(program, HostFibers)                                                               \
    {                                                                                                    \
        CPUState ctx{};                                                                                  \
        BiosRunOptions o;                                                                                \
        o.exe = GUEST_EXE;                                                                               \
        o.boot_skip = true;                                                                              \
        o.hle_scheduler = false;                                                                         \
        const BiosRunResult r = bios_run(&ctx, o);                                                       \
        if (psx_hle_scheduler_enabled())                                                                 \
            GTEST_SKIP() << "the scheduler is chosen once per process; ctest runs this test on its own"; \
        expect_passed(r);                                                                                \
        EXPECT_EQ(r.fiber_threads > 0, k_uses_threads) << "threads ran on host fibers";               \
    }

#define EXPAND_BIOS_PROGRAM_TESTS(program) BIOS_PROGRAM_TESTS(program)
static const bool k_uses_threads = std::string(PROGRAM_NAME(GUEST_PROGRAM)) == "bios_threads";
EXPAND_BIOS_PROGRAM_TESTS(GUEST_PROGRAM)
