// Text translation: the demo's headless frames per second with no tables, with the package's table and
// with 10,000 entries that never match, in alternating rounds of one run (each a child run of the
// executable, its processor time less that of its start-up); and the loading of 10,000 entries.
//
// XLATE_BENCH_BASELINE_EXE and XLATE_BENCH_BASELINE_GAME name another build's executable and its demo
// game.toml: its runs join each round as "baseline" (an earlier build, with no tables).
#include "xlate/text_xlate.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 10,000 entries of kanji pairs no string of the demo holds.
std::string unmatched_table()
{
    std::string t;
    char row[96];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(row, sizeof row, "[[entry]]\nsrc_hex = \"88%02x89%02x8a%02x\"\nen = \"WORD %d\"\n", 0x40 + i % 60,
                      0x40 + i / 60 % 60, 0x40 + i / 3600, i);
        t += row;
    }
    return t;
}

void write_text(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A folder beside the demo's package that holds what it holds, with its own translations folder.
struct PackageCopy {
    fs::path dir;
    PackageCopy(const fs::path &into, const fs::path &package, const std::string &table)
        : dir(into)
    {
        fs::create_directories(dir);
        for (const auto &e : fs::directory_iterator(package))
            if (e.path().filename() != "translations" && e.path().filename() != "game.toml")
                fs::create_symlink(e.path(), dir / e.path().filename());
        fs::copy_file(package / "game.toml", dir / "game.toml");
        if (!table.empty()) {
            fs::create_directories(dir / "translations");
            write_text(dir / "translations" / "table.toml", table);
        }
    }
};

struct Variant {
    const char *name;
    std::string exe, game;
    std::vector<double> seconds;
};

// One run of `frames` frames; *seconds the processor time it took (user and system), which a busy machine
// disturbs far less than the time on the clock.
bool run_once(const Variant &v, const std::string &cards, int frames, double *seconds)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        const std::string n = std::to_string(frames);
        execl(v.exe.c_str(), v.exe.c_str(), "--headless", "--bios", XLATE_BENCH_BIOS, "--game", v.game.c_str(),
              "--memcard-dir", cards.c_str(), "--frames", n.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    *seconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processor time of `frames` frames alone: a run of that many less a run of two, so the start-up (the
// tables' loading among it) is not in it.
bool frames_time(const Variant &v, const std::string &cards, int frames, double *seconds)
{
    double whole = 0, start_up = 0;
    if (!run_once(v, cards, frames, &whole) || !run_once(v, cards, 2, &start_up))
        return false;
    *seconds = whole - start_up;
    return true;
}

void BM_DemoFramesPerSecond(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const fs::path work = fs::temp_directory_path() / ("korvalith-xlate-bench-" + std::to_string(getpid()));
    const fs::path package = fs::path(XLATE_BENCH_GAME).parent_path();
    const PackageCopy bare(work / "none", package, ""), unmatched(work / "unmatched", package, unmatched_table());
    std::vector<Variant> variants{{"none", XLATE_BENCH_EXE, (bare.dir / "game.toml").string(), {}},
                                  {"package", XLATE_BENCH_EXE, XLATE_BENCH_GAME, {}},
                                  {"unmatched10k", XLATE_BENCH_EXE, (unmatched.dir / "game.toml").string(), {}}};
    const char *base_exe = std::getenv("XLATE_BENCH_BASELINE_EXE"), *base_game = std::getenv("XLATE_BENCH_BASELINE_GAME");
    if (base_exe && base_game)
        variants.push_back({"baseline", base_exe, base_game, {}});
    const std::string cards = (work / "cards").string();
    size_t round = 0;
    for (auto _ : state) {
        double total = 0;
        // Each round starts one further along, so no variant always runs first.
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant &v = variants[(round + k) % variants.size()];
            double s = 0;
            if (!frames_time(v, cards, frames, &s)) {
                state.SkipWithError((std::string("the run failed: ") + v.name).c_str());
                fs::remove_all(work);
                return;
            }
            v.seconds.push_back(s);
            total += s;
        }
        ++round;
        state.SetIterationTime(total);
    }
    // The median round, and the slowest and fastest.
    for (const Variant &v : variants) {
        std::vector<double> s = v.seconds;
        std::sort(s.begin(), s.end());
        const double n = double(frames - 2);
        state.counters[std::string(v.name) + "_fps"] = n / s[s.size() / 2];
        state.counters[std::string(v.name) + "_fps_min"] = n / s.back();
        state.counters[std::string(v.name) + "_fps_max"] = n / s.front();
    }
    fs::remove_all(work);
}
BENCHMARK(BM_DemoFramesPerSecond)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_Load10000Entries(benchmark::State &state)
{
    const fs::path dir = fs::temp_directory_path() / ("korvalith-xlate-load-" + std::to_string(getpid()));
    fs::create_directories(dir / "translations");
    write_text(dir / "translations" / "table.toml", unmatched_table());
    unsetenv("PSX_LANG");
    // Without the load line of every round.
    const int saved = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (auto _ : state)
        text_xlate_init(dir.string().c_str(), "en");
    dup2(saved, 2);
    close(saved);
    close(null);
    fs::remove_all(dir);
}
BENCHMARK(BM_Load10000Entries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
