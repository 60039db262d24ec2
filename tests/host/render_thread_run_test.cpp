// The demo in a window under a private Xvfb at supersampling 4 with the OpenGL renderer's work on its render
// thread, and with the swaps on the present thread too: the same input gives the same screenshot as the run
// without them; dynamic resolution's trace follows the switch to the render thread's controller. Test copies
// of the executable generate frames, interpolate, and run phase passes that re-run the game's draw routine.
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
#include <sstream>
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
                                                             {"PSX_DYNRES_MIN", "native"},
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
    for (const ProcessResult *r : {&fa, &fb})
        EXPECT_NE(std::string::npos, r->out.find("korvalith: dynamic resolution on: 1x..4x (240..960 lines)"))
            << r->out;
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

// A test copy of the executable on the demo in a window under Xvfb, 600 frames with the race input, with
// further arguments.
ProcessResult run_probe(const std::string &probe, std::vector<std::pair<std::string, std::string>> env,
                        const std::vector<std::string> &more = {})
{
    Xvfb x;
    if (!x.ok())
        return ProcessResult{-1, "", "Xvfb did not start"};
    TempDir dir;
    const std::string exe = private_executable(dir, probe, KORVALITH_EXE);
    std::vector<std::string> argv{exe, "--no-launcher", "--renderer", "opengl", "--game", DEMO_GAME_TOML,
                                  "--memcard-dir", dir.file("cards"), "--frames", "600",
                                  "--input", "300 start; 310 none; 400 cross; 500 cross+left"};
    argv.insert(argv.end(), more.begin(), more.end());
    env.insert(env.end(), {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}});
    return run_process(argv, env, dir.path, 300);
}

// The integer after "name": or name= in text; -1 when absent.
long long member(const std::string &text, const std::string &name)
{
    for (const std::string &key : {"\"" + name + "\":", name + "="}) {
        const size_t at = text.find(key);
        if (at != std::string::npos)
            return std::atoll(text.c_str() + at + key.size());
    }
    return -1;
}

#ifdef FRAME_GEN_PROBE_EXE
// Frame generation on the demo's render thread, configured for a 144 Hz display: in 600 frames some
// in-between frames are generated and shown, each held-back real frame after them.
TEST(RenderThreadRun, FrameGenerationOnTheDemoGeneratesFrames)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    const ProcessResult r = run_probe(FRAME_GEN_PROBE_EXE, {{"PSX_RENDER_THREAD", "1"}, {"PSX_FRAME_GEN", "1"},
                                                           {"FRAME_GEN_PROBE_HZ", "144"}});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("korvalith: Smooth motion (frame generation) on")) << r.out;
    ASSERT_NE(std::string::npos, r.err.find("frame_gen: {\"enabled\":1,")) << r.err;
    EXPECT_GT(member(r.err, "generated"), 0) << r.err;
    EXPECT_GT(member(r.err, "real"), 0) << r.err;
    EXPECT_GT(member(r.err, "src_triangles"), 0) << r.err;
}
#endif

#ifdef INTERP_PROBE_EXE
// Interpolation selected by the mod setter at 120 presents/s on the demo (the render thread asked for, and
// parked by it): every guest frame is shown as two presents on an unbroken 120 Hz grid, weighted by where each
// falls in its frame and each recorded as an interpolated present; the presenter owns the cadence and the host
// paces only the frames the presenter hands back (a native 4:3 frame suspends it; resuming starts a new grid).
TEST(RenderThreadRun, InterpolationOnTheDemoPresentsTwicePerGuestFrame)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    const ProcessResult r = run_probe(INTERP_PROBE_EXE, {{"PSX_RENDER_THREAD", "1"}, {"INTERP_PROBE_FPS", "120"}});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("korvalith: mod selected presentation-only temporal blending at 120 "
                                            "presents/s")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("korvalith: GL temporal frame blending enabled: 120.0 presents/s from "
                                            "59.940 guest frames/s")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("korvalith: render thread on")) << r.out;

    const double guest = 1e6 / 59.94, grid = 1e6 / 120.0;  // microseconds of the probe's clock
    int phases = 0, twice = 0, frame = 0;                   // frame: guest frames since the grid began
    long long presents = 0, n = 1;
    for (size_t at = r.err.find("interp_"); at != std::string::npos; at = r.err.find("interp_", at + 1)) {
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        if (line == "interp_suspended: 0") {
            frame = 0;
            n = 1;
        }
        if (line.rfind("interp_phase: ", 0) != 0)
            continue;
        SCOPED_TRACE("guest frame " + std::to_string(phases) + ": " + line);
        char *p = nullptr;
        const long owns = std::strtol(line.c_str() + 14, &p, 10), count = std::strtol(p, &p, 10),
                   kind4 = std::strtol(p, &p, 10);
        EXPECT_EQ(1, owns);
        EXPECT_EQ(count, kind4);
        // The grid points that fall in this frame, and their weights.
        const double start = frame * guest;
        std::vector<double> expected;
        for (; n * grid <= start + guest + 0.5; ++n)
            expected.push_back((n * grid - start) / guest);
        ASSERT_EQ(long(expected.size()), count);
        for (double w : expected)
            EXPECT_NEAR(w, std::strtod(p, &p), 1e-4);
        twice += count == 2;
        presents += count;
        ++phases;
        ++frame;
    }
    EXPECT_GE(phases, 400) << r.err;
    EXPECT_GE(twice, phases - 2);
    EXPECT_EQ(0, member(r.err, "owned_waits")) << r.err;
    EXPECT_EQ(presents, member(r.err, "swaps")) << r.err;
    EXPECT_EQ(phases, member(r.err, "captures")) << r.err;
}
#endif

#ifdef RENDER_PASS_PROBE_EXE
// "start:end" of a guest symbol (hex), from the game's symbol table with sizes.
std::string symbol_span(const std::string &table, const std::string &name)
{
    std::istringstream in(table);
    std::string address, size, type, symbol;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        if (words >> address >> size >> type >> symbol && symbol == name) {
            const uint32_t a = uint32_t(std::stoul(address.substr(address.size() - 8), nullptr, 16));
            char span[32];
            std::snprintf(span, sizeof span, "%08x:%08x", a, a + uint32_t(std::stoul(size, nullptr, 16)));
            return span;
        }
    }
    return "";
}

// A frame of phase passes every frame whose callback re-runs the game's draw routine (the camera's view and
// the track, as guest spans): passes commit and their generations are promoted, and at frame 600 the
// screenshot, the sound and the game's record equal those of the same run without passes.
TEST(RenderThreadRun, PhasePassesOnTheDemoLeaveTheRunAsItWas)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    const ProcessResult nm = run_process({DEMO_GUEST_NM, "-S", DEMO_ELF}, {}, "/", 60);
    ASSERT_EQ(0, nm.status) << nm.err;
    const std::string view = symbol_span(nm.out, "cam_view"), track = symbol_span(nm.out, "r3d_draw_track"),
                      camera = symbol_span(nm.out, "s_cam"), model = symbol_span(nm.out, "s_track_model");
    ASSERT_FALSE(view.empty() || track.empty() || camera.empty() || model.empty()) << nm.out;
    const std::string spans = view + ":" + track + ":" + camera.substr(0, 8) + ":" + model.substr(0, 8);
    TempDir dir;
    auto run = [&](const std::string &name, bool passes) {
        std::vector<std::pair<std::string, std::string>> env{{"PSX_RENDER_THREAD", "1"},
                                                             {"RENDER_PASS_PROBE_FPS", "120"}};
        if (passes) {
            env.push_back({"RENDER_PASS_PROBE_SPANS", spans});
            env.push_back({"PSX_RENDER_PASS_VERIFY", "1"});
        }
        return std::async(std::launch::async, [&dir, env, name] {
            return run_probe(RENDER_PASS_PROBE_EXE, env,
                             {"--screenshot", dir.file(name + ".png"), "--wav", dir.file(name + ".wav")});
        });
    };
    auto with = run("passes", true), without = run("plain", false);
    const ProcessResult a = with.get(), b = without.get();
    ASSERT_EQ(0, a.status) << a.out << a.err;
    ASSERT_EQ(0, b.status) << b.out << b.err;
    // As many passes as the planner affords (200 to 400 here; about 15 under ThreadSanitizer, whose passes
    // take 140 ms); each one restored exactly.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr long long k_least_passes = 1;
#else
    constexpr long long k_least_passes = 20;
#endif
    EXPECT_GT(member(a.err, "frames"), 250) << a.err;
    EXPECT_GE(member(a.err, "committed"), k_least_passes) << a.err;
    EXPECT_EQ(0, member(a.err, "spans_failed")) << a.err;
    EXPECT_EQ(0, member(a.err, "rollbacks")) << a.err;
    EXPECT_EQ(member(a.err, "verified"), member(a.err, "committed")) << a.err;
    EXPECT_EQ(0, member(a.err, "mismatches")) << a.err;
    EXPECT_GT(member(a.err, "promotions"), 0) << a.err;
    EXPECT_GT(member(a.err, "pass_presents"), 0) << a.err;
    EXPECT_EQ(0, member(b.err, "committed")) << b.err;
    const auto record = [](const std::string &err) {
        const size_t at = err.find("pass_probe: record ");
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    ASSERT_FALSE(record(b.err).empty()) << b.err;
    EXPECT_EQ(record(a.err), record(b.err));
    const Shot shot_a = load_shot(dir.file("passes.png")), shot_b = load_shot(dir.file("plain.png"));
    ASSERT_GT(shot_b.w, 0) << b.out;
    EXPECT_EQ(shot_a.w, shot_b.w);
    EXPECT_TRUE(shot_a.rgb == shot_b.rgb) << "the screenshots differ";
    const std::string wav_a = read_file(dir.file("passes.wav")), wav_b = read_file(dir.file("plain.wav"));
    EXPECT_GT(wav_b.size(), 44100u * 4) << b.out;
    EXPECT_TRUE(wav_a == wav_b) << "the sound differs";
}
#endif
#endif

}  // namespace
