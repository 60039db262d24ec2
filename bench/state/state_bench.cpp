// Save states on the demo in mid-race: saving to a slot and loading it back, a rewind capture at interval 1
// as a share of the headless frame time, and the memory of a full rewind history. Each measurement is one
// child run of this same program (the executable with a frame hook of its own, state_bench_hook.cpp), which
// plays the demo's race headless and reports on standard error.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int host_main(int argc, char **argv);

namespace {

std::string s_self;

// One child run with extra environment; its standard error.
std::string run_child(const std::vector<std::pair<std::string, std::string>> &env, int frames)
{
    char dir[] = "/tmp/korvalith_state_bench_XXXXXX";
    if (!mkdtemp(dir))
        return "";
    const std::string err_path = std::string(dir) + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir) != 0)
            _exit(127);
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        setenv("STATE_BENCH_CHILD", "1", 1);
        if (!freopen(err_path.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(127);
        const std::string frames_text = std::to_string(frames), cards = std::string(dir) + "/cards";
        execl(s_self.c_str(), s_self.c_str(), "--headless", "--bios", STATE_BENCH_BIOS, "--game", STATE_BENCH_GAME,
              "--memcard-dir", cards.c_str(), "--frames", frames_text.c_str(), "--input",
              "360 cross; 365 none; 400 cross", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FILE *f = std::fopen(err_path.c_str(), "r");
    std::string err;
    char buffer[4096];
    size_t n;
    while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) err.append(buffer, n);
    if (f)
        std::fclose(f);
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0)
        return "";
    return err;
}

double field(const std::string &text, const char *name)
{
    const size_t at = text.rfind(name);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(name));
}

// Save and load of slot 0 at frame 1500, in mid-race (the child times 20 of each).
void BM_SlotSaveLoad(benchmark::State &state)
{
    double save_ms = 0, load_ms = 0, bytes = 0;
    for (auto _ : state) {
        const std::string err = run_child({{"STATE_BENCH_SLOT", "1500"}}, 1510);
        save_ms = field(err, "state_bench: save_ms=");
        load_ms = field(err, "load_ms=");
        bytes = field(err, "file_bytes=");
        if (save_ms < 0 || load_ms < 0) {
            state.SkipWithError("the child reported nothing");
            return;
        }
        state.SetIterationTime(save_ms / 1000.0);
    }
    state.counters["save_ms"] = save_ms;
    state.counters["load_ms"] = load_ms;
    state.counters["file_KiB"] = bytes / 1024.0;
}
BENCHMARK(BM_SlotSaveLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Headless frames 900..1500 of the race, with and without a rewind capture every frame (captures happen at
// safe points, which the demo reaches every few frames): the capture time per frame against the frame time.
void BM_RewindCaptureShare(benchmark::State &state)
{
    double share = 0, capture_ms = 0, frame_ms = 0, per_capture = 0;
    for (auto _ : state) {
        const std::string plain = run_child({{"STATE_BENCH_FRAMES", "900"}}, 1500);
        const std::string rewind = run_child(
            {{"STATE_BENCH_FRAMES", "900"}, {"PSX_REWIND", "1"}, {"PSX_REWIND_INTERVAL", "1"}, {"PSX_REWIND_DEPTH", "50"}},
            1500);
        frame_ms = field(plain, "state_bench: frame_ms=");
        const double with = field(rewind, "state_bench: frame_ms=");
        capture_ms = field(rewind, " capture_ms=");  // not per_capture_ms=, which comes later
        if (frame_ms <= 0 || with <= 0) {
            state.SkipWithError("the child reported nothing");
            return;
        }
        share = capture_ms / frame_ms;
        per_capture = field(rewind, "per_capture_ms=");
        state.SetIterationTime(with / 1000.0);
    }
    state.counters["frame_ms"] = frame_ms;
    state.counters["capture_ms"] = capture_ms;
    state.counters["per_capture_ms"] = per_capture;
    state.counters["share_pct"] = share * 100.0;
    state.counters["per_capture_pct"] = frame_ms > 0 ? per_capture * 100.0 / frame_ms : 0;
}
BENCHMARK(BM_RewindCaptureShare)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The memory a history of 200 snapshots takes, against 200 raw snapshots and thumbnails.
void BM_RewindMemoryDepth200(benchmark::State &state)
{
    double extra = 0, budget = 0, snapshots = 0;
    for (auto _ : state) {
        const std::string plain = run_child({{"STATE_BENCH_FRAMES", "900"}}, 3000);
        const std::string rewind = run_child(
            {{"STATE_BENCH_FRAMES", "900"}, {"PSX_REWIND", "1"}, {"PSX_REWIND_INTERVAL", "1"}, {"PSX_REWIND_DEPTH", "200"}},
            3000);
        extra = field(rewind, "rss_kib=") - field(plain, "rss_kib=");
        budget = field(rewind, "budget_kib=");
        snapshots = field(rewind, "snapshots=");
        state.SetIterationTime(1e-3);
    }
    state.counters["extra_MiB"] = extra / 1024.0;
    state.counters["budget_MiB"] = budget / 1024.0;
    state.counters["snapshots"] = snapshots;
    state.counters["of_budget_pct"] = budget > 0 ? extra * 100.0 / budget : 0;
}
BENCHMARK(BM_RewindMemoryDepth200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (std::getenv("STATE_BENCH_CHILD"))
        return host_main(argc, argv);
    s_self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        s_self = path;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
