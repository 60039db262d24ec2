// Instruction-cache model: refill costs by word, eviction, uncached fetches, isolated stores, shadows.
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Measures what an instruction fetch costs by reading the cycle count before and after it, and
// looks into the tag store where cost alone says too little. A cached miss fills from the missed
// word to the end of its four-word line and costs 3 cycles plus one per word filled; a hit costs
// nothing. Tests that need a cold cache partway through call psx_icache_reset.
class IcacheTest : public CoreTest {
protected:
    uint64_t fetch(uint32_t address) {
        uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&ctx, address);
        return psx_get_cycle_count() - before;
    }
};

TEST_F(IcacheTest, RefillCostsFromTheMissedWord) {
    struct Step {
        uint32_t address;
        uint64_t cost;
    };
    // The first miss fills the whole line, so word 2 then hits. The last step costs 7 again
    // because the line has one place and was evicted.
    const Step k_sequence[] = {
        {0x80010000, 7}, {0x80010000, 0}, {0x80010008, 0},
        {0x80011000, 7},  // same line index: evicts
        {0x80010000, 7},
    };
    for (const Step &s : k_sequence) EXPECT_EQ(fetch(s.address), s.cost) << std::hex << s.address;

    psx_icache_reset();
    // Missing at word 2 fills words 2 and 3, so 3 + 2 = 5; word 1 then misses and fills three
    // words for 6.
    EXPECT_EQ(fetch(0x80010008), 5u);
    EXPECT_EQ(fetch(0x80010004), 6u) << "words before the missed one were not filled";
    EXPECT_EQ(fetch(0x8001000C), 0u);
}

TEST_F(IcacheTest, RefillWritesTheLineTagsFromTheMissedWord) {
    // A miss at each word of a line (index 0x10, cached segments and KUSEG alike) leaves the words before
    // it tagged invalid and the rest valid; the next line's tags are untouched.
    const uint32_t k_lines[] = {0x80010100, 0x00020100, 0x9FC00100};
    for (uint32_t line : k_lines) {
        for (uint32_t word = 0; word < 4; ++word) {
            psx_icache_reset();
            const uint32_t address = line + 4 * word;
            EXPECT_EQ(fetch(address), 7u - word);
            // Tags are kept per word, so offset 0x100 is entry 0x100 / 4 = 0x40. A miss at word 1
            // leaves line + 2 in entry 0x40 and plain addresses in the three after it.
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(g_psx_icache_tv[0x40 + i], line + 4 * i + (i < word ? 2u : 0u))
                    << std::hex << address << " word " << i;
            EXPECT_EQ(g_psx_icache_tv[0x44], 1u) << std::hex << address;
        }
    }
}

TEST_F(IcacheTest, UncachedFetchesAlwaysCostFour) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(0xBFC00000), 4u);
    EXPECT_EQ(g_psx_icache_tv[0], 1u) << "the tag store is untouched";
}

TEST_F(IcacheTest, MissClearsTheRunningLoadWindow) {
    ctx.stall_reg = 5;
    ctx.load_stall[5] = 4;
    fetch(0x80020000);
    EXPECT_EQ(ctx.load_stall[5], 0);
    EXPECT_EQ(ctx.stall_reg, 0);
}

TEST_F(IcacheTest, ScaledRefillKeepsTheFraction) {
    // 0x18000 is 1.5 in 16.16, so a refill of 7 becomes 10.5: 10 cycles and 0x8000 left over. The
    // reciprocal is written directly, hence the mode update after it.
    g_psx_gcs_recip_q16 = 0x18000;
    psx_cyc_mode_update();
    g_psx_gcs_frac = 0;
    EXPECT_EQ(fetch(0x80030000), 10u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    g_psx_gcs_recip_q16 = 0x10000;
    psx_cyc_mode_update();
}

TEST_F(IcacheTest, IsolatedStoresWriteTags) {
    psx_icache_isc_store(0x804, 0x80010000, 0xF);  // tag test: all four words valid
    EXPECT_EQ(fetch(0x80010000), 0u);
    EXPECT_EQ(fetch(0x8001000C), 0u);
    psx_icache_isc_store(0x801, 0x80010000, 0);  // invalidate the line
    EXPECT_EQ(fetch(0x80010000), 7u);
    psx_icache_isc_store(0x004, 0x80010000, 0);  // bit 11 clear: ignored
    EXPECT_EQ(fetch(0x80010000), 0u);
}

TEST_F(IcacheTest, ShadowReplayRestoresTheLiveCache) {
    fetch(0x80010000);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    // Indexes the same line as 0x80010000 and evicts it in the live cache, which the replay must
    // not see.
    fetch(0x80040000);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(fetch(0x80040000), 7u) << "the replay runs against the recording's start";
    psx_icache_shadow_replay_end();
    EXPECT_EQ(fetch(0x80040000), 0u);
    // Dropping the recording leaves nothing to replay, so the next begin is refused.
    psx_icache_shadow_abort();
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}

TEST_F(IcacheTest, SwitchedOffChargesNothing) {
    EXPECT_IN_CHILD(([this] {
        // Set before the reset, and in a child process so that other tests keep the cache model
        // on.
        setenv("PSX_ICACHE", "0", 1);
        psx_icache_reset();
        return fetch(0x80010000) == 0 && fetch(0xBFC00000) == 0;
    }()));
}

}  // namespace
