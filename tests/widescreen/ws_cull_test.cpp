// The widescreen cull hooks: screen-edge comparisons at margins 0 and 53, the Q12 angle widening, the
// aspect-cone test and its decisions (hysteresis, queue budget, memory).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_internal.h"

namespace {

// Margin override, cull guard and aspect cone are set through free functions and outlive a test,
// so the fixture returns them to neutral both before and after each one. Other settings that a
// test changes, such as the configured aspect, site lists and immediate lists, are not covered
// here; those tests put them back themselves at their end.
class WsCull : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // -1 removes the override, so the margin is again derived from the configured aspect; the
        // narrow-target test depends on that to get its negative margin.
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
    }
    void TearDown() override {
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        // A site count of 0 with null arrays clears the cone list, so a cone set by one test
        // cannot decide results in the next.
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr);
        GpuTest::TearDown();
    }
    static void margin(int32_t m) { gpu_ws_set_margin_override(m); }
};

TEST_F(WsCull, ScreenEdgeHooksAtMargins0And53) {
    // One row is checked at both margins: at0 is the plain console comparison, at53 the widened
    // answer for the same inputs.
    struct Case {
        const char *what;
        int (*hook)(int32_t, int32_t);
        int32_t value, imm;
        int at0, at53;
    };
    // Captureless lambdas convert to plain function pointers, which lets hooks of differing arity
    // and return type share one column. The one-operand branch hooks ignore the second argument,
    // so their rows carry 0 there.
    const auto slti = [](int32_t v, int32_t i) { return psx_ws_cull_slti(v, i); };
    const auto lower = [](int32_t v, int32_t i) { return int(psx_ws_cull_slti_lower(v, i)); };
    const auto sltiu = [](int32_t v, int32_t i) { return int(psx_ws_cull_sltiu(v, i)); };
    const auto vxrange = [](int32_t v, int32_t i) { return int(psx_ws_cull_vxrange(v, i)); };
    const auto bltz = [](int32_t v, int32_t) { return psx_ws_cull_bltz(v); };
    const auto bgez = [](int32_t v, int32_t) { return psx_ws_cull_bgez(v); };
    const auto bltz_hi = [](int32_t v, int32_t) { return psx_ws_cull_bltz_hi(v); };
    // The rows sit on both sides of each moved edge. For slti with 321 the limit becomes 321 + 53
    // = 374, so 373 passes and 374 fails. slti_lower moves the other way: -16 - 53 = -69, so -20
    // no longer counts as left of the edge but -70 does. sltiu accepts -53 up to 372 for an
    // immediate of 320. bltz_hi holds the coordinate in the upper halfword, so -53 * 65536 is the
    // last value kept and one less is rejected.
    const Case k_cases[] = {
        {"slti past the right edge", slti, 350, 321, 0, 1},
        {"slti last widened column", slti, 373, 321, 0, 1},
        {"slti beyond the widened edge", slti, 374, 321, 0, 0},
        {"slti inside", slti, 320, 321, 1, 1},
        {"slti negative immediate, zero-extended", slti, -10, 0xFFF0, 0, 1},
        {"slti negative immediate, sign-extended", slti, -10, -16, 0, 1},
        {"slti below a negative immediate", slti, -20, 0xFFF0, 1, 1},
        {"slti_lower inside the left edge", lower, -20, 0xFFF0, 1, 0},
        {"slti_lower past the widened left edge", lower, -70, 0xFFF0, 1, 1},
        {"slti_lower right of the edge", lower, 5, 0, 0, 0},
        {"sltiu left of the screen wraps", sltiu, -10, 320, 0, 1},
        {"sltiu right strip", sltiu, 372, 320, 0, 1},
        {"sltiu beyond the right strip", sltiu, 373, 320, 0, 0},
        {"sltiu only the low halfword", sltiu, 0x10005, 320, 1, 1},
        {"vxrange left of the screen", vxrange, -10, 320, 0, 1},
        {"vxrange only the low halfword", vxrange, 0x12345, 320, 0, 0},
        {"vxrange inside", vxrange, 0x10000 + 100, 320, 1, 1},
        {"bltz left strip", bltz, -40, 0, 1, 0},
        {"bltz beyond the strip", bltz, -54, 0, 1, 1},
        {"bltz on screen", bltz, 0, 0, 0, 0},
        {"bgez left strip", bgez, -40, 0, 0, 1},
        {"bgez widened edge", bgez, -53, 0, 0, 1},
        {"bgez beyond the strip", bgez, -54, 0, 0, 0},
        {"bgez on screen", bgez, 0, 0, 1, 1},
        {"bltz_hi left strip", bltz_hi, -40 * 65536, 0, 1, 0},
        {"bltz_hi widened edge", bltz_hi, -53 * 65536, 0, 1, 0},
        {"bltz_hi beyond the strip", bltz_hi, -53 * 65536 - 1, 0, 1, 1},
        {"bltz_hi on screen", bltz_hi, 0, 0, 0, 0},
        {"bltz_hi most negative", bltz_hi, INT32_MIN, 0, 1, 1},
    };
    for (const Case &c : k_cases) {
        margin(0);
        EXPECT_EQ(c.hook(c.value, c.imm), c.at0) << c.what << " at M = 0";
        margin(53);
        EXPECT_EQ(c.hook(c.value, c.imm), c.at53) << c.what << " at M = 53";
    }
}

// With a margin of -9 the edges move inward. slti's 320 becomes 311, so 311 fails and 310 passes;
// slti_lower and bltz take 9 as their left edge, so 8 is outside and 9 inside. bgez and bltz_hi
// still split at 0, which the four checks at -1 and 0 pin down.
TEST_F(WsCull, NarrowTargetsNarrowAllButBgezAndBltzHi) {
    gp1(0x03000000u);  // display on
    gp1(0x08000001u);  // 320 wide
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(5, 4, 0, 0, 1);  // narrower than 4:3
    const int32_t m = psx_ws_x_margin();
    // An assertion rather than an expectation, since each check below is computed from m and would
    // mean little with another margin.
    ASSERT_EQ(m, -9);
    EXPECT_EQ(psx_ws_cull_slti(320 + m, 320), 0);
    EXPECT_EQ(psx_ws_cull_slti(319 + m, 320), 1);
    EXPECT_EQ(psx_ws_cull_slti_lower(-m - 1, 0), 1);
    EXPECT_EQ(psx_ws_cull_slti_lower(-m, 0), 0);
    EXPECT_EQ(psx_ws_cull_bltz(-m), 0);
    EXPECT_EQ(psx_ws_cull_bltz(-m - 1), 1);
    EXPECT_EQ(psx_ws_cull_bgez(-1), 0);
    EXPECT_EQ(psx_ws_cull_bgez(0), 1);
    EXPECT_EQ(psx_ws_cull_bltz_hi(-1), 1);
    EXPECT_EQ(psx_ws_cull_bltz_hi(0), 0);
    // The fixture's own SetUp and TearDown do not touch these two settings, so they are put back
    // here.
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// Compiled code passes SLTI's immediate sign-extended, the interpreter zero-extended: both give the plain
// SLTI at M = 0 and the same answer at any margin.
TEST_F(WsCull, SltiImmediateFormsAgree) {
    // The values bracket the limits that the immediates give: -17 to -15 around -16, 319 and 320
    // around the plain edge, 373 and 374 around 320 + 53 and 321 + 53. The two extremes would
    // expose an overflow if the margin were applied to the value instead of the limit.
    const int32_t k_values[] = {INT32_MIN, -70, -17, -16, -15, 0, 319, 320, 373, 374, INT32_MAX};
    const int16_t k_imms[] = {-32768, -16, -1, 0, 1, 320, 321, 32767};
    for (int32_t m : {0, 53}) {
        margin(m);
        for (int32_t v : k_values)
            for (int16_t imm : k_imms) {
                // uint16_t(imm) turns -16 into 65520, the zero-extended form. Equal answers mean
                // the hook reads the low 16 bits as signed before adding the margin. With 32767
                // the widened limit no longer fits 16 bits, and both forms must still agree.
                EXPECT_EQ(psx_ws_cull_slti(v, uint16_t(imm)), psx_ws_cull_slti(v, imm)) << v << " " << imm;
                if (m == 0) {
                    // Only margin 0 can be compared with the bare signed test, because any other
                    // margin shifts the limit.
                    EXPECT_EQ(psx_ws_cull_slti(v, imm), v < imm) << v << " " << imm;
                }
            }
    }
}

TEST_F(WsCull, WidenAngleQ12) {
    struct Case {
        int32_t angle, margin, widened;
    };
    // Angles run 4096 to a turn, so 1024 is a right angle and 1023 the cap. Widening scales the
    // tangent by (160 + margin) / 160: for 512 that is 1 * 213 / 160 = 1.331, whose angle is about
    // 53.1 degrees, or 604. An angle of 1 becomes 1.33 and stays 1 at margin 53, but 2.25 gives 2
    // at margin 200. Zero stays zero, whereas a negative angle goes to the cap.
    const Case k_cases[] = {
        {512, 53, 604},  // 45 degrees at 16:9
        {1024, 53, 1023}, {1023, 53, 1023}, {-5, 53, 1023},  // past a right angle: clamped
        {300, 0, 300},   {300, -10, 300},   {0, 53, 0},      // no widening
        {1, 53, 1},      {1, 200, 2},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.margin), c.widened) << c.angle << " by " << c.margin;
}

TEST_F(WsCull, ValueHooksAtMargins0And53) {
    // The depth and plane hooks scale by the configured aspect and not by the pixel margin, so
    // 16:9 must be set for their 4/3 and 3/4 factors. The margin still switches them: at 0 they
    // return their input.
    gpu_ws_configure(16, 9, 0, 0, 1);
    struct Case {
        const char *what;
        // A 64-bit result holds both the signed and the unsigned hook results without changing
        // their value, so one table can compare them all.
        int64_t (*hook)(int32_t, int32_t);
        int32_t a, b;
        int64_t at0, at53;
    };
    const auto clip_edge = [](int32_t x, int32_t w) { return int64_t(psx_ws_clip_edge_x(x, w)); };
    const auto screen = [](int32_t e, int32_t) { return int64_t(psx_ws_screen_x_bound(e)); };
    const auto player = [](int32_t x, int32_t) { return int64_t(psx_ws_player_x_bound(x)); };
    const auto depth = [](int32_t b, int32_t) { return int64_t(psx_ws_depth_bound(b)); };
    const auto plane = [](int32_t n, int32_t) { return int64_t(psx_ws_plane_nx(n)); };
    const auto xclip = [](int32_t b, int32_t) { return int64_t(psx_ws_xclip_bound(b)); };
    const auto lui = [](int32_t i, int32_t) { return int64_t(psx_ws_cull_lui_hi(i)); };
    const auto scale = [](int32_t v, int32_t h) { return int64_t(psx_ws_cull_scale(v, h)); };
    const auto reject = [](int32_t v, int32_t m) { return int64_t(psx_ws_masked_reject(uint32_t(v), uint32_t(m))); };
    const auto keep = [](int32_t v, int32_t r) { return int64_t(psx_ws_cull_keep_result(uint32_t(v), uint32_t(r))); };
    // Bounds in pixels gain 53 away from the centre, as in 160 to 213 and -160 to -213, while a
    // bound of 0 has no side and stays. Aspect-scaled values follow 16:9 over 4:3: a depth of 300
    // becomes 400 and a normal of -4096 becomes -3072, with 2 * 3/4 = 1.5 rounded to 2. The scale
    // hook multiplies by (half + 53) / half, so 60 with a half extent of 64 gives 109. A widened x
    // clip becomes INT32_MAX, which no 32-bit coordinate exceeds.
    const Case k_cases[] = {
        {"clip edge at the right edge", clip_edge, 320, 320, 320, 373},
        {"clip edge at the left edge", clip_edge, 0, 320, 0, -53},
        {"clip edge elsewhere", clip_edge, 100, 320, 100, 100},
        {"screen bound left", screen, -8, 0, -8, -61},
        {"screen bound zero", screen, 0, 0, 0, 0},
        {"screen bound right", screen, 8, 0, 8, 61},
        {"player bound", player, 160, 0, 160, 213},
        {"player bound left", player, -160, 0, -160, -213},
        {"depth bound", depth, 300, 0, 300, 400},
        {"depth bound rounds away from zero", depth, -301, 0, -301, -401},
        {"plane normal", plane, -4096, 0, -4096, -3072},
        {"plane normal rounds", plane, 2, 0, 2, 2},
        {"x clip", xclip, 200, 0, 200, INT32_MAX},
        {"lui bound right", lui, 0x0140, 0, 0x0140 << 16, (320 + 53) << 16},
        {"lui bound left", lui, 0xFFF0, 0, int32_t(0xFFF00000u), (-16 - 53) * 65536},
        {"lui bound zero", lui, 0, 0, 0, 0},
        {"scale", scale, 60, 64, 60, 60 * 117 / 64},
        {"scale without a half extent", scale, 60, 0, 60, 60},
        {"scale clamps", scale, INT32_MAX, 1, INT32_MAX, INT32_MAX},
        {"scale clamps below", scale, INT32_MIN, 1, INT32_MIN, INT32_MIN},
        {"masked reject, mask bit set", reject, 0x30, 0x10, 1, 1},
        {"masked reject, other bits", reject, 0x20, 0x10, 1, 0},
        {"masked reject, nothing", reject, 0, 0x10, 0, 0},
        {"keep result forces keep", keep, 0, 1, 0, 1},
        {"keep result forces reject", keep, 1, 0, 1, 0},
    };
    for (const Case &c : k_cases) {
        // Margin 0 has to return the game's own value in each row; this is what keeps an unwidened
        // picture unchanged.
        margin(0);
        EXPECT_EQ(c.hook(c.a, c.b), c.at0) << c.what << " at M = 0";
        margin(53);
        EXPECT_EQ(c.hook(c.a, c.b), c.at53) << c.what << " at M = 53";
    }
    // Back to 4:3, since the fixture does not reset the aspect.
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// Structured sites match the instruction word as well as the address, in any of its segment forms, and
// decide as the callback-table forms do on the same inputs.
TEST_F(WsCull, StructuredSites) {
    const uint32_t k_slti = 0x28820141u;        // SLTI v0, a0, 321
    const uint32_t k_slt = 0x0085102Au;         // SLT v0, a0, a1
    const uint32_t k_sltu = 0x0085102Bu;        // SLTU v0, a0, a1
    const uint32_t k_bne = 0x14800004u;         // BNE a0, zero, +4
    const uint32_t k_addiu = 0x24040200u;       // ADDIU a0, zero, 512
    // The three forms differ only in their top three bits and name the same physical address:
    // KSEG0, KSEG1 and KUSEG. Sites are registered in the first form and looked up in all three.
    const uint32_t k_forms[] = {0x80020000u, 0xA0020000u, 0x00020000u};
    const uint32_t keep_addr = 0x80020000u, keep_result = 1;
    gpu_ws_set_cull_keep_sites(&keep_addr, &k_slti, &keep_result, 1);
    // The op selects which operand is scaled: 1 scales rt, as the SLT checks below show, and 0
    // scales rs, as the SLTU ones do.
    const uint32_t scale_addr[2] = {0x80020010u, 0x80020014u}, scale_word[2] = {k_slt, k_sltu}, scale_op[2] = {1, 0};
    const int32_t scale_half[2] = {64, 64};
    gpu_ws_set_cull_scale_sites(scale_addr, scale_word, scale_op, scale_half, 2);
    const uint32_t reject_addr = 0x80020020u, reject_mask = 0x10;
    gpu_ws_set_masked_reject_sites(&reject_addr, &k_bne, &reject_mask, 1);
    const uint32_t angle_addr = 0x80020030u;
    gpu_ws_set_angle_sites(&angle_addr, &k_addiu, 1);

    uint32_t out = 99;
    for (int32_t m : {0, 53}) {
        margin(m);
        for (uint32_t base : k_forms) {
            // Keeps only the segment bits, so that or-ing them into a physical address yields the
            // same site in another form.
            const uint32_t seg = base & 0xE0000000u;
            for (uint32_t vanilla : {0u, 1u}) {
                ASSERT_EQ(psx_ws_cull_keep_site(0x00020000u | seg, k_slti, vanilla, &out), 1);
                EXPECT_EQ(out, psx_ws_cull_keep_result(vanilla, 1)) << m;
            }
            // The same address with a changed word must not match; otherwise different code loaded
            // at that address would be altered too.
            EXPECT_EQ(psx_ws_cull_keep_site(0x00020000u | seg, k_slti + 1, 0, &out), 0) << "another word";
            for (uint32_t value : {0u, 0x20u, 0x30u}) {
                // The last argument is the result to fall back on. Passing 7, which the reject
                // test cannot produce, tells a matched site from an unmatched one even where both
                // margins would give the same answer.
                EXPECT_EQ(psx_ws_masked_reject_site(0x00020020u | seg, k_bne, value, 7),
                          psx_ws_masked_reject(value, 0x10));
                EXPECT_EQ(psx_ws_masked_reject_site(0x00020020u | seg, k_bne + 1, value, 7), 7) << "not a site";
            }
        }
        // rs 100 against rt 60 scaled by 117/64 at M = 53.
        ASSERT_EQ(psx_ws_cull_scale_site(0x80020010u, k_slt, 100, 60, &out), 1);
        EXPECT_EQ(out, m ? 1u : 0u);
        ASSERT_EQ(psx_ws_cull_scale_site(0x80020010u, k_slt, -1, 60, &out), 1);
        EXPECT_EQ(out, 1u) << "SLT is signed";
        // SLTU scaling rs: 0xFFFFFFFF stays above any scaled value unsigned.
        ASSERT_EQ(psx_ws_cull_scale_site(0x80020014u, k_sltu, 40, 70, &out), 1);
        EXPECT_EQ(out, m ? 0u : 1u) << "40 * 117 / 64 = 73";
        // The left operand is 0xFFFFFFFF here. Scaling it as a signed -1 would still need an
        // unsigned compare to stay above 5, so 0 is expected at both margins.
        ASSERT_EQ(psx_ws_cull_scale_site(0x80020014u, k_sltu, -1, 5, &out), 1);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(psx_ws_cull_scale_site(0x80020010u, k_sltu, 1, 2, &out), 0) << "another word";

        ASSERT_EQ(psx_ws_angle_site(0xA0020030u, k_addiu, &out), 1);
        EXPECT_EQ(out, m ? 604u : 512u);
        EXPECT_EQ(psx_ws_angle_site(0x80020030u, k_addiu + 1, &out), 0);
    }
    // Two matched lookups were made, one per margin; the lookups with a wrong word are not
    // counted. Only the one at margin 0 left the angle unchanged, hence one identity. The largest
    // input is 512 in both passes and the largest output 604.
    EXPECT_EQ(ws_angle_calls, 2u);
    EXPECT_EQ(ws_angle_43_identity, 1u);
    EXPECT_EQ(ws_angle_max_vanilla, 512u);
    EXPECT_EQ(ws_angle_max_widened, 604u);
    gpu_ws_set_angle_sites(&angle_addr, &k_addiu, 1);
    EXPECT_EQ(ws_angle_calls, 0u) << "setting the list restarts the counters";

    // The fixture leaves these four lists alone, so each is emptied with a count of 0.
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
}

TEST_F(WsCull, AddressOnlyAndBoundSites) {
    const uint32_t lui = 0x3C040140u;    // LUI a0, 0x140
    const uint32_t addiu = 0x2404FFF8u;  // ADDIU a0, zero, -8
    // Addresses and words are parallel arrays: an entry matches only as a pair, so the first word
    // at the second address is no site.
    const uint32_t bound_addr[2] = {0x80030000u, 0x80030004u}, bound_word[2] = {lui, addiu};
    gpu_ws_set_signed_x_bound_sites(bound_addr, bound_word, 2);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0xA0030000u, lui), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030004u, addiu), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80030004u, lui), 0) << "the other site's word";

    // These lists carry addresses as signed 32-bit numbers, so a KSEG0 address is negative here,
    // and lookups must still match it in its other segment forms. No instruction word is involved.
    const int32_t widths[1] = {int32_t(0x80030100u)};
    gpu_ws_set_local_viewport_width_sites(widths, 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0xA0030100u), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80030104u), 0);
    const int32_t backdrop[1] = {int32_t(0x80030200u)};
    psx_ws_set_backdrop_sites(backdrop, 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00030200u), 1);
    // This address is in the viewport-width list set just above, which shows that the two lists
    // are kept apart.
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80030100u), 0);

    // Emptied by hand, as the fixture does not reset these lists.
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_local_viewport_width_sites(nullptr, 0);
    psx_ws_set_backdrop_sites(nullptr, 0);
}

// Follows one branch decision from the native normal-clip value to the precise sign that may
// overrule it. The hook receives the outcome the game's branch would have (1 for taken) and
// replaces it only when the margin is widened, precise clipping is on, address and word match a
// site, and a recorded sign belongs to the tested value. A rescue is counted when the replacement
// differs from the outcome passed in.
TEST_F(WsCull, NativeWideNormalClipBranches) {
    const uint32_t k_bltz = 0x04400004u;  // BLTZ v0, +4
    const uint32_t k_bgez = 0x04410004u;  // BGEZ v0, +4
    const uint32_t k_blez = 0x18400004u;  // BLEZ v0, +4
    const uint32_t k_bgtz = 0x1C400004u;  // BGTZ v0, +4
    const uint32_t addr[4] = {0x80050000u, 0x80050010u, 0x80050020u, 0x80050030u};
    const uint32_t word[4] = {k_bltz, k_bgez, k_blez, k_bgtz};
    // The setter returns the number of sites stored, or -1 when it refuses the list.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, word, 4), 4);
    gpu_ws_set_precise_nclip(1);

    // The native NCLIP result -5 whose precise sign is positive (the triangle faces the other way).
    const int32_t native = -5;
    // The recorded value has to equal the register value the branch tests, which ties the sign to
    // that result. The sign is +1 while the native value is negative, so each of the four branch
    // kinds flips.
    fake::nclip_latest = fake::NclipSign{true, native, 1};
    struct Case {
        uint32_t address, word;
        int32_t  vanilla, widened;  // taken at M = 0, and from the precise sign at M = 53
    };
    // With -5, BLTZ and BLEZ are taken and BGEZ and BGTZ are not; with a positive sign the reverse
    // holds. The addresses again use different segment forms.
    const Case k_cases[] = {
        {0xA0050000u, k_bltz, 1, 0},
        {0x00050010u, k_bgez, 0, 1},
        {0x80050020u, k_blez, 1, 0},
        {0x80050030u, k_bgtz, 0, 1},
    };
    for (int32_t m : {0, 53}) {
        margin(m);
        for (const Case &c : k_cases)
            EXPECT_EQ(psx_ws_nclip_branch(c.address, c.word, uint32_t(native), c.vanilla), m ? c.widened : c.vanilla)
                << std::hex << c.word << " at M = " << std::dec << m;
    }
    // The pass at margin 53 changed all four outcomes. The pass at margin 0 returned the plain
    // outcomes and added nothing.
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 4u);

    margin(53);
    EXPECT_EQ(psx_ws_nclip_branch(0x80050000u, k_bgez, uint32_t(native), 1), 1) << "another word is not a site";
    // The branch tests -4 but the record is for -5, so the sign does not apply and the plain
    // outcome stands.
    EXPECT_EQ(psx_ws_nclip_branch(0x80050000u, k_bltz, uint32_t(native + 1), 1), 1) << "no precise sign";
    // From here on the latest result says negative, in agreement with the native value. The later
    // checks rely on this to tell the latest record from the previous one.
    fake::nclip_latest.sign = -1;
    EXPECT_EQ(psx_ws_nclip_branch(0x80050000u, k_bltz, uint32_t(native), 1), 1) << "agreeing sign";
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 4u) << "neither counts a rescue";

    // A site marked "previous" reads the result before the latest.
    fake::nclip_previous = fake::NclipSign{true, native, 1};
    // The mark is accepted only when address and word both match a stored site; the BGEZ word
    // belongs to another address. The next call matches through the KUSEG form.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80050000u, k_bgez), 0) << "not stored";
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x00050000u, k_bltz), 1);
    EXPECT_EQ(psx_ws_nclip_branch(0x80050000u, k_bltz, uint32_t(native), 1), 0);

    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(psx_ws_nclip_branch(0x80050010u, k_bgez, uint32_t(native), 0), 0) << "precise normal clip off";
    gpu_ws_set_precise_nclip(1);

    // Refused lists leave the stored one as it was.
    const uint32_t k_beq = 0x10400004u;
    // Three ways to be refused follow: too many entries, a word that is not one of the accepted
    // branches (BEQ), and null arrays with a nonzero count.
    std::vector<uint32_t> many(257, 0x80060000u), many_words(257, k_bltz);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(many.data(), many_words.data(), 257), -1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(&addr[0], &k_beq, 1), -1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 2), -1);
    // The passed outcome is 1, but the latest sign is negative, so a live BGEZ site answers 0. An
    // unmatched address would have returned the 1 unchanged.
    EXPECT_EQ(psx_ws_nclip_branch(0x80050010u, k_bgez, uint32_t(native), 1), 0) << "still a site";
    // Four from the loop, one from the site reading the previous result, and one from the BGEZ
    // check just above.
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 6u);

    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, word, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u) << "setting the list restarts the count";
    // The latest sign gives taken, the previous one not taken. Getting 1 shows that the site reads
    // the latest record again after its list was replaced.
    EXPECT_EQ(psx_ws_nclip_branch(0x80050000u, k_bltz, uint32_t(native), 1), 1) << "the mark is cleared";
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0), 0);
    gpu_ws_set_precise_nclip(0);
}

// A list of 300 entries is cut to its first 256 with a message on stderr, unlike the normal-clip
// list, which is refused whole and keeps the old one.
TEST_F(WsCull, OverLongMaskedRejectListIsCapped) {
    std::vector<uint32_t> addresses(300), words(300, 0x14800004u), masks(300, 0x10);
    // Each entry gets an address of its own, so a lookup can tell exactly which index was stored.
    for (size_t i = 0; i < addresses.size(); ++i) addresses[i] = 0x80040000u + 4u * uint32_t(i);
    testing::internal::CaptureStderr();
    gpu_ws_set_masked_reject_sites(addresses.data(), words.data(), masks.data(), 300);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("masked_reject: 300 sites exceed the interpreter cap of 256"), std::string::npos) << err;
    // Needed to tell sites apart: 0x20 misses the mask 0x10, so a widened site answers 0, but at
    // margin 0 it would answer 1, the same as the fallback passed in.
    margin(53);
    EXPECT_EQ(psx_ws_masked_reject_site(addresses[255], words[255], 0x20, 1), 0) << "the 256th is a site";
    EXPECT_EQ(psx_ws_masked_reject_site(addresses[256], words[256], 0x20, 1), 1) << "the 257th is not";
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
}

// Assembles MIPS I source (noreorder) into its words.
std::vector<uint32_t> assemble(const std::string &source) {
    // mkdtemp writes the unique suffix into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/ws_cull_asmXXXXXX";
    // An empty result stands for any failure; the caller asserts that it got words back.
    if (!mkdtemp(dir)) return {};
    const std::string base = dir;
    if (FILE *f = std::fopen((base + "/a.s").c_str(), "w")) {
        // With noreorder the assembler leaves delay slots as written and does not move
        // instructions, so a source line's position is its word index, which the branch indices in
        // the table need. noat rules out macro expansions that would use $at.
        std::fprintf(f, ".set noreorder\n.set noat\n%s\n", source.c_str());
        std::fclose(f);
    }
    // Both binutils programs must be on the PATH. objcopy reduces the object to the bare bytes of
    // .text, and the && keeps it from running after a failed assembly.
    const std::string cmd = "mipsel-linux-gnu-as -EL -mips1 -o " + base + "/a.o " + base + "/a.s && " +
                            "mipsel-linux-gnu-objcopy -O binary -j .text " + base + "/a.o " + base + "/a.bin";
    std::vector<uint32_t> words;
    // A nonzero status leaves the vector empty, which is how an assembly error reaches the caller.
    if (std::system(cmd.c_str()) == 0) {
        if (FILE *f = std::fopen((base + "/a.bin").c_str(), "rb")) {
            uint32_t w;
            while (std::fread(&w, 4, 1, f) == 1) words.push_back(w);
            std::fclose(f);
        }
    }
    // rmdir works only on an empty directory, so the files go first. A file that was not created
    // because an earlier step failed makes remove fail harmlessly.
    for (const char *name : {"/a.s", "/a.o", "/a.bin"}) std::remove((base + name).c_str());
    rmdir(dir);
    return words;
}

// Covers two detectors on the same code window. The function test needs both a width compare (320
// or 321) and a height compare (224 or 241), in either order. The branch test accepts a BLTZ whose
// delay slot compares with a width, or one half of a two-sided test: x + w < 0 before it, then x -
// w compared with a width after it.
TEST_F(WsCull, ScreenCullDetection) {
    struct Case {
        const char *what;
        const char *source;
        // function is the expected answer for the whole window. branch is the answer for the BLTZ
        // at branch_index, counted in instructions from 0, and -1 skips that check.
        int32_t function, branch_index, branch;
    };
    // The two-sided rows vary one condition at a time. In the accepted one, index 1 adds a0 and a1
    // into t0, index 2 branches on t0, index 5 subtracts the same operands in the same order and
    // index 6 compares the difference with 320. Swapping the subtraction, adding into another
    // register, or placing the compare three instructions after the subtraction each gives 0. A
    // BLTZ at index 0 has no instruction before it to be the addition, but a width compare in its
    // slot is still enough.
    const Case k_cases[] = {
        {"width and height compares", "slti $v0, $a0, 320\n nop\n slti $v1, $a1, 224\n bltz $a0, 1f\n nop\n1: nop",
         1, 3, 0},
        {"height before width", "sltiu $v1, $a1, 241\n sltiu $v0, $a0, 321", 1, -1, 0},
        {"only width compares", "slti $v0, $a0, 320\n sltiu $v1, $a1, 321", 0, -1, 0},
        {"delay slot compares the width",
         "slti $v1, $a1, 224\n bltz $a0, 1f\n sltiu $v0, $a0, 321\n nop\n1: nop", 1, 1, 1},
        {"two-sided test",
         "slti $v1, $a1, 224\n addu $t0, $a0, $a1\n bltz $t0, 1f\n nop\n nop\n subu $t1, $a0, $a1\n"
         " slti $v0, $t1, 320\n1: nop",
         1, 2, 1},
        {"two-sided test, swapped subtraction",
         "slti $v1, $a1, 224\n addu $t0, $a0, $a1\n bltz $t0, 1f\n nop\n nop\n subu $t1, $a1, $a0\n"
         " slti $v0, $t1, 320\n1: nop",
         1, 2, 0},
        {"addition into another register",
         "slti $v1, $a1, 224\n addu $t2, $a0, $a1\n bltz $t0, 1f\n subu $t1, $a0, $a1\n slti $v0, $t1, 320\n1: nop",
         1, 2, 0},
        {"width compare too far after the subtraction",
         "slti $v1, $a1, 224\n addu $t0, $a0, $a1\n bltz $t0, 1f\n subu $t1, $a0, $a1\n nop\n nop\n"
         " slti $v0, $t1, 320\n1: nop",
         1, 2, 0},
        {"BLTZ at index 0, width compare after a subtraction",
         "bltz $t0, 1f\n nop\n subu $t1, $a0, $a1\n slti $v0, $t1, 320\n1: nop", 0, 0, 0},
        {"BLTZ at index 0 with a width compare in its slot", "bltz $t0, 1f\n slti $v0, $t1, 320\n1: nop", 0, 0, 1},
        {"not a BLTZ", "addu $t0, $a0, $a1\n bgez $t0, 1f\n slti $v0, $t1, 320\n1: nop", 0, 1, 0},
    };
    for (const Case &c : k_cases) {
        const std::vector<uint32_t> w = assemble(c.source);
        // Stops the test when the toolchain is missing or rejects the source, instead of passing
        // an empty window to the detectors.
        ASSERT_FALSE(w.empty()) << c.what;
        const int32_t n = int32_t(w.size());
        EXPECT_EQ(psx_ws_func_has_screen_cull(w.data(), n), c.function) << c.what;
        if (c.branch_index >= 0) {
            EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, c.branch_index), c.branch) << c.what;
        }
    }
    const uint32_t nop = 0;
    // Valid indices run from 0 to count - 1. Outside that range the answer is 0, and the one-word
    // window must not be read past its ends.
    EXPECT_EQ(psx_ws_cull_bltz_at(&nop, 1, 1), 0) << "index past the window";
    EXPECT_EQ(psx_ws_cull_bltz_at(&nop, 1, -1), 0);
}

// Width and height immediates are separate lists. Setting widths replaces the old ones, so 256
// comes in and 320 drops out, while a null height list with count 0 leaves the heights as they
// were.
TEST_F(WsCull, ScreenImmediateLists) {
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(224), 0);
    const int32_t widths[] = {256};
    gpu_ws_set_cull_imms(widths, 1, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    const uint32_t window[] = {0x28820100u, 0x28A300E0u};  // SLTI v0, a0, 256; SLTI v1, a1, 224
    EXPECT_EQ(psx_ws_func_has_screen_cull(window, 2), 1) << "the height list kept {224, 241}";
    // The fixture does not restore the immediate lists, and the default widths are needed by the
    // detection test if it runs later.
    const int32_t k_default[] = {320, 321};
    gpu_ws_set_cull_imms(k_default, 2, nullptr, 0);

    EXPECT_EQ(psx_ws_auto_cull_on(), 0);
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    gpu_ws_set_auto_hooks(0, 0);
}

// Forward along z; threshold 724 is a half-angle of about 45 degrees, so the plain cone's edge at depth
// 1000 lies at 1000 across, the 53-pixel widened one at about 1331.
TEST_F(WsCull, ConeContains) {
    struct Case {
        const char *what;
        int32_t x, z, y, f0, f1, f2, threshold, margin, inside;
    };
    // Threshold 724 / 1024 is the cosine of the half-angle, and only 1 to 1023 is accepted.
    // Widening divides the sideways distance by 213 / 160 = 1.331: 1100 shrinks to about 826,
    // inside the limit of 1000, while 1400 gives about 1052, outside. The height is not divided,
    // so 1100 up is rejected and 900 kept. A forward vector pointing straight up has no horizontal
    // direction to widen across and gives 0.
    const Case k_cases[] = {
        {"ahead, widest threshold", 0, 1000, 0, 0, 4096, 0, 1, 0, 1},
        {"ahead, narrowest threshold", 0, 1000, 0, 0, 4096, 0, 1023, 0, 1},
        {"behind", 0, -1000, 0, 0, 4096, 0, 1, 53, 0},
        {"threshold 0", 0, 1000, 0, 0, 4096, 0, 0, 0, 0},
        {"threshold 1024", 0, 1000, 0, 0, 4096, 0, 1024, 0, 0},
        {"negative margin", 0, 1000, 0, 0, 4096, 0, 724, -1, 0},
        {"forward straight up", 0, 1000, 0, 0, 0, 4096, 724, 0, 0},
        {"plain edge", 1000, 1000, 0, 0, 4096, 0, 724, 0, 1},
        {"past the plain edge", 1100, 1000, 0, 0, 4096, 0, 724, 0, 0},
        {"inside the widened edge", -1100, 1000, 0, 0, 4096, 0, 724, 53, 1},
        {"past the widened edge", 1400, 1000, 0, 0, 4096, 0, 724, 53, 0},
        {"vertical is not widened", 0, 1000, 1100, 0, 4096, 0, 724, 53, 0},
        {"vertical inside", 0, 1000, 900, 0, 4096, 0, 724, 53, 1},
        {"forward along x", 1000, 1100, 0, 4096, 0, 0, 724, 53, 1},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.f0, c.f1, c.f2, c.threshold, c.margin), c.inside)
            << c.what;
}

// One cone site with the camera looking along z; objects at depth 1000. With M = 53 and 20 guard pixels
// the cone edges across lie near 1206 (visible), 1331 (guard) and, with 40 hysteresis pixels, 1581.
class WsCone : public WsCull {
protected:
    static constexpr uint32_t k_site = 0x80010000u;
    static constexpr uint32_t k_word = 0x00A4102Au;  // SLT v0, a1, a0
    // Address in the fake RAM of the camera's forward vector, three signed halfwords with 4096 as
    // 1.0.
    static constexpr uint32_t k_forward = 0x1000u;
    static constexpr uint32_t k_queue_count = 0x1010u;
    // Offset of the type byte within an object; the queue masks are indexed by its value.
    static constexpr uint32_t k_type_offset = 0x20u;

    void SetUp() override {
        // Must come first, since it resets the margin and the guard pixels that are set below.
        WsCull::SetUp();
        configure(1);
        margin(53);
        // Guard pixels split the widened strip: the visible edge uses 53 - 20 = 33, so (160 + 33)
        // / 160 * 1000 = 1206; the guard edge uses the full 53 for 1331, and hysteresis uses 53 +
        // 40 = 93 for 1581.
        gpu_ws_set_cull_guard_pixels(20);
        put_half(k_forward, 0);
        put_half(k_forward + 2, 4096);
        put_half(k_forward + 4, 0);
    }
    static void configure(int32_t queue_guard, int32_t reserve = 8) {
        const uint32_t address = k_site, word = k_word;
        // The last four are register numbers, a0 to a3, from which the interpreter entry takes the
        // object pointer and the x, z and y distances.
        const int32_t threshold = 724, obj = 4, x = 5, z = 6, y = 7;
        // Bit 3 of the first mask puts objects of type 3 in the queue counted at k_queue_count.
        // The other two queues are unused.
        const uint32_t counts[3] = {k_queue_count, 0, 0}, masks[3] = {1u << 3, 0, 0};
        const int32_t caps[3] = {64, 0, 0};
        // The queue holds 64 entries and reserve of them are held back, so with the default of 8,
        // objects kept by widening are admitted only while the count is below 56.
        gpu_ws_set_aspect_cone(&address, &word, &threshold, &obj, &x, &z, &y, &queue_guard, 1, k_forward,
                               k_type_offset, 40, uint32_t(reserve), counts, caps, masks);
    }
    static void put_half(uint32_t a, uint16_t v) { std::memcpy(&fake::ram[a], &v, 2); }
    // Both vanilla and the result use 1 for rejected and 0 for kept. The object sits at depth 1000
    // and height 0, so x alone selects the band.
    static uint32_t decide(uint32_t object, int32_t x, uint32_t vanilla = 1) {
        return psx_ws_aspect_cone_result(k_site, vanilla, object, x, 1000, 0);
    }
    // The site's counters follow out[0] in the order of the enum, hence the offset of one. The
    // expectation inside makes a lookup of an unknown site a test failure instead of a silent 0.
    static uint64_t counter(AspectConeCounter c) {
        uint64_t out[9] = {};
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(k_site, out), 1);
        return out[1 + c];
    }
};

TEST_F(WsCone, PlainPictureKeepsTheGameResult) {
    margin(0);
    EXPECT_EQ(decide(0x2000, 5000, 1), 1u);
    EXPECT_EQ(decide(0x2000, 0, 0), 0u);
    EXPECT_EQ(counter(k_cone_calls), 2u);
    EXPECT_EQ(counter(k_cone_43_identity), 2u);
    // At an address that is not a site the passed result comes back unchanged; 7 is a value the
    // cone itself does not return.
    EXPECT_EQ(psx_ws_aspect_cone_result(k_site + 4, 7, 0x2000, 0, 1000, 0), 7u) << "not a site";
}

TEST_F(WsCone, DecisionBands) {
    gpu_ws_set_cull_guard_pixels(20);
    // With the queue guard off, only the cone bands decide, whatever the count and type bytes in
    // the fake RAM hold.
    configure(0);  // no queue guard
    struct Case {
        int32_t x;
        uint32_t vanilla, result;
        AspectConeCounter counted;
    };
    // The first row is far outside the cone yet kept: a game result of 0 is accepted without
    // testing the cone, so widening only adds objects. The others fall below 1206, between 1206
    // and 1331 on either side, and past 1331.
    const Case k_cases[] = {
        {5000, 0, 0, k_cone_vanilla_keep},   {1100, 1, 0, k_cone_visible_keep}, {1300, 1, 0, k_cone_guard_keep},
        {-1300, 1, 0, k_cone_guard_keep},    {1500, 1, 1, k_cone_outside_reject},
    };
    uint32_t object = 0x2000;
    for (const Case &c : k_cases) {
        const uint64_t before = counter(c.counted);
        EXPECT_EQ(decide(object, c.x, c.vanilla), c.result) << c.x;
        EXPECT_EQ(counter(c.counted), before + 1) << c.x;
        object += 0x40;  // a fresh object each time: none was visible before
    }
    EXPECT_EQ(counter(k_cone_calls), 5u);
}

// Hysteresis stops an object from flickering at the widened edge. An object that was kept may
// drift out to 1581 before it is dropped, while one not yet seen has to come within 1331 first.
TEST_F(WsCone, HysteresisKeepsOnlyObjectsSeenBefore) {
    configure(0);
    EXPECT_EQ(decide(0x2000, 1300), 0u);  // seen
    EXPECT_EQ(decide(0x2000, 1500), 0u) << "drifted past the widened edge: kept";
    EXPECT_EQ(counter(k_cone_hysteresis_keep), 1u);
    // The rejection at 1700 also forgets the object, which is why 1500, accepted a moment ago, is
    // refused on the next line.
    EXPECT_EQ(decide(0x2000, 1700), 1u) << "past the hysteresis edge";
    EXPECT_EQ(decide(0x2000, 1500), 1u) << "no longer visible";
    EXPECT_EQ(decide(0x3000, 1500), 1u) << "never seen";

    // Back to 4:3 forgets what was visible.
    EXPECT_EQ(decide(0x4000, 1300), 0u);
    margin(0);
    // The result does not matter; the call visits the site while the margin is 0. Without the trip
    // through 4:3, the object remembered at 1300 would be kept at 1500.
    decide(0x4000, 1300);
    margin(53);
    EXPECT_EQ(decide(0x4000, 1500), 1u);
}

// The budget limits only objects that widening adds in the guard and hysteresis bands; those
// within the visible band are kept even above it.
TEST_F(WsCone, QueueBudget) {
    fake::ram[0x2000 + k_type_offset] = 3;  // the queue's type
    fake::ram[0x3000 + k_type_offset] = 4;  // in no queue
    // The masks are 32 bits wide, so a type of 40 has no bit and must not be used as a shift
    // count; the object is treated as being in no queue.
    fake::ram[0x5000 + k_type_offset] = 40;  // not a type
    struct Case {
        const char *what;
        uint32_t object;
        uint16_t fill;
        int32_t x;
        uint32_t result;
    };
    // The order of the rows matters: the keeps at 1300 and 1100 make object 0x2000 remembered, so
    // that the row at 1500 reaches the hysteresis band. The budget is 64 - 8 = 56, so a count of
    // 56 is full and 55 leaves room. A null object is refused, as its type cannot be looked up.
    const Case k_cases[] = {
        {"guard keep, queue at its budget", 0x2000, 56, 1300, 1},
        {"guard keep, room left", 0x2000, 55, 1300, 0},
        {"visible keep ignores the budget", 0x2000, 60, 1100, 0},
        {"hysteresis keep, queue at its budget", 0x2000, 56, 1500, 1},
        {"type in no queue", 0x3000, 64, 1300, 0},
        {"type byte past 31", 0x5000, 64, 1300, 0},
        {"no object", 0, 0, 1300, 1},
    };
    for (const Case &c : k_cases) {
        put_half(k_queue_count, c.fill);
        EXPECT_EQ(decide(c.object, c.x), c.result) << c.what;
    }
    // The guard row, the hysteresis row and the null object. Had 0x2000 not been remembered, its
    // row at 1500 would be an ordinary outside reject and the count would be 2.
    EXPECT_EQ(counter(k_cone_queue_reject), 3u);
    // 64 was in the counter only during rows whose type is in no queue, so the high-water mark
    // follows the queue's fill whatever the object's type.
    EXPECT_EQ(ws_aspect_cone_queue_highwater[0], 64u);

    // The budget becomes 64 - 64 = 0, so even an empty queue counts as full.
    configure(1, 64);  // reserve as large as the queue: nothing widened passes
    put_half(k_queue_count, 0);
    EXPECT_EQ(decide(0x2000, 1300), 1u);
}

// Eight colliding objects can be remembered at once. Each is entered by a keep at 1300 and then
// probed at 1500, where only a remembered object is kept.
TEST_F(WsCone, NinthCollidingObjectEvictsTheLeastRecentlyRefreshed) {
    configure(0);
    // Objects 2048 bytes apart hash to the same slot of the 512-entry memory.
    auto object = [](int i) { return 0x10000u + 2048u * uint32_t(i); };
    for (int i = 0; i < 8; ++i) {
        // The frame count is the clock for the entries' age, so setting it by hand gives objects 0
        // to 7 the stamps 10 to 17.
        s_frame_count = 10 + uint64_t(i);
        EXPECT_EQ(decide(object(i), 1300), 0u);
    }
    s_frame_count = 18;
    EXPECT_EQ(decide(object(0), 1300), 0u);  // refreshed: now object 1 is the oldest
    s_frame_count = 19;
    // Objects 0 and 2 to 7 carry stamps 18 and 12 to 17, so object 1 with stamp 11 is the one to
    // be replaced.
    EXPECT_EQ(decide(object(8), 1300), 0u);
    EXPECT_EQ(decide(object(0), 1500), 0u) << "still remembered";
    EXPECT_EQ(decide(object(2), 1500), 0u) << "still remembered";
    EXPECT_EQ(decide(object(1), 1500), 1u) << "evicted";

    // An entry not refreshed for more than 120 frames is free again.
    s_frame_count = 19 + 121;
    EXPECT_EQ(decide(object(9), 1300), 0u);
    EXPECT_EQ(decide(object(9), 1500), 0u);
}

// The interpreter entry reads its operands from the registers named at configuration and then
// decides as the direct call does. It returns whether the site was handled and puts the decision
// in out.
TEST_F(WsCone, InterpreterEntry) {
    configure(0);
    // Zero-initialised, so a3, the height, is 0.
    CPUState ctx{};
    ctx.gpr[4] = 0x2000;
    ctx.gpr[5] = 0x1234'0000u | uint16_t(-1300);  // only the low halfword counts
    // The upper half is filler that must be ignored; the low half is read as signed and gives
    // -1300, in the guard band.
    ctx.gpr[6] = 1000;
    // A value that no decision gives, so the check after the mismatch can show that out was not
    // written.
    uint32_t out = 99;
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, k_site, k_word + 1, 1, &out), 0) << "another instruction";
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, k_site | 0x20000000u, k_word, 1, &out), 1) << "KSEG1 form";
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(counter(k_cone_guard_keep), 1u);
    ctx.gpr[5] = uint16_t(-1700);
    // A word of 0 matches by address alone. At -1700 the object is past the hysteresis edge of
    // 1581, so it is rejected even though it was kept just before.
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, k_site & 0x1FFFFFFFu, 0, 1, &out), 1) << "any word, KUSEG form";
    EXPECT_EQ(out, 1u);
    // A null out only asks whether this is a site: the answer is 1, but nothing is decided, so the
    // call counter stays at the two decisions made above.
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, k_site, k_word, 1, nullptr), 1);
    EXPECT_EQ(counter(k_cone_calls), 2u);
}

}  // namespace
