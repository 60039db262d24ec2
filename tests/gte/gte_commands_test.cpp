// Lighting, colour, depth-cue, MVMVA and the small arithmetic commands.
#include <gtest/gtest.h>

#include "tests/gte/gte_test_util.h"

namespace {

// Runs single commands on a fresh register block and compares the result registers and FLAG with
// values worked out by hand. Each test loads its operands through the register writes, executes
// one command word and reads back through the register reads, so the transfers' sign extension is
// part of what is checked. Passing false as gte_command's second argument turns off the 12-bit
// shift, which lets small integers come through as they are.
uint32_t flag_of(const CPUState &cpu) {
    return gte_read_ctrl(&cpu, C_FLAG);
}

TEST(GteCommands, NcsWithBackgroundOnly) {
    CPUState cpu = make_cpu();
    gte_write_ctrl(&cpu, C_RBK, 0x800);
    // The top byte is the code byte, which must reach the pushed colour unchanged.
    gte_write_data(&cpu, 6, 0xAB000000);
    gte_execute(&cpu, gte_command(OP_NCS));
    EXPECT_EQ(gte_read_data(&cpu, 9), 0x800u);
    // Red is the 0x800 result shifted right by four, 0x80, under the code byte 0xAB.
    EXPECT_EQ(gte_read_data(&cpu, 22), 0xAB000080u);
    EXPECT_EQ(flag_of(cpu), 0u);
}

TEST(GteCommands, ColourPushSaturation) {
    // GPF with sf = 0, IR0 = 1: MAC1 = IR1 chooses the pushed red.
    struct Case {
        int32_t mac;
        uint32_t red;
        bool flag;
    };
    // The pushed colour is MAC / 16 rounded down, then clipped to 0..255. 4095 gives 255 and fits,
    // 4096 gives 256 and clips, -1 gives -1 and clips to 0. 15 gives 0 without a flag, since
    // losing the fraction is not saturation.
    const Case k_cases[] = {{4095, 255, false}, {4096, 255, true}, {-1, 0, true}, {16, 1, false}, {15, 0, false}};
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        gte_write_data(&cpu, 8, 1);
        gte_write_data(&cpu, 9, static_cast<uint32_t>(c.mac));
        gte_execute(&cpu, gte_command(OP_GPF, false));
        EXPECT_EQ(gte_read_data(&cpu, 22) & 0xFF, c.red) << c.mac;
        EXPECT_EQ((flag_of(cpu) & GTE_FLAG_COLOR_R) != 0, c.flag) << c.mac;
        // Every MAC here fits IR1, so a clipped colour is the sole event, and that does not raise
        // the error bit.
        EXPECT_EQ(flag_of(cpu) & GTE_FLAG_ERROR, 0u) << c.mac;
    }
}

TEST(GteCommands, DpctWithoutInterpolationKeepsTheFifoColours) {
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 6, 0x7F000000);
    gte_write_data(&cpu, 20, 0x11223344);
    gte_write_data(&cpu, 21, 0x55667788);
    gte_write_data(&cpu, 22, 0x99AABBCC);
    // Each of the three steps takes the oldest colour and pushes its result, so after three pushes
    // the colours are back in their old order, with the top byte replaced by the code from
    // register 6.
    gte_execute(&cpu, gte_command(OP_DPCT));
    EXPECT_EQ(gte_read_data(&cpu, 20), 0x7F223344u);
    EXPECT_EQ(gte_read_data(&cpu, 21), 0x7F667788u);
    EXPECT_EQ(gte_read_data(&cpu, 22), 0x7FAABBCCu);
}

TEST(GteCommands, IntplAtFullFactorReachesTheFarColour) {
    CPUState cpu = make_cpu();
    // 0x1000 is 1.0, so the starting value cancels out: 0x123 + (0x50 - 0x123) = 0x50.
    gte_write_data(&cpu, 8, 0x1000);
    gte_write_data(&cpu, 9, 0x123);
    gte_write_ctrl(&cpu, C_RFC, 0x50);
    gte_write_ctrl(&cpu, C_GFC, 0x60);
    gte_write_ctrl(&cpu, C_BFC, 0x70);
    gte_execute(&cpu, gte_command(OP_INTPL));
    EXPECT_EQ(gte_read_data(&cpu, 25), 0x50u);
    EXPECT_EQ(gte_read_data(&cpu, 26), 0x60u);
    EXPECT_EQ(gte_read_data(&cpu, 27), 0x70u);
}

TEST(GteCommands, GplWrapsWithoutOverflowFlags) {
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 25, 0x7FFFFFFF);
    gte_write_data(&cpu, 8, 1);
    gte_write_data(&cpu, 9, 1);
    gte_execute(&cpu, gte_command(OP_GPL, false));
    EXPECT_EQ(gte_read_data(&cpu, 25), 0x80000000u);
    // The wrapped sum 0x80000000 counts as negative, so IR1 clips to -0x8000 and reads back
    // sign-extended.
    EXPECT_EQ(gte_read_data(&cpu, 9), 0xFFFF8000u);
    // Comparing the whole word also proves that no MAC overflow bit is set.
    EXPECT_EQ(flag_of(cpu), GTE_FLAG_ERROR | GTE_FLAG_IR1 | GTE_FLAG_COLOR_R);
}

TEST(GteCommands, MvmvaFarColourReachesOnlyTheFlags) {
    CPUState cpu = make_cpu();
    gte_write_ctrl(&cpu, 0, 0x00010002);  // RT11 = 2, RT12 = 1
    gte_write_ctrl(&cpu, 1, 3);           // RT13 = 3
    gte_write_data(&cpu, 0, sxy(100, 10));
    gte_write_data(&cpu, 1, 1);
    gte_write_ctrl(&cpu, C_RFC, 0x100);
    // The first column alone is 0x100 * 4096 + 2 * 100 = 1048776, far above 0x7FFF. That is why
    // IR1's flag is set although the final 13 fits.
    gte_execute(&cpu, gte_command(OP_MVMVA, false, false, 0, 0, 2));
    EXPECT_EQ(gte_read_data(&cpu, 25), 13u);  // RT12 * VY + RT13 * VZ; neither FC nor RT11 * VX
    EXPECT_EQ(gte_read_data(&cpu, 9), 13u);
    EXPECT_NE(flag_of(cpu) & GTE_FLAG_IR1, 0u);  // the lost first column still saturated
    EXPECT_NE(flag_of(cpu) & GTE_FLAG_ERROR, 0u);
}

TEST(GteCommands, MvmvaReservedMatrix) {
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 6, 1);  // R = 1
    gte_write_data(&cpu, 8, 5);  // IR0
    gte_write_data(&cpu, 0, sxy(1, 2));
    gte_write_data(&cpu, 1, 3);
    gte_execute(&cpu, gte_command(OP_MVMVA, false, false, 3, 0, 3));
    // The first row of this matrix is -(R << 4), R << 4, IR0, here -16, 16, 5, so the sum is 31.
    EXPECT_EQ(gte_read_data(&cpu, 25), static_cast<uint32_t>(-16 * 1 + 16 * 2 + 5 * 3));
}

TEST(GteCommands, AverageZ) {
    struct Case {
        uint32_t op;
        int16_t zsf;
        uint32_t sz;
        uint32_t mac0, otz, flag;
    };
    // MAC0 is ZSF times the sum of three or four depths, and OTZ is that product shifted right by
    // 12. First row: 0x155 * 0x3000 = 0x3FF000, OTZ 0x3FF. Third row: 0x7FFF * 0x3FFFC =
    // 0x1FFFA0004 overflows, so MAC0 keeps the low 32 bits while OTZ clips to 0xFFFF.
    const Case k_cases[] = {
        {OP_AVSZ3, 0x155, 0x1000, 0x3FF000, 0x3FF, 0},
        {OP_AVSZ3, -1, 0x1000, static_cast<uint32_t>(-0x3000), 0, 0x80040000},
        {OP_AVSZ4, 0x7FFF, 0xFFFF, 0xFFFA0004u, 0xFFFF, 0x80050000},
        {OP_AVSZ4, 0x100, 0xFFFF, 0x3FFFC00, 0x3FFF, 0},
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        for (uint32_t r = 16; r <= 19; ++r) gte_write_data(&cpu, r, c.sz);
        // The cast leaves the upper half zero, so the -1 row passes only if the factor is read as
        // signed.
        gte_write_ctrl(&cpu, c.op == OP_AVSZ3 ? C_ZSF3 : C_ZSF4, static_cast<uint16_t>(c.zsf));
        gte_execute(&cpu, gte_command(c.op));
        EXPECT_EQ(gte_read_data(&cpu, 24), c.mac0) << c.zsf;
        EXPECT_EQ(gte_read_data(&cpu, 7), c.otz) << c.zsf;
        EXPECT_EQ(flag_of(cpu), c.flag) << c.zsf;
    }
}

TEST(GteCommands, OuterProductAndSquare) {
    CPUState cpu = make_cpu();
    gte_write_ctrl(&cpu, 0, 2);  // RT11
    gte_write_ctrl(&cpu, 2, 3);  // RT22
    gte_write_ctrl(&cpu, 4, 5);  // RT33
    gte_write_data(&cpu, 9, 7);
    gte_write_data(&cpu, 10, 11);
    gte_write_data(&cpu, 11, 13);
    gte_execute(&cpu, gte_command(OP_OP, false));
    // The three results are -16, 9 and 1, so a swapped operand or sign shows up.
    EXPECT_EQ(static_cast<int32_t>(gte_read_data(&cpu, 25)), 13 * 3 - 11 * 5);
    EXPECT_EQ(static_cast<int32_t>(gte_read_data(&cpu, 26)), 7 * 5 - 13 * 2);
    EXPECT_EQ(static_cast<int32_t>(gte_read_data(&cpu, 27)), 11 * 2 - 7 * 3);
    // OP has overwritten IR1, so it is loaded again. 200 * 200 = 40000 fits MAC1 but not IR1,
    // which clips to 0x7FFF.
    gte_write_data(&cpu, 9, static_cast<uint32_t>(-200));
    gte_execute(&cpu, gte_command(OP_SQR, false));
    EXPECT_EQ(gte_read_data(&cpu, 25), 40000u);
    EXPECT_EQ(gte_read_data(&cpu, 9), 0x7FFFu);
}

}  // namespace
