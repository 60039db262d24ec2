// The demo in a window under a private Xvfb at supersampling 4 with the OpenGL renderer's work on its render
// thread, and with the swaps on the present thread too: the same input gives the same screenshot as the run
// without them; dynamic resolution's trace follows the switch to the render thread's controller.
#include "tests/host/demo_shots.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

#ifdef DEMO_GAME_TOML
TEST(RenderThreadRun, DemoAt4xDrawsTheSamePictureOnTheRenderThread)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    const std::string toml = demo_package_with(dir, "ss4", "supersampling = 4");
    const std::string toml_dyn = demo_package_with(dir, "dyn", "supersampling = 4\ndynamic_resolution = true");
    auto run = [&](const std::string &name, bool threaded, bool present = false, int force = 0) {
        const std::vector<std::string> argv{exe, "--no-launcher", "--renderer", "opengl", "--game", force ? toml_dyn : toml,
                                            "--memcard-dir", dir.file(name + "-cards"), "--frames", "600",
                                            "--input", "300 start; 310 none; 400 cross; 500 cross+left",
                                            "--screenshot", dir.file(name + ".png")};
        std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"},
                                                             {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"},
                                                             {"PSX_RENDER_THREAD", threaded ? "1" : "0"},
                                                             {"PSX_PRESENT_THREAD", present ? "1" : "0"},
                                                             {"PSX_DYNRES_FORCE", std::to_string(force)},
                                                             {"PSX_DYNRES_TRACE", force ? dir.file(name + ".csv") : ""}};
        const std::string cwd = dir.path;
        return std::async(std::launch::async, [argv, env, cwd] { return run_process(argv, env, cwd, 300); });
    };
    auto off = run("off", false), on = run("on", true), pt = run("pt", true, true);
    auto f_off = run("f_off", false, false, 2), f_on = run("f_on", true, true, 2);
    const ProcessResult a = off.get(), b = on.get(), c = pt.get(), fa = f_off.get(), fb = f_on.get();
    ASSERT_EQ(0, a.status) << a.out << a.err;
    ASSERT_EQ(0, b.status) << b.out << b.err;
    ASSERT_EQ(0, c.status) << c.out << c.err;
    EXPECT_NE(std::string::npos, b.out.find("korvalith: render thread on (OpenGL, ")) << b.out;
    EXPECT_EQ(std::string::npos, a.out.find("korvalith: render thread on")) << a.out;
    EXPECT_EQ(std::string::npos, b.out.find("korvalith: present thread")) << b.out;
    EXPECT_NE(std::string::npos, c.out.find("korvalith: present thread on (3 slots)")) << c.out;
    for (const ProcessResult *r : {&a, &b, &c})
        ASSERT_NE(std::string::npos, r->out.find("korvalith: screenshot written to")) << r->out << r->err;
    const Shot s_off = load_shot(dir.file("off.png"));
    ASSERT_GT(s_off.w, 0);
    for (const char *name : {"on.png", "pt.png"}) {
        const Shot s = load_shot(dir.file(name));
        EXPECT_EQ(s_off.w, s.w) << name;
        EXPECT_EQ(s_off.h, s.h) << name;
        EXPECT_TRUE(s_off.rgb == s.rgb) << "the screenshots differ: " << name;
    }
    // A level forced on dynamic resolution: the same lower-resolution picture with the threads.
    ASSERT_EQ(0, fa.status) << fa.out << fa.err;
    ASSERT_EQ(0, fb.status) << fb.out << fb.err;
    EXPECT_NE(std::string::npos, fb.out.find("korvalith: present thread on (3 slots)")) << fb.out;
    const Shot s_fa = load_shot(dir.file("f_off.png")), s_fb = load_shot(dir.file("f_on.png"));
    ASSERT_GT(s_fa.w, 0);
    EXPECT_EQ(s_fa.w, s_fb.w);
    EXPECT_TRUE(s_fa.rgb == s_fb.rgb) << "the forced-level screenshots differ";
    EXPECT_FALSE(s_fa.rgb == s_off.rgb) << "the forced level changed nothing";

    // Dynamic resolution's trace: the plain header; with the render thread, its header once after it and its
    // rows of nine fields (the decision last, which may hold commas of its own) in time order at the level.
    const auto trace = [&](const std::string &name) {
        std::ifstream in(dir.file(name + ".csv"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
        return rows;
    };
    const std::vector<std::string> plain = trace("f_off"), threaded = trace("f_on");
    EXPECT_EQ(plain, std::vector<std::string>{"t_s,level,load,late,vblank_hz,decision"}) << "a forced level decides nothing";
    ASSERT_GE(threaded.size(), 3u) << fb.out;
    EXPECT_EQ(threaded[0], plain[0]);
    EXPECT_EQ(threaded[1], "# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision");
    double last_t = 0;
    for (size_t i = 2; i < threaded.size(); ++i) {
        const std::string &row = threaded[i];
        const double t = std::atof(row.c_str());
        EXPECT_GE(t, last_t) << row;
        last_t = t;
        EXPECT_EQ(2, std::atoi(row.c_str() + row.find(',') + 1)) << row;
        EXPECT_GE(std::count(row.begin(), row.end(), ','), 8) << row;
    }
}

#ifdef FRAME_GEN_PROBE_EXE
// Frame generation on the demo's render thread, configured for a 144 Hz display: in 600 frames some
// in-between frames are generated and shown, each held-back real frame after them.
TEST(RenderThreadRun, FrameGenerationOnTheDemoGeneratesFrames)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    // The probe beside the executable's bundled BIOS.
    namespace fs = std::filesystem;
    const std::string exe = (fs::path(dir.path) / "korvalith_frame_gen_probe").string();
    fs::create_symlink(FRAME_GEN_PROBE_EXE, exe);
    fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "bios", fs::path(dir.path) / "bios");
    const std::vector<std::string> argv{exe, "--no-launcher", "--renderer", "opengl", "--game", DEMO_GAME_TOML,
                                        "--memcard-dir", dir.file("cards"), "--frames", "600",
                                        "--input", "300 start; 310 none; 400 cross; 500 cross+left"};
    const ProcessResult r = run_process(argv,
                                        {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"},
                                         {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"},
                                         {"PSX_RENDER_THREAD", "1"}, {"PSX_FRAME_GEN", "1"},
                                         {"FRAME_GEN_PROBE_HZ", "144"}},
                                        dir.path, 300);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("korvalith: Smooth motion (frame generation) on")) << r.out;
    auto member = [&](const char *name) {
        const size_t at = r.err.find(std::string("\"") + name + "\":");
        return at == std::string::npos ? -1LL : std::atoll(r.err.c_str() + at + std::strlen(name) + 3);
    };
    ASSERT_NE(std::string::npos, r.err.find("frame_gen: {\"enabled\":1,")) << r.err;
    EXPECT_GT(member("generated"), 0) << r.err;
    EXPECT_GT(member("real"), 0) << r.err;
    EXPECT_GT(member("src_triangles"), 0) << r.err;
}
#endif
#endif

}  // namespace
