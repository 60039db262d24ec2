// The executable run on the demo under a private Xvfb on llvmpipe, as a user starting the game sees it:
// start-up to the launcher's first presented frame ("mui:first_swap"), and PLAY to the game's first
// presented frame.
#include "tests/host/launcher_layout.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

// A folder laid out as the shipped game: the executable, its BIOS and a copy of the demo's package.
struct DemoFolder {
    TempDir dir;
    std::string exe = dir.file("korvalith");
    DemoFolder()
    {
        namespace fs = std::filesystem;
        fs::create_symlink(KORVALITH_EXE, exe);
        fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "bios", dir.file("bios"));
        fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), dir.file("demo"), fs::copy_options::recursive);
    }
};

void BM_StartToLauncherFirstSwap(benchmark::State &state)
{
    Xvfb x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const DemoFolder demo;
    const TempDir &dir = demo.dir;
    const std::string &exe = demo.exe;
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
        {"PSX_LAUNCHER_BOOT_TIMING", "1"}, {"LNG_SCRIPT", "quit"}};
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point swapped{};
        const ProcessResult r = run_process({exe, "--game", dir.file("demo/game.toml")}, env, dir.path, 60,
                                            [&](pid_t, const ProcessResult &so_far) {
                                                if (swapped == Clock::time_point{} &&
                                                    so_far.err.find("mui:first_swap") != std::string::npos)
                                                    swapped = Clock::now();
                                            });
        if (r.status != 0 || swapped == Clock::time_point{}) {
            state.SkipWithError("the launcher did not present a frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(swapped - start).count());
    }
}
BENCHMARK(BM_StartToLauncherFirstSwap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The boot-timing total (ms) of a mark's line, negative when the mark is missing.
double mark_total_ms(const std::string &err, const std::string &label)
{
    const size_t at = err.find("  " + label + "\n");
    if (at == std::string::npos)
        return -1;
    const size_t line = err.rfind("[boot-timing]", at);
    const size_t total = line == std::string::npos ? line : err.find("total", line);
    double ms = -1;
    if (total == std::string::npos || total > at || std::sscanf(err.c_str() + total, "total %lf", &ms) != 1)
        return -1;
    return ms;
}

// A click on PLAY (where the layout file puts it) to the game's first presented frame: the process's own
// marks "mui:action_requested" and "host:first_present", so the launcher's close and the game's start-up
// (devices, BIOS, disc, window) are counted.
void BM_PlayToGameFirstFrame(benchmark::State &state)
{
    Xvfb x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const DemoFolder demo;
    const TempDir &dir = demo.dir;
    const std::string &exe = demo.exe;
    std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
        {"PSX_LAUNCHER_BOOT_TIMING", "1"}, {"LNG_LAYOUT_DUMP", dir.file("layout.txt")}, {"LNG_SCRIPT", "wait:3"}};
    // The first frames keep the display off: the run lasts until the first presented one, then is ended.
    const std::vector<std::string> argv{exe, "--game", dir.file("demo/game.toml"), "--memcard-dir",
                                        dir.file("cards"), "--frames", "1200"};
    run_process(argv, env, dir.path, 60);  // the launcher ends with its script, before the game
    const std::string play = click_on(dir.file("layout.txt"), "footer.play");
    if (play.empty()) {
        state.SkipWithError("no PLAY button in the layout");
        return;
    }
    env.back().second = "wait:3;" + play + ";wait:900";
    for (auto _ : state) {
        std::filesystem::remove(dir.file("settings.toml"));  // PLAY saved it: every round starts on the launcher
        bool ended = false;
        const ProcessResult r = run_process(argv, env, dir.path, 60, [&](pid_t pid, const ProcessResult &so_far) {
            if (!ended && so_far.err.find("host:first_present") != std::string::npos) {
                ended = true;
                kill(pid, SIGTERM);
            }
        });
        const double clicked = mark_total_ms(r.err, "mui:action_requested");
        const double presented = mark_total_ms(r.err, "host:first_present");
        if (clicked < 0 || presented < clicked) {
            state.SkipWithError("PLAY did not reach the game's first frame");
            return;
        }
        state.SetIterationTime((presented - clicked) / 1000.0);
    }
}
BENCHMARK(BM_PlayToGameFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
