// The instructions the mod-site program's game.toml lists call the mod instruction hooks alike compiled
// and interpreted: the same sites in the same order, each seeing the registers as they stand before the
// instruction. The interpreter offers every instruction once hooks exist; the runtime keeps only the
// listed ones, as this test's hook does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <vector>

#include "config/config_loader.h"
#include "mods/mod_runtime.h"
#include "tests/guest/compiled/guest_harness.h"
#include "tests/guest/compiled/interpreted_run.h"
#include "tests/guest/host/ktest.h"
#include "tests/interp/fakes/interp_fakes.h"

// The program has no host build.
volatile KTestBlock g_ktest_host_block;
int ktest_host_main(void) { return 0; }

namespace {

struct SiteCall {
    uint32_t pc, word;
    uint32_t gpr[32];
    uint32_t hi, lo;
    bool operator==(const SiteCall &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

std::string describe(const SiteCall &c)
{
    std::string text = fmt::format("{:08X} {:08X} hi={:08X} lo={:08X}", c.pc, c.word, c.hi, c.lo);
    for (int r = 1; r < 32; ++r)
        text += fmt::format(" r{}={:X}", r, c.gpr[r]);
    return text;
}

// Logs the calls at the listed sites while the program runs; the result block must say it passed.
std::vector<SiteCall> logged_run(const GuestProgram &program, const std::vector<uint32_t> &sites, bool compiled)
{
    CPUState ctx{};
    if (compiled)
        guest_prepare(&ctx, program);
    else
        guest_prepare_interpreted(&ctx, program);
    std::vector<SiteCall> log;
    g_ifake.mod_instruction = [&](CPUState *cpu, uint32_t pc, uint32_t word) {
        if (std::find(sites.begin(), sites.end(), pc) == sites.end())
            return;
        SiteCall c{};
        c.pc = pc;
        c.word = word;
        std::memcpy(c.gpr, cpu->gpr, sizeof c.gpr);
        c.hi = cpu->hi;
        c.lo = cpu->lo;
        log.push_back(c);
    };
    g_psx_mod_instruction_hooks = 1;
    std::string error;
    const bool ran = compiled ? guest_run(&ctx, 1'000'000, nullptr, &error)
                              : guest_run_interpreted(&ctx, 1'000'000, nullptr, &error);
    g_ifake.mod_instruction = nullptr;
    g_psx_mod_instruction_hooks = 0;
    EXPECT_TRUE(ran) << error;
    const KTestWords block = guest_result_block();
    EXPECT_EQ(block.words[1], 1u) << (compiled ? "compiled: " : "interpreted: ") << guest_describe_block(block);
    return log;
}

}  // namespace

TEST(ModInstructionSites, FireAlikeCompiledAndInterpreted)
{
    const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(GUEST_MOD_SITES_TOML);
    // In the order game.toml lists them.
    const std::vector<uint32_t> &sites = config.mod_instruction_sites;
    ASSERT_EQ(sites.size(), 7u);
    const uint32_t loop_head = sites[0], load_slot = sites[1], loop_body = sites[2], branch_slot = sites[3],
                   entry = sites[4], after_call = sites[5], mflo = sites[6];

    GuestProgram program;
    std::string error;
    ASSERT_TRUE(guest_load_program(GUEST_EXE, &program, &error)) << error;
    // Interpreted first: until a reference text is registered no compiled function can run.
    const std::vector<SiteCall> interpreted = logged_run(program, sites, false);
    const std::vector<SiteCall> compiled = logged_run(program, sites, true);

    // twice_plus_one over five words, sum_words over one, then product.
    std::vector<uint32_t> expected{entry};
    for (int pass = 0; pass < 5; ++pass)
        expected.insert(expected.end(), {loop_head, load_slot, loop_body, branch_slot});
    expected.push_back(after_call);
    expected.insert(expected.end(), {loop_head, load_slot, loop_body, branch_slot, mflo});
    std::vector<uint32_t> pcs;
    for (const SiteCall &c : compiled)
        pcs.push_back(c.pc);
    EXPECT_EQ(pcs, expected);

    ASSERT_EQ(interpreted.size(), compiled.size());
    for (size_t i = 0; i < compiled.size(); ++i)
        EXPECT_TRUE(interpreted[i] == compiled[i]) << "call " << i << "\n interpreted: " << describe(interpreted[i])
                                                   << "\n compiled:    " << describe(compiled[i]);

    // Each view is the one before its instruction: the running sum before the add, the sum before the
    // doubling, HI/LO already written by the multiply but V0 not yet.
    ASSERT_EQ(compiled.size(), expected.size());
    const uint32_t sums_before[5] = {0, 3, 8, 15, 26};
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_EQ(compiled[1 + 4 * pass + 2].gpr[2], sums_before[pass]) << "pass " << pass;
    EXPECT_EQ(compiled[21].gpr[2], 39u);
    EXPECT_EQ(compiled.back().lo, 42u);
    EXPECT_NE(compiled.back().gpr[2], 42u);
    for (const SiteCall &c : compiled)
        EXPECT_EQ(c.word, *reinterpret_cast<const uint32_t *>(&program.payload[c.pc - program.load_address]));
}
