// Widescreen searches of interpreted code: backdrop column computations and their cache, and the hook
// staying out of the way while automatic backdrops are off.
#include "interp/interp_ws.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "interp/interp.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"
#include "widescreen/widescreen.h"

using namespace enc;

namespace {

constexpr uint32_t k_base = 0x80100000u;

uint32_t lh(uint32_t t, int32_t offset, uint32_t base) { return i(0x21, base, t, uint32_t(offset)); }
uint32_t mult(uint32_t s, uint32_t t) { return r(0x18, s, t, 0); }
uint32_t mfhi(uint32_t d) { return r(0x10, 0, 0, d); }
uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) { return r(0x03, 0, t, d, sa); }

// camera = [0x1F800176]; constant 0x66666667; column = camera / 80; two edges column + 0 and column + 10.
std::vector<uint32_t> backdrop_code(uint32_t shift)
{
    return {lui(t0, 0x1F80),       lh(t1, 0x176, t0), lui(t2, 0x6666),      ori(t2, t2, 0x6667),
            mult(t2, t1),          nop,              mfhi(a2),             sra(s0, a2, shift),
            addiu(s1, s0, 0),      addiu(s2, s0, 10), jr(ra),               nop};
}

}  // namespace

class InterpWs : public InterpTest {};

TEST_F(InterpWs, BackdropSearch)
{
    const std::vector<uint32_t> code = backdrop_code(5);
    InterpWsBackdropSite sites[32];
    ASSERT_EQ(interp_ws_backdrop_search(code.data(), int(code.size()), k_base & 0x1FFFFFFF, sites, 32), 2);
    EXPECT_EQ(sites[0].address, (k_base & 0x1FFFFFFF) + 32);
    EXPECT_EQ(sites[0].kind, 1);
    EXPECT_EQ(sites[0].magnitude, 10);
    EXPECT_EQ(sites[1].address, (k_base & 0x1FFFFFFF) + 36);
    EXPECT_EQ(sites[1].kind, 2);
    EXPECT_EQ(sites[1].magnitude, 10);
    const std::vector<uint32_t> by16 = backdrop_code(4);
    EXPECT_EQ(interp_ws_backdrop_search(by16.data(), int(by16.size()), 0, sites, 32), 0) << "not a division by 80";
    std::vector<uint32_t> other = code;
    other[3] = ori(t2, t2, 0x6668);
    EXPECT_EQ(interp_ws_backdrop_search(other.data(), int(other.size()), 0, sites, 32), 0) << "another constant";
}

TEST_F(InterpWs, BackdropHookAndCache)
{
    interp_test_poke_words(k_base, backdrop_code(5));
    const uint32_t site = k_base + 36;  // addiu s2, s0, 10
    int16_t magnitude = 0;
    EXPECT_EQ(interp_ws_backdrop_kind(site, &magnitude), 2);
    EXPECT_EQ(magnitude, 10);
    // Rewriting the word at the site makes the next look search again.
    psx_write_word(site, addiu(s2, s0, 0));
    dirty_ram_mark_executable_range((site & 0x1FFFFFFF), 4);
    EXPECT_EQ(interp_ws_backdrop_kind(site, &magnitude), 0);
    interp_test_poke_words(k_base, backdrop_code(5));
    dirty_ram_mark_executable_range((site & 0x1FFFFFFF), 4);

    // Executed with automatic backdrops on, the site's result comes from the widescreen layer.
    uint32_t next;
    ws_mode = 2;
    g_ifake.ws_backdrop_preload = 1;
    ctx.gpr[s0] = 100;
    exec_one_fetched(&ctx, site, addiu(s2, s0, 10), &next);
    EXPECT_EQ(ctx.gpr[s2], 100u + 10 + 10) << "input s0 + 10, widened to the right by the magnitude";
    EXPECT_EQ(g_ifake.ws_backdrop_notes, std::vector<uint32_t>{site});
    // With automatic backdrops off, the same instruction is plain.
    g_ifake.ws_backdrop_preload = 0;
    exec_one_fetched(&ctx, site, addiu(s2, s0, 10), &next);
    EXPECT_EQ(ctx.gpr[s2], 110u);
    EXPECT_EQ(g_ifake.ws_backdrop_notes.size(), 1u);
}

TEST_F(InterpWs, CullHooksFollowTheMargin)
{
    // An automatic cull site at an SLTI with a screen-width immediate widens by the margin.
    const uint32_t pc = 0x80100000u;
    interp_test_poke_words(pc, {slti(v0, a0, 321)});
    ctx.gpr[a0] = 350;
    uint32_t next;
    ws_mode = 1;
    g_ifake.ws_auto_cull = 1;
    g_ifake.ws_margin = 0;
    exec_one_fetched(&ctx, pc, slti(v0, a0, 321), &next);
    EXPECT_EQ(ctx.gpr[v0], 0u);
    g_ifake.ws_margin = 53;
    interp_ws_reset_caches();
    exec_one_fetched(&ctx, pc, slti(v0, a0, 321), &next);
    EXPECT_EQ(ctx.gpr[v0], 1u);
    ws_mode = 0;
    exec_one_fetched(&ctx, pc, slti(v0, a0, 321), &next);
    EXPECT_EQ(ctx.gpr[v0], 0u) << "widescreen off: the plain comparison";
}
