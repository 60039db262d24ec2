// Start-up to the launcher's first presented frame ("mui:first_swap"), the executable run on the demo
// under a private Xvfb on llvmpipe, as a user starting the game sees it. Manual time: from the spawn to
// the mark's line on standard error (polled every 10 ms).
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

void BM_StartToLauncherFirstSwap(benchmark::State &state)
{
    Xvfb x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string exe = dir.file("korvalith");
    fs::create_symlink(KORVALITH_EXE, exe);
    fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "bios", dir.file("bios"));
    fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), dir.file("demo"), fs::copy_options::recursive);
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

}  // namespace

BENCHMARK_MAIN();
