// The mod runtime: the start-up commit of the demo's sample plan (disc digest, resolution, guard checks
// against the image, installation), and the demo's headless frame rate with no plan, with the sample plan,
// and with 1,000 function-entry hooks at unused addresses plus one on the title HUD, in alternating
// rounds of one run each (the probe executable, run from a folder of its own with its mods folder). The
// runs are timed by the CPU time the child used (all its threads, user and system), which the machine's
// other work disturbs far less than the wall clock.
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace KorvalithV4;

namespace {

constexpr int k_frames = 900;

fs::path scratch()
{
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "korvalith-modbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A mods folder with the sample package, its three features on.
fs::path sample_mods(const std::string &name, bool probe_hook)
{
    const fs::path mods = scratch() / name / "mods";
    if (fs::exists(mods))
        return mods;
    ModPackageManager m(mods);
    std::string id, version, error;
    if (!m.install_archive(BENCH_SAMPLE_MOD, &id, &version, &error) || !m.scan(&error))
        std::abort();
    if (probe_hook)
        write(mods / "installed" / "test.hud-probe" / "1.0.0" / "manifest.toml",
              "format_version = 9\nid = \"test.hud-probe\"\nversion = \"1.0.0\"\nname = \"HUD probe\"\n"
              "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"probe\"\nname = \"Probe\"\ndefault_enabled = true\n"
              "[[plugin]]\nfeature = \"probe\"\nid = \"test.hud-probe\"\n");
    m.scan(&error);
    m.set_feature_option(id, "car-paint", "colour", "blue", &error);
    m.set_feature_enabled(id, "hud-tint", true, &error);
    m.set_feature_enabled(id, "title-art", true, &error);
    m.save_state(&error);
    return mods;
}

void BM_CommitSamplePlan(benchmark::State &state)
{
    const fs::path mods = sample_mods("commit", false);
    const fs::path exe = fs::path(BENCH_GAME_TOML).parent_path() / "VDRIFT.EXE";
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        mod_runtime_initialize(mods, "VDRF-00001", 0x80010000, exe, &error);
        state.ResumeTiming();
        if (!mod_runtime_commit(BENCH_DISC_CUE, &error, true)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_CommitSamplePlan)->Unit(benchmark::kMillisecond)->Iterations(10);

std::string hud_address()
{
    std::ifstream in(BENCH_GAME_TOML);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    return std::regex_search(s, m, std::regex("mod_function_entry_funcs = \\[\"([0-9A-F]{8})\"\\]")) ? m[1].str() : "0";
}

// With KORVALITH_BENCH_CALLGRIND naming valgrind, runs are counted in host instructions under callgrind
// instead (slow, but blind to the machine's load), and a configuration's cost is a run of twice the
// frames less a run of the frames, which leaves the start-up out; KORVALITH_BENCH_FRAMES sets the frames.
const char *callgrind() { return std::getenv("KORVALITH_BENCH_CALLGRIND"); }

int frames()
{
    const char *text = std::getenv("KORVALITH_BENCH_FRAMES");
    return text && std::atoi(text) > 0 ? std::atoi(text) : k_frames;
}

// The cost of one headless run of the probe from `home` (a folder holding a link to it and `mods`): the
// CPU seconds the child used (all its threads, user and system), or its instructions under callgrind.
double run_cost(const fs::path &home, const std::vector<std::string> &env, int frame_count)
{
    const fs::path log = home / "callgrind.log";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(home.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        const std::string exe = (home / "korvalith").string(), count = std::to_string(frame_count),
                          cards = (home / "cards").string(), log_option = "--log-file=" + log.string();
        std::vector<const char *> args;
        if (callgrind())
            args = {callgrind(), "--tool=callgrind", "--callgrind-out-file=/dev/null", log_option.c_str()};
        args.insert(args.end(), {exe.c_str(), "--headless", "--bios", BENCH_BIOS, "--game", BENCH_GAME_TOML,
                                 "--memcard-dir", cards.c_str(), "--frames", count.c_str(), nullptr});
        execv(args[0], const_cast<char *const *>(args.data()));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (callgrind()) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::smatch m;
        return std::regex_search(s, m, std::regex("Collected : ([0-9]+)")) ? std::stod(m[1].str()) : -1;
    }
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

fs::path home_for(const std::string &name, bool mods, bool probe_hook)
{
    const fs::path home = scratch() / name;
    fs::create_directories(home);
    if (mods)
        sample_mods(name, probe_hook);
    else
        fs::create_directories(home / "mods");
    if (!fs::exists(fs::symlink_status(home / "korvalith")))
        fs::create_symlink(BENCH_PROBE_EXE, home / "korvalith");
    return home;
}

// Each iteration runs the three configurations back to back, so that the machine's load falls on all of
// them alike; the counters are frames per CPU second (or per million instructions) and their ratios to
// the run without a plan.
void BM_DemoFramesAlternating(benchmark::State &state)
{
    const fs::path none = home_for("none", false, false), plan = home_for("plan", true, false),
                   hooks = home_for("hooks", true, true);
    static std::string address, extra = "DEMO_PROBE_EXTRA_HOOKS=1000";
    address = "DEMO_PROBE_HUD_HOOK=" + hud_address();
    double t_none = 0, t_plan = 0, t_hooks = 0;
    for (auto _ : state) {
        const auto cost = [](const fs::path &home, const std::vector<std::string> &env) {
            if (!callgrind())
                return run_cost(home, env, frames());
            const double once = run_cost(home, env, frames()), twice = run_cost(home, env, 2 * frames());
            return once > 0 && twice > once ? twice - once : -1;
        };
        const double a = cost(none, {}), b = cost(plan, {}), c = cost(hooks, {address, extra});
        if (a <= 0 || b <= 0 || c <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        t_none += a;
        t_plan += b;
        t_hooks += c;
        state.SetIterationTime(callgrind() ? 1 : a + b + c);
    }
    const double n = double(state.iterations()) * frames();
    const char *unit = callgrind() ? "frames_per_minstr_" : "fps_";
    const double scale = callgrind() ? 1e6 : 1;
    state.counters[std::string(unit) + "no_plan"] = n * scale / t_none;
    state.counters[std::string(unit) + "sample_plan"] = n * scale / t_plan;
    state.counters[std::string(unit) + "1001_hooks"] = n * scale / t_hooks;
    state.counters["plan_ratio"] = t_none / t_plan;
    state.counters["hooks_ratio"] = t_none / t_hooks;
}
BENCHMARK(BM_DemoFramesAlternating)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(callgrind() ? 1 : 5);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    return 0;
}
