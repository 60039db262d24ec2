// Segment-alias misses and the draw-distance clamp sites.
#include "interp/segment_miss.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/draw_distance.h"
#include "interp/interp.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

namespace {
// Exercises two lookups keyed by guest address: the search that pairs a missed address with the
// alias of it that has an entry, and the draw-distance clamp that caps a value at listed
// instructions. The predicate here accepts a single KSEG0 address, so one known alias has to be
// found. Misses gather in shared state that the fixture empties first; the clamp tests set the
// global switch and site list themselves.
int only_kseg0_entry(uint32_t address) { return address == 0x800126C0u; }
}  // namespace

class SegmentMiss : public InterpTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the miss table is emptied. Without that, the exact
        // totals of 1 and 20 below would count misses left by an earlier test.
        InterpTest::SetUp();
        psx_segment_miss_reset();
    }
};

TEST_F(SegmentMiss, AliasOfAnEntry)
{
    EXPECT_EQ(psx_segment_miss_note(0x000126C0u, only_kseg0_entry, 1, 2, 3), 0x800126C0u);
    ASSERT_EQ(psx_segment_miss_total(), 1u);
    PsxSegmentMissEvent e{};
    psx_segment_miss_get(&e, 0);
    EXPECT_EQ(e.address, 0x000126C0u);
    EXPECT_EQ(e.home, 0x800126C0u);
    EXPECT_EQ(e.kind, 0u);
    EXPECT_STREQ(psx_segment_miss_kind_name(e.kind), "game");
    EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
    EXPECT_EQ(psx_segment_miss_note(0x800126C0u, only_kseg0_entry, 1, 2, 3), 0u) << "itself an entry";
    EXPECT_EQ(psx_segment_miss_note(0xA0012000u, only_kseg0_entry, 1, 2, 3), 0u) << "no alias is an entry";
    EXPECT_EQ(psx_segment_miss_note(0x000126C0u, nullptr, 1, 2, 3), 0u);
    EXPECT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_home(0xA00126C0u, only_kseg0_entry), 0x800126C0u);
    EXPECT_EQ(psx_segment_miss_total(), 1u) << "the home search records nothing";
}

TEST_F(SegmentMiss, SummaryOrder)
{
    const struct {
        uint32_t address;
        int count;
    } k_cases[] = {{0x300, 5}, {0x200, 9}, {0x100, 5}};
    for (const auto &c : k_cases)
        for (int n = 0; n < c.count; ++n)
            psx_segment_miss_record_kind(c.address, c.address | 0x80000000u, 0, 0, 0, 1);
    // The loop records 5 + 9 + 5 = 19 misses; this one raises the total to 20 without adding a
    // fourth unique address.
    psx_segment_miss_record_kind(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), 3u) << "address 0 is never entered";
    EXPECT_EQ(psx_segment_miss_total(), 20u);
    uint32_t pcs[4] = {}, homes[4] = {}, kinds[4] = {};
    uint64_t counts[4] = {};
    // Rows come by falling count, and equal counts by rising address: 0x100 goes before 0x300
    // although both have 5 and 0x300 was recorded first.
    ASSERT_EQ(psx_segment_miss_summary(pcs, homes, counts, kinds, 4), 3);
    EXPECT_EQ(pcs[0], 0x200u);
    EXPECT_EQ(pcs[1], 0x100u);
    EXPECT_EQ(pcs[2], 0x300u);
    EXPECT_EQ(counts[0], 9u);
    EXPECT_EQ(counts[1], 5u);
    EXPECT_EQ(homes[2], 0x80000300u);
    EXPECT_EQ(kinds[0], 1u);
    EXPECT_EQ(psx_segment_miss_summary(nullptr, nullptr, nullptr, nullptr, 2), 2);
}

TEST_F(SegmentMiss, ClampSites)
{
    std::vector<PSXDrawDistanceClampSite> sites(300);
    // Addresses fall as n rises, so site 0 is the highest. The 256 kept are then the first in list
    // order, not the lowest addresses: 0x80020000, at n = 299, is lost.
    for (uint32_t n = 0; n < 300; ++n)
        sites[n] = {0x80020000u + 4 * (299 - n), addiu(v0, v0, 1), 2, 100};
    testing::internal::CaptureStderr();
    psx_mod_set_draw_distance_clamp(1);
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvalith: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80020000u + 4 * 299, addiu(v0, v0, 1)), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0x00020000u + 4 * 299, addiu(v0, v0, 1)), nullptr) << "physical";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u, addiu(v0, v0, 1)), nullptr) << "the 300th was dropped";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u + 4 * 299, addiu(v0, v0, 2)), nullptr) << "word differs";
    // An absent list clears the sites whatever the count says, and the live flag drops although
    // the switch is still on.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(nullptr, 3), 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

TEST_F(SegmentMiss, ClampAppliesInGameText)
{
    const uint32_t pc = 0x80012000u;  // in the small game image's text
    // The same word stands at both addresses, so the unclamped result at pc + 4 can come only from
    // the address check.
    interp_test_poke_words(pc, {addiu(v1, v0, 0), addiu(v1, v0, 0)});
    const PSXDrawDistanceClampSite site = {pc, addiu(v1, v0, 0), 2, 100};
    psx_draw_distance_set_clamp_sites(&site, 1);
    psx_mod_set_draw_distance_clamp(1);
    uint32_t next;
    ctx.gpr[v0] = 250;
    exec_one_fetched(&ctx, pc, addiu(v1, v0, 0), &next);
    EXPECT_EQ(ctx.gpr[v1], 100u);
    // As an unsigned number -5 is 0xFFFFFFFB, far above 100, and would be cut to 100; the value
    // passes because the comparison is signed.
    ctx.gpr[v0] = uint32_t(-5);
    exec_one_fetched(&ctx, pc, addiu(v1, v0, 0), &next);
    EXPECT_EQ(ctx.gpr[v1], uint32_t(-5)) << "signed minimum";
    ctx.gpr[v0] = 250;
    exec_one_fetched(&ctx, pc + 4, addiu(v1, v0, 0), &next);
    EXPECT_EQ(ctx.gpr[v1], 250u) << "another address";
    psx_mod_set_draw_distance_clamp(0);
    exec_one_fetched(&ctx, pc, addiu(v1, v0, 0), &next);
    EXPECT_EQ(ctx.gpr[v1], 250u) << "switched off";
}
