// Windowed runs under a private Xvfb server: a real window opens with the game's title, frames are
// presented at the guest's rate (the pacer within its tolerance), keyboard input sent with xdotool reaches
// the guest's pad (the scene's marker moves right), and a screenshot reads the window back.
#include "tests/host/demo_shots.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// Windowed runs load the X11, D-Bus and GL driver libraries, which keep allocations of their own until exit:
// leak checking stays on for every other run of the executable.
const std::pair<std::string, std::string> k_system_library_leaks{"ASAN_OPTIONS", "detect_leaks=0"};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_sanitized = true;
#else
constexpr bool k_sanitized = false;
#endif

// The fps values of the frame report lines, in order.
std::vector<double> reported_fps(const std::string &out)
{
    std::vector<double> fps;
    for (size_t at = out.find(" fps="); at != std::string::npos; at = out.find(" fps=", at + 1))
        fps.push_back(std::atof(out.c_str() + at + 5));
    return fps;
}

}  // namespace

TEST(WindowRun, OpensAWindowAndPresentsAtTheGuestRate)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    // The pacing check needs the guest at full speed; the demo window test below covers the window and the
    // keyboard in sanitizer builds.
    if (k_sanitized)
        GTEST_SKIP() << "pacing is measured in the normal build";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    write_file(dir.file("rom.bin"), std::string(524288, '\0'));
    const std::string shot = dir.file("window.png");
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()},       {"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE}, {"SDL_AUDIODRIVER", "dummy"},
        {"PSX_FRAME_REPORT_MS", "500"}, {"SDL_VIDEODRIVER", "x11"}, k_system_library_leaks};
    auto run = std::async(std::launch::async, [&] {
        return run_process({KORVALITH_SIDELOAD, "--no-launcher", "--game", "", "--bios", dir.file("rom.bin"),
                            "--frames", "300", "--screenshot", shot, "--window-title", "Korvalith window test"},
                           env, dir.path);
    });
    // While it runs, the window manager-less server knows a window of that title.
    // A loaded machine (or a sanitizer build) may take a while to map it: wait up to 30 s while the run lasts.
    bool seen = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < give_up &&
           run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const ProcessResult s =
            run_process({"/usr/bin/xdotool", "search", "--name", "Korvalith window test"}, {{"DISPLAY", x.display()}},
                        dir.path, 10);
        seen = s.status == 0 && !s.out.empty();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Hold the pad's Right (the keyboard's Right arrow by default) for a second.
    if (seen) {
        const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
        const ProcessResult id =
            run_process({"/usr/bin/xdotool", "search", "--name", "Korvalith window test"}, xenv, dir.path, 10);
        const std::string window = id.out.substr(0, id.out.find('\n'));
        run_process({"/usr/bin/xdotool", "windowfocus", "--sync", window}, xenv, dir.path, 10);
        run_process({"/usr/bin/xdotool", "keydown", "Right"}, xenv, dir.path, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run_process({"/usr/bin/xdotool", "keyup", "Right"}, xenv, dir.path, 10);
    }
    const ProcessResult r = run.get();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(seen) << "no window titled as asked";
    EXPECT_NE(std::string::npos, r.out.find("korvalith: present cadence:")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("headless frontend")) << r.out;

    // 300 frames at 59.94 Hz take five seconds. The pacer keeps to the guest's schedule: over the whole run
    // it never gets ahead of it (after a stall it only catches up), and on a busy machine some intervals
    // fall short, but the best one reaches the guest's rate (a pacer that sleeps too long never does).
    const std::vector<double> fps = reported_fps(r.out);
    ASSERT_GE(fps.size(), 4u) << r.out;
    double best = 0;
    for (size_t i = 1; i + 1 < fps.size(); ++i)
        best = std::max(best, fps[i]);
    if (!k_sanitized) {  // sanitizer builds run the guest too slowly for the rate
        EXPECT_GT(best, 56.0) << r.out;
    }
    const size_t last = r.out.rfind("korvalith: frames=");
    ASSERT_NE(std::string::npos, last);
    const double frames = std::atof(r.out.c_str() + last + 18);
    const size_t ms_at = r.out.find("elapsed_ms=", last);
    ASSERT_NE(std::string::npos, ms_at);
    const double elapsed_ms = std::atof(r.out.c_str() + ms_at + 11);
    EXPECT_LT(frames * 1000.0 / elapsed_ms, 61.0) << r.out;
    ASSERT_NE(std::string::npos, r.out.find("korvalith: screenshot written to " + shot)) << r.out << r.err;
    int w = 0, h = 0, ch = 0;
    unsigned char *p = stbi_load(shot.c_str(), &w, &h, &ch, 3);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(640, w) << "a 1024-line screen gives a 640 x 480 window";
    EXPECT_EQ(480, h);
    // The scene's background fills the corner of the picture.
    EXPECT_NEAR(0x10, p[0], 4);
    EXPECT_NEAR(0x18, p[1], 4);
    EXPECT_NEAR(0x40, p[2], 4);
    // The marker (white, 12 pixels wide at x = 10 before any input) now stands further right.
    int marker = -1;
    for (int xpos = 0; xpos < w && marker < 0; ++xpos) {
        const unsigned char *px = p + (size_t(32) * size_t(w) + size_t(xpos)) * 3;  // row 16 of the scene
        if (px[0] > 0xF0 && px[1] > 0xF0 && px[2] > 0xF0)
            marker = xpos / 2;
    }
    EXPECT_GT(marker, 40) << "the marker did not move: keyboard input did not reach the guest";
    stbi_image_free(p);
}

#ifdef DEMO_GAME_TOML

// The demo in a real window: keyboard taps of the pad's cross (the X key by default) sent with xdotool skip
// the movie, start a race from the title and drive it. The lap counter of the race HUD ("LAP 1/3") tells a
// race from the attract mode ("LAP 1/1") that the same frame shows without input.
TEST(WindowRun, KeyboardStartsAndDrivesADemoRace)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    const int frames = 900;
    const std::string shot = dir.file("window.png");
    auto headless = [&](const std::string &name, const std::string &input) {
        std::vector<std::string> argv{exe, "--headless", "--game", DEMO_GAME_TOML, "--memcard-dir",
                                      dir.file(name + "-cards"), "--frames", std::to_string(frames),
                                      "--screenshot", dir.file(name + ".png")};
        if (!input.empty())
            argv.insert(argv.end(), {"--input", input});
        return run_process(argv, {}, dir.path, 240);
    };
    auto race = std::async(std::launch::async, [&] { return headless("race", "500 start; 510 none; 600 cross"); });
    auto idle = std::async(std::launch::async, [&] { return headless("idle", ""); });
    auto run = std::async(std::launch::async, [&] {
        return run_process({exe, "--no-launcher", "--game", DEMO_GAME_TOML, "--memcard-dir", dir.file("window-cards"),
                            "--frames", std::to_string(frames), "--screenshot", shot},
                           {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"},
                            k_system_library_leaks},
                           dir.path, 240);
    });
    const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        const ProcessResult s = run_process({"/usr/bin/xdotool", "search", "--name", "Velko Drift"}, xenv, dir.path, 10);
        if (s.status == 0 && !s.out.empty())
            window = s.out.substr(0, s.out.find('\n'));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Tap cross until the run ends: a tap skips the movie, starts the race at the title, and accelerates.
    if (!window.empty()) {
        run_process({"/usr/bin/xdotool", "windowfocus", "--sync", window}, xenv, dir.path, 10);
        while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            run_process({"/usr/bin/xdotool", "keydown", "x"}, xenv, dir.path, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            run_process({"/usr/bin/xdotool", "keyup", "x"}, xenv, dir.path, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    const ProcessResult r = run.get(), rr = race.get(), ri = idle.get();
    ASSERT_FALSE(window.empty()) << "no window titled with the game's name\n" << r.out << r.err;
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_EQ(0, rr.status) << rr.out << rr.err;
    ASSERT_EQ(0, ri.status) << ri.out << ri.err;
    const Shot got = load_shot(shot), want = load_shot(dir.file("race.png")), other = load_shot(dir.file("idle.png"));
    ASSERT_EQ(640, got.w);
    ASSERT_EQ(320, want.w);
    ASSERT_EQ(320, other.w);
    // The lap total's digit, at x 58..69, y 8..18 of the 320 x 240 picture (the window shows it at 2x).
    int race_pixels = 0, race_hits = 0, idle_pixels = 0, idle_hits = 0;
    for (int y = 8; y < 19; ++y)
        for (int xp = 58; xp < 70; ++xp) {
            // (The window's picture is scaled with filtering: a stroke's pixels mix with the box around it.)
            const bool in_window = got.white(2 * xp + 1, 2 * y + 1, 120);
            if (want.white(xp, y) && !other.white(xp, y)) {
                ++race_pixels;
                race_hits += in_window;
            }
            if (other.white(xp, y) && !want.white(xp, y)) {
                ++idle_pixels;
                idle_hits += in_window;
            }
        }
    ASSERT_GT(race_pixels, 3) << "the race and attract frames must differ in the lap counter";
    EXPECT_GE(race_hits * 10, race_pixels * 8) << "the window does not show the race HUD: key taps did not start a race";
    EXPECT_LE(idle_hits * 10, idle_pixels * 3);
}

namespace {

double mean_level(const Shot &s)
{
    double sum = 0;
    for (unsigned char c : s.rgb)
        sum += c;
    return s.rgb.empty() ? 0 : sum / double(s.rgb.size());
}

}  // namespace

// The demo through the OpenGL renderer beside the software renderer on the same input: at supersampling 1 the
// screenshots are equal; at 2 and 4, and in a window under Xvfb at 2 with and without scanlines, each
// screenshot fitted to the display size stays close to the software one (the differences are the finer
// detail; the figures are printed).
TEST(WindowRun, DemoOnOpenGlMatchesTheSoftwareRenderer)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    const std::string race = "600 start; 610 none; 700 cross; 800 cross+left";
    auto run = [&](const std::string &name, const std::string &toml, const std::string &mode, const std::string &input,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> argv{exe, "--game", toml, "--memcard-dir", dir.file(name + "-cards"),
                                      "--frames", "900", "--screenshot", dir.file(name + ".png")};
        if (mode == "software")
            argv.insert(argv.begin() + 1, {"--headless", "--renderer", "software"});
        else if (mode == "headless")
            argv.insert(argv.begin() + 1, "--headless-opengl");
        else
            argv.insert(argv.begin() + 1, {"--no-launcher", "--renderer", "opengl"});
        if (!input.empty())
            argv.insert(argv.end(), {"--input", input});
        env.push_back(k_system_library_leaks);
        const std::string cwd = dir.path;
        return std::async(std::launch::async, [argv, env, cwd] { return run_process(argv, env, cwd, 300); });
    };
    const std::string ss1 = demo_package_with(dir, "ss1", ""), ss2 = demo_package_with(dir, "ss2", "supersampling = 2"),
                      ss4 = demo_package_with(dir, "ss4", "supersampling = 4");
    const std::vector<std::pair<std::string, std::string>> window{
        {"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"}};
    auto scan_env = window;
    scan_env.insert(scan_env.end(), {{"PSX_SCANLINES", "1"}, {"PSX_SCANLINE_STRENGTH", "0.5"}});
    std::vector<std::pair<std::string, std::future<ProcessResult>>> runs;
    runs.emplace_back("software", run("software", ss1, "software", race));
    runs.emplace_back("software-idle", run("software-idle", ss1, "software", ""));
    runs.emplace_back("gl1", run("gl1", ss1, "headless", race));
    runs.emplace_back("gl2", run("gl2", ss2, "headless", race));
    runs.emplace_back("gl4", run("gl4", ss4, "headless", race));
    runs.emplace_back("window", run("window", ss2, "window", "", window));
    runs.emplace_back("window-scanlines", run("window-scanlines", ss2, "window", "", scan_env));
    for (auto &[name, future] : runs) {
        const ProcessResult r = future.get();
        ASSERT_EQ(0, r.status) << name << "\n" << r.out << r.err;
        ASSERT_NE(std::string::npos, r.out.find("korvalith: screenshot written to")) << name << "\n" << r.out << r.err;
        if (name != "software" && name != "software-idle") {
            EXPECT_NE(std::string::npos, r.out.find("korvalith: GL GPU pipeline ready")) << name << "\n" << r.out;
        }
    }
    const Shot sw = load_shot(dir.file("software.png")), idle = load_shot(dir.file("software-idle.png"));
    const Shot gl1 = load_shot(dir.file("gl1.png")), gl2 = load_shot(dir.file("gl2.png")), gl4 = load_shot(dir.file("gl4.png"));
    const Shot win = load_shot(dir.file("window.png")), scan = load_shot(dir.file("window-scanlines.png"));
    ASSERT_EQ(320, sw.w);
    ASSERT_EQ(240, sw.h);
    EXPECT_EQ(sw.rgb, gl1.rgb) << "at 1x the GL picture is the software one";
    struct Fit {
        const char *name;
        const Shot &small, &large;
        int         width;
    };
    const Fit k_fits[] = {{"2x", sw, gl2, 640}, {"4x", sw, gl4, 1280}, {"window at 2x", idle, win, 640}};
    for (const Fit &f : k_fits) {
        EXPECT_EQ(f.width, f.large.w) << f.name;
        const double d = fitted_difference(f.small, f.large);
        std::printf("OpenGL %s against software: mean difference %.2f of 255 per channel\n", f.name, d);
        EXPECT_GE(d, 0.0) << f.name;
        EXPECT_LT(d, 8.0) << f.name;
    }
    // Scanlines darken every line's two window rows by the strength times 1 - sin(pi / 4).
    ASSERT_EQ(win.rgb.size(), scan.rgb.size());
    const double ratio = mean_level(scan) / mean_level(win);
    EXPECT_NEAR(ratio, 1.0 - 0.5 * (1.0 - std::sqrt(0.5)), 0.02);
}
#endif

#ifdef DEMO_GAME_TOML
// The save-state menu in a real window: its hotkey opens it, "3" picks slot 3 and Shift+Enter saves it; a
// second run opens the menu again, picks slot 3 and Enter loads it, and the game plays on from there.
TEST(WindowRun, TheMenuSavesASlotAndASecondRunLoadsIt)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    const std::string cards = dir.file("cards");
    const std::string slot = cards + "/openbios/state_80010000_slot02.pst";
    const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
    auto windowed = [&](const char *name, int frames) {
        return std::async(std::launch::async, [&, name, frames] {
            return run_process({exe, "--no-launcher", "--game", DEMO_GAME_TOML, "--memcard-dir", cards,
                                "--frames", std::to_string(frames), "--screenshot",
                                dir.file(std::string(name) + ".png")},
                               {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"},
                                k_system_library_leaks},
                               dir.path, 240);
        });
    };
    auto find_window = [&](std::future<ProcessResult> &run) {
        std::string window;
        while (window.empty() && run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            const ProcessResult s =
                run_process({"/usr/bin/xdotool", "search", "--name", "Velko Drift"}, xenv, dir.path, 10);
            if (s.status == 0 && !s.out.empty())
                window = s.out.substr(0, s.out.find('\n'));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!window.empty())
            run_process({"/usr/bin/xdotool", "windowfocus", "--sync", window}, xenv, dir.path, 10);
        return window;
    };
    auto keys = [&](std::initializer_list<const char *> sequence) {
        for (const char *k : sequence) {
            run_process({"/usr/bin/xdotool", "key", "--delay", "60", k}, xenv, dir.path, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    };

    auto first = windowed("first", 900);
    const std::string w1 = find_window(first);
    ASSERT_FALSE(w1.empty()) << "no window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    keys({"F7", "3", "shift+Return"});
    for (int i = 0; i < 200 && access(slot.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ProcessResult a = first.get();
    ASSERT_EQ(0, a.status) << a.out << a.err;
    EXPECT_NE(std::string::npos, a.err.find("savestate: SAVED slot 2")) << a.err;
    ASSERT_EQ(0, access(slot.c_str(), F_OK)) << "no slot file";

    auto second = windowed("second", 700);
    const std::string w2 = find_window(second);
    ASSERT_FALSE(w2.empty()) << "no window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    keys({"F7", "3", "Return"});
    const ProcessResult b = second.get();
    ASSERT_EQ(0, b.status) << b.out << b.err;
    EXPECT_NE(std::string::npos, b.err.find("savestate: LOADED slot 2")) << b.err;
    EXPECT_NE(std::string::npos, b.out.find("korvalith: screenshot written to"))
        << "the run did not play on\n" << b.out << b.err.substr(b.err.size() > 3000 ? b.err.size() - 3000 : 0);
}
#endif
