// The shadow diff against the whole runtime: the guest code "li v0, 5; jr ra" runs interpreted, the
// fixture module's function replays it natively (tests/interp/modules), and a native function that
// differs is demoted with the kind and index of the first difference.
#include "interp/overlay_shadow.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "tests/interp/overlay_test_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Handed to the fixture function in a0: it either returns as the guest code does, or returns with
// bit 2 of ra flipped.
enum { DO_RETURN = 5, DO_RETURN_BAD_RA = 6 };
constexpr uint32_t k_return = 0x80001234;

// Puts real guest code in RAM and measures what the interpreter charges for it. A test passes that
// cost to the native function, which then matches the interpreter in cycles as well as in
// registers; one cycle more is enough for a difference.
class OverlayShadow : public OverlayLoader {
protected:
    void SetUp() override
    {
        OverlayLoader::SetUp();
        // Replaces the base fixture's filler. It has to be in RAM before load builds a manifest,
        // since the manifest's CRCs are taken from RAM.
        const uint32_t code[] = {0x24020005, 0x03E00008, 0x00000000};  // li v0, 5; jr ra; nop
        memcpy(&g_psx_ram[k_code], code, sizeof code);
        dirty_ram_mark_executable_range(k_code, 0x1000);  // freshly loaded code: the interpreter runs it
        g_psx_cps_mode = 1;
        init();
        // Pushes the next service out of reach, so that none falls into the measured runs.
        psx_next_service_cycle = ~0ull;
        // What the interpreter charges for the code once the instruction cache holds it, which the native
        // function charges too.
        for (int run = 0; run < 2; ++run) {
            CPUState probe = context(DO_RETURN, 0);
            const uint64_t before = psx_get_cycle_count();
            ASSERT_EQ(dirty_ram_dispatch(&probe, 0x80010000, k_return), 1);
            ASSERT_EQ(probe.gpr[2], 5u);
            cost_ = uint32_t(psx_get_cycle_count() - before);
        }
    }
    CPUState context(uint32_t action, uint32_t cycles)
    {
        CPUState ctx{};
        // The fixture reads its action from a0 and the cycles to charge from a2; the interpreted
        // code uses neither.
        ctx.gpr[4] = action;
        ctx.gpr[6] = cycles;
        ctx.gpr[29] = 0x801FFF00;
        ctx.gpr[31] = k_return;
        // Registers are numbered 0 to 31, so 32 matches none of them.
        ctx.stall_reg = ctx.prev_load_reg = ctx.pending_load_reg = 32;  // no load in flight
        return ctx;
    }
    // A fresh module of the code: its candidate leads the entry's chain.
    OverlayCandidate &load()
    {
        // A new folder for every call keeps the path distinct, so that a test gets a fresh
        // candidate after the last one was demoted.
        const fs::path module = place(root_ / std::to_string(modules_++) / "gcc/00010000_00000000.so", "good",
                                      manifest_text(""));
        EXPECT_EQ(overlay_loader_load_module(module.c_str(), nullptr), 2) << overlay_loader_last_msg();
        return *overlay_loader_candidate(overlay_loader_first_candidate(k_code));
    }
    uint32_t cost_ = 0;
    int modules_ = 0;
};

TEST_F(OverlayShadow, AMatchingFunctionPassesThirtyTwoTimesThenRunsNatively)
{
    char text[512];
    overlay_loader_dump_shadow_detail(text, sizeof text);
    EXPECT_STREQ(text, "{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],\"hi\":{\"native\":\"0x00000000\","
                       "\"interp\":\"0x00000000\"},\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
    OverlayCandidate &candidate = load();
    overlay_loader_set_diff_mode(1);
    const uint64_t native_before = overlay_dispatch_stats().native_dispatches;
    // Each of these calls runs the code both ways and adds one pass. They do not count as native
    // dispatches, which is checked after the loop.
    for (int i = 0; i < k_overlay_shadow_pass_limit; ++i) {
        CPUState ctx = context(DO_RETURN, cost_);
        ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80010000), 1);
        EXPECT_EQ(ctx.gpr[2], 5u);
        EXPECT_EQ(ctx.pc, k_return);
    }
    uint64_t calls = 0, divergences = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
    EXPECT_EQ(calls, uint64_t(k_overlay_shadow_pass_limit));
    EXPECT_EQ(divergences, 0u);
    EXPECT_EQ(candidate.shadow_diff_passes, uint32_t(k_overlay_shadow_pass_limit));
    EXPECT_EQ(overlay_dispatch_stats().native_dispatches, native_before);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1) << "put back after every run";

    // Call 33: the candidate has reached the pass limit, so the function runs natively without a
    // comparison. Native dispatches grow by one while the shadow calls stay at 32.
    CPUState ctx = context(DO_RETURN, cost_);
    ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80010000), 1);
    EXPECT_EQ(overlay_dispatch_stats().native_dispatches, native_before + 1);
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, uint64_t(k_overlay_shadow_pass_limit));
}

TEST_F(OverlayShadow, ADivergentFunctionIsDemotedWithTheFirstDifference)
{
    struct Case {
        const char *what;
        uint32_t action;
        uint32_t extra_cycles;
        // For a register, index and reg both hold its number; a difference in cycles belongs to no
        // register and has -1 in both.
        int kind, index, reg;
        uint32_t native, interp;  // the differing values
    };
    const Case k_cases[] = {
        {"ra alone", DO_RETURN_BAD_RA, 0, k_shadow_gpr, 31, 31, k_return ^ 4, k_return},
        {"one cycle more", DO_RETURN, 1, k_shadow_cycles, -1, -1, cost_ + 1, cost_},
    };
    overlay_loader_set_diff_mode(1);
    int records = 0;
    for (const Case &c : k_cases) {
        OverlayCandidate &candidate = load();
        CPUState ctx = context(c.action, cost_ + c.extra_cycles);
        // The call still counts as handled, because the interpreter has already done the guest's
        // work.
        ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80010000), 1) << c.what;
        EXPECT_EQ(ctx.gpr[31], k_return) << c.what << ": the guest keeps the interpreter's result";
        EXPECT_EQ(candidate.device_touch, 1) << c.what;
        EXPECT_EQ(candidate.shadow_diff_passes, 0u) << c.what;
        EXPECT_EQ(candidate.state, k_overlay_valid) << c.what << ": demoted, not blacklisted";
        // Now the cycles are right again. In the second case nothing would differ any more, and
        // the call is still declined: the demotion holds.
        ctx = context(c.action, cost_);
        EXPECT_EQ(overlay_loader_dispatch(&ctx, 0x80010000), 0) << c.what << ": interpreted from now on";

        char text[4096];
        overlay_loader_dump_shadow(text, sizeof text);
        const std::string dump = text;
        // The ring keeps the earlier case's record too, so the last one in the text is taken.
        const size_t at = dump.rfind("{\"seq\":");
        ASSERT_NE(at, std::string::npos) << dump;
        const std::string record = dump.substr(at);
        char expected[256];
        snprintf(expected, sizeof expected,
                 "\"addr\":\"0x00010000\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                 "\"reg_interp\":\"0x%08X\",\"hi\":0,\"lo\":0,\"ram_off\":-1,",
                 c.kind, c.index, c.reg, c.native, c.interp);
        EXPECT_NE(record.find(expected), std::string::npos) << c.what << "\n" << record;
        // The count runs over both cases: 1 after the first, 2 after the second.
        EXPECT_NE(dump.find("\"divergences\":" + std::to_string(++records)), std::string::npos) << dump;
    }
    char text[512];
    overlay_loader_dump_shadow_detail(text, sizeof text);
    char expected[256];
    // The detail still shows ra from the first case, 0x80001230 against 0x80001234, although the
    // cycle difference came later.
    snprintf(expected, sizeof expected,
             "{\"captured\":1,\"addr\":\"0x00010000\",\"regs\":[{\"r\":31,\"name\":\"ra\",\"native\":\"0x%08X\","
             "\"interp\":\"0x%08X\"}],",
             k_return ^ 4, k_return);
    EXPECT_EQ(std::string(text).rfind(expected, 0), 0u) << text << " -- the first divergence is kept";
}

}  // namespace
