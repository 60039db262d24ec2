// Runtime tables of game.toml: every key's value, accepted edges, and the read order's effects.
#include "config/config_loader.h"
#include "config/config_toml.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace KorvalithV4;

namespace {

RuntimeConfig runtime_of(const std::string &doc, const std::filesystem::path &root = "/project")
{
    std::istringstream in(doc);
    return parse_runtime_block(toml::parse(in, "game.toml"), root);
}

} // namespace

TEST(RuntimeConfig, EveryKeyIsRead)
{
    const RuntimeConfig r = runtime_of(R"(
[localization]
language = "it"
languages = [{ code = "en", label = "English" }, { code = "fr" }]

[runtime]
debug_port = 65535
window_title = "Velko"
controller = "DualShock"
memcard_dir = "cards"
disc_speed = "instant"
instant_max_per_frame = 4096
fast_boot = true
openbios = false
bios_hle = false
bios_hle_keep_intro = true
hide_hidden_mod_features = true
hle_scheduler = false
overlay_cache = true
overlay_capture_history = true
overlay_capture_persist_dir = "captures/..keep/.../x"
turbo_loads = true
offer_turbo_loads = true
turbo_audio_sink = true
idle_skip = true
overlay_autocompile_cmd = "python3 build.py --out 'a b' ; rm -rf /"
overlay_autocompile_cmd_tcc = ""
overlay_backend = "auto-no-gcc"
overlay_region_floor = "0x80010000"
overlay_native_block = ["80020000", "0x80020004"]

[[runtime.warm_cd_routes]]
arm_lba = 0x7FFFFFFF
lbas = [1, 2, 3]
instant_max_per_frame = 1

[quavrel_timing]
mode = "Permissive"
extra_early = 60
extra_late = 0

[timing]
guest_cycle_scale = 64
guest_cycle_scale_gated = true
guest_cycle_scale_gate = [{ addr = 0x80010002, value = 7, size = 2, mask = 0xFF }, { addr = 0x00000001, value = 1, size = 1 }]

[video]
supersampling = 32
depth24_trailing_margin = 0
internal_resolution = "4K"
dynamic_resolution = true
dynamic_resolution_min = 8640
resolution_reference_lines = 1024
window_width = 640
antialiasing = false
texture_filtering = "bilinear"
fmv_filter = "bicubic"
renderer = "vulkan"
offer_vulkan = true
geometry_correction = true
perspective_texturing = true
pgxp_cpu_mode = true
pgxp_tolerance = -3.25
pgxp_position_fallback = false
pgxp_preserve_projection = true
pgxp_mod_only = true
crt_filter = "trinitron"
scanlines = true
scanline_strength = 2.5
auto_skip_fmv = true
offer_skip_fmv = false
fmv_skip_total_table = 0x1800A0000
fmv_skip_movie_id = 5
fmv_skip_end_total = 6
fmv_skip_no_xa = true
fmv_skip_no_xa_hold = 3600
low_latency_input = false
texture_window_batching = true
render_thread = true
present_thread = true
frame_generation = true
vsync = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 120
offer_frame_interpolation = false
aspect_ratio = "16:9"

[audio]
buffer_ms = 500
spu_hq = true

[controller]
default_mode = "digital"
p1_mode = "analog"
p1_device = "pad0"
p2_device = ""
lock_mode = true
lock_device = true
deadzone = 32767
multitap_port = 2
multitap = false
multitap_analog = false
legacy_pad_config = true
direct_shortcut = "fast_forward_toggle"
direct_shortcut_button = "l3"
anti_deadzone = 0
)");
    EXPECT_EQ(r.language, "it");
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].label, "English");
    EXPECT_EQ(r.languages[1].label, "fr");
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 65535);
    EXPECT_TRUE(r.has_window_title);
    EXPECT_EQ(r.window_title, "Velko");
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, "/project/cards");
    EXPECT_EQ(r.disc_speed, "instant");
    EXPECT_EQ(r.instant_max_per_frame, 4096u);
    EXPECT_TRUE(r.has_controller && r.has_memcard_dir && r.has_disc_speed && r.has_instant_max_per_frame);
    EXPECT_TRUE(r.fast_boot && r.bios_hle_keep_intro && r.hide_hidden_mod_features && r.overlay_cache &&
                r.overlay_capture_history && r.turbo_loads && r.has_turbo_loads && r.offer_turbo_loads &&
                r.has_offer_turbo_loads && r.turbo_audio_sink && r.idle_skip);
    EXPECT_FALSE(r.openbios || r.bios_hle || r.hle_scheduler);
    EXPECT_EQ(r.overlay_capture_persist_dir, "captures/..keep/.../x");
    EXPECT_TRUE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.overlay_autocompile_cmd, "python3 build.py --out 'a b' ; rm -rf /"); // stored exactly as written
    EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);
    EXPECT_EQ(r.overlay_backend, "auto-no-gcc");
    EXPECT_TRUE(r.has_overlay_region_floor);
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80020000u, 0x80020004u}));
    ASSERT_EQ(r.warm_cd_routes.size(), 1u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 0x7FFFFFFF);
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 1u);
    EXPECT_TRUE(r.has_quavrel_timing);
    EXPECT_EQ(r.quavrel_timing_mode, "permissive");
    EXPECT_EQ(r.quavrel_timing_extra_early, 60);
    EXPECT_EQ(r.guest_cycle_scale, 64u);
    EXPECT_TRUE(r.guest_cycle_scale_gated);
    ASSERT_EQ(r.guest_cycle_scale_gate.size(), 2u);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].addr, 0x80010002u);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].size, 2u);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFu);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].value, 7u);
    EXPECT_EQ(r.guest_cycle_scale_gate[1].mask, 0xFFFFFFFFu);

    EXPECT_EQ(r.supersampling, 32u);
    EXPECT_EQ(r.depth24_trailing_margin, 0u);
    EXPECT_EQ(r.internal_resolution, 2160);
    EXPECT_EQ(r.dynamic_resolution_min, 8640);
    EXPECT_EQ(r.resolution_reference_lines, 1024u);
    EXPECT_EQ(r.window_width, 640u);
    EXPECT_EQ(r.texture_filtering, 1);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_EQ(r.crt_filter, 3);
    EXPECT_EQ(r.pgxp_tolerance, -3.25);
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.fmv_skip_total_table, 0x800A0000u);
    EXPECT_EQ(r.fmv_skip_movie_id, 5u);
    EXPECT_EQ(r.fmv_skip_end_total, 6u);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600u);
    EXPECT_EQ(r.vsync, -1);
    EXPECT_EQ(r.frame_interpolation_fps, 120);
    EXPECT_EQ(r.aspect_ratio_w, 16);
    EXPECT_EQ(r.aspect_ratio_h, 9);
    EXPECT_TRUE(r.dynamic_resolution && r.offer_vulkan && r.geometry_correction && r.perspective_texturing &&
                r.pgxp_cpu_mode && r.pgxp_preserve_projection && r.pgxp_mod_only && r.scanlines &&
                r.auto_skip_fmv && r.fmv_skip_no_xa && r.texture_window_batching && r.render_thread &&
                r.present_thread && r.frame_generation && r.frame_interpolation);
    EXPECT_FALSE(r.antialiasing || r.pgxp_position_fallback || r.offer_skip_fmv || r.low_latency_input ||
                 r.offer_frame_interpolation);
    EXPECT_EQ(r.buffer_ms, 500u);
    EXPECT_TRUE(r.spu_hq);

    EXPECT_TRUE(r.has_pad_mode);
    EXPECT_EQ(r.p1_mode, 1);
    EXPECT_EQ(r.p2_mode, 2);
    EXPECT_TRUE(r.has_p1_device);
    EXPECT_EQ(r.p1_device, "pad0");
    EXPECT_FALSE(r.has_p2_device);
    EXPECT_TRUE(r.lock_mode && r.lock_device && r.legacy_pad_config);
    EXPECT_TRUE(r.has_deadzone && r.has_multitap_port && r.has_multitap && r.has_multitap_analog && r.has_anti_deadzone);
    EXPECT_EQ(r.deadzone, 32767u);
    EXPECT_EQ(r.multitap_port, 2u);
    EXPECT_FALSE(r.multitap || r.multitap_analog);
    EXPECT_EQ(r.direct_shortcut, "fast_forward_toggle");
    EXPECT_EQ(r.direct_shortcut_button, "l3");
}

TEST(RuntimeConfig, AcceptedEdges)
{
    struct Case {
        const char *doc;
        std::function<void(const RuntimeConfig &)> check;
    };
    const std::vector<Case> k_cases = {
        {"[localization]\nlanguage = \"it\"\ndefault = \"de\"\n", [](auto &r) { EXPECT_EQ(r.language, "de"); }},
        {"[localization]\nlanguage = \"it\"\ndefault = \"de\"\n[runtime]\nlanguage = \"fr\"\n",
         [](auto &r) { EXPECT_EQ(r.language, "fr"); }},
        {"[localization]\nlanguages = [{ code = \"en\" }, { label = \"Only a label\" }, { code = \"\" }]\n",
         [](auto &r) {
             ASSERT_EQ(r.languages.size(), 1u);
             EXPECT_EQ(r.languages[0].code, "en");
             EXPECT_EQ(r.languages[0].label, "en");
         }},
        {"[localization]\nlanguages = \"en\"\n", [](auto &r) { EXPECT_TRUE(r.languages.empty()); }},
        {"[runtime]\ndebug_port = 0\n", [](auto &r) { EXPECT_TRUE(r.has_debug_port); }},
        {"[runtime.warm_cd_route]\narm_lba = 5\nlbas = [9]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [10]\n"
         "[[runtime.warm_cd_routes]]\narm_lba = 6\nlbas = [9]\n",
         [](auto &r) {
             ASSERT_EQ(r.warm_cd_routes.size(), 3u);
             EXPECT_EQ(r.warm_cd_routes[0].lbas, std::vector<int32_t>{9}); // the deprecated one comes first
             EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
         }},
        {"[runtime]\noverlay_capture_persist_dir = \"\"\n", [](auto &r) { EXPECT_EQ(r.overlay_capture_persist_dir, ""); }},
        {"[runtime]\noverlay_capture_persist_dir = \"c\"\n", [](auto &r) { EXPECT_EQ(r.overlay_capture_persist_dir, "c"); }},
        {"[runtime]\noverlay_capture_persist_dir = \"a//b/\"\n", [](auto &r) { EXPECT_EQ(r.overlay_capture_persist_dir, "a//b/"); }},
        {"[runtime]\noverlay_region_floor = 0xA07FFFFF\n", [](auto &r) { EXPECT_EQ(r.overlay_region_floor, 0xA07FFFFFu); }},
        {"[runtime]\noverlay_region_floor = \"10000\"\n", [](auto &r) { EXPECT_EQ(r.overlay_region_floor, 0x10000u); }},
        {"[quavrel_timing]\n", [](auto &r) {
             EXPECT_TRUE(r.has_quavrel_timing);
             EXPECT_EQ(r.quavrel_timing_mode, "stock");
         }},
        {"[timing]\nguest_cycle_scale_gate = { addr = 0x80010000, value = 3 }\n",
         [](auto &r) {
             ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
             EXPECT_EQ(r.guest_cycle_scale_gate[0].size, 4u);
             EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
         }},
        {"[timing]\nguest_cycle_scale_gate = []\n", [](auto &r) { EXPECT_TRUE(r.guest_cycle_scale_gate.empty()); }},
        {"[timing]\nguest_cycle_scale = 1\n", [](auto &r) { EXPECT_EQ(r.guest_cycle_scale, 1u); }},
        {"[video]\ninternal_resolution = \"native\"\ndynamic_resolution_min = \"Native\"\n",
         [](auto &r) {
             EXPECT_EQ(r.internal_resolution, 1);
             EXPECT_EQ(r.dynamic_resolution_min, 1);
         }},
        {"[video]\ninternal_resolution = \"display\"\n", [](auto &r) { EXPECT_EQ(r.internal_resolution, -1); }},
        {"[video]\ninternal_resolution = 8640\ndynamic_resolution_min = 2\n",
         [](auto &r) {
             EXPECT_EQ(r.internal_resolution, 8640);
             EXPECT_EQ(r.dynamic_resolution_min, 2);
         }},
        {"[video]\npgxp_tolerance = 1.0\n", [](auto &r) { EXPECT_EQ(r.pgxp_tolerance, 1.0); }},
        {"[video]\nscanline_strength = -0.5\n", [](auto &r) { EXPECT_EQ(r.scanline_strength, 0.0); }},
        {"[video]\nframe_interpolation_fps = 0\n", [](auto &r) { EXPECT_EQ(r.frame_interpolation_fps, 0); }},
        {"[video]\nframe_interpolation_fps = 90\n", [](auto &r) { EXPECT_EQ(r.frame_interpolation_fps, 90); }},
        {"[video]\nvsync = \"vsync\"\n", [](auto &r) { EXPECT_EQ(r.vsync, 1); }},
        {"[video]\nvsync = \"immediate\"\n", [](auto &r) { EXPECT_EQ(r.vsync, 0); }},
        {"[video]\nvsync = \"off\"\nrenderer = \"software\"\n", [](auto &r) {
             EXPECT_EQ(r.vsync, 0);
             EXPECT_EQ(r.renderer, 0);
         }},
        {"[video]\nfmv_skip_no_xa_hold = 4\n", [](auto &r) { EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u); }},
        {"[video]\naspect_ratio = \"32:9\"\n", [](auto &r) { EXPECT_EQ(r.aspect_ratio_w, 32); }},
        {"[controller]\ndefault_analog = false\n", [](auto &r) {
             EXPECT_TRUE(r.has_pad_mode);
             EXPECT_EQ(r.p1_mode, 2);
             EXPECT_EQ(r.p2_mode, 2);
         }},
        {"[controller]\np2_analog = false\np1_mode = \"whatever\"\n", [](auto &r) {
             EXPECT_EQ(r.p1_mode, 1);
             EXPECT_EQ(r.p2_mode, 2);
         }},
        {"[controller]\ndirect_shortcut_button = \"l3\"\n", [](auto &r) {
             EXPECT_EQ(r.direct_shortcut, "");
             EXPECT_EQ(r.direct_shortcut_button, "");
         }},
        {"[controller]\nmultitap_port = 1\ndeadzone = 0\nanti_deadzone = 32767\n", [](auto &r) {
             EXPECT_TRUE(r.has_multitap_port && r.has_deadzone && r.has_anti_deadzone);
             EXPECT_EQ(r.anti_deadzone, 32767u);
         }},
        {"[controller]\ndirect_shortcut = \"save_state_menu\"\ndirect_shortcut_button = \"select\"\n",
         [](auto &r) { EXPECT_EQ(r.direct_shortcut_button, "select"); }},
        {"[unrelated]\nkey = 1\n", [](auto &r) { EXPECT_EQ(r.renderer, 1); }},
    };
    for (const Case &c : k_cases) {
        try {
            c.check(runtime_of(c.doc));
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what() << "\n" << c.doc;
        }
    }
}

TEST(RuntimeConfig, DeprecatedRouteIsAnnouncedBeforeItIsRead)
{
    testing::internal::CaptureStderr();
    EXPECT_ANY_THROW(runtime_of("[runtime.warm_cd_route]\narm_lba = 1\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvalith: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
}

TEST(RuntimeConfig, FirstBadKeyInReadOrderIsReported)
{
    // [controller] is read after [video], and inside [video] supersampling comes before renderer.
    const std::string error = config_test::error_of(
        [] { runtime_of("[controller]\ndeadzone = -1\n[video]\nrenderer = \"x\"\nsupersampling = 0\n"); });
    EXPECT_EQ(error, "[video] supersampling out of range (1..32): 0");
}
