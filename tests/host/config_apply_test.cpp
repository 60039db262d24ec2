// Configuration application: hotkey validation, settings.toml values with their mod-owned clamps and
// environment overrides, the syntax-error recovery, the disc roster selection and the game options file.
#include "host/host_startup.h"

#include "host/host_globals.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// A start-up record whose executable lives in the folder, so settings.toml is read from there.
HostStartup startup_in(const TempDir &dir, std::string *argv0)
{
    *argv0 = dir.file("korvalith");
    // The record borrows the caller's string through a plain pointer, so argv0 must outlive it and
    // must not be reassigned while the record is in use.
    HostStartup s;
    s.argv0 = argv0->c_str();
    s.settings_path = dir.file("settings.toml");
    return s;
}

}  // namespace

TEST(ConfigApply, HotkeyValidation)
{
    struct Case {
        int32_t code, fallback, kept;
    };
    // Neighbouring codes mark where acceptance changes: 26 is kept and 27 is not, 111 is kept and
    // 112 is not. Code 0 is kept rather than replaced by the fallback. In the rows with fallback 9
    // the code is never 9, so the result shows which of the two came back.
    const Case k_cases[] = {{50, 1272, 1272},  {105, 2040, 105}, {1000, 0, 0},   {1001, 1528, 1001},
                            {0, 1272, 0},      {26, 9, 26},      {27, 9, 9},     {99, 9, 9},
                            {111, 9, 111},     {112, 9, 9},      {-5, 9, 9},     {4095, 9, 4095}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.kept, host_validate_hotkey(c.code, c.fallback)) << c.code;
}

TEST(ConfigApply, SettingsValuesClampsAndEnvironment)
{
    TempDir dir;
    std::string argv0;
    // Settings end up in process-wide globals, so values from an earlier test have to be cleared
    // first.
    host_globals_reset();
    // The pad codes repeat rows of the hotkey table: 50 is refused and gives the default 1272,
    // 1000 gives 0, and 105 and 1001 are kept.
    write_file(dir.file("settings.toml"), "[video]\nfov_scale = 0.0\naspect_ratio = \"16:9\"\nwindow_width = 1600\n"
                                          "[hotkeys]\nrewind_pad = 50\nsave_state_menu_pad = 105\n"
                                          "fast_forward_toggle_pad = 1000\nfast_forward_pad = 1001\n");
    setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
    HostStartup s = startup_in(dir, &argv0);
    host_apply_user_settings(s);
    EXPECT_DOUBLE_EQ(1.0, g_fov_scale) << "fov_scale 0 is refused";
    EXPECT_EQ(4, g_video_aspect_num) << "widescreen is mod-owned: 16:9 is clamped";
    EXPECT_EQ(3, g_video_aspect_den);
    EXPECT_EQ(1600, g_video_win_w);
    EXPECT_EQ(1272, g_hotkey_pad_rewind);
    EXPECT_EQ(105, g_hotkey_pad_save_state_menu);
    EXPECT_EQ(0, g_hotkey_pad_fast_forward_toggle);
    EXPECT_EQ(1001, g_hotkey_pad_fast_forward);
    EXPECT_EQ(0, g_frame_interpolation_fps) << "an interpolation rate of 60 is ignored";

    // Nothing is reset in between, so the second pass must itself replace the 1.0 and the rate of
    // 0 left by the first.
    write_file(dir.file("settings.toml"), "[video]\nfov_scale = 8.0\n");
    setenv("PSX_FRAME_INTERPOLATION_FPS", "120", 1);
    HostStartup t = startup_in(dir, &argv0);
    host_apply_user_settings(t);
    EXPECT_DOUBLE_EQ(8.0, g_fov_scale);
    EXPECT_EQ(120, g_frame_interpolation_fps) << "the environment comes after the clamps";
    // Later tests in this process would otherwise inherit the rate.
    unsetenv("PSX_FRAME_INTERPOLATION_FPS");
}

TEST(ConfigApply, SyntaxErrorRecovery)
{
    TempDir dir;
    std::string argv0;
    host_globals_reset();
    g_headless = true;
    // The table header lacks its closing bracket. The renderer line below it is well formed, yet
    // it must not be applied either.
    write_file(dir.file("settings.toml"), "[video\nrenderer = 0\n");
    HostStartup s = startup_in(dir, &argv0);
    host_apply_user_settings(s);
    EXPECT_EQ("[video\nrenderer = 0\n", read_file(dir.file("settings.toml.bad"))) << "the broken file is kept aside";
    EXPECT_EQ("", read_file(dir.file("settings.toml")));
    EXPECT_FALSE(s.settings.has_renderer);
}

TEST(ConfigApply, DiscRosterSelection)
{
    TempDir dir;
    std::string argv0;
    host_globals_reset();
    for (const char *name : {"a.cue", "b.cue", "c.cue"})
        write_file(dir.file(name), "FILE \"x.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir.file("settings.toml"), "[disc]\nselected = 7\n");
    HostStartup s = startup_in(dir, &argv0);
    s.roster = {dir.file("a.cue"), dir.file("b.cue"), dir.file("c.cue")};
    // Starting on the first disc makes the change to c.cue visible.
    s.current_disc = s.roster.front();
    host_apply_user_settings(s);
    // Disc numbers count from one: 7 is brought down to 3, which is roster index 2.
    EXPECT_EQ(3, s.disc_number) << "a selection past the roster takes its last disc";
    EXPECT_EQ("c", s.current_disc.stem().string());
}

TEST(ConfigApply, GameOptionsWithAnEmptyIdUseTheGameFile)
{
    TempDir dir;
    write_file(dir.file("game_options.toml"), "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 1\n");
    HostStartup s;
    // With an empty id the name comes from this path: game.toml gives game.options.
    s.game_config_path = dir.file("game.toml");
    s.memcard_dir = dir.path;
    s.game_id = "";
    // The chosen path is read from the printed output, so the capture has to begin before the
    // call.
    testing::internal::CaptureStdout();
    host_apply_game_options(s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("-> " + dir.file("game.options"))) << out;
}
