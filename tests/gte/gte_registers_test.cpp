// Register transfers: extension rules, FIFO pushes, derived views and the canonical block.
#include <gtest/gtest.h>

#include "gte/gte_compiled.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Moves words in and out of the GTE register files and checks what reads return: sign or zero
// extension, FIFO pushes, views derived from other registers, and the FLAG summary bit. Most tests
// drive a CPUState through gte_write_data and gte_write_ctrl; the last ones repeat the rules on
// GTEState and on the compiled control write. Some also look at the stored words, because raw
// words can be left there by direct writes and the next register write must bring the whole block
// into canonical form.
TEST(GteRegisters, DataTransfersFollowTheirExtensionRules) {
    struct Case {
        uint32_t reg, write, read;
    };
    // Registers 1 and 8 sign-extend their low half, 7, 16 and 19 zero-extend it, and 0, 6 and 24
    // keep all 32 bits. LZCR reads 32 because LZCS is still zero, and indexes past 31 read as 0.
    const Case k_cases[] = {
        {1, 0x12345678, 0x00005678},  {1, 0x00008000, 0xFFFF8000},  {7, 0xFFFF8001, 0x00008001},
        {8, 0x0001FFFF, 0xFFFFFFFF},  {16, 0xABCD1234, 0x00001234}, {19, 0xFFFFFFFF, 0x0000FFFF},
        {0, 0xDEADBEEF, 0xDEADBEEF},  {6, 0x80FF00FF, 0x80FF00FF},  {24, 0x80000000, 0x80000000},
        {29, 0x7FFF, 0x0000},         {31, 0x1234, 32},  // ORGB and LZCR ignore writes
        {32, 0x1234, 0},              {255, 0x1234, 0},
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        gte_write_data(&cpu, c.reg, c.write);
        EXPECT_EQ(gte_read_data(&cpu, c.reg), c.read) << "reg " << c.reg;
    }
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 32, 0x1234);
    gte_write_ctrl(&cpu, 40, 0x1234);
    // An index past 31 must be dropped, not wrapped: 40 cut to five bits would be register 8 and
    // would leave 0x1234 in one of these words.
    for (uint32_t w : cpu.gte_ctrl) EXPECT_EQ(w, 0u);
}

TEST(GteRegisters, SxypPushesTheFifo) {
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 12, 0xA);
    gte_write_data(&cpu, 13, 0xB);
    gte_write_data(&cpu, 14, 0xC);
    // Writing register 15 shifts the FIFO: B and C move down, A is lost and D becomes the newest
    // entry, which register 15 then reads back.
    gte_write_data(&cpu, 15, 0xD);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0xBu);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0xCu);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0xDu);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0xDu);
}

TEST(GteRegisters, IrgbExpandsAndPacks) {
    CPUState cpu = make_cpu();
    gte_write_data(&cpu, 28, 0x7FFF);
    // Each five-bit component is shifted left by 7 into IR1-IR3: 31 << 7 = 0xF80.
    for (uint32_t r = 9; r <= 11; ++r) EXPECT_EQ(gte_read_data(&cpu, r), 0xF80u);
    EXPECT_EQ(gte_read_data(&cpu, 28), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&cpu, 29), 0x7FFFu);

    struct Case {
        uint32_t ir1;
        uint32_t packed;
    };
    // Packing is IR >> 7 limited to 0..31: 0x1000 gives 32 and clamps to 31, -1 clamps to 0, and
    // 0x7F falls just short of 1. IR2 and IR3 are zero, so only the low five bits can be set.
    const Case k_cases[] = {{0x1000, 31}, {0xFFFFFFFF, 0}, {0x80, 1}, {0x7F, 0}, {0x7FFF, 31}};
    for (const Case &c : k_cases) {
        CPUState t = make_cpu();
        gte_write_data(&t, 9, c.ir1);
        EXPECT_EQ(gte_read_data(&t, 28), c.packed) << std::hex << c.ir1;
        EXPECT_EQ(t.gte_data[29], c.packed);  // the stored view is refreshed too
    }
}

TEST(GteRegisters, LeadingBitCount) {
    struct Case {
        uint32_t lzcs, lzcr;
    };
    // The count covers the leading bits equal to the sign bit, so all zeros and all ones both give
    // 32 and 0x80000000 gives 1.
    const Case k_cases[] = {{0, 32},          {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1},
                            {0x40000000, 1}, {0xFFFF0000, 16}, {0x0000FFFF, 16}};
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(cpu.gte_data[31], c.lzcr);
    }
}

TEST(GteRegisters, ControlTransfers) {
    struct Case {
        uint32_t reg, write, read;
    };
    // FLAG keeps bits 12-30 of the written word and works out bit 31 itself: bit 13 raises it,
    // bits 12 and 19 do not. The 16-bit registers 4, 26, 27 and 30 read back sign-extended, H
    // included, while TRX (5) is a full word.
    const Case k_cases[] = {
        {31, 0xFFFFFFFF, 0xFFFFF000}, {31, 0x00001000, 0x00001000}, {31, 0x00002000, 0x80002000},
        {31, 0x00080000, 0x00080000}, {26, 0x8000, 0xFFFF8000},     {4, 0x12348000, 0xFFFF8000},
        {27, 0x00017FFF, 0x00007FFF}, {5, 0x80000001, 0x80000001},  {30, 0xFFFF, 0xFFFFFFFF},
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        gte_write_ctrl(&cpu, c.reg, c.write);
        EXPECT_EQ(gte_read_ctrl(&cpu, c.reg), c.read) << "reg " << c.reg;
    }
}

TEST(GteRegisters, HIsUnsignedInCommands) {
    // H = 0x8000 reads back sign-extended but divides as 32768: with SZ3 = 0x8000, Q = 0x10000.
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    gte_write_ctrl(&cpu, C_H, 0x8000);
    gte_write_ctrl(&cpu, C_TRZ, 0x8000);
    gte_write_data(&cpu, 1, 0);
    gte_write_data(&cpu, 0, sxy(0x100, 0));
    gte_execute(&cpu, gte_command(OP_RTPS));
    EXPECT_EQ(gte_read_ctrl(&cpu, C_H), 0xFFFF8000u);
    EXPECT_EQ(gte_read_data(&cpu, 14) & 0xFFFF, 0x100u);  // IR1 = 0x100, Q = 1.0
    EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG) & GTE_FLAG_DIVIDE, 0u);
}

TEST(GteRegisters, WritesCanonicaliseRawWordsFirst) {
    CPUState cpu = make_cpu();
    cpu.gte_data[1] = 0x12348000;  // left raw by another writer
    cpu.gte_data[15] = 0x55;
    cpu.gte_ctrl[26] = 0x00018000;
    // A write to an unrelated register is enough to tidy the whole block, both data and control
    // words.
    gte_write_data(&cpu, 0, 0);
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
    // Word 15 is a mirror of SXY2, so the raw 0x55 is replaced, not pushed into the FIFO.
    EXPECT_EQ(cpu.gte_data[15], cpu.gte_data[14]);
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF8000u);
    cpu.gte_data[17] = 0xFFFF0001;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[17], 1u);
}

// IRGB and ORGB follow IR1-IR3 (not IR0) when a write canonicalises them: each IR >> 7 limited to 0..31, five bits a
// component, whatever the raw words' high halves held.
TEST(GteRegisters, CanonicalColourViewsFollowRawIrWords) {
    struct Case {
        uint32_t ir1, ir2, ir3, irgb;
    };
    // In the fourth row the low halves 0x80, 0x100 and 0x180 give components 1, 2 and 3: 1 | 2 <<
    // 5 | 3 << 10 = 0x0C41. In the last row 0xFFF gives 31, 0xF7F gives 30 and 0x7F gives 0, so 31
    // | 30 << 5 = 0x03DF.
    const Case k_cases[] = {
        {0x00000F80, 0x00000000, 0x00000000, 0x001F},
        {0x00000000, 0x00000F80, 0x00000000, 0x03E0},
        {0x00000000, 0x00000000, 0x00000F80, 0x7C00},
        {0xABCD0080, 0x12340100, 0xFFFF0180, 0x0C41},  // raw high halves, components 1, 2, 3
        {0x00008000, 0x00007FFF, 0x0000FF80, 0x03E0},  // negative, above 0xF80, -0x80
        {0x00000FFF, 0x00000F7F, 0x0000007F, 0x03DF},
    };
    for (const Case &c : k_cases) {
        CPUState cpu = make_cpu();
        cpu.gte_data[8] = 0x0F80;  // IR0 has no part in the views
        cpu.gte_data[9] = c.ir1;
        cpu.gte_data[10] = c.ir2;
        cpu.gte_data[11] = c.ir3;
        gte_write_data(&cpu, 0, 0);
        EXPECT_EQ(cpu.gte_data[28], c.irgb) << std::hex << c.ir1 << " " << c.ir2 << " " << c.ir3;
        EXPECT_EQ(cpu.gte_data[29], c.irgb) << std::hex << c.ir1 << " " << c.ir2 << " " << c.ir3;
    }
}

// FLAG bit 31 sums up the error bits 30-23 and 18-13; bits 22-19 and 12 are kept without setting it.
// Each single bit through every CTC2 path, and a command whose only summarised bit is 18.
TEST(GteRegisters, FlagSummaryBit) {
    using namespace Korvalith::GTE;
    // Bit 31 is left out because it is derived from the others; bits below 12 are not kept at all.
    for (uint32_t bit = 12; bit <= 30; ++bit) {
        const bool summarised = (bit >= 13 && bit <= 18) || bit >= 23;
        const uint32_t want = (1u << bit) | (summarised ? 0x80000000u : 0);
        GTEState s{};
        gte_ctc2(s, 31, 1u << bit);
        EXPECT_EQ(gte_cfc2(s, 31), want) << "GTEState CTC2, bit " << bit;
        CPUState cpu = make_cpu();
        gte_write_ctrl(&cpu, C_FLAG, 1u << bit);
        EXPECT_EQ(gte_read_ctrl(&cpu, C_FLAG), want) << "CTC2, bit " << bit;
        CPUState compiled = make_cpu();
        gte_compiled_write_ctrl<31>(&compiled, 1u << bit);
        EXPECT_EQ(gte_read_ctrl(&compiled, C_FLAG), want) << "compiled CTC2, bit " << bit;
    }
    // RTPS far away: SZ3 saturates (bit 18) and IR3 with it (bit 22, not summarised).
    CPUState cpu = make_cpu();
    set_identity_rotation(cpu);
    // The depth 0x10000000 is far above 0xFFFF, so both SZ3 and IR3 clamp, yet it still fits MAC3.
    // H is small against the clamped depth, so the division adds no flag of its own.
    gte_write_ctrl(&cpu, C_TRZ, 0x10000000);
    gte_write_ctrl(&cpu, C_H, 0x100);
    gte_execute(&cpu, gte_command(OP_RTPS));
    const uint32_t flag = gte_read_ctrl(&cpu, C_FLAG);
    // The mask removes bit 31, which is checked by itself on the next line.
    EXPECT_EQ(flag & 0x7FFFF000u, GTE_FLAG_SZ3_OTZ | GTE_FLAG_IR3) << std::hex << flag;
    EXPECT_EQ(flag >> 31, 1u) << std::hex << flag;
}

TEST(GteRegisters, GteStateTransfers) {
    using namespace Korvalith::GTE;
    GTEState s{};
    // Register 2 packs two coordinates: x in the low half, y in the high half.
    gte_mtc2(s, 2, 0x00020001);
    EXPECT_EQ(s.V[1].x, 1);
    EXPECT_EQ(s.V[1].y, 2);
    gte_mtc2(s, 28, 0x7FFF);
    EXPECT_EQ(s.IR3, 0xF80);
    EXPECT_EQ(gte_mfc2(s, 29), 0x7FFFu);
    gte_mtc2(s, 14, 7);
    // The push moves the 7 from SXY2 to SXY1 and leaves 9 as the newest entry.
    gte_mtc2(s, 15, 9);
    EXPECT_EQ(s.SXY1, 7u);
    EXPECT_EQ(gte_mfc2(s, 15), 9u);
    gte_ctc2(s, 26, 0xFFFF);
    // The state holds H unsigned, as the division needs it; the sign extension appears only when
    // the register is read back.
    EXPECT_EQ(s.H, 0xFFFF);
    EXPECT_EQ(gte_cfc2(s, 26), 0xFFFFFFFFu);
    gte_ctc2(s, 31, 0x00002000);
    EXPECT_EQ(gte_cfc2(s, 31), 0x80002000u);
    EXPECT_EQ(gte_mfc2(s, 40), 0u);
}

}  // namespace
