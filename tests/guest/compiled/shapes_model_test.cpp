// Random programs of the shapes the generator compiles in their own ways (runs charged whole, byte and
// pair loads, warm loop heads, word loads in a row, pair and counted loops taken whole; tools/guest_shapes
// writes them) run as compiled game code and by the interpreter, whose steps are the load-delay rule
// itself: after every function both leave the same clock, registers, load-delay state and multiply
// timing, and at the end the same RAM. Compiled code runs with its runs charged whole and on its exact
// per-instruction copies, with the load delay on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_load_delay.h"
#include "guest/psx_compiled.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"
#include "tests/guest/host/ktest.h"

// The program has no host build.
volatile KTestBlock g_ktest_host_block;
int ktest_host_main(void) { return 0; }

namespace {

// The functions the entry calls, in order: the targets of its JALs up to its JR.
std::vector<uint32_t> called_functions(const GuestProgram &program)
{
    std::vector<uint32_t> functions;
    for (uint32_t at = program.entry - program.load_address; at + 4 <= program.payload.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &program.payload[at], 4);
        if (word >> 26 == 3)
            functions.push_back(((program.entry + at) & 0xF0000000u) | (word & 0x03FFFFFFu) << 2);
        else if ((word & 0xFC1FFFFFu) == 0x00000008u)  // jr
            break;
    }
    return functions;
}

struct Observed {
    uint64_t cycles;
    CPUState cpu;  // registers and timing state compared; the memory operations are left out
};

bool same(const Observed &a, const Observed &b)
{
    return a.cycles == b.cycles && std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr) == 0 && a.cpu.hi == b.cpu.hi &&
           a.cpu.lo == b.cpu.lo && psx_load_delay_same(a.cpu, b.cpu) &&
           a.cpu.muldiv_ready_cycle == b.cpu.muldiv_ready_cycle;
}

std::string describe(const Observed &o)
{
    std::string s = "cycles " + std::to_string(o.cycles) + " stall_reg " + std::to_string(o.cpu.stall_reg) + " prev " +
                    std::to_string(o.cpu.prev_load_reg) + " pending " + std::to_string(o.cpu.pending_load_reg) + " latency " +
                    std::to_string(o.cpu.pending_load_latency) + " stalls";
    for (uint32_t r = 0; r < 32; ++r)
        if (o.cpu.load_stall[r] != 0)
            s += " r" + std::to_string(r) + "=" + std::to_string(o.cpu.load_stall[r]);
    s += " regs";
    for (uint32_t r = 0; r < 32; ++r)
        s += " " + std::to_string(o.cpu.gpr[r]);
    return s;
}

struct Trace {
    std::vector<Observed> steps;  // after each function (or the whole program)
    std::vector<uint8_t> ram;
};

enum class Way { interpreted, compiled, exact };

// Each function from the state the one before left (as the entry calls them, but for its delay slots),
// or, with `whole`, the program from its entry.
Trace run(const GuestProgram &program, Way way, int32_t load_delay, bool whole)
{
    CPUState ctx{};
    if (way == Way::interpreted)
        guest_prepare_interpreted(&ctx, program);
    else
        guest_prepare(&ctx, program);
    psx_load_delay_set(load_delay);
    g_psx_compiled_exact = way == Way::exact;
    std::vector<uint32_t> starts = whole ? std::vector<uint32_t>{program.entry} : called_functions(program);
    Trace trace;
    for (const uint32_t start : starts) {
        ctx.pc = start;
        ctx.gpr[31] = k_guest_exit_address;
        std::string error;
        const bool ran = way == Way::interpreted ? guest_run_interpreted(&ctx, 10'000'000, nullptr, &error)
                                                 : guest_run(&ctx, 10'000'000, nullptr, &error);
        EXPECT_TRUE(ran) << std::hex << start << ": " << error;
        if (!ran)
            break;
        trace.steps.push_back({psx_get_cycle_count(), ctx});
    }
    g_psx_compiled_exact = 0;
    psx_load_delay_set(-1);
    trace.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    return trace;
}

void expect_same(const Trace &got, const Trace &want, const std::vector<uint32_t> &starts)
{
    ASSERT_EQ(got.steps.size(), want.steps.size());
    for (size_t i = 0; i < got.steps.size(); ++i) {
        ASSERT_TRUE(same(got.steps[i], want.steps[i]))
            << "after the function at 0x" << std::hex << starts[i] << std::dec << "\n compiled:    " << describe(got.steps[i])
            << "\n interpreted: " << describe(want.steps[i]);
    }
    EXPECT_TRUE(got.ram == want.ram) << "RAM differs";
}

class ShapesModel : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_load_program(GUEST_EXE, &program_, &error)) << error;
        functions_ = called_functions(program_);
        ASSERT_GE(functions_.size(), 16u);
    }
    GuestProgram program_;
    std::vector<uint32_t> functions_;
};

// Compiled (runs charged whole, and the exact copies) against interpreted, load delay on and off: each
// function on its own, or the whole program from its entry, whose calls have loads and steps in their
// delay slots (a function entered with a load pending).
void expect_same_ways(const GuestProgram &program, bool whole, const std::vector<uint32_t> &starts)
{
    for (const int32_t load_delay : {1, 0}) {
        const Trace interpreted = run(program, Way::interpreted, load_delay, whole);
        ASSERT_EQ(interpreted.steps.size(), starts.size());
        EXPECT_GT(interpreted.steps.back().cycles, 10'000u) << "the loops ran";
        for (const Way way : {Way::compiled, Way::exact}) {
            SCOPED_TRACE(testing::Message() << "load delay " << load_delay << (way == Way::exact ? ", exact copies" : ", runs"));
            expect_same(run(program, way, load_delay, whole), interpreted, starts);
        }
    }
}

TEST_F(ShapesModel, EveryFunctionLeavesWhatTheInterpreterLeaves)
{
    expect_same_ways(program_, false, functions_);
}

TEST_F(ShapesModel, TheWholeProgramLeavesWhatTheInterpreterLeaves)
{
    expect_same_ways(program_, true, {program_.entry});
}

} // namespace
