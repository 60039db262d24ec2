// A guest test program run as compiled game code through the game dispatch must leave the same result
// block as the same C built for the host.
#include "tests/guest/compiled/guest_harness.h"

#include <gtest/gtest.h>

static_assert(sizeof(KTestWords) == 128, "the result block is 32 words");

// One test binary per program; the test is named after it.
#define COMPILED_PROGRAM_TEST(program) TEST(CompiledProgram, program)

COMPILED_PROGRAM_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    CPUState ctx{};
    guest_prepare(&ctx, program);
    uint64_t dispatches = 0;
    ASSERT_TRUE(guest_run(&ctx, 50'000'000, &dispatches, &error)) << error;
    const KTestWords guest = guest_result_block();
    const KTestWords host = guest_host_result_block();
    EXPECT_EQ(guest.words[0], 0x5453544Bu) << "the program never began";
    EXPECT_EQ(guest.words[1], 1u) << "the compiled run failed its own checks: " << guest_describe_block(guest);
    EXPECT_EQ(host.words[1], 1u) << "the host build failed its own checks: " << guest_describe_block(host);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(guest.words[i], host.words[i]) << "word " << i << "\n compiled: " << guest_describe_block(guest)
                                                 << "\n host:     " << guest_describe_block(host);
}
