// A guest test program placed in RAM as run-time code leaves the same result block interpreted, as an
// overlay module built by gcc, as one built by tcc, and compiled into the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "interp/dirty_ram.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"
#include "tests/guest/compiled/overlay_module_run.h"

#define OVERLAY_THREE_WAY_TEST(program) TEST(OverlayThreeWay, program)

OVERLAY_THREE_WAY_TEST(GUEST_PROGRAM)
{
    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;

    CPUState ctx{};
    guest_prepare_interpreted(&ctx, program);
    ASSERT_TRUE(guest_run_interpreted(&ctx, 50'000'000, nullptr, &error)) << error;
    const KTestWords interpreted = guest_result_block();
    const uint64_t interpreted_instructions = g_dirty_ram_insns_run;
    ASSERT_EQ(interpreted.words[1], 1u) << "interpreted: " << guest_describe_block(interpreted);

    char pattern[] = "/tmp/overlay_three_way_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const char *compiler : {OVERLAY_GCC, OVERLAY_TCC}) {
        SCOPED_TRACE(compiler);
        std::string module;
        ASSERT_TRUE(overlay_build_module(program, dir, compiler, &module, &error)) << error;
        guest_prepare_interpreted(&ctx, program);
        ASSERT_TRUE(overlay_module_open(module, &error)) << error;
        ASSERT_TRUE(guest_run_interpreted(&ctx, 50'000'000, nullptr, &error)) << error;
        const KTestWords native = guest_result_block();
        EXPECT_GT(overlay_module_native_calls(), 0u);
        EXPECT_LT(g_dirty_ram_insns_run, interpreted_instructions) << "the module ran none of the program";
        overlay_module_close();
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(native.words[i], interpreted.words[i])
                << "word " << i << "\n interpreted: " << guest_describe_block(interpreted)
                << "\n module:      " << guest_describe_block(native);
    }
    std::filesystem::remove_all(dir);

    guest_prepare(&ctx, program);
    ASSERT_TRUE(guest_run(&ctx, 50'000'000, nullptr, &error)) << error;
    const KTestWords compiled = guest_result_block();
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(compiled.words[i], interpreted.words[i]) << "word " << i;
}
