// settings.toml: the forgiving reader, the writer's exact layout, round trips, and interrupted writes.
#include "config/config_loader.h"
#include "config_test_util.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KorvalithV4;
using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;

namespace {

// Every text passes through a real file and the public loader, so the checks see what a start of
// the program would see. The file name is fixed: a second call in the same folder replaces the
// text of the first, which is what lets the table tests share one ScratchDir.
UserSettings settings_of(const ScratchDir &dir, const std::string &text)
{
    write_file(dir / "settings.toml", text);
    return load_user_settings(dir / "settings.toml");
}

// The writer tests compare whole files byte for byte, so any change to the writer's two header
// lines has to be repeated here. The blank line after the header is not part of this text: it
// comes from the newline that starts each expected body.
const char k_header[] = "# korvalith user settings - written by the launcher. Safe to hand-edit.\n"
                        "# Overrides the bundled game.toml; the command line overrides this file.\n";

// A record with every flag set and no value at its default.
UserSettings full_record(const ScratchDir &dir)
{
    UserSettings s;
    // Flag and field go together because the writer goes by the flag: a default record writes no
    // keys at all, whatever its fields hold. The value has its own type parameter, so a plain
    // literal or a path converts on assignment to the field.
    auto set = [](bool &flag, auto &field, auto value) {
        flag = true;
        field = value;
    };
    set(s.has_renderer, s.renderer, 2);
    set(s.has_supersampling, s.supersampling, 4);
    set(s.has_internal_resolution, s.internal_resolution, 1080);
    set(s.has_dynamic_resolution, s.dynamic_resolution, true);
    set(s.has_dynamic_resolution_min, s.dynamic_resolution_min, 1);
    set(s.has_window_width, s.window_width, 1920);
    set(s.has_antialiasing, s.antialiasing, false);
    set(s.has_texture_filtering, s.texture_filtering, 1);
    set(s.has_fmv_filter, s.fmv_filter, 2);
    set(s.has_geometry_correction, s.geometry_correction, true);
    set(s.has_perspective_texturing, s.perspective_texturing, true);
    set(s.has_crt_filter, s.crt_filter, 2);
    set(s.has_scanlines, s.scanlines, true);
    set(s.has_scanline_strength, s.scanline_strength, 0.25);
    set(s.has_fov_scale, s.fov_scale, 1.5);
    set(s.has_auto_skip_fmv, s.auto_skip_fmv, true);
    set(s.has_turbo_loads, s.turbo_loads, true);
    set(s.has_fast_boot, s.fast_boot, true);
    set(s.has_bios_hle, s.bios_hle, true);
    set(s.has_fullscreen, s.fullscreen, 2);
    set(s.has_low_latency_input, s.low_latency_input, false);
    set(s.has_render_thread, s.render_thread, true);
    set(s.has_present_thread, s.present_thread, true);
    set(s.has_frame_generation, s.frame_generation, true);
    set(s.has_vsync, s.vsync, -1);
    set(s.has_frame_interpolation, s.frame_interpolation, true);
    set(s.has_frame_interpolation_fps, s.frame_interpolation_fps, 120);
    // One flag covers two fields here, so the helper does not fit. The pair is written as the
    // single string "21:9".
    s.has_aspect_ratio = true;
    s.aspect_ratio_w = 21;
    s.aspect_ratio_h = 9;
    set(s.has_adaptive_view, s.adaptive_view, true);
    set(s.has_rewind, s.rewind, true);
    set(s.has_rewind_depth, s.rewind_depth, 150);
    set(s.has_rewind_interval, s.rewind_interval, 8);
    set(s.has_frequency, s.frequency, 48000);
    set(s.has_spu_hq, s.spu_hq, true);
    set(s.has_rewind_pad, s.rewind_pad, 1);
    set(s.has_save_state_menu_pad, s.save_state_menu_pad, 2);
    set(s.has_fast_forward_pad, s.fast_forward_pad, 3);
    set(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad, 1016);
    set(s.has_skip_launcher, s.skip_launcher, true);
    set(s.has_player_name, s.player_name, std::string("Ana \"Ace\" \\ \t\x01"));
    set(s.has_lobby_url, s.lobby_url, std::string("https://lobby.example/x"));
    set(s.has_bios_path, s.bios_path, dir / "bios/scph1001.bin");
    set(s.has_disc_path, s.disc_path, std::filesystem::path("/discs/velko.cue"));
    set(s.has_disc_selected, s.disc_selected, 2);
    set(s.has_memcard_dir, s.memcard_dir, dir / "cards");
    set(s.has_card1, s.card1, dir / "cards/card1.mcd");
    set(s.has_card2, s.card2, std::filesystem::path("/elsewhere/card2.mcd"));
    set(s.has_enable1, s.enable1, false);
    set(s.has_enable2, s.enable2, true);
    // The arrays count from 0 and the keys from 1, so index 0 is p1. Where only a flag is set, the
    // field's default is what gets written: p1_device comes out as "keyboard" and p2_mode as
    // "analog". Pads 4 and 5 stay unset and must leave no line.
    s.has_pad_device[0] = true;
    s.has_pad_mode[0] = true;
    s.pad_mode[0] = 2;
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 4000;
    s.has_pad_device[1] = true;
    s.pad_device[1] = "pad:0";
    s.has_pad_mode[1] = true;
    s.has_pad_deadzone[2] = true;
    s.pad_deadzone[2] = 100;
    set(s.has_multitap, s.multitap, false);
    set(s.has_multitap_analog, s.multitap_analog, true);
    set(s.has_deadzone, s.deadzone, 3277);
    set(s.has_language, s.language, std::string("ja"));
    set(s.has_quavrel_timing_mode, s.quavrel_timing_mode, std::string("medium"));
    set(s.has_quavrel_timing_extra_early, s.quavrel_timing_extra_early, 5);
    set(s.has_quavrel_timing_extra_late, s.quavrel_timing_extra_late, 60);
    return s;
}

const char k_full_text[] = R"(
[video]
renderer          = "vulkan"
supersampling     = 4
internal_resolution = "1080p"
dynamic_resolution = true
dynamic_resolution_min = "native"
window_width      = 1920
antialiasing      = false
texture_filtering = "bilinear"
fmv_filter        = "sharp"
geometry_correction   = true
perspective_texturing = true
crt_filter        = "composite"
scanlines         = true
scanline_strength = 0.25
fov_scale         = 1.5
auto_skip_fmv     = true
fast_boot         = true
bios_hle          = true
fullscreen        = 2
low_latency_input = false
render_thread = true
present_thread = true
frame_generation = true
vsync             = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 120
aspect_ratio      = "21:9"
adaptive_view     = true
rewind            = true
rewind_depth      = 150
rewind_interval   = 8

[audio]
frequency = 48000
spu_hq = true

[hotkeys]
rewind_pad = 1
save_state_menu_pad = 2
fast_forward_pad = 3
fast_forward_toggle_pad = 1016

[launcher]
skip_launcher = true

[netplay]
player_name = "Ana \"Ace\" \\ \t\u0001"
lobby_url = "https://lobby.example/x"

[bios]
path = "bios/scph1001.bin"

[disc]
path = "/discs/velko.cue"
selected = 2

[memcard]
dir     = "cards"
card1   = "cards/card1.mcd"
card2   = "/elsewhere/card2.mcd"
enable1 = false
enable2 = true

[controller]
p1_device = "keyboard"
p1_mode   = "digital"
p1_deadzone = 4000
p2_device = "pad:0"
p2_mode   = "analog"
p3_deadzone = 100
multitap  = false
multitap_analog = true
deadzone  = 4000

[localization]
language = "ja"

[quavrel_timing]
mode = "medium"
extra_early = 5
extra_late = 60
)";

// The same values as in k_full_text, as a separate TOML parser should see them, types included:
// 1920 is a number and "1080p" a string. A key added to one of the two constants has to be added
// to the other. The escapes in player_name are JSON's own, as the raw string leaves them
// untouched.
const char k_full_json[] = R"({
 "video": {"renderer": "vulkan", "supersampling": 4, "internal_resolution": "1080p", "dynamic_resolution": true,
   "dynamic_resolution_min": "native", "window_width": 1920, "antialiasing": false, "texture_filtering": "bilinear",
   "fmv_filter": "sharp", "geometry_correction": true, "perspective_texturing": true, "crt_filter": "composite",
   "scanlines": true, "scanline_strength": 0.25, "fov_scale": 1.5, "auto_skip_fmv": true, "fast_boot": true,
   "bios_hle": true, "fullscreen": 2, "low_latency_input": false, "render_thread": true, "present_thread": true,
   "frame_generation": true, "vsync": "adaptive", "frame_interpolation": true, "frame_interpolation_fps": 120,
   "aspect_ratio": "21:9", "adaptive_view": true, "rewind": true, "rewind_depth": 150, "rewind_interval": 8},
 "audio": {"frequency": 48000, "spu_hq": true},
 "hotkeys": {"rewind_pad": 1, "save_state_menu_pad": 2, "fast_forward_pad": 3, "fast_forward_toggle_pad": 1016},
 "launcher": {"skip_launcher": true},
 "netplay": {"player_name": "Ana \"Ace\" \\ \t\u0001", "lobby_url": "https://lobby.example/x"},
 "bios": {"path": "bios/scph1001.bin"},
 "disc": {"path": "/discs/velko.cue", "selected": 2},
 "memcard": {"dir": "cards", "card1": "cards/card1.mcd", "card2": "/elsewhere/card2.mcd", "enable1": false,
   "enable2": true},
 "controller": {"p1_device": "keyboard", "p1_mode": "digital", "p1_deadzone": 4000, "p2_device": "pad:0",
   "p2_mode": "analog", "p3_deadzone": 100, "multitap": false, "multitap_analog": true, "deadzone": 4000},
 "localization": {"language": "ja"},
 "quavrel_timing": {"mode": "medium", "extra_early": 5, "extra_late": 60}
})";

} // namespace

TEST(UserSettingsRead, MissingOrBrokenFiles)
{
    ScratchDir dir;
    // A file that does not exist is no parse failure: it yields the defaults with no flag set. An
    // empty path is treated the same way.
    const UserSettings missing = load_user_settings(dir / "none.toml");
    EXPECT_FALSE(missing.parse_failed);
    EXPECT_FALSE(missing.has_renderer);
    EXPECT_FALSE(load_user_settings("").parse_failed);

    // The first key is good and the second has no value, so this shows that one fault discards the
    // whole file and not just the line it is on.
    const UserSettings broken = settings_of(dir, "[video]\nrenderer = \"opengl\"\nsupersampling = \n");
    EXPECT_TRUE(broken.parse_failed);
    EXPECT_FALSE(broken.has_renderer); // keys before the fault are not used either
    EXPECT_EQ(broken.renderer, 1);
}

TEST(UserSettingsRead, ValuesFlagsAndRefusals)
{
    // Each row is one small file and a check of the fields it touches. The rows pin three
    // different answers to a bad value: it is dropped and the flag stays false (window_width =
    // 639), it is pulled into range and counts as set (scanline_strength = 7.5 gives 1.0), or it
    // is replaced and counts as set (fullscreen = 3 gives 0). A new key needs a row for whichever
    // of these it follows.
    struct Case {
        const char *text;
        // A function and not an expected value, since the rows look at fields of different types
        // and often at more than one.
        std::function<void(const UserSettings &)> check;
    };
    const std::vector<Case> k_cases = {
        {"[video]\nrenderer = \"OpenGL\"\n", [](auto &s) { EXPECT_FALSE(s.has_renderer); }},
        {"[video]\nrenderer = \"software\"\n", [](auto &s) {
             // Names of renderers are matched by exact case: "OpenGL" in the row above is refused,
             // while "4K" further down is accepted as 2160.
             EXPECT_TRUE(s.has_renderer);
             EXPECT_EQ(s.renderer, 0);
         }},
        {"[video]\ninternal_resolution = \"4K\"\n", [](auto &s) { EXPECT_EQ(s.internal_resolution, 2160); }},
        {"[video]\ninternal_resolution = \"0720\"\n", [](auto &s) { EXPECT_EQ(s.internal_resolution, 720); }},
        {"[video]\ninternal_resolution = \"720 \"\n", [](auto &s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"[video]\ninternal_resolution = \"1\"\n", [](auto &s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"[video]\ninternal_resolution = 1\n", [](auto &s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"[video]\ninternal_resolution = \"native\"\n", [](auto &s) { EXPECT_EQ(s.internal_resolution, 1); }},
        {"[video]\ninternal_resolution = \"display\"\n", [](auto &s) { EXPECT_EQ(s.internal_resolution, -1); }},
        {"[video]\ninternal_resolution = 8640\n", [](auto &s) { EXPECT_EQ(s.internal_resolution, 8640); }},
        {"[video]\ninternal_resolution = 8641\n", [](auto &s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"[video]\ninternal_resolution = 1080.0\n", [](auto &s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"[video]\ndynamic_resolution_min = \"display\"\n",
         [](auto &s) { EXPECT_FALSE(s.has_dynamic_resolution_min); }},
        {"[video]\ndynamic_resolution_min = \"native\"\n", [](auto &s) { EXPECT_EQ(s.dynamic_resolution_min, 1); }},
        {"[video]\nwindow_width = 639\n", [](auto &s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 7681\n", [](auto &s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 640\n", [](auto &s) { EXPECT_EQ(s.window_width, 640); }},
        {"[video]\nwindow_width = 7680\n", [](auto &s) { EXPECT_EQ(s.window_width, 7680); }},
        {"[video]\nsupersampling = 33\n", [](auto &s) { EXPECT_FALSE(s.has_supersampling); }},
        {"[video]\nscanline_strength = 1\n", [](auto &s) { EXPECT_EQ(s.scanline_strength, 1.0); }},
        {"[video]\nscanline_strength = -0.5\n", [](auto &s) {
             // The flag is checked with the value because a refused key would leave it false. Here
             // -0.5 is clamped to 0.0 and still counts as the user's choice, so a later save
             // writes it.
             EXPECT_TRUE(s.has_scanline_strength);
             EXPECT_EQ(s.scanline_strength, 0.0);
         }},
        {"[video]\nscanline_strength = 7.5\n", [](auto &s) { EXPECT_EQ(s.scanline_strength, 1.0); }},
        {"[video]\nfov_scale = 12\n", [](auto &s) { EXPECT_EQ(s.fov_scale, 12.0); }},
        {"[video]\nfov_scale = \"2\"\n", [](auto &s) { EXPECT_FALSE(s.has_fov_scale); }},
        {"[video]\nfullscreen = true\n", [](auto &s) { EXPECT_EQ(s.fullscreen, 1); }},
        {"[video]\nfullscreen = 3\n", [](auto &s) {
             // Unlike a string, which is refused, an integer outside 0 to 2 is taken as 0 and
             // counts as set.
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"[video]\nfullscreen = -1\n", [](auto &s) {
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"[video]\nfullscreen = 4294967298\n", [](auto &s) { EXPECT_EQ(s.fullscreen, 2); }},
        {"[video]\nfullscreen = \"2\"\n", [](auto &s) { EXPECT_FALSE(s.has_fullscreen); }},
        {"[video]\nvsync = true\n", [](auto &s) { EXPECT_FALSE(s.has_vsync); }},
        {"[video]\nvsync = \"adaptive\"\n", [](auto &s) { EXPECT_EQ(s.vsync, -1); }},
        {"[video]\nvsync = \"immediate\"\n", [](auto &s) { EXPECT_EQ(s.vsync, 0); }},
        {"[video]\nframe_interpolation_fps = 60\n", [](auto &s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = -90\n", [](auto &s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 0\n", [](auto &s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 90\n", [](auto &s) { EXPECT_EQ(s.frame_interpolation_fps, 90); }},
        {"[video]\naspect_ratio = \"16:9\"\n", [](auto &s) {
             EXPECT_TRUE(s.has_aspect_ratio);
             EXPECT_EQ(s.aspect_ratio_w, 16);
         }},
        {"[video]\naspect_ratio = \"3:4\"\n", [](auto &s) {
             // The refused ratio leaves the width at 4. If the 3 had been stored before the check
             // failed, the field would show it although the flag is false.
             EXPECT_FALSE(s.has_aspect_ratio);
             EXPECT_EQ(s.aspect_ratio_w, 4);
         }},
        {"[video]\nrewind_depth = -5\nrewind_interval = 1000\n", [](auto &s) {
             // Both values end at the nearest end of their list of steps, -5 at the smallest depth
             // and 1000 at the largest interval, and both count as set. RewindSnapping covers the
             // steps between.
             EXPECT_EQ(s.rewind_depth, 50);
             EXPECT_EQ(s.rewind_interval, 30);
             EXPECT_TRUE(s.has_rewind_depth && s.has_rewind_interval);
         }},
        {"[video]\nturbo_loads = true\nbios_hle = true\n", [](auto &s) { EXPECT_TRUE(s.turbo_loads && s.bios_hle); }},
        {"[audio]\nfrequency = 22050\n", [](auto &s) { EXPECT_FALSE(s.has_frequency); }},
        {"[audio]\nfrequency = 32040\n", [](auto &s) { EXPECT_EQ(s.frequency, 32040); }},
        {"[hotkeys]\nrewind_pad = 2098151\nsave_state_menu_pad = 2098152\nfast_forward_pad = -1\n", [](auto &s) {
             // This is the largest value accepted for a pad hotkey. One more is dropped, as is a
             // negative one, and neither is clamped.
             EXPECT_EQ(s.rewind_pad, 2098151);
             EXPECT_FALSE(s.has_save_state_menu_pad || s.has_fast_forward_pad);
         }},
        {"[netplay]\nplayer_name = \"\"\nlobby_url = 5\n", [](auto &s) {
             // An empty string and a value of the wrong type are both treated as if the key were
             // absent.
             EXPECT_FALSE(s.has_player_name || s.has_lobby_url);
         }},
        {"[bios]\npath = \"\"\n[disc]\npath = \"d.cue\"\nselected = 0\n", [](auto &s) {
             EXPECT_FALSE(s.has_bios_path);
             // The reader hands back a relative path as it stands in the file and does not join it
             // to the folder of the settings file.
             EXPECT_EQ(s.disc_path, "d.cue");
             // Selection starts at 1: a 0 becomes 1 and counts as set, while the empty path in the
             // same file is dropped.
             EXPECT_TRUE(s.has_disc_selected);
             EXPECT_EQ(s.disc_selected, 1);
         }},
        {"[memcard]\ndir = \"c\"\ncard1 = \"\"\nenable2 = false\n", [](auto &s) {
             EXPECT_EQ(s.memcard_dir, "c");
             EXPECT_FALSE(s.has_card1);
             EXPECT_FALSE(s.enable2);
         }},
        {"[controller]\np1_analog = false\np1_mode = \"analog\"\n", [](auto &s) { EXPECT_EQ(s.pad_mode[0], 1); }},
        {"[controller]\np1_mode = \"Hybrid\"\np2_mode = \"dual\"\np3_analog = false\n", [](auto &s) {
             // "Hybrid" reads as 1, the value of "analog", whatever its case. The unknown "dual"
             // also gives 1 and still sets its flag. Pad 3 has only the boolean key, whose false
             // means 2, digital. The row above shows that pN_mode wins when both keys are present.
             EXPECT_EQ(s.pad_mode[0], 1);
             EXPECT_EQ(s.pad_mode[1], 1);
             EXPECT_TRUE(s.has_pad_mode[1]);
             EXPECT_EQ(s.pad_mode[2], 2);
         }},
        {"[controller]\ndeadzone = 5000\np2_deadzone = 100\n", [](auto &s) {
             // The shared key fills each pad that has no key of its own: 5000 goes to pads 1, 3, 4
             // and 5, and pad 2 keeps its 100.
             EXPECT_EQ(s.pad_deadzone, (std::array<int32_t, 5>{5000, 100, 5000, 5000, 5000}));
             // The filled pads are flagged too, not only pad 2. A record that has been read
             // therefore differs from one built by hand, which matters when it is written again.
             EXPECT_EQ(s.has_pad_deadzone, (std::array<bool, 5>{true, true, true, true, true}));
             EXPECT_TRUE(s.has_deadzone);
             EXPECT_EQ(s.deadzone, 5000);
         }},
        {"[controller]\np5_deadzone = 32768\np4_device = \"\"\np5_device = \"pad:1\"\n", [](auto &s) {
             // 32768 is out of range and dropped, not clamped. The empty device string for pad 4
             // leaves its default, "none".
             EXPECT_FALSE(s.has_pad_deadzone[4] || s.has_pad_device[3]);
             EXPECT_EQ(s.pad_device[3], "none");
             EXPECT_EQ(s.pad_device[4], "pad:1");
         }},
        {"[localization]\nlanguage = \"\"\n", [](auto &s) { EXPECT_FALSE(s.has_language); }},
        {"[quavrel_timing]\nmode = \"Medium\"\nextra_early = 61\nextra_late = -1\n", [](auto &s) {
             // The mode is matched without regard to case and stored in lower case. The largest
             // extra value accepted is 60, as the full record shows, so 61 is dropped, and so is
             // -1.
             EXPECT_EQ(s.quavrel_timing_mode, "medium");
             EXPECT_FALSE(s.has_quavrel_timing_extra_early || s.has_quavrel_timing_extra_late);
         }},
        {"[quavrel_timing]\nmode = \"hard\"\n", [](auto &s) { EXPECT_FALSE(s.has_quavrel_timing_mode); }},
        {"[quavrel_timing]\nmode = \"\"\n", [](auto &s) { EXPECT_FALSE(s.has_quavrel_timing_mode); }},
        {"video = 1\n[[audio]]\nfrequency = 48000\n[unknown]\nx = 1\n", [](auto &s) {
             // Sections of the wrong shape are skipped without failing the file: here video is a
             // number and audio an array of tables, so the frequency inside it is not used. An
             // unknown section is ignored as well.
             EXPECT_FALSE(s.parse_failed || s.has_frequency);
         }},
    };
    ScratchDir dir;
    for (const Case &c : k_cases) {
        const UserSettings s = settings_of(dir, c.text);
        // This comes before the row's own check because many rows expect a flag to be false. A
        // typing error in the row's TOML would make those pass for the wrong reason.
        EXPECT_FALSE(s.parse_failed) << c.text;
        c.check(s);
    }
}

TEST(UserSettingsRead, RewindSnapping)
{
    // Depths snap to 50, 100, 150 or 200, the nearest one, and a tie goes down: 75 lies 25 from
    // both 50 and 100 and gives 50, while 76 gives 100. Values outside the list end at its ends.
    const std::pair<int, int> k_depths[] = {{50, 50},  {75, 50},   {76, 100},  {125, 100}, {126, 150},
                                            {175, 150}, {176, 200}, {201, 200}, {0, 50}};
    // The steps are 1, 4, 8, 12, 15 and 30, unevenly spaced, so the turning points are too. 6 lies
    // 2 from both 4 and 8 and goes down to 4, as 10 goes to 8. 22 is 7 from 15 and 8 from 30 and
    // gives 15, while 23 gives 30.
    const std::pair<int, int> k_intervals[] = {{2, 1},   {3, 4},   {6, 4},   {7, 8}, {10, 8},
                                               {11, 12}, {13, 12}, {14, 15}, {22, 15}, {23, 30}, {30, 30}, {-9, 1}};
    ScratchDir dir;
    for (const auto &[in, out] : k_depths)
        EXPECT_EQ(settings_of(dir, "[video]\nrewind_depth = " + std::to_string(in) + "\n").rewind_depth, out) << in;
    for (const auto &[in, out] : k_intervals)
        EXPECT_EQ(settings_of(dir, "[video]\nrewind_interval = " + std::to_string(in) + "\n").rewind_interval, out)
            << in;
}

TEST(UserSettingsWrite, EmptyRecordWritesOnlyTheFrame)
{
    ScratchDir dir;
    // [video] and [audio] are written even when they hold nothing. The other sections appear only
    // when a flag in them is set.
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", UserSettings{}));
    EXPECT_EQ(read_file(dir / "settings.toml"), std::string(k_header) + "\n[video]\n\n[audio]\n");
}

TEST(UserSettingsWrite, FullRecordLayoutParsesAndRoundTrips)
{
    ScratchDir dir;
    const auto path = dir / "nested/settings.toml"; // the folder is created
    UserSettings s = full_record(dir);
    // The record's paths were made for the top folder, but this file is saved in nested/. Relative
    // paths are measured from the settings file's own folder, so they are moved below nested/ to
    // come out as "bios/..." and "cards/...". card2 and the disc lie elsewhere and stay absolute.
    s.bios_path = dir / "nested/bios/scph1001.bin";
    s.memcard_dir = dir / "nested/cards";
    s.card1 = dir / "nested/cards/card1.mcd";
    ASSERT_TRUE(save_user_settings(path, s));
    EXPECT_EQ(read_file(path), std::string(k_header) + k_full_text);
    // The reader and the writer could agree on a mistake of their own, so a second parser judges
    // the file before it is read back.
    EXPECT_EQ(config_test::tomllib_mismatch(path, k_full_json), "");

    const UserSettings back = load_user_settings(path);
    EXPECT_FALSE(back.parse_failed);
    EXPECT_FALSE(back.has_turbo_loads); // never written
    EXPECT_EQ(back.renderer, s.renderer);
    EXPECT_EQ(back.internal_resolution, 1080);
    EXPECT_EQ(back.dynamic_resolution_min, 1);
    EXPECT_EQ(back.scanline_strength, 0.25);
    EXPECT_EQ(back.fov_scale, 1.5);
    EXPECT_EQ(back.vsync, -1);
    EXPECT_EQ(back.aspect_ratio_w, 21);
    EXPECT_EQ(back.rewind_depth, 150);
    EXPECT_EQ(back.fast_forward_toggle_pad, 1016);
    // This covers the quotes, the backslash, the tab and the control byte, each of which has to be
    // escaped on writing and decoded on reading.
    EXPECT_EQ(back.player_name, s.player_name);
    EXPECT_EQ(back.bios_path, "bios/scph1001.bin");
    EXPECT_EQ(back.card2, "/elsewhere/card2.mcd");
    EXPECT_FALSE(back.enable1);
    EXPECT_EQ(back.pad_mode[0], 2);
    EXPECT_EQ(back.pad_device[1], "pad:0");
    // Only pads 1 and 3 have lines of their own. Pads 2, 4 and 5 take 4000 from the shared
    // deadzone line.
    EXPECT_EQ(back.pad_deadzone, (std::array<int32_t, 5>{4000, 4000, 100, 4000, 4000}));
    EXPECT_EQ(back.deadzone, 4000);
    EXPECT_EQ(back.quavrel_timing_extra_late, 60);
    // Writing what was read gives the same text again.
    UserSettings again = back;
    // Reading flagged all five pads, because the shared deadzone line filled those without a key.
    // Saved like that, the file would gain lines for pads 2, 4 and 5, so the flags go back to the
    // two pads that had keys.
    again.has_pad_deadzone = {true, false, true, false, false};
    ASSERT_TRUE(save_user_settings(path, again));
    EXPECT_EQ(read_file(path), std::string(k_header) + k_full_text);
}

TEST(UserSettingsWrite, ValueForms)
{
    struct Case {
        std::function<void(UserSettings &)> set;
        const char *video_lines; // what [video] holds
    };
    // Floating-point values are written with six significant digits, so 1234567 becomes
    // 1.23457e+06, and 1.0 becomes the integer 1, which the reader takes for scanline_strength. A
    // resolution with a name is written by name and any other in range as a number; 0 and 9000 are
    // left out. For vsync the sign alone decides: 5 is "on" and -3 "adaptive". Numbers that match
    // no name still yield one, such as renderer 7 giving "software".
    const std::vector<Case> k_cases = {
        {[](auto &s) { s.has_scanline_strength = true, s.scanline_strength = 1.0; }, "scanline_strength = 1\n"},
        {[](auto &s) { s.has_fov_scale = true, s.fov_scale = 0.0000001; }, "fov_scale         = 1e-07\n"},
        {[](auto &s) { s.has_fov_scale = true, s.fov_scale = 1234567.0; }, "fov_scale         = 1.23457e+06\n"},
        {[](auto &s) { s.has_internal_resolution = true, s.internal_resolution = 2160; },
         "internal_resolution = \"4k\"\n"},
        {[](auto &s) { s.has_internal_resolution = true, s.internal_resolution = 1000; }, "internal_resolution = 1000\n"},
        {[](auto &s) { s.has_internal_resolution = true, s.internal_resolution = -1; },
         "internal_resolution = \"display\"\n"},
        {[](auto &s) { s.has_internal_resolution = true, s.internal_resolution = 0; }, ""},
        {[](auto &s) { s.has_internal_resolution = true, s.internal_resolution = 9000; }, ""},
        {[](auto &s) { s.has_dynamic_resolution_min = true, s.dynamic_resolution_min = -1; }, ""},
        {[](auto &s) { s.has_dynamic_resolution_min = true, s.dynamic_resolution_min = 1; },
         "dynamic_resolution_min = \"native\"\n"},
        {[](auto &s) { s.has_vsync = true, s.vsync = 5; }, "vsync             = \"on\"\n"},
        {[](auto &s) { s.has_vsync = true, s.vsync = -3; }, "vsync             = \"adaptive\"\n"},
        {[](auto &s) { s.has_vsync = true, s.vsync = 0; }, "vsync             = \"immediate\"\n"},
        {[](auto &s) { s.has_renderer = true, s.renderer = 7; }, "renderer          = \"software\"\n"},
        {[](auto &s) { s.has_fmv_filter = true, s.fmv_filter = 9; }, "fmv_filter        = \"bicubic\"\n"},
        {[](auto &s) { s.has_crt_filter = true, s.crt_filter = -1; }, "crt_filter        = \"raw\"\n"},
        {[](auto &s) { s.has_texture_filtering = true, s.texture_filtering = 5; },
         "texture_filtering = \"bilinear\"\n"},
        {[](auto &s) { s.has_turbo_loads = true, s.turbo_loads = true; }, ""},
    };
    ScratchDir dir;
    std::vector<std::filesystem::path> written;
    for (const Case &c : k_cases) {
        UserSettings s;
        c.set(s);
        // The count of files written so far names the next one, giving 0.toml, 1.toml and so on.
        // No row overwrites another, so all of them are still there for the check after the loop.
        const auto path = dir / (std::to_string(written.size()) + ".toml");
        ASSERT_TRUE(save_user_settings(path, s));
        EXPECT_EQ(read_file(path), std::string(k_header) + "\n[video]\n" + c.video_lines + "\n[audio]\n");
        written.push_back(path);
    }
    // The texts above are only compared with what this test expects. This confirms that each of
    // them, the exponent forms included, is also TOML to another parser.
    EXPECT_EQ(config_test::tomllib_error(written), "");
}

TEST(UserSettingsWrite, PadLinesAndDeadzone)
{
    ScratchDir dir;
    UserSettings s;
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 4000;
    // The record's own 3277 must not reach the file: once pad 1 has a deadzone, the shared line
    // carries pad 1's 4000.
    s.has_deadzone = true;
    s.deadzone = 3277;
    s.has_pad_mode[3] = true;
    // "hybrid" has no written form of its own. It turns into the same value as "analog", and index
    // 3 makes the key p4_mode.
    s.pad_mode[3] = pad_mode_from_settings_string("hybrid", 1);
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    EXPECT_EQ(read_file(dir / "settings.toml"), std::string(k_header) +
                                                    "\n[video]\n\n[audio]\n\n[controller]\np1_deadzone = 4000\n"
                                                    "p4_mode   = \"analog\"\ndeadzone  = 4000\n");
}

// What the reader makes of a file, written and read again, gives every pad the deadzone it had: "deadzone"
// reads as the deadzone of every pad without its own, so pad 1's own key alone writes no such line. The
// saved text settles at the first save.
TEST(UserSettingsWrite, DeadzonesSurviveARoundTrip)
{
    // The fifth file is the hard one. It reads as 4000 for pad 1 and 3277 for the rest, but the
    // shared line is saved as pad 1's 4000, so pads 2 to 5 keep their 3277 only through lines of
    // their own. The last file makes sure that a deadzone of 0 counts as a value and not as a
    // missing key.
    const char *const k_files[] = {
        "[controller]\np1_deadzone = 4000\n",
        "[controller]\np1_deadzone = 4000\np3_deadzone = 100\n",
        "[controller]\np2_deadzone = 12\n",
        "[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
        "[controller]\np1_deadzone = 4000\ndeadzone = 3277\n",
        "[controller]\ndeadzone = 0\n",
    };
    ScratchDir dir;
    for (const char *file : k_files) {
        const UserSettings first = settings_of(dir, file);
        ASSERT_TRUE(save_user_settings(dir / "first.toml", first));
        const UserSettings back = load_user_settings(dir / "first.toml");
        EXPECT_EQ(back.pad_deadzone, first.pad_deadzone) << file;
        // Equal values are not enough: a pad that lost or gained its flag would be written
        // differently by the next save.
        EXPECT_EQ(back.has_pad_deadzone, first.has_pad_deadzone) << file;
        ASSERT_TRUE(save_user_settings(dir / "second.toml", back));
        EXPECT_EQ(read_file(dir / "second.toml"), read_file(dir / "first.toml")) << file;
    }
}

TEST(UserSettingsWrite, HandEditsAreReplaced)
{
    ScratchDir dir;
    write_file(dir / "settings.toml", "# my notes\n[video]\nturbo_loads = true\nrenderer = \"software\"\n[mine]\nx = 1\n");
    UserSettings s = load_user_settings(dir / "settings.toml");
    // Both keys must have been read, or the missing turbo_loads line below would prove nothing
    // about the writer.
    ASSERT_TRUE(s.has_turbo_loads && s.has_renderer);
    // The save does not merge with the file it replaces. Only what the record holds survives, so
    // the note and the [mine] table are gone.
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    EXPECT_EQ(read_file(dir / "settings.toml"),
              std::string(k_header) + "\n[video]\nrenderer          = \"software\"\n\n[audio]\n");
}

TEST(UserSettingsWrite, TextTomlCannotHoldIsLeftOut)
{
    ScratchDir dir;
    UserSettings s;
    s.has_player_name = true;
    // The byte 0xFF cannot occur in UTF-8, which TOML requires. The space after it also ends the
    // hex escape, which would otherwise take in any hex digits that followed.
    s.player_name = "bad \xff name";
    s.has_language = true;
    s.language = "fr";
    // One bad string does not fail the save: its key is left out and the language is still
    // written. The expected JSON has an empty netplay table because the section heading follows
    // the flag, not the text.
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    EXPECT_EQ(config_test::tomllib_mismatch(dir / "settings.toml",
                                            R"({"video": {}, "audio": {}, "netplay": {}, "localization": {"language": "fr"}})"),
              "");
}

TEST(UserSettingsWrite, FailedReplacementKeepsWhatWasThere)
{
    ScratchDir dir;
    const auto path = dir / "settings.toml";
    write_file(path / "inside.txt", "keep"); // a folder where the file should be: the rename fails
    EXPECT_FALSE(save_user_settings(path, UserSettings{}));
    EXPECT_EQ(read_file(path / "inside.txt"), "keep");
    // The one entry expected is the folder named settings.toml itself. A temporary file left
    // beside it would make two.
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

// A save that cannot finish keeps the old file: a folder that takes no new files (permissions, which do
// not bind root) and a write cut short by the file-size limit (which does).
TEST(UserSettingsWrite, FailedWriteKeepsTheOldFile)
{
    const std::string old_text = "[video]\nrenderer = \"software\"\n";
    UserSettings s;
    s.has_renderer = true;
    s.has_player_name = true;
    // The name alone is four times the 1024-byte limit set below, so the write is sure to be cut
    // short.
    s.player_name = std::string(4096, 'p');
    {
        ScratchDir dir;
        const auto path = dir / "settings.toml";
        write_file(path, old_text);
        struct rlimit limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Only the soft limit is lowered. A process without privileges cannot raise a hard limit
        // again, so lowering that one would leave the limit in force for the tests that follow.
        const struct rlimit small = {1024, limit.rlim_max};
        // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit
        // fails with an error instead, and the save can report it.
        void (*const old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked later, since the limit holds for the whole process: it
        // and the signal handler are put back before any check can write output or leave the test.
        const bool saved = save_user_settings(path, s);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(saved);
        EXPECT_EQ(read_file(path), old_text);
        EXPECT_EQ(temporaries_in(dir.path().string()), 0);
    }
    if (::geteuid() != 0) {
        ScratchDir dir;
        const auto path = dir / "settings.toml";
        write_file(path, old_text);
        ::chmod(path.c_str(), 0640);
        ::chmod(dir.path().c_str(), 0500); // no new files in the folder
        // The old file itself can be written, so a save that opened it in place would succeed here
        // and destroy the old text. EXPECT and not ASSERT, so that a failure still reaches the
        // chmod below and the folder's contents can be removed again.
        EXPECT_FALSE(save_user_settings(path, s));
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(read_file(path), old_text);
    }
}

TEST(UserSettingsWrite, ReplacementKeepsPermissionsAndLeavesNoTemporaryFile)
{
    ScratchDir dir;
    const auto path = dir / "settings.toml";
    // The file has to exist first, so that there is a mode to carry over. A rename puts a new file
    // under the old name, and 0600 is stricter than what a new file usually gets, so a mode that
    // was not copied shows up.
    write_file(path, "");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(save_user_settings(path, UserSettings{}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode holds besides the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(UserSettingsWrite, LinkedFileIsReplacedThroughTheLink)
{
    ScratchDir dir;
    write_file(dir / "real/settings.toml", "old");
    std::filesystem::create_symlink(dir / "real/settings.toml", dir / "settings.toml");
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", UserSettings{}));
    // A rename onto the link's own name would replace the link with a plain file and leave the
    // real one as it was. Checking both the link and the target's text rules that out.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.toml"));
    EXPECT_EQ(read_file(dir / "real/settings.toml"), std::string(k_header) + "\n[video]\n\n[audio]\n");
}

// A process killed at any moment of a save leaves settings.toml whole: the old text or the new one; the
// next start sweeps the temporary files the killed saves left.
TEST(UserSettingsWrite, KillDuringWriteLeavesAFileThatParses)
{
    ScratchDir dir;
    const auto path = dir / "settings.toml";
    UserSettings first, second;
    first.has_player_name = second.has_player_name = true;
    first.player_name = std::string(1 << 18, 'a'); // large enough that a write takes a while
    // The names differ in letter and in length, 262144 against 196608 characters, so a file that
    // mixed the two saves, or stopped short, would match neither.
    second.player_name = std::string(3 << 16, 'b');
    // A whole file must be there before the first kill. Otherwise a round killed before its first
    // rename would load defaults, and the name would match neither text.
    ASSERT_TRUE(save_user_settings(path, first));

    const KillRounds k = kill_writer_rounds(
        12, 12345, [&](uint64_t i) { save_user_settings(path, (i & 1) ? first : second); },
        [&](int round) {
            // Loading does two jobs: it reads the file and removes the leftovers. It therefore has
            // to come before the count of temporary files, which would otherwise see what the
            // killed save left.
            const UserSettings now = load_user_settings(path);
            // An ASSERT inside this lambda leaves only the lambda, so the test itself goes on
            // after a failed round.
            ASSERT_FALSE(now.parse_failed) << "round " << round;
            ASSERT_TRUE(now.player_name == first.player_name || now.player_name == second.player_name) << round;
            ASSERT_EQ(temporaries_in(dir.path().string()), 0) << "loading sweeps what a killed save left";
        });
    // Without enough kills that land during a write, the rounds could all pass and show nothing,
    // so at least half must count as such.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_EQ(config_test::tomllib_error(path), "");
}
