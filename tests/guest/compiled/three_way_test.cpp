// A guest test program run as compiled game code, interpreted as run-time code, and built for the host
// must leave the same result block, word by word; compiled and interpreted, the same clock and timing state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_load_delay.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"

#define THREE_WAY_TEST(program) TEST(ThreeWay, program)

THREE_WAY_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;

    // Interpreted first: until a reference text is registered no compiled function can run.
    CPUState ctx{};
    guest_prepare_interpreted(&ctx, program);
    ASSERT_TRUE(guest_run_interpreted(&ctx, 50'000'000, nullptr, &error)) << error;
    const KTestWords interpreted = guest_result_block();
    const uint64_t interpreted_instructions = g_dirty_ram_insns_run;
    const uint64_t interpreted_cycles = psx_get_cycle_count();
    const CPUState interpreted_cpu = ctx;
    EXPECT_GT(interpreted_instructions, 100u) << "the interpreter ran the program";
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);

    guest_prepare(&ctx, program);
    ASSERT_TRUE(guest_run(&ctx, 50'000'000, nullptr, &error)) << error;
    const KTestWords compiled = guest_result_block();
    // The same clock and timing state: the interpreter's steps are the cycle model's rule.
    EXPECT_EQ(psx_get_cycle_count(), interpreted_cycles) << "compiled and interpreted clocks differ";
    EXPECT_TRUE(psx_load_delay_same(ctx, interpreted_cpu)) << "the load-delay state differs";
    EXPECT_EQ(ctx.muldiv_ready_cycle, interpreted_cpu.muldiv_ready_cycle);

    // Interpreted again after the compiled run registered its text: the interpreter still runs all of it.
    guest_prepare_interpreted(&ctx, program);
    ASSERT_TRUE(guest_run_interpreted(&ctx, 50'000'000, nullptr, &error)) << error;
    EXPECT_EQ(g_dirty_ram_insns_run, interpreted_instructions);
    EXPECT_EQ(guest_result_block().words[1], 1u) << "interpreted after compiled";

    const KTestWords host = guest_host_result_block();
    EXPECT_EQ(compiled.words[0], 0x5453544Bu) << "the program never began";
    EXPECT_EQ(compiled.words[1], 1u) << "compiled: " << guest_describe_block(compiled);
    EXPECT_EQ(interpreted.words[1], 1u) << "interpreted: " << guest_describe_block(interpreted);
    EXPECT_EQ(host.words[1], 1u) << "host: " << guest_describe_block(host);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(interpreted.words[i], compiled.words[i])
            << "word " << i << "\n interpreted: " << guest_describe_block(interpreted)
            << "\n compiled:    " << guest_describe_block(compiled);
        EXPECT_EQ(host.words[i], compiled.words[i]) << "word " << i;
    }
}

namespace {

// What an interpreted run leaves behind that the guest or the diagnostics can see.
struct InterpretedOutcome {
    std::vector<uint8_t> cpu;  // architectural block and timing state
    uint64_t cycles;
    uint64_t instructions;
    uint64_t blocks;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> executed;
};

InterpretedOutcome run_interpreted(const GuestProgram &program, int plain_path, int pump_skip = 1)
{
    CPUState ctx{};
    guest_prepare_interpreted(&ctx, program);
    g_interp_plain_path = plain_path;
    g_interp_pump_skip = pump_skip;
    std::string error;
    const bool ok = guest_run_interpreted(&ctx, 50'000'000, nullptr, &error);
    g_interp_plain_path = 1;
    g_interp_pump_skip = 1;
    EXPECT_TRUE(ok) << error;
    InterpretedOutcome out;
    const auto *arch = reinterpret_cast<const uint8_t *>(&ctx);
    out.cpu.assign(arch, arch + k_cpu_state_arch_bytes);
    const auto *timing = reinterpret_cast<const uint8_t *>(&ctx.muldiv_ready_cycle);
    out.cpu.insert(out.cpu.end(), timing, reinterpret_cast<const uint8_t *>(&ctx + 1));
    out.cycles = psx_get_cycle_count();
    out.instructions = g_dirty_ram_insns_run;
    out.blocks = g_dirty_ram_blocks_run;
    out.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const auto *bits = &g_dirty_ram_exec_pc_bitmap[0][0];
    out.executed.assign(bits, bits + sizeof g_dirty_ram_exec_pc_bitmap);
    out.executed.insert(out.executed.end(), reinterpret_cast<const uint8_t *>(g_dirty_ram_exec_page_bitmap),
                        reinterpret_cast<const uint8_t *>(g_dirty_ram_exec_page_bitmap + 64));
    return out;
}

}  // namespace

// The plain path of the interpreter against the general one: the same registers, timing state, cycle
// count, instruction and run counts, RAM and executed-word marks.
TEST(InterpreterPaths, GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    const InterpretedOutcome general = run_interpreted(program, 0);
    const InterpretedOutcome plain = run_interpreted(program, 1);
    EXPECT_GT(general.instructions, 100u);
    EXPECT_EQ(plain.cycles, general.cycles);
    EXPECT_EQ(plain.instructions, general.instructions);
    EXPECT_EQ(plain.blocks, general.blocks);
    EXPECT_TRUE(plain.cpu == general.cpu) << "registers or timing state differ";
    EXPECT_TRUE(plain.ram == general.ram) << "RAM differs";
    EXPECT_TRUE(plain.executed == general.executed) << "executed-word marks differ";
}

// Pumps that skip their check against pumps that always check: the same machine.
TEST(InterpreterPumps, GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    const InterpretedOutcome checked = run_interpreted(program, 1, 0);
    const InterpretedOutcome skipped = run_interpreted(program, 1, 1);
    EXPECT_GT(checked.instructions, 100u);
    EXPECT_EQ(skipped.cycles, checked.cycles);
    EXPECT_EQ(skipped.instructions, checked.instructions);
    EXPECT_EQ(skipped.blocks, checked.blocks);
    EXPECT_TRUE(skipped.cpu == checked.cpu) << "registers or timing state differ";
    EXPECT_TRUE(skipped.ram == checked.ram) << "RAM differs";
    EXPECT_TRUE(skipped.executed == checked.executed) << "executed-word marks differ";
}
