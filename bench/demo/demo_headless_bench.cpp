// The demo run headless for 900 frames as fast as the machine allows: frames per second over frames 2 to 900
// (start-up left out), from the runtime's bench window. With DEMO_BENCH_OTHER_EXE (and DEMO_BENCH_OTHER_GAME,
// its game.toml) naming another build's executable, each round runs one process of each, in alternating order,
// and the rounds' medians of both and of their ratio are reported, with the ratio's lowest and highest
// round. Pin the bench to one core (taskset) for figures that compare.
#include "tests/host/process_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int k_frames = 900;
constexpr const char *k_window = "2:900";

// Frames per second in the bench window, or a negative number when the run failed.
double run_fps(const std::string &exe, const std::string &game, std::string *log)
{
    TempDir dir;
    const ProcessResult r = run_process({exe, "--headless", "--game", game, "--memcard-dir", dir.file("cards"),
                                         "--frames", std::to_string(k_frames)},
                                        {{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", k_window}}, dir.path, 240);
    *log = r.out + r.err;
    const size_t at = r.out.find("[BENCH] window=");
    unsigned long long frames = 0;
    double wall = 0, guest = 0, pacer = 0;
    if (r.status != 0 || at == std::string::npos ||
        std::sscanf(r.out.c_str() + at, "[BENCH] window=%*u:%*u frames=%llu wall_ms=%lf guest_work_ms=%lf pacer_ms=%lf",
                    &frames, &wall, &guest, &pacer) != 4 ||
        frames == 0 || wall - pacer <= 0)
        return -1;
    return double(frames) * 1000.0 / (wall - pacer);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DemoHeadlessFrames(benchmark::State &state)
{
    const char *other = std::getenv("DEMO_BENCH_OTHER_EXE");
    const char *other_game = std::getenv("DEMO_BENCH_OTHER_GAME");
    const bool compare = other && *other;
    std::vector<double> mine, others, ratios;
    int round = 0;
    for (auto _ : state) {
        double fps[2] = {};
        std::string log;
        for (int k = 0; k < (compare ? 2 : 1); ++k) {
            const bool theirs = compare && (k + round) % 2 == 1;
            fps[theirs] = theirs ? run_fps(other, other_game && *other_game ? other_game : DEMO_GAME_TOML, &log)
                                 : run_fps(KORVALITH_EXE, DEMO_GAME_TOML, &log);
            if (fps[theirs] < 0) {
                std::fprintf(stderr, "%s\n", log.c_str());
                state.SkipWithError("a run failed");
                return;
            }
        }
        mine.push_back(fps[0]);
        if (compare) {
            others.push_back(fps[1]);
            ratios.push_back(fps[0] / fps[1]);
        }
        state.SetIterationTime(k_frames / fps[0] + (compare ? k_frames / fps[1] : 0));
        ++round;
    }
    // The rounds' medians: on a loaded machine one process can run a quarter slower than the next. The
    // spread of the rounds' ratios is what a difference is judged against.
    state.counters["fps"] = median(mine);
    if (compare) {
        state.counters["other_fps"] = median(others);
        state.counters["median_round_ratio"] = median(ratios);
        state.counters["min_round_ratio"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["max_round_ratio"] = *std::max_element(ratios.begin(), ratios.end());
    }
}
BENCHMARK(BM_DemoHeadlessFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
