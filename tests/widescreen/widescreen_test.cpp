// The widescreen layer: modes and margins, stored site lists, split-screen detection, local viewports,
// native-wide offset, bounds and full-screen rectangles.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_frame_count.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_tags.h"

namespace {

// Shares one GPU fixture between tests of layer state that is held in globals. SetUp clears the
// overrides, guards, local-view settings and camera address that single tests change, but makes no
// gpu_ws_configure call; TearDown is what leaves the mode at plain 4:3 for the next test.
class Widescreen : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gpu_ws_set_full_2d(0);
        // -1 means no override; 0 would be a real override that forces the margin to zero.
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_local_view_only(0);
        gpu_ws_set_local_view_scope(0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        ws_view_camera_addr = 0;
        gp1(0x03000000u);  // display on
        gp1(0x08000001u);  // 320 wide
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        ws_view_camera_addr = 0;
        GpuTest::TearDown();
    }
    // Native-wide 16:9 in gameplay on a 320-wide display at x 0, drawing into that framebuffer.
    static void native_wide(void) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        // Bounds are widened for a drawing area at the displayed origin, so the display start is
        // moved to 0 along with the area.
        gp1(0x05000000u);
        gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
    }
    // One vblank with the given drawing areas set by GP0(E3)/(E4).
    static void frame_with_areas(std::initializer_list<std::pair<uint32_t, uint32_t>> areas) {
        // E4 goes first, so the area is complete once E3 arrives. Between the two halves the mix
        // of old left and new right is 0..319, which is neither half. The tick closes the frame,
        // so the ages can be read right after this helper.
        for (auto [l, r] : areas) gp0({0xE4000000u | (239u << 10) | r, 0xE3000000u | l});
        gpu_vblank_tick();
    }
};

TEST_F(Widescreen, MarginsFollowModeAndAspect) {
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    EXPECT_EQ(ws_disp_w(), 320);

    struct Case {
        int32_t num, den, mode, xnum, xden;
    };
    // The squeeze is 4:3 divided by the requested ratio, in lowest terms: for 16:9, (4 * 9) / (3 *
    // 16) = 36/48 = 3/4, and for 21:9, 36/63 = 4/7. Modes 0 and 2 leave it at 1/1, and so does the
    // ratio 0:0.
    const Case k_ratios[] = {{16, 9, 1, 3, 4}, {21, 9, 1, 4, 7}, {16, 10, 1, 5, 6}, {4, 3, 1, 1, 1},
                             {0, 0, 1, 1, 1},  {16, 9, 2, 1, 1}, {16, 9, 0, 1, 1}};
    for (const Case &c : k_ratios) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den;
    }

    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);  // not gameplay: the frame is shown 4:3
    gpu_ws_set_full_2d(1);
    // At 16:9 the picture covers 320 * 4 / 3 = 426 pixels, so 106 extra ones are shared by the two
    // sides, 53 each.
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_cull_guard_pixels(10);
    EXPECT_EQ(psx_ws_x_margin(), 63);
    // The guards add up: 53 + 10 for culling, and another 5 on top for activation.
    gpu_ws_set_activation_guard_pixels(5);
    EXPECT_EQ(psx_ws_activation_margin(), 68);
    gpu_ws_configure(21, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(0);
    EXPECT_EQ(psx_ws_x_margin(), 120);
    gpu_ws_configure(5, 4, 0, 0, 1);
    // A ratio narrower than 4:3 gives a negative margin. The activation margin stops at 0,
    // although -9 plus its guard of 5 would be -4.
    EXPECT_EQ(psx_ws_x_margin(), -9);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
}

TEST_F(Widescreen, OverridesGuardsAndLocalViewGating) {
    gpu_ws_set_margin_override(40);
    gpu_ws_set_activation_guard_pixels(7);
    EXPECT_EQ(psx_ws_x_margin(), 40);  // even with widescreen off
    EXPECT_EQ(psx_ws_activation_margin(), 47);
    native_wide();
    // An override of 0 is taken literally and hides the 53 that the mode would give; -1 hands the
    // choice back to the mode.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // With a view camera the picture can shift wholly to one side, so the margin covers the extra
    // width of both sides, 2 * 53, before the guard is added.
    ws_view_camera_addr = 0x80010000u;
    gpu_ws_set_cull_guard_pixels(2);
    EXPECT_EQ(psx_ws_x_margin(), 2 * 53 + 2);
    // The local-view restriction drops both margins to 0, guards included, until the scope is
    // switched on and the full 2 * 53 + 2 returns.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 108);

    struct Case {
        int32_t in, out;
    };
    // Guards are clamped to 0..256 when they are stored, so the test reads the global directly.
    const Case k_guards[] = {{300, 256}, {-5, 0}, {12, 12}};
    for (const Case &c : k_guards) {
        gpu_ws_set_cull_guard_pixels(c.in);
        EXPECT_EQ(ws_cull_guard_pixels, c.out);
    }
}

TEST_F(Widescreen, SiteListsAreMaskedSortedAndCapped) {
    // The entries are out of order and, with the segment bits masked off, name just two physical
    // words, 0x12344 and 0x1000, twice each. Neither may disturb a lookup.
    const int32_t sites[] = {int32_t(0x80012344u), int32_t(0xA0001000u), 0x00001000, int32_t(0x80012344u)};
    // A null pointer with count 0 and a valid pointer with count -1 are both accepted. Afterwards
    // 0x1000 is not a range site, although the array passed with -1 holds it.
    gpu_ws_set_explicit_cull_sites(sites, 4, nullptr, 0, sites, -1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x00012344u), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0xA0012344u), 1);  // any segment of the same physical word
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80001000u), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80001004u), 0);
    EXPECT_EQ(psx_ws_is_cull_range_site(0x00001000u), 0);

    std::vector<int32_t> many(300);
    // Descending addresses tell a cut before sorting from a cut after it. The first 256 entries
    // run from 0x1000 + 4 * 299 down to 0x1000 + 4 * 44; cutting the sorted list would keep the
    // lowest addresses instead.
    for (int i = 0; i < 300; ++i) many[size_t(i)] = 0x1000 + 4 * (299 - i);
    ::testing::internal::CaptureStderr();
    gpu_ws_set_slti_lower_cull_sites(many.data(), 300);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[widescreen] slti_lower_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0x1000u + 4 * 299), 1);  // first given entries are kept
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0x1000u), 0);
    ::testing::internal::CaptureStderr();
    // This list is cut at the same place but without a message. Entry 255, 0x1000 + 4 * 44, is the
    // last one kept.
    gpu_ws_set_bias_lower_cull_sites(many.data(), 300);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x1000u + 4 * 44), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x1000u + 4 * 43), 0);
    // No sites and a width of 0 leave the clip edge at 320 rather than at 0.
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
}

TEST_F(Widescreen, PacketFingerprint) {
    EXPECT_EQ(ws_packet_fingerprint(nullptr, 0), 0x44bd2bd473ccf799ull);
    // The arrays differ in their last word alone, and the length argument counts words, so both
    // content and length have to reach the fingerprint.
    const uint32_t a[2] = {1, 2}, b[2] = {1, 3};
    EXPECT_NE(ws_packet_fingerprint(a, 2), ws_packet_fingerprint(b, 2));
    EXPECT_NE(ws_packet_fingerprint(a, 1), ws_packet_fingerprint(a, 2));
}

// An age counts the frames since that half was last drawn, so 0 means the frame that has just
// closed.
TEST_F(Widescreen, SplitTraceAgesBothHalves) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    frame_with_areas({{0, 159}, {160, 319}});
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    // Tolerance 320 / 32 = 10: 0..155 still marks the left half, 0..140 does not.
    frame_with_areas({{0, 155}});
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 1);
    // The right edge is 19 short of 159, so this counts as a frame without a left half.
    frame_with_areas({{0, 140}});
    EXPECT_EQ(split_recent_left_age, 1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    frame_with_areas({{0, 159}, {160, 319}});
    EXPECT_TRUE(ws_split_screen_condition());
    // The left half alone keeps its own age at 0 while the right one climbs to 9, too old for the
    // condition: both halves have to be recent.
    for (int i = 0; i < 9; ++i) frame_with_areas({{0, 159}});
    EXPECT_EQ(split_recent_right_age, 9);
    EXPECT_FALSE(ws_split_screen_condition());
    // A display-width change restarts both ages.
    frame_with_areas({{0, 159}, {160, 319}});
    gp1(0x08000000u);  // 256 wide
    frame_with_areas({{0, 127}, {128, 255}});
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(split_recent_display_w, 256);
}

TEST_F(Widescreen, LocalViewportGeometryAndDivider) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The first argument enables the local viewport and the second picks the half, here the right
    // one, which is why the layout starts at x 160.
    gpu_ws_set_netplay_local_viewport(1, 1);
    frame_with_areas({{0, 159}, {160, 319}});
    int32_t x, half, lvw, pad;
    ASSERT_TRUE(ws_local_viewport_layout(&x, &half, &lvw, &pad));
    EXPECT_EQ(x, 160);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(lvw, 426);
    // The half is shown as wide as the whole 16:9 picture, so (426 - 160) / 2 = 133 columns are
    // added on each side. The display width and the configured offset then describe this half, 160
    // and 133 in place of 320 and 53.
    EXPECT_EQ(pad, 133);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    EXPECT_TRUE(ws_local_viewport_divider(160, 0, 161, 240, 0, 0));
    EXPECT_FALSE(ws_local_viewport_divider(160, 0, 161, 240, 0x4210, 0));
    EXPECT_FALSE(ws_local_viewport_divider(160, 0, 161, 240, 0, 1));
    const int32_t value = 7;
    fake::poke32(0x100u, 8);
    // The gate names a guest word by its 0x80000000 address, while the fake memory is written at
    // physical 0x100. With 7 as the one listed value, 8 closes the gate and 7 opens it again
    // without a new frame.
    gpu_ws_set_local_viewport_state_gate(0x80000100u, &value, 1);
    EXPECT_FALSE(ws_split_screen_condition());
    fake::poke32(0x100u, 7);
    EXPECT_TRUE(ws_split_screen_condition());
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_FALSE(ws_split_screen_condition());
}

TEST_F(Widescreen, NativeWideOffsetAndWidths) {
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    native_wide();
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    // Both sides together make 2 * 53, and 320 + 106 gives the presented 426; the exact 426.67
    // loses its fraction.
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(Widescreen, NativeWideBoundsAndFullScreenRectangles) {
    int32_t l, r;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    native_wide();
    draw_area_host_x_bounds(&l, &r);
    // The bounds are inclusive, 0 - 53 and 319 + 53, which is 426 columns.
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 372);
    // The kept triangle lies left of x 0 but inside the margin that starts at -53; the dropped one
    // ends at -60. A check against the plain drawing area would reject both.
    const int32_t keep_x[3] = {-40, -10, -20}, drop_x[3] = {-80, -60, -70}, ys[3] = {0, 5, 10};
    EXPECT_FALSE(draw_area_out_bbox(keep_x, ys));
    EXPECT_TRUE(draw_area_out_bbox(drop_x, ys));
    int32_t x = 0, w = 320;
    // x and w are rewritten in place, so they are set again before the next call. Only the
    // rectangle that covers all 240 lines grows; the one 200 high stays as it is.
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
    x = 0;
    w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 200);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 320);
    // A drawing area at an origin that is not displayed keeps its plain bounds.
    gp0({0xE3000000u | 700u, 0xE4000000u | (239u << 10) | 1019u});
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 700);
    EXPECT_EQ(r, 1019);
}

// A backdrop store's x spreads over the 426-wide picture in native wide and is squeezed about the centre
// in projection mode; a plain picture keeps it. x is the stored halfword, so 0xFFF6 is -10.
TEST_F(Widescreen, BackdropXFollowsTheMode) {
    struct Case {
        int32_t x, plain, native, projection;
    };
    // The distance from the centre, 160, is scaled by 426 / 320 or by 3 / 4 and rounded. For x 1,
    // -159 * 426 / 320 = -211.7 leads to -51.7, so -52, and -159 * 3 / 4 = -119.25 leads to 40.75,
    // so 41.
    const Case k_cases[] = {
        {0, 0, -53, 40}, {320, 320, 373, 280}, {160, 160, 160, 160}, {161, 161, 161, 161},
        {1, 1, -52, 41},  {0xFFF6, -10, -66, 32},
    };
    for (const Case &c : k_cases) {
        gpu_ws_configure(4, 3, 0, 0, 0);
        EXPECT_EQ(psx_ws_backdrop_x(c.x), c.plain) << c.x;
        native_wide();
        EXPECT_EQ(psx_ws_backdrop_x(c.x), c.native) << c.x;
        gpu_ws_configure(16, 9, 0, 0, 1);
        EXPECT_EQ(psx_ws_backdrop_x(c.x), c.projection) << c.x;
    }
}

// In projection mode one split-screen half's loaded width widens with the squeeze.
TEST_F(Widescreen, LocalViewportWidthInProjection) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "no local viewport configured";
    gpu_ws_set_netplay_local_viewport(1, 0);
    frame_with_areas({{0, 159}, {160, 319}});
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214);  // 160 * 4 / 3, rounded up
    EXPECT_EQ(psx_ws_local_viewport_width(150), 150) << "not half the display";
    EXPECT_EQ(psx_ws_local_viewport_width(0), 0);
    // Native wide has no squeeze to make up for, so the same half keeps its width.
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "native wide";
}

TEST_F(Widescreen, WideTargetFollowsTheDrawingArea) {
    fake::backend_wide = true;
    use_recording_backend();
    native_wide();
    // The log is emptied after the mode is set, so that it holds only what the sync itself sends.
    fake::backend_calls.clear();
    ws_nw_sync_target();
    EXPECT_EQ(fake::calls_named("wide_configure"), (std::vector<std::string>{"wide_configure 426 53"}));
    EXPECT_EQ(fake::calls_named("wide_set_target"), (std::vector<std::string>{"wide_set_target 0"}));
    gpu_ws_configure(4, 3, 0, 0, 0);
    fake::backend_calls.clear();
    ws_nw_sync_target();
    // The whole log is compared here, not one call name: the view is cleared before the target is
    // disabled, and nothing else is sent.
    EXPECT_EQ(fake::backend_calls, (std::vector<std::string>{"wide_set_view 0 0 0 0", "wide_disable_target"}));
}

// A repeat-tagged textured strip continues across both wide margins at its period; each piece samples
// the texture where that copy would.
TEST_F(Widescreen, RepeatTaggedStripFillsTheMargins) {
    const uint32_t A = 0x80010000u;  // packet header; the command words follow
    // Writes the packet to guest memory and sends the same words with the address of the first
    // one, A + 4. The tag is given the header address A, so the layer has to link the two across 4
    // bytes. Rectangles at the strip's own x are left out of the result, which leaves the margin
    // pieces.
    auto draw = [&](int32_t x, int32_t period, bool tag) {
        const uint32_t words[4] = {0x64808080u, vertex(x, 100), 0x00000000u, 0x00100040u};  // 64 x 16 at u 0
        fake::poke32(A, 0x04FFFFFFu);
        for (uint32_t i = 0; i < 4; ++i) fake::poke32(A + 4 + 4 * i, words[i]);
        if (tag) gpu_ws_tag_repeat_rect(A, period);
        fake::backend_calls.clear();
        gpu_write_gp0_block(words, 4, A + 4);
        std::vector<std::string> margins;
        for (const std::string &c : fake::calls_named("draw_textured_rect"))
            if (c.rfind("draw_textured_rect " + std::to_string(x) + " ", 0) != 0) margins.push_back(c);
        return margins;
    };
    use_recording_backend();
    fake::backend_forward = false;
    native_wide();
    struct Case {
        int32_t                  x, period;
        std::vector<std::string> pieces;  // x y w h u v
    };
    // Copies stand at x plus multiples of the period, cut to -53..-1 and 320..372. With x 0 and
    // period 100, the copy at -100 ends at -37 and shows 17 columns from u 47; the copy at 300
    // shows 44 from u 20. With x 10 and period 64, the copy at 266 ends at 329 and the next starts
    // at 330, hence two pieces on the right.
    const Case k_cases[] = {
        {0, 64, {"draw_textured_rect -53 100 53 16 11 0", "draw_textured_rect 320 100 53 16 0 0"}},
        {0, 100, {"draw_textured_rect -53 100 17 16 47 0", "draw_textured_rect 320 100 44 16 20 0"}},
        {10, 64, {"draw_textured_rect -53 100 53 16 1 0", "draw_textured_rect 320 100 10 16 54 0",
                  "draw_textured_rect 330 100 43 16 0 0"}},
    };
    for (const Case &c : k_cases) {
        const std::vector<std::string> got = draw(c.x, c.period, true);
        std::vector<std::string> trimmed;
        for (const std::string &g : got) {
            size_t cut = 0;
            // Finds the seventh space, which follows the call name and six numbers. With fewer
            // fields find returns npos and the whole text is kept.
            for (int field = 0; field < 7 && cut != std::string::npos; ++field) cut = g.find(' ', cut + 1);
            trimmed.push_back(g.substr(0, cut));  // without the CLUT and page
        }
        // Sorting both lists keeps the order in which the margins are drawn out of the comparison.
        std::sort(trimmed.begin(), trimmed.end());
        std::vector<std::string> want = c.pieces;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(trimmed, want) << "x " << c.x << " period " << c.period;
    }

    // The cases above tagged this same packet address, so their tags have to go before an untagged
    // draw can prove anything.
    std::memset(ws_repeat_rect_tags, 0, sizeof ws_repeat_rect_tags);
    EXPECT_TRUE(draw(0, 64, false).empty()) << "untagged";
    s_frame_count = 10;
    // This draw is made only for its tag, set in frame 10.
    draw(0, 64, true);
    s_frame_count = 13;
    EXPECT_TRUE(draw(0, 64, false).empty()) << "the tag is three frames old";
    gp0({0xE4000000u | (239u << 10) | 255u});
    EXPECT_TRUE(draw(0, 64, true).empty()) << "the drawing area is narrower than the display";
    // The full area comes back first, so that 4:3 is the one remaining reason for an empty result.
    gp0({0xE4000000u | (239u << 10) | 319u});
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_TRUE(draw(0, 64, true).empty()) << "no wide margins";
}

TEST_F(Widescreen, AxisAlignedQuads) {
    struct Case {
        int32_t xs[4], ys[4];
        int     expected;
    };
    // Corners run top left, top right, bottom left, bottom right. A quad mirrored on both axes
    // still counts; a corner one pixel off, a height of 0 or a slanted left edge does not.
    const Case k_cases[] = {
        {{0, 8, 0, 8}, {0, 0, 8, 8}, 1}, {{8, 0, 8, 0}, {8, 8, 0, 0}, 1}, {{0, 8, 0, 9}, {0, 0, 8, 8}, 0},
        {{0, 8, 0, 8}, {0, 0, 0, 0}, 0}, {{0, 8, 8, 8}, {0, 0, 8, 8}, 0},
    };
    for (const Case &c : k_cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.expected);
}

}  // namespace
