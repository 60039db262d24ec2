// The overlay mode: the windows it refuses, the manifest it writes, and a unit built by gcc and by tcc
// run against a stand-in runtime table (entry, resume at a call's return point, a loop's check points,
// an interior address it cannot serve, a function it leaves to the interpreter).
#include "recompiler/recomp_overlay.h"

#include "interp/overlay_module.h"
#include "tests/recompiler/mips_encode.h"
#include "tests/recompiler/module_unit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace enc;

namespace {

constexpr uint32_t k_base = 0x80100000u;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/overlay_mode_test_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::string write_window(const fs::path &dir, const std::vector<uint32_t> &words)
{
    const fs::path file = dir / "window.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(words.data()), std::streamsize(words.size() * 4));
    return file.string();
}

std::string slurp(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OverlayMode, RefusesWindowsItCannotServe)
{
    TempFolder dir;
    const std::string window = write_window(dir.path, {addiu(v0, zero, 1), jr(ra), nop});
    std::ofstream(dir.path / "ragged.bin", std::ios::binary) << "abcdef";
    struct Case {
        const char *name;
        std::string window;
        uint32_t base, guard;
        std::vector<uint32_t> seeds;
        const char *message;
    };
    const Case cases[] = {
        {"a KUSEG base", window, 0x00100000u, 0, {0x00100000u}, "is not a word-aligned KSEG0 address"},
        {"an unaligned base", window, 0x80100002u, 0, {0x80100002u}, "is not a word-aligned KSEG0 address"},
        {"a ragged file", (dir.path / "ragged.bin").string(), k_base, 0, {k_base}, "a window holds whole words"},
        {"no such file", (dir.path / "missing.bin").string(), k_base, 0, {k_base}, "cannot read"},
        {"past 8 MiB", window, 0x807FFFF8u, 0, {0x807FFFF8u}, "runs past 8 MiB"},
        {"no seed inside", window, k_base, 0, {0x80200000u}, "no seed lies in the window"},
        {"a seed in the guard only", window, k_base, 8, {k_base + 4}, "no seed lies in the window"},
        {"only coprocessor code", write_window(dir.path, {mtc0(t0, 12), jr(ra), nop}), k_base, 0, {k_base},
         "can be compiled"},
    };
    for (const Case &c : cases) {
        RecompOverlayOptions o;
        o.window_path = c.window;
        o.base = c.base;
        o.guard = c.guard;
        o.seeds = c.seeds;
        o.out_dir = (dir.path / "out").string();
        o.out_stem = "unit";
        char error[512] = "";
        EXPECT_EQ(recomp_run_overlay(o, nullptr, error, sizeof error), -1) << c.name;
        EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// The stand-in runtime: charges and check points counted (with the cycles charged when the last check
// came), the bad entry remembered.
// The call-bail word, raised by the check point when asked.
struct Stand {
    uint64_t charged = 0, checks = 0, charged_at_check = 0;
    uint32_t bad_owner = 0, bad_address = 0;
    int32_t call_bail = 0;
    bool bail_at_check = false;
} g_stand;
void charge(uint32_t n) { g_stand.charged += n; }
void check_at(OverlayCpuState *, uint32_t)
{
    ++g_stand.checks;
    g_stand.charged_at_check = g_stand.charged;
    if (g_stand.bail_at_check)
        g_stand.call_bail = 1;
}
void bad_entry(OverlayCpuState *, uint32_t owner, uint32_t address)
{
    g_stand.bad_owner = owner;
    g_stand.bad_address = address;
}

class OverlayUnit : public ::testing::TestWithParam<const char *> {};

// The unit the generator wrote into dir, built by the compiler and opened.
void *open_unit(const fs::path &dir, const std::string &compiler) { return module_unit_open(dir / "unit.c", compiler, "-O2"); }

// 80100000: v0 = 7, call 80100030, then (8010000C) v0 += v1 and a loop of a1 passes adding 2 each,
// return. 80100030 holds a coprocessor instruction: left to the interpreter.
const std::vector<uint32_t> k_words = {
    addiu(v0, zero, 7),                   // 80100000
    jal(0x80100030u),                     // 80100004
    nop,                                  // 80100008
    addu(v0, v0, v1),                     // 8010000C
    addiu(v0, v0, 2),                     // 80100010 loop
    addiu(a1, a1, -1),                    // 80100014
    bne(a1, zero, 0x80100018u, 0x80100010u), // 80100018
    nop,                                  // 8010001C
    jr(ra),                               // 80100020
    nop,                                  // 80100024
    nop, nop,                             // 80100028
    mtc0(t0, 12),                         // 80100030
    jr(ra),                               // 80100034
    nop,                                  // 80100038
};

TEST_P(OverlayUnit, RunsEntriesAndResumesAndRefusesWhatItCannotServe)
{
    TempFolder dir;
    RecompOverlayOptions o;
    o.window_path = write_window(dir.path, k_words);
    o.base = k_base;
    o.seeds = {k_base, 0x80100030u, 0x00100000u /* KUSEG form of the first */};
    o.out_dir = dir.path.string();
    o.out_stem = "unit";
    RecompOverlayUnit unit;
    char error[512] = "";
    ASSERT_EQ(recomp_run_overlay(o, &unit, error, sizeof error), 0) << error;
    EXPECT_EQ(unit.functions, 1u);
    EXPECT_EQ(unit.skipped, 1u);
    const std::string ranges = slurp(dir.path / "unit.ranges");
    EXPECT_NE(ranges.find("# korvalith overlay provenance hosted-v1\nS 80000000\nF 80100000 "), std::string::npos) << ranges;
    EXPECT_NE(ranges.find("\nR 80100000 00000028\n"), std::string::npos) << ranges;
    EXPECT_EQ(ranges.find("F 80100030"), std::string::npos) << ranges;

    void *library = open_unit(dir.path, GetParam());
    ASSERT_NE(library, nullptr);
    auto abi = reinterpret_cast<uint32_t (*)(void)>(dlsym(library, "overlay_abi"));
    auto init = reinterpret_cast<void (*)(const void *)>(dlsym(library, "overlay_init"));
    auto fn = reinterpret_cast<void (*)(OverlayCpuState *)>(dlsym(library, "func_80100000"));
    auto flush = reinterpret_cast<void (*)(void)>(dlsym(library, "overlay_flush_cycles"));
    ASSERT_TRUE(abi && init && fn && flush);
    EXPECT_EQ(abi(), OVERLAY_MODULE_ABI);
    EXPECT_EQ(dlsym(library, "func_80100030"), nullptr);
    void *table[OVERLAY_SLOT_COUNT] = {};
    table[OVERLAY_SLOT_CPU_CHARGE] = reinterpret_cast<void *>(&charge);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = reinterpret_cast<void *>(&check_at);
    table[OVERLAY_SLOT_NATIVE_BAD_ENTRY] = reinterpret_cast<void *>(&bad_entry);
    init(table);

    // Cycles: one an instruction, each block's when it starts; by a check point every block run before
    // it is charged, and the flush (the runtime's, after the call) charges the rest.
    struct Call {
        const char *name;
        uint32_t pc, v1, a1;
        uint32_t v0, ra, continuation, checks, bad_address;
        uint64_t charged, charged_at_check;
    };
    const Call calls[] = {
        // The entry: the call leaves through pc with its return point in ra.
        {"entry (pc 0)", 0, 0, 0, 7, 0x8010000Cu, 0x80100030u, 0, 0, 3, 0},
        {"entry (pc its own address)", k_base, 0, 0, 7, 0x8010000Cu, 0x80100030u, 0, 0, 3, 0},
        // The return point: three passes of the loop, two back edges with their check points (the
        // second after 1 + 4 + 4 cycles), then the return's block.
        {"resume after the call", 0x8010000Cu, 5, 3, 7 + 5 + 6, 0x8010000Cu, 0x8010000Cu, 2, 0, 1 + 3 * 4 + 2, 9},
        {"an address that starts no block", 0x80100008u, 0, 0, 0xAAAA, 0x8010000Cu, 0x80100008u, 0, 0x80100008u, 0, 0},
    };
    for (const Call &c : calls) {
        g_stand = Stand{};
        OverlayCpuState ctx{};
        ctx.pc = c.pc;
        ctx.gpr[2] = c.pc == 0x8010000Cu ? 7 : 0xAAAA;
        ctx.gpr[3] = c.v1;
        ctx.gpr[5] = c.a1;
        ctx.gpr[31] = 0x8010000Cu;
        fn(&ctx);
        flush();
        EXPECT_EQ(ctx.gpr[2], c.v0) << c.name;
        EXPECT_EQ(ctx.gpr[31], c.ra) << c.name;
        EXPECT_EQ(ctx.pc, c.continuation) << c.name;
        EXPECT_EQ(g_stand.checks, c.checks) << c.name;
        EXPECT_EQ(g_stand.bad_address, c.bad_address) << c.name;
        EXPECT_EQ(g_stand.bad_owner, c.bad_address ? k_base : 0u) << c.name;
        EXPECT_EQ(g_stand.charged, c.charged) << c.name;
        EXPECT_EQ(g_stand.charged_at_check, c.charged_at_check) << c.name;
        flush();
        EXPECT_EQ(g_stand.charged, c.charged) << c.name << ": a second flush charges nothing";
    }
    dlclose(library);
}

// A unit of two functions, opened (null on failure, reported): 80100000 makes the given call and then
// leaves through s0 with v0 + 1; 80100014 adds 100 to v0 and returns.
void *open_caller_and_callee(const fs::path &dir, uint32_t call, const std::string &compiler)
{
    RecompOverlayOptions o;
    o.window_path = write_window(dir, {call, nop, addiu(v0, v0, 1), jr(s0), nop, addiu(v0, v0, 100), jr(ra), nop});
    o.base = k_base;
    o.seeds = {k_base, 0x80100014u};
    o.out_dir = dir.string();
    o.out_stem = "unit";
    RecompOverlayUnit unit;
    char error[512] = "";
    if (recomp_run_overlay(o, &unit, error, sizeof error) != 0 || unit.functions != 2) {
        ADD_FAILURE() << error << " (" << unit.functions << " functions)";
        return nullptr;
    }
    return open_unit(dir, compiler);
}

// The call is through t2.
TEST_P(OverlayUnit, CallsThroughARegisterRunTheUnitsOwnFunctionsInPlace)
{
    TempFolder dir;
    void *library = open_caller_and_callee(dir.path, jalr(t2), GetParam());
    ASSERT_NE(library, nullptr);
    auto init = reinterpret_cast<void (*)(const void *)>(dlsym(library, "overlay_init"));
    auto fn = reinterpret_cast<void (*)(OverlayCpuState *)>(dlsym(library, "func_80100000"));
    auto flush = reinterpret_cast<void (*)(void)>(dlsym(library, "overlay_flush_cycles"));
    ASSERT_TRUE(init && fn && flush);
    void *table[OVERLAY_SLOT_COUNT] = {};
    table[OVERLAY_SLOT_CPU_CHARGE] = reinterpret_cast<void *>(&charge);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = reinterpret_cast<void *>(&check_at);
    table[OVERLAY_SLOT_CALL_BAIL] = &g_stand.call_bail;
    init(table);
    struct Call {
        const char *name;
        uint32_t t2;
        uint32_t v0, continuation, checks;
        uint64_t charged;
    };
    const Call calls[] = {
        // In place: a check point, the callee's 3 cycles, back at the return point, out through s0.
        {"a function of the unit", 0x80100014u, 101, 0x80300000u, 1, 2 + 3 + 3},
        {"an address outside the unit", 0x80200000u, 0, 0x80200000u, 0, 2},
        {"the function's KUSEG alias", 0x00100014u, 0, 0x00100014u, 0, 2},
        {"an address inside a function", 0x80100018u, 0, 0x80100018u, 0, 2},
    };
    for (const Call &c : calls) {
        g_stand = Stand{};
        OverlayCpuState ctx{};
        ctx.gpr[10] = c.t2;
        ctx.gpr[16] = 0x80300000u;
        fn(&ctx);
        flush();
        EXPECT_EQ(ctx.gpr[2], c.v0) << c.name;
        EXPECT_EQ(ctx.gpr[31], 0x80100008u) << c.name;
        EXPECT_EQ(ctx.pc, c.continuation) << c.name;
        EXPECT_EQ(g_stand.checks, c.checks) << c.name;
        EXPECT_EQ(g_stand.charged, c.charged) << c.name;
    }
    dlclose(library);
}

// The call by JAL or through t2. With the call-bail word up after the check point, the call leaves
// through pc for the dispatcher.
TEST_P(OverlayUnit, CallsInsideTheUnitLeaveThroughPcWhileTheCallBailWordIsUp)
{
    struct Caller {
        const char *name;
        uint32_t call;
    };
    const Caller callers[] = {{"jal", jal(0x80100014u)}, {"jalr", jalr(t2)}};
    struct Call {
        const char *name;
        int32_t bail;
        bool bail_at_check;
        uint32_t v0, continuation;
        uint64_t charged;
    };
    const Call calls[] = {
        {"word down: in place", 0, false, 101, 0x80300000u, 2 + 3 + 3},
        {"word up", 1, false, 0, 0x80100014u, 2},
        {"raised by the check point", 0, true, 0, 0x80100014u, 2},
    };
    for (const Caller &caller : callers) {
        TempFolder dir;
        void *library = open_caller_and_callee(dir.path, caller.call, GetParam());
        ASSERT_NE(library, nullptr) << caller.name;
        auto init = reinterpret_cast<void (*)(const void *)>(dlsym(library, "overlay_init"));
        auto fn = reinterpret_cast<void (*)(OverlayCpuState *)>(dlsym(library, "func_80100000"));
        auto flush = reinterpret_cast<void (*)(void)>(dlsym(library, "overlay_flush_cycles"));
        ASSERT_TRUE(init && fn && flush) << caller.name;
        void *table[OVERLAY_SLOT_COUNT] = {};
        table[OVERLAY_SLOT_CPU_CHARGE] = reinterpret_cast<void *>(&charge);
        table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = reinterpret_cast<void *>(&check_at);
        table[OVERLAY_SLOT_CALL_BAIL] = &g_stand.call_bail;
        init(table);
        for (const Call &c : calls) {
            g_stand = Stand{};
            g_stand.call_bail = c.bail;
            g_stand.bail_at_check = c.bail_at_check;
            OverlayCpuState ctx{};
            ctx.gpr[10] = 0x80100014u;
            ctx.gpr[16] = 0x80300000u;
            fn(&ctx);
            flush();
            const std::string name = std::string(caller.name) + ", " + c.name;
            EXPECT_EQ(ctx.gpr[2], c.v0) << name;
            EXPECT_EQ(ctx.gpr[31], 0x80100008u) << name;
            EXPECT_EQ(ctx.pc, c.continuation) << name;
            EXPECT_EQ(g_stand.checks, 1u) << name << ": the check point comes before the call either way";
            EXPECT_EQ(g_stand.charged, c.charged) << name;
            EXPECT_EQ(g_stand.call_bail, c.bail | int32_t(c.bail_at_check)) << name << ": the runtime clears the word";
        }
        dlclose(library);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayUnit, ::testing::Values(OVERLAY_GCC, OVERLAY_TCC));

} // namespace
