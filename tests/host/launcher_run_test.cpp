// Start-up's launcher step in the executable: when the launcher runs, Quit ends the process with status 0
// and saves settings.toml, and every road that skips it or comes back without a choice (no window, the
// picker self-test) boots the guest.
#include "tests/host/launcher_layout.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

namespace fs = std::filesystem;

TEST(LauncherRun, QuitEndsTheRunAndOtherRoadsBootTheGuest)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";

    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char *settings; // settings.toml before the run, null for none
        bool quits;
        const char *printed = ""; // also on standard output
    };
    const Case k_cases[] = {
        {"the launcher closes", {}, {}, nullptr, true},
        {"PSX_NO_LAUNCHER=0 skips it", {}, {{"PSX_NO_LAUNCHER", "0"}}, nullptr, false},
        {"--no-launcher skips it", {"--no-launcher"}, {}, nullptr, false},
        {"skip_launcher in settings.toml", {}, {}, "[launcher]\nskip_launcher = true\n", false},
        {"no window for the launcher (result 2)", {"--launcher", "--headless"}, {{"SDL_VIDEODRIVER", "dummy"}},
         nullptr, false},
        {"the picker self-test (result 2)", {}, {{"MIRSEL_UI_PICKER_SELFTEST", "1"}, {"PATH", "/nonexistent"}},
         nullptr, false, "[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"},
    };
    for (const Case &c : k_cases) {
        // The executable's folder holds settings.toml: each run gets a folder of its own.
        TempDir dir;
        const std::string exe = dir.file("korvalith");
        fs::create_symlink(KORVALITH_SIDELOAD, exe);
        write_file(dir.file("rom.bin"), std::string(524288, '\0'));
        if (c.settings)
            write_file(dir.file("settings.toml"), c.settings);
        std::vector<std::string> argv{exe, "--bios", dir.file("rom.bin"), "--memcard-dir", dir.file("cards"),
                                      "--frames", "20"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::pair<std::string, std::string>> env{
            {"DISPLAY", x.display()},           {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},       {"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE},
            {"LNG_SMOKE_FRAMES", "20"},         {"LP_NUM_THREADS", "2"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};  // X11 and the GL driver keep allocations until exit
        for (const auto &e : c.env) {
            std::erase_if(env, [&](const auto &kv) { return kv.first == e.first; });
            env.push_back(e);
        }
        const ProcessResult r = run_process(argv, env, dir.path, 120);
        EXPECT_EQ(0, r.status) << c.name << "\n" << r.out << r.err;
        const bool closed = r.err.find("korvalith: launcher closed; exiting.\n") != std::string::npos;
        const bool booted = r.out.find("korvalith runtime: loading BIOS from") != std::string::npos;
        EXPECT_EQ(c.quits, closed) << c.name << "\n" << r.err;
        EXPECT_EQ(!c.quits, booted) << c.name << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.printed)) << c.name << "\n" << r.out;
        if (c.quits) {
            EXPECT_TRUE(fs::exists(dir.file("settings.toml"))) << c.name << ": Quit saves the settings";
        } else if (!c.settings) {
            EXPECT_FALSE(fs::exists(dir.file("settings.toml"))) << c.name << ": nothing was chosen";
        }
    }
}

// The window manager's close on the launcher's window is Quit: exit 0, the message, settings.toml saved.
TEST(LauncherRun, TheWindowManagersCloseEndsTheRunAsQuitDoes)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
    // The tool's own failures: no window id, and an id no window has.
    EXPECT_EQ(2, run_process({WM_CLOSE}, xenv, dir.path, 10).status);
    const ProcessResult none = run_process({WM_CLOSE, "0x7ffffff0"}, xenv, dir.path, 10);
    EXPECT_EQ(1, none.status);
    EXPECT_NE(std::string::npos, none.err.find("does not exist")) << none.err;

    const std::string exe = dir.file("korvalith");
    fs::create_symlink(KORVALITH_SIDELOAD, exe);
    write_file(dir.file("rom.bin"), std::string(524288, '\0'));
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"},       {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "2"},  {"ASAN_OPTIONS", "detect_leaks=0"}, {"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE}};
    auto run = std::async(std::launch::async, [&] {
        return run_process({exe, "--bios", dir.file("rom.bin"), "--memcard-dir", dir.file("cards")}, env, dir.path,
                           120);
    });
    // No game configuration: the title is "PSX - Launcher". Wait for it to map, then close it.
    std::string window;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.empty() && std::chrono::steady_clock::now() < give_up &&
           run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const ProcessResult s =
            run_process({"/usr/bin/xdotool", "search", "--name", "PSX - Launcher"}, xenv, dir.path, 10);
        if (s.status == 0 && !s.out.empty())
            window = s.out.substr(0, s.out.find('\n'));
    }
    ASSERT_FALSE(window.empty()) << "no launcher window";
    const ProcessResult closed = run_process({WM_CLOSE, window}, xenv, dir.path, 10);
    EXPECT_EQ(0, closed.status) << closed.err;
    const ProcessResult r = run.get();
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("korvalith: launcher closed; exiting.\n")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("korvalith runtime: loading BIOS from")) << r.out;
    EXPECT_TRUE(fs::exists(dir.file("settings.toml")));
}

#ifdef DEMO_GAME_TOML

// As a user would: the dashboard on the demo (shot by the launcher's script, its layout written), shots of
// the dashboard at 819 and 820 pixels, of the built-in browser Browse opens and of the dialogs, then a
// scripted click on PLAY where the layout says it is starts the game in the same process.
TEST(LauncherRun, PlayOnTheDemoStartsTheGameInTheSameProcess)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    // A copy of the demo's package: Play records the multitap choice in its game.toml.
    fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), dir.file("demo"), fs::copy_options::recursive);
    const std::string game = dir.file("demo/game.toml");
    const std::vector<std::pair<std::string, std::string>> base{
        {"DISPLAY", x.display()},      {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "2"},       {"ASAN_OPTIONS", "detect_leaks=0"},
        {"LNG_LAYOUT_DUMP", dir.file("layout.txt")}};
    auto run = [&](const std::string &script) {
        auto env = base;
        env.emplace_back("LNG_SCRIPT", script);
        return run_process({exe, "--game", game, "--memcard-dir", dir.file("cards"), "--frames", "30"}, env, dir.path,
                           180);
    };

    const ProcessResult look = run("wait:10;shot:" + dir.file("dashboard.png"));
    ASSERT_EQ(0, look.status) << look.err;
    EXPECT_NE(std::string::npos, look.err.find("[dbg] script: 2 commands")) << look.err;
    EXPECT_NE(std::string::npos, look.err.find("[dbg] shot -> " + dir.file("dashboard.png"))) << look.err;
    EXPECT_NE(std::string::npos, look.err.find("korvalith: launcher closed; exiting.")) << "a used-up script closes";
    EXPECT_EQ(std::string::npos, look.out.find("korvalith runtime: loading BIOS")) << look.out;
    EXPECT_EQ("\x89PNG", read_file(dir.file("dashboard.png")).substr(0, 4));
    const std::string play_click = click_on(dir.file("layout.txt"), "footer.play");
    const std::string browse = click_on(dir.file("layout.txt"), "game.browse");
    const std::string skip = click_on(dir.file("layout.txt"), "footer.skip");
    ASSERT_FALSE(play_click.empty() || browse.empty() || skip.empty()) << read_file(dir.file("layout.txt"));

    // The dashboard at both sides of its narrow layout, and the built-in browser opened by Browse.
    auto env = base;
    env.emplace_back("MIRSEL_UI_BUILTIN_FILE_PICKER", "1");
    env.emplace_back("LNG_SCRIPT", "size:819x880;wait:3;shot:" + dir.file("819.png") + ";size:820x880;wait:3;shot:" +
                                       dir.file("820.png") + ";size:1100x880;wait:3;" + browse + ";wait:3;shot:" +
                                       dir.file("browser.png"));
    const ProcessResult shots = run_process({exe, "--game", game}, env, dir.path, 180);
    ASSERT_EQ(0, shots.status) << shots.err;
    struct Shot {
        const char *name;
        int width;
        bool modal;  // the page behind is dimmed
    };
    auto check_shot = [&](const Shot &s) {
        int w = 0, h = 0, n = 0;
        unsigned char *rgb = stbi_load(dir.file(s.name).c_str(), &w, &h, &n, 3);
        ASSERT_NE(nullptr, rgb) << s.name;
        EXPECT_EQ(s.width, w) << s.name;
        EXPECT_EQ(880, h) << s.name;
        size_t background = 0, text = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h) * 3; i += 3) {
            auto near = [&](int r, int g, int b, int tol) {
                return std::abs(rgb[i] - r) <= tol && std::abs(rgb[i + 1] - g) <= tol &&
                       std::abs(rgb[i + 2] - b) <= tol;
            };
            background += near(10, 13, 22, 3);  // the theme's background
            text += near(236, 238, 246, 12);     // its text colour: glyphs were drawn
        }
        stbi_image_free(rgb);
        if (!s.modal) {
            EXPECT_GT(background, size_t(w) * size_t(h) / 20) << s.name;
        }
        EXPECT_GT(text, 50u) << s.name;
    };
    for (const Shot &s : {Shot{"819.png", 819, false}, Shot{"820.png", 820, false}, Shot{"browser.png", 1100, true}})
        check_shot(s);
    const std::string open_layout = read_file(dir.file("layout.txt"));
    EXPECT_NE(std::string::npos, open_layout.find("picker.entries ")) << "the browser is drawn\n" << open_layout;

    // "Skip launcher on boot" asks first (its dialog shot): where its confirmation is, then ticked, confirmed
    // and PLAY.
    ASSERT_EQ(0, run("wait:5;" + skip + ";wait:5;shot:" + dir.file("skip.png")).status);
    check_shot(Shot{"skip.png", 1100, true});
    const std::string confirm = click_on(dir.file("layout.txt"), "skip.ok");
    ASSERT_FALSE(confirm.empty()) << read_file(dir.file("layout.txt"));
    const ProcessResult play = run("wait:5;" + skip + ";wait:5;" + confirm + ";wait:5;" + play_click + ";wait:900");
    ASSERT_EQ(0, play.status) << play.err;
    EXPECT_EQ(std::string::npos, play.err.find("launcher closed")) << play.err;
    EXPECT_NE(std::string::npos, play.out.find("korvalith runtime: loading BIOS")) << play.out;
    EXPECT_NE(std::string::npos, read_file(dir.file("disc.cfg")).find("VDRIFT.cue")) << "Play remembers the disc";
    EXPECT_NE(std::string::npos, read_file(dir.file("settings.toml")).find("skip_launcher = true"));
    EXPECT_NE(std::string::npos, read_file(game).find("multitap_analog = true"));

    // The next start goes straight to the game (a launcher would have quit at once).
    const ProcessResult again = run("quit");
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_EQ(std::string::npos, again.err.find("[dbg] script")) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("korvalith runtime: loading BIOS")) << again.out;

    // A BIOS the host refuses: PLAY asks the BIOS question instead of starting (its dialog shot).
    write_file(dir.file("bad.bin"), std::string(1000, '\0'));
    auto bios_env = base;
    bios_env.emplace_back("LNG_SCRIPT", "wait:5;" + play_click + ";wait:5;shot:" + dir.file("bios.png"));
    const ProcessResult asked =
        run_process({exe, "--launcher", "--game", game, "--bios", dir.file("bad.bin")}, bios_env, dir.path, 180);
    ASSERT_EQ(0, asked.status) << asked.err;
    EXPECT_EQ(std::string::npos, asked.out.find("korvalith runtime: loading BIOS")) << asked.out;
    EXPECT_FALSE(click_on(dir.file("layout.txt"), "bios_play.cancel").empty()) << read_file(dir.file("layout.txt"));
    check_shot(Shot{"bios.png", 1100, true});
}

// The build links the demo's game.toml beside the executable: with no game named, a run finds it there and
// reads it as the package's own file.
TEST(LauncherRun, TheBuildsExecutableFindsTheDemoWithNoGameNamed)
{
    TempDir dir;
    const ProcessResult r = run_process({KORVALITH_EXE, "--headless", "--memcard-dir", dir.file("cards"), "--frames",
                                         "1"},
                                        {{"ASAN_OPTIONS", "detect_leaks=0"}}, dir.path, 120);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("korvalith: loaded game config " + fs::canonical(DEMO_GAME_TOML).string() + " (Velko Drift"))
        << r.out;
}

// A new user's first start, in a folder laid out as the shipped game (the executable, its BIOS, the game's
// package and a game.toml linked beside them), with no arguments: the dashboard; Browse opens the built-in
// browser, which goes up to a folder holding a copy of the disc and picks it; "Skip launcher on boot" is
// ticked and confirmed; PLAY starts the game, whose frames reach the screen; the window manager's close ends
// it with status 0. The choices are in settings.toml and disc.cfg, and the next start with no arguments
// goes straight to the game on the picked disc.
TEST(LauncherRun, ANewUsersJourneyFromTheDashboardToTheGameAndBack)
{
    for (const char *tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/convert"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = dir.file("korvalith");
    fs::create_symlink(KORVALITH_EXE, exe);
    fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "bios", dir.file("bios"));
    fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), dir.file("demo"), fs::copy_options::recursive);
    fs::create_symlink("demo/game.toml", dir.file("game.toml"));
    fs::create_directory(dir.file("discs"));
    for (const char *name : {"VDRIFT.cue", "VDRIFT.bin"})
        fs::copy_file(dir.file(std::string("demo/disc/") + name), dir.file(std::string("discs/") + name));
    const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
    const std::vector<std::pair<std::string, std::string>> base{
        {"DISPLAY", x.display()},       {"SDL_VIDEODRIVER", "x11"},         {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "2"},        {"ASAN_OPTIONS", "detect_leaks=0"}, {"MIRSEL_UI_BUILTIN_FILE_PICKER", "1"},
        {"LNG_LAYOUT_DUMP", dir.file("layout.txt")}};
    auto env_with = [&](const std::string &script) {
        auto env = base;
        env.emplace_back("LNG_SCRIPT", script);
        return env;
    };
    // Each step's widgets are where the previous run's last frame put them; a used-up script quits.
    std::string steps = "wait:5";
    auto next = [&](const char *widget) {
        const ProcessResult r = run_process({exe}, env_with(steps), dir.path, 180);
        EXPECT_EQ(0, r.status) << r.err;
        const std::string click = click_on(dir.file("layout.txt"), widget);
        EXPECT_FALSE(click.empty()) << widget << " after " << steps << "\n" << read_file(dir.file("layout.txt"));
        steps += ";" + click + ";wait:5";
        return !click.empty();
    };
    for (const char *widget : {"game.browse", "picker.up", "picker.up", "picker.entry:discs",
                               "picker.entry:VDRIFT.cue", "picker.action", "footer.skip", "skip.ok"})
        if (!next(widget))
            return;
    const std::string play = click_on(dir.file("layout.txt"), "footer.play");
    ASSERT_FALSE(play.empty()) << read_file(dir.file("layout.txt"));
    steps += ";" + play + ";wait:5";

    // The game's window (its title alone, not the launcher's "... - Launcher") once it shows a picture.
    auto game_window_with_a_picture = [&](std::future<ProcessResult> &run) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < give_up &&
               run.wait_for(std::chrono::milliseconds(300)) != std::future_status::ready) {
            const ProcessResult s =
                run_process({"/usr/bin/xdotool", "search", "--name", "^Velko Drift$"}, xenv, dir.path, 10);
            if (s.status != 0 || s.out.empty())
                continue;
            const std::string window = s.out.substr(0, s.out.find('\n'));
            const std::string shot = dir.file("game.png");
            run_process({"/bin/sh", "-c", "xwd -id " + window + " -silent | convert xwd:- png:" + shot}, xenv,
                        dir.path, 30);
            int w = 0, h = 0, n = 0;
            unsigned char *rgb = stbi_load(shot.c_str(), &w, &h, &n, 3);
            if (!rgb)
                continue;
            std::set<uint32_t> colours;
            for (size_t i = 0; i + 2 < size_t(w) * size_t(h) * 3; i += 3)
                colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
            stbi_image_free(rgb);
            if (colours.size() > 16)
                return window;
        }
        return std::string();
    };
    auto game_run = [&](const std::vector<std::pair<std::string, std::string>> &env) {
        return std::async(std::launch::async, [&, env] {
            bool on_copy = false;
            ProcessResult r = run_process({exe}, env, dir.path, 180, [&](pid_t pid, const ProcessResult &) {
                // The disc the game reads: an open file of the process.
                std::error_code ec;
                for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
                    on_copy = on_copy || fs::read_symlink(fd.path(), ec) == fs::path(dir.file("discs/VDRIFT.bin"));
            });
            r.out += on_copy ? "\n[test] reads discs/VDRIFT.bin\n" : "";
            return r;
        });
    };

    std::future<ProcessResult> first = game_run(env_with(steps));
    const std::string window = game_window_with_a_picture(first);
    EXPECT_FALSE(window.empty()) << "no picture in the game's window";
    if (!window.empty()) {
        EXPECT_EQ(0, run_process({WM_CLOSE, window}, xenv, dir.path, 10).status);
    }
    const ProcessResult played = first.get();
    EXPECT_EQ(0, played.status) << played.err;
    EXPECT_EQ(std::string::npos, played.err.find("launcher closed")) << played.err;
    EXPECT_NE(std::string::npos, played.out.find("korvalith runtime: loading BIOS")) << played.out;
    EXPECT_NE(std::string::npos, played.out.find("[test] reads discs/VDRIFT.bin")) << "the picked copy is played";
    EXPECT_NE(std::string::npos, read_file(dir.file("disc.cfg")).find("discs/VDRIFT.cue"));
    EXPECT_NE(std::string::npos, read_file(dir.file("settings.toml")).find("skip_launcher = true"));

    // The next start: no launcher (a script would be announced), the game on the picked disc.
    std::future<ProcessResult> second = game_run(env_with("quit"));
    const std::string again = game_window_with_a_picture(second);
    EXPECT_FALSE(again.empty()) << "no picture in the game's window";
    if (!again.empty()) {
        EXPECT_EQ(0, run_process({WM_CLOSE, again}, xenv, dir.path, 10).status);
    }
    const ProcessResult next_start = second.get();
    EXPECT_EQ(0, next_start.status) << next_start.err;
    EXPECT_EQ(std::string::npos, next_start.err.find("[dbg] script")) << next_start.err;
    EXPECT_NE(std::string::npos, next_start.out.find("[test] reads discs/VDRIFT.bin")) << next_start.out;
}
#endif
