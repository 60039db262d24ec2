// Whole headless runs of the executable on the shipped BIOS and the demo disc: the BIOS shell, the boot of
// the disc, a race started and steered by the pad-1 script, the screenshot of the last frame, the sound as a
// WAV file and through SDL's disk driver, and the same input giving the same frame.
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include "tests/host/png_image.h"

#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

struct DemoResult {
    ProcessResult result;
    std::string shot, wav;
};

// One headless run in its own folder, with its own memory cards (the package's stay untouched).
DemoResult run_demo(const TempDir &dir, const std::string &name, int frames, const std::string &input,
                   std::vector<std::pair<std::string, std::string>> env = {}, bool headless = true)
{
    DemoResult r;
    r.shot = dir.file(name + ".png");
    r.wav = dir.file(name + ".wav");
    std::vector<std::string> argv{KORVALITH_EXE, headless ? "--headless" : "--hidden-window", "--game", DEMO_GAME_TOML,
                                  "--memcard-dir", dir.file(name + "-cards"), "--frames", std::to_string(frames),
                                  "--screenshot", r.shot};
    if (headless) {
        argv.push_back("--wav");
        argv.push_back(r.wav);
    }
    if (!input.empty()) {
        argv.push_back("--input");
        argv.push_back(input);
    }
    env.push_back({"PSX_LAUNCHER_BOOT_TIMING", "1"});
    r.result = run_process(argv, env, dir.path, 240);
    return r;
}

double max_amplitude(const std::string &wav, const std::string &cwd)
{
    const ProcessResult stat = run_process({"/usr/bin/sox", wav, "-n", "stat"}, {}, cwd);
    const size_t at = stat.err.find("Maximum amplitude:");
    return stat.status == 0 && at != std::string::npos ? std::atof(stat.err.c_str() + at + 18) : -1.0;
}

}  // namespace

TEST(DemoRun, BootsTheShellThenTheDiscAndTheScriptDrivesARace)
{
    TempDir dir;
    const std::string race = "600 start; 610 none; 700 cross; 900 cross+left";
    auto a = std::async(std::launch::async, [&] { return run_demo(dir, "race", 1200, race); });
    auto b = std::async(std::launch::async, [&] { return run_demo(dir, "again", 1200, race); });
    auto c = std::async(std::launch::async, [&] { return run_demo(dir, "idle", 1200, ""); });
    auto d = std::async(std::launch::async,
                        [&] { return run_demo(dir, "shell", 60, "", {{"PSX_BIOS_HLE_KEEP_INTRO", "1"}}); });
    // A paced run with a hidden window whose sound goes to SDL's disk driver.
    const std::string raw = dir.file("disk.raw");
    auto e = std::async(std::launch::async, [&] {
        return run_demo(dir, "disk", 480, "",
                        {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}}, false);
    });
    const DemoResult ra = a.get(), rb = b.get(), rc = c.get(), rd = d.get(), re = e.get();
    for (const DemoResult *r : {&ra, &rb, &rc, &rd, &re})
        ASSERT_EQ(0, r->result.status) << "the run writing " << r->shot << "\n" << r->result.out << r->result.err;

    // The shipped BIOS beside the executable, booted from the reset vector.
    const std::string &log = ra.result.out;
    size_t at = 0;
    for (const char *line : {"korvalith: loaded game config", "korvalith runtime: loading BIOS from",
                             "bios/openbios.bin", "korvalith: headless frontend enabled", "korvalith: bios_backend=",
                             "image=OPENBIOS", "korvalith runtime: executing from PC=0xBFC00000",
                             "korvalith runtime: execution completed", "korvalith: screenshot written to",
                             "korvalith: audio written ("}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing, or out of order: " << line << "\n" << log;
        at = found;
    }
    EXPECT_NE(std::string::npos, rd.result.out.find("bios_boot=LLE (real intro)")) << rd.result.out;
    // All the sound of the run: 1,200 frames at about 60 a second are 20 seconds.
    const double seconds = std::atof(log.c_str() + log.find("korvalith: audio written (") + 26) / 44100.0;
    EXPECT_NEAR(20.0, seconds, 0.2);

    // The shell's screen is drawn; the race is a full scene; the same input gives the same frame, and the
    // script changes what is on screen.
    const PngImage shell = load_png(rd.shot), shot = load_png(ra.shot), same = load_png(rb.shot),
                idle = load_png(rc.shot);
    ASSERT_EQ(320, shell.w);
    EXPECT_GE(png_colours(shell), 4u);
    ASSERT_EQ(320, shot.w);
    ASSERT_EQ(240, shot.h);
    EXPECT_GE(png_colours(shot), 64u);
    EXPECT_EQ(shot.px, same.px) << "two runs with the same input differ";
    ASSERT_EQ(shot.px.size(), idle.px.size());
    EXPECT_NE(shot.px, idle.px) << "the input script changed nothing on screen";

    // The demo's music and effects are in it.
    EXPECT_GT(max_amplitude(ra.wav, dir.path), 0.25);
    EXPECT_GT(max_amplitude(rc.wav, dir.path), 0.25);
    const std::string wav = dir.file("disk.wav");
    const ProcessResult conv = run_process(
        {"/usr/bin/sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", raw, wav}, {}, dir.path);
    ASSERT_EQ(0, conv.status) << conv.err;
    EXPECT_GT(max_amplitude(wav, dir.path), 0.25) << "no sound reached SDL's disk driver";
}
