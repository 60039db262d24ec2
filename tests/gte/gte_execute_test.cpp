// The executor: undefined commands, FLAG discipline, the projection hook, latency and the replay sandbox.
#include <gtest/gtest.h>

#include "gte/pgxp.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Drives gte_execute as a whole and looks at what surrounds the arithmetic: stopping on undefined
// commands, rebuilding FLAG, the projection hook, the latency charge and the replay sandbox.
// Results are read partly from the register block and partly from g_fake, where the doubles record
// the calls they receive. The hook pointer, g_fake and the tracking switches are global, so a test
// sets up those it depends on before it executes anything.
TEST(GteExecuteDeathTest, UndefinedCommandStopsNamingIt) {
    struct Case {
        uint32_t command;
        const char *message;
    };
    // The low six bits select the command, while the message also prints the full word. In the
    // third row the mask leaves 0x00080000, so command 0x00 is reported with a non-zero word. The
    // parentheses are escaped because the message is matched as a regular expression.
    const Case k_cases[] = {{0x00, "GTE unknown command 0x00 \\(word 0x00000000\\)"},
                            {0x1A, "GTE unknown command 0x1A \\(word 0x0000001A\\)"},
                            {0x0008003F & ~0x3Fu, "GTE unknown command 0x00 \\(word 0x00080000\\)"},
                            {0x02, "GTE unknown command 0x02"}};
    for (const Case &c : k_cases) {
        // The statement runs in a child process, so the exit does not end the test program.
        EXPECT_EXIT(
            {
                CPUState cpu = make_cpu();
                gte_execute(&cpu, c.command);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

TEST(GteExecute, CommandsNeverCarryOldFlagBits) {
    CPUState cpu = make_cpu();
    // Starting from a FLAG full of ones makes any bit that survives the command visible.
    gte_write_ctrl(&cpu, C_FLAG, 0xFFFFFFFF);
    gte_write_data(&cpu, 9, 3);
    gte_execute(&cpu, gte_command(OP_SQR, false));
    EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG), 0u);
    EXPECT_EQ(gte_read_data(&cpu, 25), 9u);
}

TEST(GteExecute, ErrorBitFollowsTheMask) {
    // GPF of IR0 * IR: MAC1 = 0x10000 pushes R = 0x1000 >> 4 clipped (bit 21 only); IR saturation sets 31.
    struct Case {
        int16_t ir0, ir1;
        bool lm;
        uint32_t flag;
    };
    const Case k_cases[] = {
        {0x40, 0x40, false, GTE_FLAG_COLOR_R},                                        // MAC 0x1000: colour only
        {0x1000, 0x7FFF, false, GTE_FLAG_ERROR | GTE_FLAG_IR1 | GTE_FLAG_COLOR_R},  // MAC above 0x7FFF
        {1, 5, false, 0},
        {-1, 5, true, GTE_FLAG_ERROR | GTE_FLAG_IR1 | GTE_FLAG_COLOR_R},            // negative with lm
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        // The cast drops the sign extension, so -1 is written as 0xFFFF and must be read as a
        // signed half: the last row needs MAC1 = -5.
        gte_write_data(&cpu, 8, static_cast<uint16_t>(c.ir0));
        gte_write_data(&cpu, 9, static_cast<uint16_t>(c.ir1));
        gte_execute(&cpu, gte_command(OP_GPF, false, c.lm));
        EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG), c.flag) << c.ir0 << " " << c.ir1;
    }
}

int hook_calls = 0;
int replace_rotation(CPUState *cpu, uint32_t) {
    ++hook_calls;
    // Written straight into the block, past gte_write_ctrl, as the hook is handed the block
    // itself.
    cpu->gte_ctrl[0] = 0x2000;  // RT11 = 2.0
    cpu->gte_ctrl[5] = 77;
    return 1;
}

TEST(GteExecute, ProjectionHookRestoresRotationAndTranslation) {
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    gte_write_ctrl(&cpu, C_TRZ, 0x1000);
    gte_write_ctrl(&cpu, C_H, 0x1000);
    gte_write_data(&cpu, 0, sxy(0x10, 0));
    g_psx_projection_command = replace_rotation;
    gte_execute(&cpu, gte_command(OP_RTPS));
    // The pointer is global; left set, it would rewrite the projections of later tests too.
    g_psx_projection_command = nullptr;
    EXPECT_EQ(hook_calls, 1);
    // RT11 = 2.0 doubles VX 0x10 to 0x20, and the hook's TRX adds 77, giving 109.
    EXPECT_EQ(gte_read_data(&cpu, 9), 0x20u + 77);  // the changed matrix and translation were used
    // The identity's 1.0 and the zero TRX are back, so the hook's changes last for one command.
    EXPECT_EQ(gte_read_ctrl(&cpu, 0), 0x1000u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 5), 0u);
    gte_execute(&cpu, gte_command(OP_NCLIP));  // not a projection: no call
    EXPECT_EQ(hook_calls, 1);
}

TEST(GteExecute, MvmvaWithoutShiftKeepsTheLow32Bits) {
    // RT11 * VX + TRX * 4096 = 2^32 + 5 with sf = 0: MAC1 = 5, IR1 = 5, no saturation bit.
    CPUState cpu = make_cpu();
    gte_write_ctrl(&cpu, C_TRX, 0x100000);        // 2^20 * 4096 = 2^32
    gte_write_ctrl(&cpu, 0, 1);                   // RT11 = 1
    gte_write_data(&cpu, 0, 5);                   // VX0 = 5
    gte_execute(&cpu, gte_command(OP_MVMVA, false, false, 0, 0, 0));
    EXPECT_EQ(gte_read_data(&cpu, 25), 5u);
    // IR1 is cut from the 32-bit MAC1. Cut from the full sum 2^32 + 5, it would clip to 0x7FFF and
    // set its flag.
    EXPECT_EQ(gte_read_data(&cpu, 9), 5u);
    EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG), 0u);
}

TEST(GteExecute, LatencyIsChargedOnlyByTheTimedEntry) {
    fake_neighbours_reset();
    CPUState cpu = make_cpu();
    gte_execute(&cpu, gte_command(OP_RTPT));
    EXPECT_EQ(g_fake.gte_set_calls, 1u);
    EXPECT_EQ(g_fake.last_latency, 22u);
    // RTPT projects three vertices, and the widescreen note counts each of them.
    EXPECT_EQ(g_fake.projected_vertices, 3u);
    psx_hle_gte_execute(&cpu, gte_command(OP_NCDT));
    // psx_hle_gte_execute runs its command without charging the clock, so the count stays at the
    // one call from RTPT.
    EXPECT_EQ(g_fake.gte_set_calls, 1u);
}

TEST(GteExecute, ReplaySandboxDoesNotNest) {
    fake_neighbours_reset();
    // Tracking is switched on first, so the inactive state below can come only from the sandbox.
    pgxp_set_enabled(1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(pgxp_active(), 0);
    // A nested begin returns 0 and opens nothing, so the single end below closes the sandbox. A
    // caller should end it only if its own begin returned 1.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    CPUState cpu = make_cpu();
    gte_execute(&cpu, gte_command(OP_RTPS));
    EXPECT_EQ(g_fake.projected_vertices, 0u);  // no widescreen note inside the sandbox
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    EXPECT_EQ(pgxp_active(), 1);
    gte_replay_side_effects_end();  // a second end does nothing
    // The depth must stay at zero, since an unsigned count taken one lower would wrap and keep
    // tracking suppressed.
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

}  // namespace
