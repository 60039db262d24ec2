// The launcher hand-off: what main puts in the settings block and descriptor, and what each result code
// takes back into the run and into settings.toml.
#include "host/launcher_handoff.h"

#include "disc/disc_select.h"
#include "host/host_globals.h"
#include "input/host_pad_sampling.h"
#include "launcher/launcher_model.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A start-up record whose executable lives in the folder, so settings.toml and the sidecars are there.
struct Startup {
    // Members are initialised in declaration order: argv0 is built from dir, so dir has to stay
    // above it. Destruction runs the other way, which keeps the folder until the rest of the
    // record is gone.
    TempDir dir;
    std::string argv0 = dir.file("korvalith");
    HostStartup s;
    std::unique_ptr<HostLauncherHandoff> h{new HostLauncherHandoff};
    Startup()
    {
        // The globals outlive a test, so they are reset for every start-up record. A test that
        // wants its own g_video_ values has to set them after constructing Startup and before
        // prepare(); a second Startup in the same test resets them again.
        host_globals_reset();
        g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
        s.argv0 = argv0.c_str();
        s.settings_path = dir.file("settings.toml");
        s.memcard_dir = dir.path;
    }
    // Kept apart from the constructor so that a test can first change s and the globals that the
    // hand-off is filled from. Changes to the block itself belong after this call.
    void prepare() { host_launcher_prepare(s, h.get()); }
};

}  // namespace

// A region that is given wins over the id: "(Asia)" stays although SCES-1 alone would give
// "(Europe)". Without one, the letters at the start of the id decide, in either case, as sles_123
// shows. An id that is cut short ("SC") or has an unknown prefix gives an empty label.
TEST(LauncherHandoff, RegionLabels)
{
    struct Case {
        const char *region, *id, *label;
    };
    const Case k_cases[] = {
        {"", "SCES-00001", "(Europe)"}, {"", "sles_123", "(Europe)"}, {"", "SCUS-9", "(USA)"},
        {"", "SLUS-1", "(USA)"},        {"", "LSP-7", "(USA)"},       {"", "SLPM-5", "(Japan)"},
        {"", "SCPS", "(Japan)"},        {"", "SC", ""},              {"", "ABCD-1", ""},
        {"(Asia)", "SCES-1", "(Asia)"},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.label, host_launcher_region_label(c.region, c.id)) << c.region << " " << c.id;
}

TEST(LauncherHandoff, ResolutionChoicesAddTheCurrentLineCountWhenNoPresetHasIt)
{
    struct Case {
        int32_t lines, reference;
        const char *ninth; // null: the eight presets alone
    };
    // 1200 lines over a reference of 240 is 5x. A reference of 0 still has to yield a multiple,
    // here 2x for 300 lines. 1080 is already a preset, and -1, 0 and 1 are not offered as line
    // counts of their own.
    const Case k_cases[] = {{1200, 240, "5x (1200 lines)"}, {300, 0, "2x (300 lines)"}, {1080, 240, nullptr},
                            {-1, 240, nullptr},             {1, 240, nullptr},         {0, 240, nullptr}};
    for (const Case &c : k_cases) {
        std::vector<std::string> labels;
        std::vector<int32_t> values;
        host_launcher_resolution_choices(c.lines, c.reference, &labels, &values);
        // The two lists run in parallel, a label and its value sharing an index, so a difference
        // in length stops the test before the lists are indexed.
        ASSERT_EQ(labels.size(), values.size());
        EXPECT_EQ("Native", labels.front());
        EXPECT_EQ(-1, values[7]) << "Match display is the eighth";
        if (!c.ninth) {
            EXPECT_EQ(8u, labels.size()) << c.lines;
            continue;
        }
        // Stops the test here when the extra choice is absent, because index 8 below would
        // otherwise be past the end.
        ASSERT_EQ(9u, labels.size()) << c.lines;
        EXPECT_EQ(c.ninth, labels[8]);
        EXPECT_EQ(c.lines, values[8]);
    }
}

TEST(LauncherHandoff, BlockAndDescriptorFromTheRun)
{
    Startup t;
    // 960 pixels across comes back as window scale 3. The block has its own units for several of
    // these values: the FMV filter 3 becomes 4, and the strength 0.25 becomes 25 percent.
    g_video_win_w = 960;
    g_video_renderer = 0;  // software, but not chosen in settings.toml
    g_video_fmv_filter = 3;
    g_video_scanline_strength = 0.25f;
    t.s.settings.has_scanline_strength = true;
    // The device text decides the source: "keyboard" becomes source 1, while another name becomes
    // source 2 and is copied to pad_guid. The dead zone goes from raw units to percent, so 32767
    // becomes 100.
    t.s.players[0] = {"keyboard", 1, 32767, true};
    t.s.players[1] = {"My Pad Name", 2, 0, true};
    t.s.card2_enabled = false;
    t.s.game_id = "SCES-01234";
    t.prepare();
    const MirselLauncherCSettings &b = t.h->block;
    const MirselLauncherCHostDescriptor &d = t.h->descriptor;
    EXPECT_EQ("PSX - Launcher", t.h->title) << "a game without a name";
    EXPECT_EQ(3, b.window_scale);
    EXPECT_EQ(1, b.renderer_index) << "software counts only when settings.toml chose it";
    EXPECT_EQ(4, b.fmv_filter);
    EXPECT_EQ(25, b.scanline_strength);
    // This test sets neither rewind value, so 50 and 15 are what a start without a choice of its
    // own shows.
    EXPECT_EQ(50, b.rewind_depth);
    EXPECT_EQ(15, b.rewind_interval);
    EXPECT_EQ(1, b.player_source[0]);
    EXPECT_EQ(100, b.deadzone[0]);
    EXPECT_EQ(2, b.player_source[1]);
    // Both sides are C strings here, and EXPECT_EQ would compare their addresses. Where one side
    // is a std::string, as for the card path below, EXPECT_EQ compares the text.
    EXPECT_STREQ("My Pad Name", b.pad_guid[1]);
    EXPECT_EQ(2, b.pad_mode[1]);
    EXPECT_EQ(t.dir.file("card1.mcd"), b.memcard_path[0]);
    EXPECT_EQ(1, b.memcard_enabled[0]);
    // A disabled card is -1 in the block, not 0. Play reads the same value back into
    // card2_enabled.
    EXPECT_EQ(-1, b.memcard_enabled[1]);
    EXPECT_STREQ("", b.bios_path);

    EXPECT_STREQ("psx", d.platform_id);
    EXPECT_STREQ("Disc", d.media_noun);
    EXPECT_STREQ("(Europe)", d.game_region);
    EXPECT_EQ(2, d.renderer_count);
    EXPECT_STREQ("OpenGL (Recommended)", d.renderer_labels[1]);
    EXPECT_EQ(4, d.shortcut_count);
    EXPECT_EQ(&ae_disc_verify, d.disc_verify);
    EXPECT_NE(nullptr, d.bios_verify);
    EXPECT_NE(nullptr, d.memcard_inspect);
    EXPECT_EQ(nullptr, d.netplay);
    EXPECT_EQ(0, d.netplay_offered);
    EXPECT_EQ(t.dir.file("keybinds.ini"), d.keybinds_path);
    EXPECT_EQ(t.dir.file("config.ini"), d.config_ini_path);
    EXPECT_EQ(8, d.resolution_count);

    // A second record, with the globals reset again, so the window width and filters set for the
    // first one do not reach it.
    Startup v;
    v.s.game_name = "Velko Drift";
    v.s.offer_vulkan = true;
    g_video_renderer = 7;
    g_video_internal_res = 1200;
    v.prepare();
    EXPECT_EQ("Velko Drift - Launcher", v.h->title);
    EXPECT_EQ(3, v.h->descriptor.renderer_count);
    EXPECT_EQ(1, v.h->block.renderer_index) << "an index past the offered renderers";
    ASSERT_EQ(9, v.h->descriptor.resolution_count);
    EXPECT_STREQ("5x (1200 lines)", v.h->descriptor.resolution_labels[8]);
}

TEST(LauncherHandoff, BiosShownFromTheSidecarOnlyWhenItExists)
{
    Startup t;
    write_file(t.dir.file("bios.bin"), std::string(512 * 1024, '\0'));
    // The sidecar is a text file beside the executable with the path on one line; the newline must
    // not end up in the path that is shown.
    write_file(t.dir.file("bios.cfg"), t.dir.file("bios.bin") + "\n");
    t.prepare();
    // The block holds the resolved path, so the expected one is resolved too; a temporary folder
    // reached through a symbolic link would otherwise compare unequal.
    EXPECT_EQ(fs::weakly_canonical(t.dir.file("bios.bin")).string(), t.h->block.bios_path);

    Startup gone;
    write_file(gone.dir.file("bios.cfg"), gone.dir.file("missing.bin") + "\n");
    gone.prepare();
    EXPECT_STREQ("", gone.h->block.bios_path);
}

TEST(LauncherHandoff, QuitSavesTheChoicesAndEndsWithStatusZero)
{
    Startup t;
    t.prepare();
    MirselLauncherCSettings &b = t.h->block;
    b.skip_launcher = 1;
    b.display_aspect = 1;
    b.player_source[0] = 0;
    b.player_source[1] = 1;
    // Percent goes back to raw units with the fraction dropped: 50 * 32767 / 100 is 16383.5,
    // stored as 16383.
    b.deadzone[0] = 50;
    b.scanline_strength = 70;
    b.rewind_depth = 0;
    std::snprintf(b.player_name, sizeof b.player_name, "Ada");
    testing::internal::CaptureStderr();
    // Result 1 is Quit. The return value is the status the process should end with, while -1, as
    // the other tests expect, means that start-up goes on. Capturing has to begin before this
    // call, as the message is printed during it.
    EXPECT_EQ(0, host_launcher_take_back(t.s, *t.h, 1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("korvalith: launcher closed; exiting.\n"));

    // Read back from the file and not from t.s, so that both the writing and the host's own reader
    // are covered.
    const KorvalithV4::UserSettings u = KorvalithV4::load_user_settings(t.s.settings_path);
    ASSERT_FALSE(u.parse_failed);
    EXPECT_TRUE(u.skip_launcher);
    EXPECT_EQ(16, u.aspect_ratio_w);
    EXPECT_EQ(9, u.aspect_ratio_h);
    EXPECT_EQ("none", u.pad_device[0]);
    EXPECT_EQ("keyboard", u.pad_device[1]);
    EXPECT_EQ(16383, u.pad_deadzone[0]);
    EXPECT_DOUBLE_EQ(0.7, u.scanline_strength);
    EXPECT_EQ(50, u.rewind_depth) << "a depth below 1 becomes 50";
    EXPECT_EQ("Ada", u.player_name);
    EXPECT_FALSE(fs::exists(t.dir.file("disc.cfg"))) << "Quit chooses no disc";
}

TEST(LauncherHandoff, PlayAppliesTheChoicesToTheRun)
{
    Startup t;
    write_file(t.dir.file("game.bin"), "disc");
    // Set before prepare() so that the hand-off starts from a named gamepad. The test later picks
    // source 2 for this player without writing a pad name, which must not wipe the device.
    t.s.players[1].device = "gamepad:Old Pad";
    t.prepare();
    MirselLauncherCSettings &b = t.h->block;
    b.renderer_index = 0;
    b.internal_resolution = 1080;
    b.scanlines = 1;
    b.scanline_strength = 40;
    b.vsync = 3;
    b.player_source[0] = 2;
    std::snprintf(b.pad_guid[0], sizeof b.pad_guid[0], "Arcade Stick");
    b.player_source[1] = 2;
    b.memcard_enabled[1] = -1;
    b.shortcut_pad[0] = 50;  // not a hotkey code: the default comes back
    b.bios_path[0] = 0;      // "no BIOS"
    // The chosen disc comes back through out_path and not through the block. The path is passed as
    // an argument to "%s", so a percent sign in it is not read as a format.
    std::snprintf(t.h->out_path, sizeof t.h->out_path, "%s", t.dir.file("game.bin").c_str());
    EXPECT_EQ(-1, host_launcher_take_back(t.s, *t.h, 0));

    EXPECT_EQ(0, g_video_renderer);
    EXPECT_EQ(1080, g_video_internal_res);
    EXPECT_EQ(1, g_video_scanlines);
    EXPECT_FLOAT_EQ(0.4f, g_video_scanline_strength);
    EXPECT_EQ(-1, g_video_vsync) << "adaptive";
    EXPECT_EQ(1272, g_hotkey_pad_rewind);
    EXPECT_EQ("Arcade Stick", t.s.players[0].device);
    EXPECT_EQ("gamepad:Old Pad", t.s.players[1].device) << "a device that named a gamepad is kept";
    EXPECT_FALSE(t.s.card2_enabled);
    EXPECT_EQ(fs::path(t.dir.file("game.bin")), t.s.current_disc);
    EXPECT_EQ(fs::path(t.dir.file("game.bin")), read_cached_path(t.s.argv0, "disc.cfg"));
    // settings.toml's disc replaces game.toml's at the next start (disc.cfg does not): it is kept there too,
    // relative to the executable's folder as disc.cfg keeps it.
    EXPECT_TRUE(t.s.settings.has_disc_path);
    EXPECT_EQ(fs::path("game.bin"), t.s.settings.disc_path);
    EXPECT_FALSE(t.s.bios_chosen) << "no BIOS boots the shipped one";
    EXPECT_EQ(HostStartup{}.bios_path, t.s.bios_path);
    EXPECT_TRUE(fs::exists(t.dir.file("bios.cfg")));
    EXPECT_TRUE(read_cached_path(t.s.argv0, "bios.cfg").empty()) << "bios.cfg is written empty";
    EXPECT_TRUE(fs::exists(t.s.settings_path));
}

// Each row of the Settings page: its operation on the launcher's model changes the block, and after Play
// settings.toml holds a value other than the one an unchanged Play writes, as the host's reader gives it back.
TEST(LauncherHandoff, SettingsRowsReachSettingsTomlAfterPlay)
{
    using U = KorvalithV4::UserSettings;
    struct Row {
        const char *name;
        std::function<void(LauncherModel *)> change;
        // Returning double lets switches, counts and sizes share one comparison.
        std::function<double(const U &)> stored;
    };
    // A setter row has to pass a value other than the one an unchanged start holds: renderer 0
    // works because the start has 1. A new default equal to a row's value would make that row
    // fail.
    const Row rows[] = {
        {"Window size", launcher_model_cycle_window_size, [](const U &u) { return u.window_width; }},
        {"Fullscreen", [](LauncherModel *m) { launcher_model_set_fullscreen(m, 2); }, [](const U &u) { return u.fullscreen; }},
        {"Renderer", [](LauncherModel *m) { launcher_model_set_renderer(m, 0); }, [](const U &u) { return u.renderer; }},
        {"Texture filtering", launcher_model_toggle_texture_filter, [](const U &u) { return u.texture_filtering; }},
        {"Antialiasing", launcher_model_cycle_aa, [](const U &u) { return u.antialiasing; }},
        {"FMV filtering", launcher_model_cycle_fmv_filter, [](const U &u) { return u.fmv_filter; }},
        {"Perspective textures", launcher_model_toggle_perspective_texturing,
         [](const U &u) { return u.perspective_texturing; }},
        {"Screen model", launcher_model_cycle_screen_kind, [](const U &u) { return u.crt_filter; }},
        {"Scanlines", launcher_model_toggle_scanlines, [](const U &u) { return u.scanlines; }},
        {"VSync", [](LauncherModel *m) { launcher_model_set_vsync(m, 2); }, [](const U &u) { return u.vsync; }},
        {"Rewind", launcher_model_toggle_rewind_enabled, [](const U &u) { return u.rewind; }},
        {"Rewind buffer", launcher_model_cycle_rewind_depth, [](const U &u) { return u.rewind_depth; }},
        // From 15 the cycle offers 30, which the next start keeps.
        {"Rewind interval", launcher_model_cycle_rewind_interval, [](const U &u) { return u.rewind_interval; }},
        {"Sample rate", launcher_model_cycle_freq, [](const U &u) { return u.frequency; }},
        {"High-quality SPU", launcher_model_toggle_spu_hq, [](const U &u) { return u.spu_hq; }},
    };
    // Play through the model, with a change or none; what settings.toml then reads.
    auto play = [](const std::function<void(LauncherModel *)> &change) {
        // A fresh folder and reset globals for each call, so one row's change cannot show up in
        // the next.
        Startup t;
        write_file(t.dir.file("game.bin"), "disc");
        t.prepare();
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &t.h->block, &t.h->descriptor, nullptr);
        // play(nullptr) makes an empty std::function, and calling that would throw.
        if (change)
            change(m.get());
        // The model works on its own state; without the commit the change would not be in the
        // block that is taken back below.
        launcher_model_commit(m.get(), &t.h->block);
        std::snprintf(t.h->out_path, sizeof t.h->out_path, "%s", t.dir.file("game.bin").c_str());
        EXPECT_EQ(-1, host_launcher_take_back(t.s, *t.h, 0));
        return KorvalithV4::load_user_settings(t.s.settings_path);
    };
    const U unchanged = play(nullptr);
    ASSERT_FALSE(unchanged.parse_failed);
    for (const Row &r : rows) {
        const U u = play(r.change);
        EXPECT_NE(r.stored(unchanged), r.stored(u)) << r.name;
    }
}

// A match the launcher handed over becomes the session settings of the netplay start; none leaves netplay
// off. The slot count is at least 2 (the game's player count when larger) and at most 2.
TEST(LauncherHandoff, PlayWithALaunchRecordRequestsItsMatch)
{
    struct Case {
        int32_t valid, slot_count, players;
        bool requested;
        int32_t slots;
    };
    // In the rows with a record, the slots come out as the larger of 2 and the player count,
    // whatever the record asks for: 0 with three players gives 3, and 5 with one player gives 2.
    const Case k_cases[] = {
        {0, 2, 1, false, 0},  // no record
        {1, 1, 1, true, 2},
        {1, 0, 3, true, 3},
        {1, 2, 1, true, 2},
        {1, 5, 1, true, 2},
    };
    for (const Case &c : k_cases) {
        Startup t;
        t.s.game.players = c.players;
        t.prepare();
        MirselLauncherCLaunchSettings &r = t.h->block.netplay_launch_settings;
        r.valid = c.valid;
        r.slot = 1;
        r.slot_count = c.slot_count;
        r.input_delay = 4;
        r.mode = 1;
        r.session = 77;
        r.force_turn = 1;
        std::memset(r.bind, 'b', sizeof r.bind);  // a full field without its terminator stays in bounds
        std::snprintf(r.peer, sizeof r.peer, "203.0.113.7:7000");
        EXPECT_EQ(-1, host_launcher_take_back(t.s, *t.h, 0));
        EXPECT_EQ(c.requested, t.s.netplay_requested) << c.slot_count;
        EXPECT_EQ(c.requested, t.s.netplay_from_launcher) << c.slot_count;
        EXPECT_EQ(c.requested, t.s.netplay_from_lobby) << "no lobby hand-off of its own is running";
        if (!c.requested)
            continue;
        const PsxNetplayConfig &n = t.s.launcher_netplay;
        EXPECT_EQ(1u, n.enabled);
        EXPECT_EQ(1, n.slot);
        EXPECT_EQ(c.slots, n.slots) << c.slot_count << " slots, " << c.players << " players";
        EXPECT_EQ(4, n.delay);
        EXPECT_EQ(1, n.mode);
        EXPECT_EQ(77u, n.session_id);
        EXPECT_EQ(1u, n.force_turn);
        // The last byte is given up for the terminator, leaving 63 characters of the filled field.
        EXPECT_EQ(std::string(63, 'b'), n.bind);
        EXPECT_STREQ("203.0.113.7:7000", n.peer);
    }
}

TEST(LauncherHandoff, OtherResultsTakeNothingBack)
{
    // With these results the block and out_path are ignored even though they were changed, and
    // start-up goes on with its own values. Renderer 1 is the value from before the launcher, not
    // the 0 written here.
    for (int result : {2, 3, -1}) {
        Startup t;
        t.prepare();
        t.h->block.skip_launcher = 1;
        t.h->block.renderer_index = 0;
        std::snprintf(t.h->out_path, sizeof t.h->out_path, "/elsewhere.cue");
        EXPECT_EQ(-1, host_launcher_take_back(t.s, *t.h, result)) << result;
        EXPECT_FALSE(t.s.skip_launcher) << result;
        EXPECT_EQ(1, g_video_renderer) << result;
        EXPECT_TRUE(t.s.current_disc.empty()) << result;
        EXPECT_FALSE(fs::exists(t.s.settings_path)) << result;
    }
}
