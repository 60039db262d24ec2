// The demo end to end on Vulkan: build/korvalith in a window under a private Xvfb with Khronos validation,
// at scale 1 and 4, with scripted input, against the software renderer's screenshot of the same frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "tests/host/demo_shots.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

namespace {

// The window's picture as the X server holds it; empty when it cannot be read (the window is gone).
Shot capture_window(const std::string &display, const std::string &window, const std::string &path) {
    const ProcessResult r = run_process(
        {"/bin/sh", "-c", "xwd -id " + window + " -silent | convert xwd:- png:" + path}, {{"DISPLAY", display}},
        "/tmp", 30);
    return r.status == 0 ? load_shot(path) : Shot{};
}

// Pixels of the window's top-left corner, where the message overlay stands, that differ clearly between
// two pictures of the same size.
int corner_changes(const Shot &a, const Shot &b) {
    if (a.w != b.w || a.h != b.h || a.w < 320 || a.h < 32) return -1;
    int n = 0;
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 300; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * size_t(a.w) + size_t(x)) * 3 + size_t(k);
                if (std::abs(int(a.rgb[i]) - int(b.rgb[i])) > 40) {
                    ++n;
                    break;
                }
            }
    return n;
}

// The demo paused in a race (the game's own pause menu holds the picture still) by the same scripted input
// headless on the software renderer and in a window on Vulkan. The window's picture, fitted to the 320 x 240
// display, reaches the software screenshot (at scale 1 within 1 per channel, with nearest-pixel presentation;
// at scale 4 close, the mean printed); the save-state menu's hotkey, pressed twice, shows the message
// "Save states closed" over it; the run ends cleanly and no validation error is logged.
TEST(VkDemoRun, ShowsTheSoftwareFrameInAWindowWithTheMessageOverlay) {
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string frames = "1000", input = "600 start; 610 none; 700 cross; 800 start; 810 none";
    const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
    const std::string cwd = dir.path;
    const std::string sw_toml = demo_package_with(dir, "software", "");
    auto software = std::async(std::launch::async, [&] {
        return run_process({KORVALITH_EXE, "--headless", "--renderer", "software", "--game", sw_toml, "--memcard-dir",
                            dir.file("software-cards"), "--frames", frames, "--input", input, "--screenshot",
                            dir.file("software.png")},
                           {}, cwd, 300);
    });
    struct Case {
        const char *name, *video;
        double      max_mean, max_channel;  // the fitted window picture against the software one
    };
    const Case cases[] = {{"scale1", "antialiasing = false", 1.0, 1.0}, {"scale4", "supersampling = 4", 8.0, 255.0}};
    Shot sw;
    for (const Case &c : cases) {
        const std::string toml = demo_package_with(dir, c.name, c.video);
        const std::vector<std::string> argv{KORVALITH_EXE, "--no-launcher", "--renderer", "vulkan", "--game", toml,
                                            "--memcard-dir", dir.file(std::string(c.name) + "-cards"), "--frames",
                                            frames, "--input", input};
        const std::vector<std::pair<std::string, std::string>> env{
            {"DISPLAY", x.display()},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
            {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
        auto run = std::async(std::launch::async, [argv, env, cwd] { return run_process(argv, env, cwd, 300); });
        if (sw.w == 0) {
            const ProcessResult r = software.get();
            ASSERT_EQ(0, r.status) << r.out << r.err;
            sw = load_shot(dir.file("software.png"));
            ASSERT_EQ(320, sw.w);
            ASSERT_EQ(240, sw.h);
        }
        // Shoot the window until it shows the software frame, then send the hotkey and shoot until the message
        // shows, for as long as the run lasts.
        std::string window;
        Shot still, message;
        FitDifference best{1e9, 1e9};
        const std::string shot = dir.file(std::string(c.name) + ".png");
        while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (window.empty()) {
                const ProcessResult s = run_process({"/usr/bin/xdotool", "search", "--name", "Velko Drift"}, xenv, cwd, 10);
                if (s.status != 0 || s.out.empty()) continue;
                window = s.out.substr(0, s.out.find('\n'));
                run_process({"/usr/bin/xdotool", "windowfocus", "--sync", window}, xenv, cwd, 10);
            }
            const Shot s = capture_window(x.display(), window, shot);
            if (s.w == 0) continue;
            if (still.w == 0) {
                const FitDifference d = fitted_differences(sw, s);
                if (d.mean >= 0 && d.mean < best.mean) best = d;
                if (d.mean < 0 || d.mean > c.max_mean || d.max > c.max_channel) continue;
                still = s;
                run_process({"/usr/bin/xdotool", "key", "F7"}, xenv, cwd, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                run_process({"/usr/bin/xdotool", "key", "F7"}, xenv, cwd, 10);
            } else if (message.w == 0 && corner_changes(still, s) > 100) {
                message = s;
            }
        }
        const ProcessResult r = run.get();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("korvalith: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready"),
                  std::string::npos)
            << c.name << "\n" << r.out;
        EXPECT_EQ((r.out + r.err).find("Validation Error"), std::string::npos) << c.name << "\n" << r.out << r.err;
        ASSERT_FALSE(window.empty()) << c.name << ": no window\n" << r.out << r.err;
        std::printf("Vulkan %s window against software: mean difference %.2f of 255 per channel, largest %.2f\n",
                    c.name, best.mean, best.max);
        EXPECT_EQ(640, still.w) << c.name << ": the window never showed the software frame (closest: mean "
                                << best.mean << ", largest " << best.max << ")";
        EXPECT_EQ(640, message.w) << c.name << ": no message over the frame after the hotkey";
    }
}

}  // namespace
