// A new user's first run, driven as a user drives it (xdotool clicks and keys on a private Xvfb), in a folder
// laid out as the shipped game: `./korvalith` with no arguments opens the launcher on the dashboard; the
// disc is picked in the built-in browser; Settings changes the window size; the Controller view rebinds
// player 1's Cross to K by a click on its cell; PLAY starts the game in a window of the chosen size; X no
// longer starts a race and K does; closing the window ends the run with status 0; and the next start shows
// both changes in the launcher.
#include "tests/host/demo_shots.h"
#include "tests/host/launcher_layout.h"
#include "tests/host/process_run.h"
#include "tests/host/x_window.h"
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#ifdef DEMO_GAME_TOML

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Polls the condition every 50 ms for up to the given seconds.
bool wait_until(const std::function<bool()> &done, int seconds)
{
    const auto give_up = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The launcher's or the game's window on the test's server, and what its user does with them.
struct Desktop {
    std::string display, layout;
    std::vector<std::pair<std::string, std::string>> env() const { return {{"DISPLAY", display}}; }
    ProcessResult xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return run_process(args, env(), "/tmp", 20);
    }
    // The first visible window whose whole name matches.
    std::string window(const std::string &name) const
    {
        const ProcessResult s = xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
        return s.status == 0 && !s.out.empty() ? s.out.substr(0, s.out.find('\n')) : std::string();
    }
    // The window's place on the screen and its size.
    bool geometry(const std::string &window, int *x, int *y, int *w, int *h) const
    {
        const ProcessResult g = xdotool({"getwindowgeometry", "--shell", window});
        return std::sscanf(g.out.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", x, y, w, h) == 4;
    }
    bool shows(const std::string &widget) const
    {
        LayoutRect r;
        return layout_rect(layout, widget, &r);
    }
    // Waits for the launcher to show the widget and clicks its centre; a short pause lets the launcher take
    // the click on a frame of its own before the next one.
    bool click(const std::string &window, const std::string &widget, int wait_seconds = 60) const
    {
        LayoutRect r;
        if (!wait_until([&] { return layout_rect(layout, widget, &r); }, wait_seconds))
            return false;
        xdotool({"mousemove", "--window", window, std::to_string(int(r.x + r.w / 2)), std::to_string(int(r.y + r.h / 2)),
                 "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    // Clicks the widget until what it should bring about holds: on a loaded machine a launcher frame can take
    // longer than the pause after a click, and two clicks within one frame count as one.
    bool click_until(const std::string &window, const std::string &widget, const std::function<bool()> &done) const
    {
        return wait_until([&] {
            if (done())
                return true;
            click(window, widget, 5);
            return wait_until(done, 3);
        }, 90);
    }
    // A click on the window's empty top right corner (no hover, no tooltip: ImGui's SDL2 backend takes the
    // pointer's place at a click), then the screen once two shots in a row agree (the launcher has settled).
    Shot shot_of_launcher(const std::string &window) const
    {
        xdotool({"mousemove", "--window", window, "1090", "8", "click", "1"});
        Shot last = screen(), now;
        wait_until([&] {
            now = screen();
            const bool same = now.rgb == last.rgb;
            last = now;
            return same;
        }, 20);
        return now;
    }
    Shot screen() const
    {
        Shot s;
        if (!x_screen_shot(display, &s.w, &s.h, &s.rgb))
            s = Shot{};
        return s;
    }
    void tap(const std::string &key) const
    {
        xdotool({"keydown", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        xdotool({"keyup", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
};

// The mean difference per channel of two shots over a widget's rectangle (window coordinates, the window at
// ox, oy on the screen); -1 when it is not inside both.
double region_difference(const Shot &a, const Shot &b, const LayoutRect &r, int ox, int oy)
{
    const int x0 = ox + int(r.x), y0 = oy + int(r.y), x1 = x0 + int(r.w), y1 = y0 + int(r.h);
    if (x0 < 0 || y0 < 0 || x1 > a.w || y1 > a.h || x1 > b.w || y1 > b.h || x1 <= x0 || y1 <= y0)
        return -1.0;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t ia = (size_t(y) * size_t(a.w) + size_t(x)) * 3 + size_t(k);
                const size_t ib = (size_t(y) * size_t(b.w) + size_t(x)) * 3 + size_t(k);
                sum += std::abs(int(a.rgb[ia]) - int(b.rgb[ib]));
            }
    return sum / (double(x1 - x0) * double(y1 - y0) * 3.0);
}

// The launcher's page checks on a shot of its window: the theme's background fills much of it and its text
// colour draws glyphs.
void expect_launcher_page(const Shot &s, int ox, int oy, int w, int h, const char *what)
{
    size_t background = 0, text = 0;
    for (int y = std::max(oy, 0); y < std::min(oy + h, s.h); ++y)
        for (int x = std::max(ox, 0); x < std::min(ox + w, s.w); ++x) {
            const unsigned char *p = s.rgb.data() + (size_t(y) * size_t(s.w) + size_t(x)) * 3;
            auto near = [&](int r, int g, int b, int tol) {
                return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
            };
            background += near(10, 13, 22, 3);
            text += near(236, 238, 246, 12);
        }
    EXPECT_GT(background, size_t(w) * size_t(h) / 20) << what;
    EXPECT_GT(text, 50u) << what;
}

// The lap total's digit of the race HUD, at x 58..69, y 8..18 of the 320 x 240 picture: how much of the
// race's "3" (its pixels that the attract mode's "1" lacks) the game's window shows at 4x.
double race_digit_shown(const Shot &screen, int ox, int oy, const Shot &race, const Shot &idle)
{
    int pixels = 0, hits = 0;
    for (int y = 8; y < 19; ++y)
        for (int x = 58; x < 70; ++x)
            if (race.white(x, y) && !idle.white(x, y)) {
                ++pixels;
                hits += screen.white(ox + 4 * x + 2, oy + 4 * y + 2, 120);
            }
    return pixels ? double(hits) / pixels : -1.0;
}

// FIRST_RUN_SHOTS=PREFIX keeps a shot as PREFIX-NAME.ppm, for a look by hand.
void keep_shot(const char *name, const Shot &s)
{
    const char *prefix = std::getenv("FIRST_RUN_SHOTS");
    if (!prefix)
        return;
    if (std::FILE *f = std::fopen((std::string(prefix) + "-" + name + ".ppm").c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", s.w, s.h);
        std::fwrite(s.rgb.data(), 1, s.rgb.size(), f);
        std::fclose(f);
    }
}

}  // namespace

TEST(FirstRun, AsANewUserWouldFromTheDashboardToARaceAndBack)
{
    for (const char *tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/xwdtopnm"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << "Xvfb, xdotool, xwd and xwdtopnm are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";

    // The race and the attract mode at frame 900, headless, for the HUD's lap digit (their own folder: they
    // save settings beside their executable too).
    TempDir ref;
    const std::string ref_exe = private_executable(ref, KORVALITH_EXE);
    auto headless = [&](const std::string &name, const std::string &input) {
        std::vector<std::string> argv{ref_exe, "--headless", "--game", DEMO_GAME_TOML, "--memcard-dir",
                                      ref.file(name + "-cards"), "--frames", "900", "--screenshot",
                                      ref.file(name + ".png")};
        if (!input.empty())
            argv.insert(argv.end(), {"--input", input});
        return std::async(std::launch::async, [argv, &ref] { return run_process(argv, {}, ref.path, 240); });
    };
    auto race_run = headless("race", "500 start; 510 none; 600 cross");
    auto idle_run = headless("idle", "");

    // The shipped layout: the executable and its BIOS, the game's data beside them, the user's files to come.
    TempDir dir;
    private_executable(dir, KORVALITH_EXE);
    fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), dir.path, fs::copy_options::recursive);
    const Desktop desk{x.display(), dir.file("layout.txt")};
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()},  {"SDL_VIDEODRIVER", "x11"},        {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "2"},   {"ASAN_OPTIONS", "detect_leaks=0"}, {"LNG_LAYOUT_DUMP", desk.layout},
        {"MIRSEL_UI_BUILTIN_FILE_PICKER", "1"}};
    // A run that a failed step leaves open is ended with the test (the guard goes before the runs' futures,
    // which wait for their runs).
    std::future<ProcessResult> first, second;
    std::atomic<pid_t> running{0};
    struct EndRun {
        std::atomic<pid_t> &pid;
        ~EndRun()
        {
            if (pid > 0)
                kill(pid, SIGKILL);
        }
    } end_run{running};
    auto start = [&] {
        std::remove(desk.layout.c_str());
        return std::async(std::launch::async, [&] {
            ProcessResult r = run_process({"./korvalith"}, env, dir.path, 300,
                                          [&](pid_t pid, const ProcessResult &) { running = pid; });
            running = 0;
            return r;
        });
    };

    first = start();
    std::string launcher;
    ASSERT_TRUE(wait_until([&] { return !(launcher = desk.window("Velko Drift - Launcher")).empty(); }, 90));
    int lx = 0, ly = 0, lw = 0, lh = 0;
    ASSERT_TRUE(desk.geometry(launcher, &lx, &ly, &lw, &lh));
    ASSERT_TRUE(wait_until([&] { return desk.shows("footer.play") && desk.shows("save.new1"); }, 60))
        << read_file(desk.layout);
    const Shot dashboard = desk.shot_of_launcher(launcher);
    keep_shot("dashboard", dashboard);
    expect_launcher_page(dashboard, lx, ly, lw, lh, "dashboard");
    // The save panel: two memory-card slots, each with its strip and buttons, in the theme's colours.
    LayoutRect card0, card1;
    ASSERT_TRUE(layout_rect(desk.layout, "save.browse0", &card0) && layout_rect(desk.layout, "save.new1", &card1));
    EXPECT_LT(card0.x + 300.0f, card1.x + card1.w) << "the two slots stand side by side at 1100 pixels";

    // The disc, picked in the built-in browser. Two clicks that reach the launcher within one of its frames
    // count as one (ImGui 1.86 keeps no queue of mouse events): the pick is tried again until it is taken.
    ASSERT_TRUE(desk.click_until(launcher, "game.browse", [&] { return desk.shows("picker.entry:VDRIFT.cue"); }))
        << read_file(desk.layout);
    ASSERT_TRUE(wait_until([&] {
        if (!desk.shows("picker.entries"))
            return true;  // the last try was taken late
        desk.click(launcher, "picker.entry:VDRIFT.cue");
        desk.click(launcher, "picker.action");
        return wait_until([&] { return !desk.shows("picker.entries"); }, 3);
    }, 60)) << read_file(desk.layout);

    // Settings: the window size, 960 wide by default, one step on.
    ASSERT_TRUE(desk.click_until(launcher, "header.Settings", [&] { return desk.shows("settings:window_size"); }));
    LayoutRect size_button;
    ASSERT_TRUE(layout_rect(desk.layout, "settings:window_size", &size_button));
    const Shot settings_before = desk.shot_of_launcher(launcher);
    ASSERT_TRUE(desk.click(launcher, "settings:window_size"));
    Shot settings_after;
    ASSERT_TRUE(wait_until([&] {
        settings_after = desk.shot_of_launcher(launcher);
        return region_difference(settings_before, settings_after, size_button, lx, ly) > 1.0;
    }, 30)) << "the window size did not change";
    keep_shot("settings", settings_after);
    expect_launcher_page(settings_after, lx, ly, lw, lh, "settings view");

    // The Controller view: player 1's Cross, clicked, takes K.
    ASSERT_TRUE(desk.click_until(launcher, "header.Back", [&] { return desk.shows("controller.configure0"); }));
    ASSERT_TRUE(desk.click_until(launcher, "controller.configure0", [&] { return desk.shows("keys:Cross/primary"); }))
        << read_file(desk.layout);
    ASSERT_TRUE(desk.click(launcher, "keys:Cross/primary")) << read_file(desk.layout);
    // (A key that reaches the launcher in the click's own frame goes to the page: K again until it is bound.)
    ASSERT_TRUE(wait_until([&] {
        desk.xdotool({"key", "--window", launcher, "k"});
        return wait_until([&] { return read_file(dir.file("keybinds.ini")).find("cross     = K\n") != std::string::npos; },
                          2);
    }, 30)) << read_file(dir.file("keybinds.ini"));
    LayoutRect cross_cell;
    ASSERT_TRUE(layout_rect(desk.layout, "keys:Cross/primary", &cross_cell));
    const Shot controller = desk.shot_of_launcher(launcher);
    keep_shot("controller", controller);
    expect_launcher_page(controller, lx, ly, lw, lh, "controller view");

    // PLAY: the game in a window of the chosen size, 1280 x 960.
    ASSERT_TRUE(desk.click(launcher, "footer.play"));
    std::string game;
    ASSERT_TRUE(wait_until([&] { return !(game = desk.window("Velko Drift")).empty(); }, 90));
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_TRUE(desk.geometry(game, &gx, &gy, &gw, &gh));
    EXPECT_EQ(1280, gw);
    EXPECT_EQ(960, gh);
    desk.xdotool({"windowfocus", "--sync", game});

    const ProcessResult race_ref = race_run.get(), idle_ref = idle_run.get();
    ASSERT_EQ(0, race_ref.status) << race_ref.err;
    ASSERT_EQ(0, idle_ref.status) << idle_ref.err;
    const Shot race = load_shot(ref.file("race.png")), idle = load_shot(ref.file("idle.png"));
    ASSERT_EQ(320, race.w);
    ASSERT_EQ(320, idle.w);

    // X, Cross no more, starts nothing (the game's own frame shows, not a race); K does.
    for (int i = 0; i < 24; ++i)
        desk.tap("x");
    const Shot before = desk.screen();
    size_t lit = 0;
    for (int y = gy; y < std::min(gy + gh, before.h); ++y)
        for (int xp = gx; xp < std::min(gx + gw, before.w); ++xp) {
            const unsigned char *p = before.rgb.data() + (size_t(y) * size_t(before.w) + size_t(xp)) * 3;
            lit += p[0] + p[1] + p[2] > 96;
        }
    EXPECT_GT(lit, size_t(gw) * size_t(gh) / 4) << "the window shows the game's frame";
    EXPECT_LT(race_digit_shown(before, gx, gy, race, idle), 0.3) << "X started a race";
    Shot after;
    const bool raced = wait_until([&] {
        for (int i = 0; i < 4; ++i)
            desk.tap("k");
        after = desk.screen();
        return race_digit_shown(after, gx, gy, race, idle) >= 0.8;
    }, 60);
    EXPECT_TRUE(raced) << "K did not start a race";
    keep_shot("before", before);
    keep_shot("after", after);

    // The window closed as a user closes it: the run ends normally.
    ASSERT_TRUE(x_close_window(x.display(), std::stoul(game)));
    const ProcessResult played = first.get();
    EXPECT_EQ(0, played.status) << played.out << played.err;
    const std::string settings = read_file(dir.file("settings.toml"));
    EXPECT_NE(std::string::npos, settings.find("window_width      = 1280")) << settings;
    EXPECT_NE(std::string::npos, read_file(dir.file("keybinds.ini")).find("cross     = K\n"));
    EXPECT_NE(std::string::npos, read_file(dir.file("disc.cfg")).find("VDRIFT.cue")) << "Play remembers the disc";

    // The next start shows both: the size button and the Cross cell look as they did after the changes.
    second = start();
    ASSERT_TRUE(wait_until([&] { return !(launcher = desk.window("Velko Drift - Launcher")).empty(); }, 90));
    ASSERT_TRUE(desk.geometry(launcher, &lx, &ly, &lw, &lh));
    ASSERT_TRUE(desk.click_until(launcher, "header.Settings", [&] { return desk.shows("settings:window_size"); }));
    const Shot settings_again = desk.shot_of_launcher(launcher);
    keep_shot("settings-again", settings_again);
    EXPECT_LT(region_difference(settings_again, settings_after, size_button, lx, ly),
              region_difference(settings_again, settings_before, size_button, lx, ly));
    ASSERT_TRUE(desk.click_until(launcher, "header.Back", [&] { return desk.shows("controller.configure0"); }));
    ASSERT_TRUE(desk.click_until(launcher, "controller.configure0", [&] { return desk.shows("keys:Cross/primary"); }));
    const Shot controller_again = desk.shot_of_launcher(launcher);
    keep_shot("controller-again", controller_again);
    EXPECT_LT(region_difference(controller_again, controller, cross_cell, lx, ly), 1.0) << "Cross shows K again";
    ASSERT_TRUE(x_close_window(x.display(), std::stoul(launcher)));
    const ProcessResult closed = second.get();
    EXPECT_EQ(0, closed.status) << closed.err;
    EXPECT_NE(std::string::npos, closed.err.find("korvalith: launcher closed; exiting.")) << closed.err;
}

#endif
