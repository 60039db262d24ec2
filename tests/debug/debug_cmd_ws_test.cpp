// Widescreen and presentation controls through the server, over the doubles of the widescreen layer, the
// GTE, the host and the renderers.
#include <gtest/gtest.h>

#include <string>

#include "debug_client.h"
#include "core/host_frame_count.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/core/fakes/ws_neighbours.h"
#include "widescreen/ws_backdrop.h"

namespace {

// Checks the widescreen and presentation commands: which arguments they refuse, what they pass on
// to the doubles, and how they report state. Tests fill g_fake_ws and a few globals, run a table
// of requests through check(), then read back what the doubles recorded. Rows build on each other,
// since a setting made by one request shows up in later replies. The helpers ok() and refused()
// build the whole reply line, so most rows state just the part that differs.
class WsCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        // The doubles are reset before the base set-up, so nothing an earlier test planted in them
        // is there when it runs.
        fake_ws_reset();
        DebugCommandTest::SetUp();
    }
    // The members go in as ready JSON text and must not be empty, because a comma is placed before
    // them. That is why the ws_backdrop_ring row spells out its bare reply.
    static std::string ok(const std::string &members) { return "{\"id\":1,\"ok\":true," + members + "}\n"; }
    static std::string refused(const std::string &error) {
        return "{\"id\":1,\"ok\":false,\"error\":\"" + error + "\"}\n";
    }
};

TEST_F(WsCommands, PresentationSettersCheckTheirTerms) {
    const std::string aspect_refused = refused("invalid display aspect (4:3 or wider, terms 1..99)");
    // 5:4 is refused as narrower than 4:3 (5 * 3 = 15 is less than 4 * 4 = 16), and 100:56 because
    // a term is over 99. 0:0 passes when adaptive is 1. The same 800 by 600 request fails without
    // a window and succeeds once one exists. A scanline pct of 150 is not taken over, the reply
    // giving 50, while 0 is a valid strength; leaving out "on" keeps scanlines on.
    check({
        {"ws_aspect", R"(,"num":16)", refused("need num>0 den>0 (4 3 = squash off)")},
        {"ws_aspect", R"(,"num":16,"den":9)", ok(R"("num":16,"den":9)")},
        {"display_aspect", R"(,"num":4,"den":3)", ok(R"("num":4,"den":3,"adaptive":0)")},
        {"display_aspect", R"(,"num":5,"den":4)", aspect_refused},
        {"display_aspect", R"(,"num":100,"den":56)", aspect_refused},
        {"display_aspect", R"(,"num":0,"den":0,"adaptive":1)", ok(R"("num":0,"den":0,"adaptive":1)")},
        {"window_size", R"(,"w":800,"h":600)", refused("need a window and 64<=w,h<=16384")},
        {"window_size", R"(,"w":63,"h":480)", refused("need a window and 64<=w,h<=16384"),
         [] { g_fake_ws.has_window = true; }},
        {"window_size", R"(,"w":800,"h":600)", ok(R"("w":800,"h":600)")},
        {"scanline", R"(,"on":1,"pct":150)", ok(R"("scanlines":1,"strength_pct":50)")},
        {"scanline", R"(,"pct":0)", ok(R"("scanlines":1,"strength_pct":0)")},
        {"ws_hud_mode", "", refused("missing tag_rects (0|1)")},
        {"ws_hud_mode", R"(,"tag_rects":1)", ok(R"("tag_rects":1)")},
        {"ws_nw", R"(,"on":1,"projection_correction":1)",
         ok(R"("native_wide":1,"mode":2,"nw_extra":106,"projection_correction":1,"projection_vertices":0,)"
            R"("nclip_rescues":3,"oversize_triangles":2)"),
         [] {
             ws_mode = 2;
             // Planted as 99 but expected as 0, so the request must clear this count before it
             // reports. The two counts below come back as they were set.
             g_fake_ws.projection_vertices = 99;
             g_fake_ws.nclip_rescues = 3;
             g_fake_ws.wide_triangles = 2;
         }},
    });
    EXPECT_EQ(g_fake_ws.aspect_num, 16);
    // The two calls are the accepted display_aspect requests, 4:3 and the adaptive 0:0.
    EXPECT_EQ(g_fake_ws.aspect_calls, 2) << "refused aspects never reach the host";
    EXPECT_EQ(g_fake_ws.window_w, 800);
    EXPECT_EQ(g_fake_ws.hud_tag_rects, 1);
}

TEST_F(WsCommands, MarginsSitesAndReports) {
    g_fake_ws.debug.x_margin = 53;
    g_fake_ws.debug.active = 1;
    // The site is kept as a physical address. Requests for 0xA0041234 and for a bare hex 41234
    // both reach it, and the reply names it as 0x80041234; 0x80041238 is another site and is
    // refused.
    g_fake_ws.cone_site = 0x00041234u;
    // Eight different values, so two counters swapped in the reply would show up.
    for (int i = 0; i < 8; ++i) g_fake_ws.cone_counters[i] = uint64_t(i + 1);
    g_fake_ws.hud = {5, 1, 4, 2, 0, 70, 71};
    g_fake_ws.ui_groups = R"("active":1,"n":0,"items":[])";
    const std::string cone = R"("address":"0x80041234","calls":1,"identity_43":2,"vanilla_keep":3,"visible_keep":4,)"
                             R"("guard_keep":5,"hysteresis_keep":6,"outside_reject":7,"queue_reject":8)";
    // An override of 0 is a real setting that forces the margin to 0, while -1 clears it and
    // brings back the 53 planted above. Other negative values get the same error as a missing one.
    check({
        {"ws_margin", "", refused("missing value (>=0 to force, -1 to clear)")},
        {"ws_margin", R"(,"value":-3)", refused("missing value (>=0 to force, -1 to clear)")},
        {"ws_margin", R"(,"value":0)", ok(R"("override":0,"x_margin":0,"activation_margin":0,"active":1)")},
        {"ws_margin", R"(,"value":-1)", ok(R"("override":-1,"x_margin":53,"activation_margin":57,"active":1)")},
        {"ws_aspect_cone_site", "", refused("missing address")},
        {"ws_aspect_cone_site", R"(,"address":"0x80041238")", refused("aspect-cone site not configured")},
        {"ws_aspect_cone_site", R"(,"address":"0xA0041234")", ok(cone)},
        {"ws_aspect_cone_site", R"(,"address":"41234")", ok(cone)},
        {"ws_tag_stats", "",
         ok(R"("frame":9,"hud":{"tag_calls":5,"tag_rejected":1,"hit":4,"stale":2,"guard_mismatch":0,)"
            R"("last_tag_frame":70,"last_hit_frame":71},"background":{"tag_calls":0,"tag_rejected":0,"hit":0,)"
            R"("stale":0,"guard_mismatch":0,"last_tag_frame":0,"last_hit_frame":0})"),
         [] { s_frame_count = 9; }},
        {"ws_ui_groups", "", ok(R"("active":1,"n":0,"items":[])")},
        {"ws_backdrop_ring", "", "{\"id\":1,\"ok\":true}\n"},
    });
}

TEST_F(WsCommands, CensusSwitchesAndDumpsByPlainName) {
    g_fake_ws.census_seq = 1234;
    g_fake_ws.dump_rows = 17;
    // "start" without "end" is refused, and a dump without "out" goes to psx_census.csv. The name
    // in "out" ends at the first quote character even when it is escaped, so the request for
    // a\"b.csv dumps to a name of "a" and one backslash, which the reply escapes again.
    check({
        {"ws_census", "", refused("missing start/end (or action on|off)")},
        {"ws_census", R"(,"start":3)", refused("missing start/end (or action on|off)")},
        {"ws_census", R"(,"action":"off")", ok(R"("on":0,"seq":1234)")},
        {"ws_census", R"(,"action":"on")", ok(R"("on":1,"seq":1234)")},
        {"ws_census", R"(,"start":3,"end":9)", ok(R"("rows":17,"path":"psx_census.csv","seq":1234)")},
        {"ws_census", R"(,"start":3,"end":9,"out":"a\"b.csv")", ok(R"("rows":17,"path":"a\\","seq":1234)")},
        {"ws_census", R"(,"start":0,"end":1,"out":")" + std::string(256, 'x') + "\"",
         refused("census dump: cannot open file")},
        {"ws_census", R"(,"start":0,"end":1,"out":"../x.csv")", refused("census dump: cannot open file"),
         [] { g_fake_ws.dump_rows = -1; }},
    });
    EXPECT_EQ(g_fake_ws.census_on, 1);
    // The name of 256 letters and the refused "../x.csv" give the same error text, so the number
    // of dumps is what tells them apart. The three are the default name, the one cut at the quote,
    // and "../x.csv".
    ASSERT_EQ(g_fake_ws.dumps.size(), 3u) << "a name too long is refused before the dump";
    EXPECT_EQ(g_fake_ws.dumps[0].first, 3u);
    EXPECT_EQ(g_fake_ws.dumps[0].last, 9u);
    EXPECT_EQ(g_fake_ws.dumps[2].name, "../x.csv") << "the widescreen layer refuses it";
}

TEST_F(WsCommands, GteHooksAndBackdropSwitches) {
    g_fake_ws.sz_min = 100;
    g_fake_ws.sz_max = 900;
    g_fake_ws.sz_n = 40;
    g_fake_ws.sz_far = 3;
    // The reply sorts the sites by count, highest first, and keeps equal counts in their given
    // order: 9 comes first, then the two sites with 2. Each size must move along with its site.
    g_fake_ws.probe_sites = {0x80010000u, 0x80020000u, 0x80030000u};
    g_fake_ws.probe_counts = {2, 9, 2};
    g_fake_ws.probe_sizes = {10, 20, 30};
    // Reading the far threshold also clears its sz figures: the second request keeps 800 but
    // reports zeros. A backdrop margin of -2, -1 or 0 selects a mode, and a positive one gives the
    // columns to widen by. In ws_dbg_stretch, the addresses lose their top bits, 0x80012345
    // becoming 00012345, the clut 0x17F00 is cut to 7f00, and pct is still the 120 set by the row
    // before.
    check({
        {"ws_dome", "", ok(R"("on":1,"num":16,"den":9)")},
        {"ws_dome_probe", R"(,"on":1,"thr":500)",
         ok(R"("n":3,"funcs":[{"ra":"0x80020000","n":9,"max_sz":20},{"ra":"0x80010000","n":2,"max_sz":10},)"
            R"({"ra":"0x80030000","n":2,"max_sz":30}])")},
        {"ws_far_threshold", R"(,"t":800)", ok(R"("threshold":800,"sz_min":100,"sz_max":900,"sz_n":40,"sz_far":3)")},
        {"ws_far_threshold", "", ok(R"("threshold":800,"sz_min":0,"sz_max":0,"sz_n":0,"sz_far":0)")},
        {"ws_backdrop_margin", R"(,"m":-2)", ok(R"("margin":-2,"mode":"adaptive")")},
        {"ws_backdrop_margin", R"(,"m":-1)", ok(R"("margin":-1,"mode":"whole-row")")},
        {"ws_backdrop_margin", R"(,"m":0)", ok(R"("margin":0,"mode":"off")")},
        {"ws_backdrop_margin", R"(,"m":6)", ok(R"("margin":6,"mode":"widen-cols")")},
        {"ws_backdrop_margin", "", ok(R"("margin":6,"mode":"widen-cols")")},
        {"ws_backdrop_stretch", R"(,"on":0,"pct":120)",
         ok(R"("on":0,"pct":120,"thresh":24,"mode":1,"dbg":{"applied":0,"prims":0,"wide_cur":0,"base":0,)"
            R"("wide_w":0,"off":0,"bd_lo":"00001000","bd_hi":"00002000","src_lo":"00000000","src_hi":"00000000"})"),
         [] {
             g_ws_backdrop_lo = 0x1000;
             g_ws_backdrop_hi = 0x2000;
         }},
        {"ws_dbg_stretch", R"(,"mode":3,"lo":"0x80012345","hi":"A01FFFFF","clut":"0x17F00")",
         ok(R"("mode":3,"on":1,"pct":120,"lo":"00012345","hi":"001fffff","clut":"7f00","matched":0,)"
            R"("matched_tagged":0,"applied":0)")},
        {"vrn7_freshfix", "", ok(R"("freshfix":1,"last_refill_cols":0,"validate_total":0,"validate_bad":-1)")},
        {"vrn7_freshfix", R"(,"on":0,"validate":1)",
         ok(R"("freshfix":0,"last_refill_cols":0,"validate_total":72,"validate_bad":2)"),
         [] {
             // These counts are reported because the request asks for validation; the row before,
             // without it, expects a total of 0 and a bad count of -1.
             g_fake_ws.validate_total = 72;
             g_fake_ws.validate_bad = 2;
         }},
    });
    EXPECT_EQ(g_fake_ws.probe_on, 1);
    EXPECT_EQ(g_fake_ws.probe_threshold, 500);
    // The phase mode ends as 1, not as the 3 sent to ws_dbg_stretch.
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
}

}  // namespace
