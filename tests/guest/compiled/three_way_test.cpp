// A guest test program run as compiled game code, interpreted as run-time code, and built for the host
// must leave the same result block, word by word.
#include <gtest/gtest.h>

#include "interp/dirty_ram.h"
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
    EXPECT_GT(g_dirty_ram_insns_run, 100u) << "the interpreter ran the program";
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);

    guest_prepare(&ctx, program);
    ASSERT_TRUE(guest_run(&ctx, 50'000'000, nullptr, &error)) << error;
    const KTestWords compiled = guest_result_block();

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
