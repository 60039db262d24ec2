// Whole-run benchmarks of the executable: headless frames per second with the software renderer at 1x and
// where the time goes (guest code and the core, GPU commands, SPU mixing, host frame work), and cold start
// to the first presented frame. Each measurement is one child run of this same program, which is the
// executable itself linked with timing wrappers around the GPU ports, the SPU mixer and the vblank callback.
//
// With the compiled BIOS and the demo game in the build, the run boots the shipped BIOS and the demo disc,
// and a pad script starts a race (frames 600 on are the race); otherwise it boots the side-loading test
// BIOS with the host-shell scene program (tests/host/guest).
#include "debug/debug_server_io.h"
#include "host/host_frame.h"
#include "host/host_startup.h"
#include "mods/mod_packages.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// ---- timing wrappers (linked with -Wl,--wrap=...) ----

// The linker's names of the wrapped functions (C++ symbols) and of their originals.
void real_gpu_write_gp0(uint32_t word) __asm__("__real__Z13gpu_write_gp0j");
void real_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
    __asm__("__real__Z19gpu_write_gp0_blockPKjjj");
void real_gpu_write_gp1(uint32_t word) __asm__("__real__Z13gpu_write_gp1j");
void real_spu_render(int16_t *frames, int count) __asm__("__real__Z10spu_renderPsi");
void real_sdl_vblank_present(void) __asm__("__real__Z18sdl_vblank_presentv");
void wrap_gpu_write_gp0(uint32_t word) __asm__("__wrap__Z13gpu_write_gp0j");
void wrap_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
    __asm__("__wrap__Z19gpu_write_gp0_blockPKjjj");
void wrap_gpu_write_gp1(uint32_t word) __asm__("__wrap__Z13gpu_write_gp1j");
void wrap_spu_render(int16_t *frames, int count) __asm__("__wrap__Z10spu_renderPsi");
void wrap_sdl_vblank_present(void) __asm__("__wrap__Z18sdl_vblank_presentv");

namespace {

uint64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The wrappers run for every GPU port word: they count time-stamp ticks, which cost far less to read than
// the clock, and the run converts them to nanoseconds with the ratio of the two over the whole run.
uint64_t ticks() { return __rdtsc(); }

struct RunTimes {
    uint64_t start_ns;        // main entered
    uint64_t first_frame_ns;  // the first vblank callback returned (a frame was presented or built)
    uint64_t end_ns;
    uint64_t gpu_ns;
    uint64_t spu_ns;
    uint64_t host_ns;  // inside the vblank callback, SPU mixing there excluded
    uint64_t frames;
};
RunTimes s_times;
uint64_t s_start_ticks;
int s_gpu_depth = 0;
bool s_in_host = false;
uint64_t s_spu_in_host_ns = 0;

}  // namespace

void wrap_gpu_write_gp0(uint32_t word)
{
    if (s_gpu_depth++) {
        real_gpu_write_gp0(word);
        --s_gpu_depth;
        return;
    }
    const uint64_t t = ticks();
    real_gpu_write_gp0(word);
    s_times.gpu_ns += ticks() - t;
    --s_gpu_depth;
}

// Block DMA and the list walker's runs hand whole runs of words over here, drawing included.
void wrap_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
{
    if (s_gpu_depth++) {
        real_gpu_write_gp0_block(words, count, first_address);
        --s_gpu_depth;
        return;
    }
    const uint64_t t = ticks();
    real_gpu_write_gp0_block(words, count, first_address);
    s_times.gpu_ns += ticks() - t;
    --s_gpu_depth;
}

void wrap_gpu_write_gp1(uint32_t word)
{
    const uint64_t t = ticks();
    real_gpu_write_gp1(word);
    s_times.gpu_ns += ticks() - t;
}

void wrap_spu_render(int16_t *frames, int count)
{
    const uint64_t t = ticks();
    real_spu_render(frames, count);
    const uint64_t d = ticks() - t;
    s_times.spu_ns += d;
    if (s_in_host)
        s_spu_in_host_ns += d;
}

void wrap_sdl_vblank_present(void)
{
    const uint64_t t = ticks();
    s_in_host = true;
    s_spu_in_host_ns = 0;
    real_sdl_vblank_present();  // may leave through the scheduler's escape on the last frame
    s_in_host = false;
    s_times.host_ns += ticks() - t - s_spu_in_host_ns;
    ++s_times.frames;
    if (!s_times.first_frame_ns)
        s_times.first_frame_ns = now_ns();
}

namespace {

const char *k_child_flag = "--bench-child";

// One run of the executable in this process; the times go to the file named by the last argument.
int child_main(int argc, char **argv)
{
    s_times = RunTimes{};
    s_times.start_ns = now_ns();
    s_start_ticks = ticks();
    const std::string out = argv[argc - 1];
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc - 1; ++i)
        args.push_back(argv[i]);
    // The debug server listening (no client) for the runs that compare it with the dormant server.
    if (const char *port = std::getenv("KORVALITH_BENCH_DEBUG_PORT"))
        if (debug_server_init(std::atoi(port)) != 0)
            return 3;
    // The last frame leaves the callback through the scheduler: count it and stamp the end here.
    const int status = host_main(int(args.size()), args.data());
    s_times.end_ns = now_ns();
    const uint64_t run_ticks = ticks() - s_start_ticks;
    if (s_in_host)
        ++s_times.frames;
    // The wrappers' shares in ticks, now in nanoseconds.
    const double ns_per_tick = run_ticks ? double(s_times.end_ns - s_times.start_ns) / double(run_ticks) : 0.0;
    s_times.gpu_ns = uint64_t(double(s_times.gpu_ns) * ns_per_tick);
    s_times.spu_ns = uint64_t(double(s_times.spu_ns) * ns_per_tick);
    s_times.host_ns = uint64_t(double(s_times.host_ns) * ns_per_tick);
    if (FILE *f = std::fopen(out.c_str(), "wb")) {
        std::fwrite(&s_times, sizeof s_times, 1, f);
        std::fclose(f);
    }
    return status;
}

std::string s_self;
std::string s_rom;
uint64_t s_spawn_ns;  // when the last child was started

// Runs one child (this program, or a link to it) and returns its times; false when the run failed.
bool run_child(const std::vector<std::string> &run_args, RunTimes *times, const std::string &exe = s_self)
{
    const std::string out = "/tmp/korvalith-bench-" + std::to_string(getpid()) + ".times";
    s_spawn_ns = now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        std::vector<std::string> all{exe, k_child_flag};
        all.insert(all.end(), run_args.begin(), run_args.end());
        all.push_back(out);
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FILE *f = std::fopen(out.c_str(), "rb");
    const bool ok = f && std::fread(times, sizeof *times, 1, f) == 1;
    if (f)
        std::fclose(f);
    std::remove(out.c_str());
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string s_cards;  // the demo runs' memory cards

std::vector<std::string> headless_args(int frames)
{
#ifdef HOST_BENCH_DEMO_GAME
    return {"--headless", "--bios", HOST_BENCH_BIOS, "--game", HOST_BENCH_DEMO_GAME, "--memcard-dir", s_cards,
            "--frames", std::to_string(frames), "--input", "600 start; 610 none; 700 cross"};
#else
    return {"--headless", "--bios", s_rom, "--frames", std::to_string(frames)};
#endif
}

void BM_HeadlessFrames(benchmark::State &state)
{
    const int frames = int(state.range(0));
    RunTimes t{};
    for (auto _ : state) {
        if (!run_child(headless_args(frames), &t)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(double(t.end_ns - t.start_ns) / 1e9);
    }
    const double run_s = double(t.end_ns - t.first_frame_ns) / 1e9;
    const double n = double(frames - 1);
    const double fps = n / run_s;
    state.counters["fps"] = fps;
    state.counters["x_realtime"] = fps / 59.94;
    const double guest_ns = double(t.end_ns - t.first_frame_ns) - double(t.gpu_ns) - double(t.spu_ns) -
                            double(t.host_ns);
    state.counters["guest_ms_per_frame"] = guest_ns / n / 1e6;
    state.counters["gpu_ms_per_frame"] = double(t.gpu_ns) / n / 1e6;
    state.counters["spu_ms_per_frame"] = double(t.spu_ns) / n / 1e6;
    state.counters["host_ms_per_frame"] = double(t.host_ns) / n / 1e6;
}
BENCHMARK(BM_HeadlessFrames)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same headless run with the debug server dormant and listening (no client), in alternating rounds;
// the per-round frame rates show the rounds' spread.
void BM_HeadlessFramesDebugServer(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::string port = std::to_string(20000 + getpid() % 20000);
    double fps[2][8] = {};
    int rounds[2] = {0, 0};
    int round = 0;
    for (auto _ : state) {
        const int listening = round++ & 1;
        if (listening)
            setenv("KORVALITH_BENCH_DEBUG_PORT", port.c_str(), 1);
        else
            unsetenv("KORVALITH_BENCH_DEBUG_PORT");
        RunTimes t{};
        if (!run_child(headless_args(frames), &t)) {
            unsetenv("KORVALITH_BENCH_DEBUG_PORT");
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(double(t.end_ns - t.start_ns) / 1e9);
        if (rounds[listening] < 8)
            fps[listening][rounds[listening]++] = double(frames - 1) / (double(t.end_ns - t.first_frame_ns) / 1e9);
    }
    unsetenv("KORVALITH_BENCH_DEBUG_PORT");
    for (int listening = 0; listening < 2; ++listening) {
        const char *name = listening ? "listening" : "dormant";
        double lo = 1e30, hi = 0, sum = 0;
        for (int i = 0; i < rounds[listening]; ++i) {
            lo = std::min(lo, fps[listening][i]);
            hi = std::max(hi, fps[listening][i]);
            sum += fps[listening][i];
        }
        if (!rounds[listening])
            continue;
        state.counters[std::string(name) + "_fps"] = sum / rounds[listening];
        state.counters[std::string(name) + "_fps_min"] = lo;
        state.counters[std::string(name) + "_fps_max"] = hi;
    }
}
BENCHMARK(BM_HeadlessFramesDebugServer)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

#ifdef HOST_BENCH_DEMO_GAME
// A folder of its own for runs with the bundled widescreen package at `aspect`: a link to this program, so
// that the "mods" folder beside it is the run's. Returns the link, or "" when the package cannot be set.
std::string widescreen_exe(const std::string &name, const std::string &aspect)
{
    namespace fs = std::filesystem;
    const fs::path home = "/tmp/korvalith-bench-" + std::to_string(getpid()) + "-" + name;
    std::error_code ec;
    fs::create_directories(home / "mods", ec);
    fs::create_symlink(s_self, home / "host_bench", ec);
    fs::create_directory_symlink(HOST_BENCH_BUNDLED_MODS, home / "mods" / "bundled", ec);
    KorvalithV4::ModPackageManager m(home / "mods");
    std::string error;
    const char *package = "velko.enhancement.widescreen";
    if (!m.scan(&error) || !m.set_feature_enabled(package, "widescreen", true, &error) ||
        !m.set_feature_option(package, "widescreen", "aspect", aspect, &error) || !m.save_state(&error))
        return "";
    return (home / "host_bench").string();
}

// The demo's race at 16:9 native-wide against 4:3, both through the widescreen package, in alternating
// rounds; the ratio is the wide run's frame time over the 4:3 run's.
void BM_HeadlessFramesWidescreen(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::string exe[2] = {widescreen_exe("narrow", "4:3"), widescreen_exe("wide", "16:9")};
    if (exe[0].empty() || exe[1].empty()) {
        state.SkipWithError("the widescreen package could not be enabled");
        return;
    }
    double ms[2] = {}, lo[2] = {1e30, 1e30}, hi[2] = {};
    int rounds[2] = {}, round = 0;
    for (auto _ : state) {
        const int wide = round++ & 1;
        RunTimes t{};
        if (!run_child(headless_args(frames), &t, exe[wide])) {
            state.SkipWithError("the run failed");
            break;
        }
        state.SetIterationTime(double(t.end_ns - t.start_ns) / 1e9);
        const double frame_ms = double(t.end_ns - t.first_frame_ns) / 1e6 / double(frames - 1);
        ms[wide] += frame_ms;
        lo[wide] = std::min(lo[wide], frame_ms);
        hi[wide] = std::max(hi[wide], frame_ms);
        ++rounds[wide];
    }
    for (const char *name : {"narrow", "wide"})
        std::filesystem::remove_all("/tmp/korvalith-bench-" + std::to_string(getpid()) + "-" + name);
    if (!rounds[0] || !rounds[1])
        return;
    for (int wide = 0; wide < 2; ++wide) {
        const std::string name = wide ? "wide" : "narrow";
        state.counters[name + "_ms_per_frame"] = ms[wide] / rounds[wide];
        state.counters[name + "_ms_min"] = lo[wide];
        state.counters[name + "_ms_max"] = hi[wide];
    }
    state.counters["wide_over_narrow"] = (ms[1] / rounds[1]) / (ms[0] / rounds[0]);
}
BENCHMARK(BM_HeadlessFramesWidescreen)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The demo's game.toml with `supersampling = scale` in a folder of its own (the package's files linked).
std::string supersampled_game(int scale)
{
    namespace fs = std::filesystem;
    const fs::path package = fs::path(HOST_BENCH_DEMO_GAME).parent_path();
    const fs::path home = "/tmp/korvalith-bench-" + std::to_string(getpid()) + "-ss" + std::to_string(scale);
    std::error_code ec;
    fs::create_directories(home, ec);
    for (const char *entry : {"VDRIFT.EXE", "seeds.txt", "disc"})
        fs::create_symlink(package / entry, home / entry, ec);
    std::string toml;
    if (FILE *f = std::fopen(HOST_BENCH_DEMO_GAME, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            toml.append(buffer, n);
        std::fclose(f);
    }
    const std::string line = "geometry_correction = true";
    const size_t at = toml.find(line);
    if (at == std::string::npos)
        return "";
    toml.insert(at + line.size(), "\nsupersampling = " + std::to_string(scale));
    const fs::path game = home / "game.toml";
    if (FILE *f = std::fopen(game.c_str(), "wb")) {
        std::fwrite(toml.data(), 1, toml.size(), f);
        std::fclose(f);
    }
    return game.string();
}

// The demo headless on the software renderer and on OpenGL (`--headless-opengl`, llvmpipe), each at 1x and
// 4x, one run of each per round in turn; the counters are each variant's mean frame time.
void BM_HeadlessRenderers(benchmark::State &state)
{
    const int frames = int(state.range(0));
    struct Variant {
        const char *name;
        bool opengl;
        int scale;
        std::string game;
        double ms = 0;
        int rounds = 0;
    };
    Variant variants[] = {{"sw1", false, 1, ""}, {"gl1", true, 1, ""}, {"sw4", false, 4, ""}, {"gl4", true, 4, ""}};
    for (Variant &v : variants)
        if ((v.game = supersampled_game(v.scale)).empty()) {
            state.SkipWithError("the demo's game.toml has no geometry_correction line");
            return;
        }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    size_t next = 0;
    for (auto _ : state) {
        Variant &v = variants[next++ % 4];
        std::vector<std::string> args = v.opengl ? std::vector<std::string>{"--headless-opengl"}
                                                 : std::vector<std::string>{"--headless", "--renderer", "software"};
        args.insert(args.end(), {"--bios", HOST_BENCH_BIOS, "--game", v.game, "--memcard-dir", s_cards, "--frames",
                                 std::to_string(frames), "--input", "600 start; 610 none; 700 cross"});
        RunTimes t{};
        if (!run_child(args, &t)) {
            state.SkipWithError("the run failed");
            break;
        }
        state.SetIterationTime(double(t.end_ns - t.start_ns) / 1e9);
        v.ms += double(t.end_ns - t.first_frame_ns) / 1e6 / double(frames - 1);
        ++v.rounds;
    }
    for (const Variant &v : variants) {
        std::filesystem::remove_all("/tmp/korvalith-bench-" + std::to_string(getpid()) + "-ss" + std::to_string(v.scale));
        if (v.rounds)
            state.counters[std::string(v.name) + "_ms_per_frame"] = v.ms / v.rounds;
    }
}
BENCHMARK(BM_HeadlessRenderers)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
#endif

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    const bool windowed = state.range(0) != 0;
    if (windowed && !std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under Xvfb for the windowed figure");
        return;
    }
    RunTimes t{};
    std::vector<std::string> args = headless_args(2);
    if (windowed)
        args.erase(args.begin());
    for (auto _ : state) {
        if (!run_child(args, &t)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(double(t.first_frame_ns - s_spawn_ns) / 1e9);
    }
    state.counters["first_frame_ms"] = double(t.first_frame_ns - s_spawn_ns) / 1e6;
    state.counters["main_to_first_frame_ms"] = double(t.first_frame_ns - t.start_ns) / 1e6;
}
BENCHMARK(BM_ColdStartToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], k_child_flag) == 0)
        return child_main(argc, argv);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = 0;
    s_self = self;
#ifndef HOST_BENCH_DEMO_GAME
    setenv("KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE, 0);
#endif
    s_cards = "/tmp/korvalith-bench-" + std::to_string(getpid()) + "-cards";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    s_rom = "/tmp/korvalith-bench-" + std::to_string(getpid()) + ".rom";
    if (FILE *f = std::fopen(s_rom.c_str(), "wb")) {
        static const char zeros[524288] = {};
        std::fwrite(zeros, 1, sizeof zeros, f);
        std::fclose(f);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(s_rom.c_str());
    // The runs leave their cards and the BIOS's own files there.
    std::error_code ec;
    std::filesystem::remove_all(s_cards, ec);
    return 0;
}
