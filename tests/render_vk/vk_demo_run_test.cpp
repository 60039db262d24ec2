// The demo end to end on Vulkan: build/korvalith in a window under a private Xvfb with Khronos validation,
// at scale 1 and 4, with scripted input. The window shows the game (the X server's screen is shot while it
// runs), the run ends cleanly and no validation error is logged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

namespace {

// The demo package with its video settings replaced (geometry correction off, as the software comparison
// runs use).
std::string demo_package_with(const TempDir &dir, const std::string &name, const std::string &video) {
    const std::string package = std::string(DEMO_GAME_TOML).substr(0, std::string(DEMO_GAME_TOML).rfind('/'));
    const std::string folder = dir.file(name);
    ::mkdir(folder.c_str(), 0755);
    for (const char *entry : {"VDRIFT.EXE", "seeds.txt", "disc", ".gitignore"})
        ::symlink((package + "/" + entry).c_str(), (folder + "/" + entry).c_str());
    std::string      toml = read_file(DEMO_GAME_TOML);
    const std::string line = "geometry_correction = true";
    const size_t     at = toml.find(line);
    if (at != std::string::npos) toml.replace(at, line.size(), "geometry_correction = false\n" + video);
    write_file(folder + "/game.toml", toml);
    return folder + "/game.toml";
}

// Distinct colours on the X server's screen.
int screen_colours(const std::string &display, const std::string &cwd) {
    const ProcessResult r = run_process({"/bin/sh", "-c", "xwd -root -silent | convert xwd:- -format %k info:"},
                                        {{"DISPLAY", display}}, cwd, 30);
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

TEST(VkDemoRun, DrawsTheGameInAWindowWithoutValidationErrors) {
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    struct Case {
        const char *name, *video;
    };
    const Case cases[] = {{"scale1", ""}, {"scale4", "supersampling = 4"}};
    for (const Case &c : cases) {
        const std::string toml = demo_package_with(dir, c.name, c.video);
        const std::vector<std::string> argv{KORVALITH_EXE, "--no-launcher", "--renderer", "vulkan", "--game", toml,
                                            "--memcard-dir", dir.file(std::string(c.name) + "-cards"), "--frames",
                                            "900", "--input", "600 start; 610 none; 700 cross; 800 cross+left"};
        const std::vector<std::pair<std::string, std::string>> env{
            {"DISPLAY", x.display()},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
            {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
        const std::string cwd = dir.path;
        auto run = std::async(std::launch::async, [argv, env, cwd] { return run_process(argv, env, cwd, 300); });
        int colours = 0;
        while (run.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
            colours = std::max(colours, screen_colours(x.display(), cwd));
        const ProcessResult r = run.get();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("korvalith: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready"),
                  std::string::npos)
            << c.name << "\n" << r.out;
        EXPECT_EQ((r.out + r.err).find("Validation Error"), std::string::npos) << c.name << "\n" << r.out << r.err;
        EXPECT_GT(colours, 200) << c.name << ": the window never showed the game";
    }
}

}  // namespace
