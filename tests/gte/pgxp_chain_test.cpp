// A projected vertex through guest code: RTPS -> SWC2 -> LW -> ADDIU -> SW, then the GPU's query; and the same
// guest work with tracking off and on leaves identical guest state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "gte/pgxp.h"
#include "tests/gte/fakes/neighbours.h"
#include "tests/gte/gte_test_util.h"
#include "tests/gte/pgxp_test_util.h"

namespace {

// Plays short guest programs by hand, changing the emulated registers and memory and then calling
// the tracking hook for the same instruction. One test follows a projected vertex from the GTE
// through memory and an addition to the vertex query; the other runs one sequence with tracking
// off and on and compares the guest state. Guest holds the CPU and its memory, while the shadows
// live in global state.
constexpr uint32_t SRC = 0x80010000, DST = 0x80010100;

// Each method performs the guest effect first and then reports the instruction word, the address
// or operands, and the value, so that the tracker sees the live word its shadow has to match.
struct Guest {
    CPUState cpu = make_cpu();
    std::map<uint32_t, uint32_t> ram;

    void rtps(int16_t vx, int16_t vy) {
        gte_write_data(&cpu, 0, sxy(vx, vy));
        gte_execute(&cpu, gte_command(OP_RTPS));
    }
    void swc2(uint32_t reg, uint32_t address) {
        // The register is read once, so memory and both hooks get the same word.
        const uint32_t v = gte_read_data(&cpu, reg);
        ram[address] = v;
        gte_precision_store_word(address, reg);
        psx_pgxp_cop2(&cpu, i_type(I_SWC2, 0, reg, 0), v, address);
    }
    void lw(uint32_t rt, uint32_t address) {
        cpu.gpr[rt] = ram[address];
        psx_pgxp_load(&cpu, i_type(I_LW, 0, rt, 0), address, cpu.gpr[rt]);
    }
    // The immediate is sign-extended for the addition and for the operand handed to the hook, but
    // sits in the instruction word as 16 bits.
    void addiu(uint32_t rt, uint32_t rs, int16_t k) {
        const uint32_t a = cpu.gpr[rs];
        cpu.gpr[rt] = a + static_cast<uint32_t>(k);
        psx_pgxp_alu(&cpu, i_type(I_ADDIU, rs, rt, static_cast<uint16_t>(k)), cpu.gpr[rt], a,
                     static_cast<uint32_t>(static_cast<int32_t>(k)));
    }
    void sw(uint32_t rt, uint32_t address) {
        ram[address] = cpu.gpr[rt];
        psx_pgxp_store(&cpu, i_type(I_SW, 0, rt, 0), address, cpu.gpr[rt]);
    }
    void mtc2(uint32_t rt, uint32_t rd) {
        // The register write pushes the guest FIFO when rd is 15; the hook after it does the same
        // for the shadows.
        gte_write_data(&cpu, rd, cpu.gpr[rt]);
        psx_pgxp_cop2(&cpu, cop2_move(C_MTC2, rt, rd), cpu.gpr[rt], 0);
    }
};

void camera(Guest &g) {
    set_identity_rotation(g.cpu);
    gte_write_ctrl(&g.cpu, C_H, 1000);
    gte_write_ctrl(&g.cpu, C_TRZ, 1500);              // Q = 2/3: fractional screen positions
    gte_write_ctrl(&g.cpu, C_OFX, 160 << 16);
    gte_write_ctrl(&g.cpu, C_OFY, 120 << 16);
    gte_write_ctrl(&g.cpu, C_DQA, static_cast<uint32_t>(-100));
    gte_write_ctrl(&g.cpu, C_DQB, 0x1000000);
}

TEST(PgxpChain, PreciseValuesSurviveGuestCode) {
    fake_neighbours_reset();
    pgxp_set_enabled(1);
    // Without CPU mode the ADDIU of 4 below would clear the shadow.
    pgxp_set_cpu_mode(1);
    Guest g;
    camera(g);
    g.rtps(101, 50);  // 227.33, 153.33: fractions within the default tolerance
    int32_t gte_x = 0, gte_y = 0;
    ASSERT_EQ(pgxp_get_gte_sxy(2, &gte_x, &gte_y), 1);
    const uint32_t word = gte_read_data(&g.cpu, 14);
    ASSERT_NE(gte_x & 0xFFFF, 0);  // really sub-pixel

    g.swc2(14, SRC);
    g.lw(8, SRC);
    g.addiu(9, 8, 4);  // move four pixels right
    g.sw(9, DST);

    int32_t px = 0, py = 0;
    uint16_t pz = 0;
    // Adding 4 to the packed word moves only x: 227 + 4 does not carry into the y half.
    const uint32_t moved = word + 4;
    ASSERT_EQ(pgxp_get_precise_vertex(DST, moved, static_cast<int16_t>(moved & 0xFFFF), static_cast<int16_t>(moved >> 16),
                                      &px, &py, &pz),
              2);
    EXPECT_EQ(px, gte_x + (4 << 16));
    EXPECT_EQ(py, gte_y);
    EXPECT_EQ(pz, gte_read_data(&g.cpu, 19));

    // The guest overwrites the source word: its shadow no longer answers, the copy still does.
    g.cpu.gpr[10] = 0x12345678;
    psx_pgxp_alu(&g.cpu, i_type(I_LUI, 0, 10, 0x1234), 0x12340000, 0, 0);
    // The store gives SRC the shadow of r10, so a query with the old word finds no match.
    g.sw(10, SRC);
    EXPECT_EQ(pgxp_get_precise_vertex(SRC, word, static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16),
                                      nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(pgxp_probe_precise_vertex(DST, moved, static_cast<int16_t>(moved & 0xFFFF),
                                        static_cast<int16_t>(moved >> 16)),
              2);
}

TEST(PgxpChain, TrackingChangesNoGuestVisibleValue) {
    // All four tracking switches follow the argument and everything else is equal, so any
    // difference between the returned guests comes from tracking.
    auto run = [](bool on) {
        fake_neighbours_reset();
        g_fake.precise_nclip = 1;
        pgxp_set_enabled(on);
        pgxp_set_cpu_mode(on);
        pgxp_set_projection_tracking(on);
        pgxp_set_preserve_projection(on);
        Guest g;
        camera(g);
        g.rtps(100, 50);
        g.swc2(14, SRC);
        g.rtps(-300, 20);
        g.rtps(7, -90);
        g.cpu.gpr[11] = 3;
        g.mtc2(11, 8);
        g.lw(8, SRC);
        // Pushes the first projected word back into the FIFO, so NCLIP works on the second, third
        // and first points.
        g.mtc2(8, 15);
        gte_execute(&g.cpu, gte_command(OP_NCLIP));
        // v = 3 takes IR1-IR3 as the vector, feeding earlier results into the matrix step.
        gte_execute(&g.cpu, gte_command(OP_MVMVA, true, false, 0, 3, 0));
        gte_execute(&g.cpu, gte_command(OP_RTPT));
        gte_execute(&g.cpu, gte_command(OP_NCDT));
        gte_execute(&g.cpu, gte_command(OP_AVSZ3));
        return g;
    };
    const Guest off = run(false);
    const Guest on = run(true);
    // Whole register arrays are compared, so a change in a register that no command here targets
    // would show as well.
    EXPECT_EQ(std::memcmp(off.cpu.gte_data, on.cpu.gte_data, sizeof off.cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(off.cpu.gte_ctrl, on.cpu.gte_ctrl, sizeof off.cpu.gte_ctrl), 0);
    EXPECT_EQ(std::memcmp(off.cpu.gpr, on.cpu.gpr, sizeof off.cpu.gpr), 0);
    EXPECT_EQ(off.ram, on.ram);
}

}  // namespace
