// Guest cycle scale: reciprocals, the remainder, the mod gate and the RAM gates.
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Sets a scale factor, charges guest cycles and reads back what the globals hold. A factor is kept
// as a 16.16 reciprocal; a charge adds it to a remainder, and whole cycles carry into
// psx_cycle_count. The configured factor and the live one can differ, because a closed mod gate or
// RAM gate holds the live one at 1. The tests count on CoreTest for a zero remainder at the start.
class GuestCycleScaleTest : public CoreTest {};

uint32_t s_ram_value;
// Ignores address and size, so s_ram_value alone decides what a gate reads.
uint32_t read_gate(uint32_t, uint32_t) { return s_ram_value; }

TEST_F(GuestCycleScaleTest, ReciprocalsOfTheFactor) {
    struct Case {
        uint32_t factor;
        uint32_t recip;
        uint32_t live;
    };
    // 0 counts as 1, 65536 / 3 is cut to 21845, and 100 is held to 64, hence 65536 / 64 = 1024.
    const Case k_cases[] = {{0, 65536, 1}, {1, 65536, 1}, {2, 32768, 2}, {3, 21845, 3},
                            {4, 16384, 4}, {64, 1024, 64}, {100, 1024, 64}};
    for (const Case &c : k_cases) {
        psx_guest_cycle_scale_set(c.factor);
        EXPECT_EQ(g_psx_gcs_recip_q16, c.recip) << c.factor;
        EXPECT_EQ(psx_guest_cycle_scale(), c.live) << c.factor;
    }
}

TEST_F(GuestCycleScaleTest, ThirdsCarryTheRemainder) {
    psx_guest_cycle_scale_set(3);
    // 3 * 21845 = 65535, one short of a cycle; the fourth charge makes 87380, which carries one
    // cycle and leaves 21844.
    for (int i = 0; i < 3; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_gcs_frac, 65535u);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 1u);
}

TEST_F(GuestCycleScaleTest, SameFactorKeepsTheRemainder) {
    psx_guest_cycle_scale_set(3);
    psx_cyc_charge(1);
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(g_psx_gcs_frac, 21845u);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(GuestCycleScaleTest, GatedFactorNeedsTheOpenGate) {
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);
    // Charged at the live factor 1, this is a whole cycle, so no remainder is left when the gate
    // opens.
    psx_cyc_charge(1);
    psx_mod_set_guest_cycle_scale_gate(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    psx_mod_set_guest_cycle_scale_gate(0);
    EXPECT_EQ(g_psx_gcs_recip_q16, 65536u);
}

TEST_F(GuestCycleScaleTest, RamGateValidation) {
    struct Case {
        uint32_t address, size, mask;
        int32_t accepted;
    };
    // Main RAM at a naturally aligned address is accepted; scratchpad, I/O, misaligned words and
    // halfwords, and a size of 3 are refused.
    const Case k_cases[] = {
        {0x80010000, 4, 0xFFFFFFFF, 1}, {0x1F800000, 4, 0xFF, 0}, {0x1F801070, 4, 0xFF, 0},
        {0x80010002, 4, 0xFF, 0},       {0x80010001, 2, 0xFF, 0}, {0x80010000, 3, 0xFF, 0},
        {0x80010001, 1, 0xFF, 1},
    };
    for (const Case &c : k_cases) {
        psx_guest_cycle_scale_ram_gate_clear();
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.address, c.size, c.mask, 0), c.accepted) << std::hex << c.address;
    }
    psx_guest_cycle_scale_ram_gate_clear();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000 + 4 * i, 4, 1, 0), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80020000, 4, 1, 0), 0) << "a ninth gate";
}

TEST_F(GuestCycleScaleTest, RamGatesOpenAtVblankWhenAllMatch) {
    psx_guest_cycle_scale_set_ram_reader(read_gate);
    psx_guest_cycle_scale_set(2);
    // Size 1 limits the mask to its byte: 0x1234 & 0xFF is the expected 0x34.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000, 1, 0xFFFF, 0x1234), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "a new gate closes until evaluated";
    s_ram_value = 0x1234;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    // 0x1235 & 0xFF is 0x35, not 0x34, but the factor drops back only at the next vblank.
    s_ram_value = 0x1235;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
}

TEST_F(GuestCycleScaleTest, SnapshotRoundTrip) {
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(3);
    psx_mod_set_guest_cycle_scale_gate(1);
    psx_cyc_charge(1);
    uint32_t saved[3];
    psx_guest_cycle_scale_snapshot(saved);
    EXPECT_EQ(saved[0], 21845u);
    EXPECT_EQ(saved[1], 1u);
    // The factor stays configured as 3, so a live 3 after the restore shows that the gate came
    // back from the snapshot.
    psx_mod_set_guest_cycle_scale_gate(0);
    psx_guest_cycle_scale_restore(saved);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);
    EXPECT_EQ(g_psx_gcs_frac, 21845u);
}

}  // namespace
