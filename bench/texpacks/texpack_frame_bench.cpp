// The demo's frame on OpenGL (llvmpipe, a hidden context under a private Xvfb) with a config.yaml pack open
// whose replacements match nothing, against the same run with the feature off (aim: at most 5 % more). Each round
// runs one process of each, in alternating order; the runtime's bench window times frames 150 to 450 of the
// title, and a frame's time is its wall time less the pacer's waits. Argument 1 opens the pack replacing (the
// renderer's HD mode: the software copy of VRAM stays authoritative), 0 opens it idle (only the upload hooks).
#include "host/png_writer.h"
#include "mods/mod_packages.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"
#include "texpacks/yaml_texture_pack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using KorvalithV4::ModPackageManager;

namespace {

constexpr int k_frames = 460;
constexpr const char *k_window = "150:450";

// 512 replacements of 4- and 8-bit uploads that the demo never makes.
void write_unmatched_pack(const fs::path &root)
{
    fs::create_directories(root / "replacements");
    const uint8_t pixel[4] = {0x20, 0xC0, 0x40, 0xFF};
    std::mt19937_64 random(7);
    for (int i = 0; i < 512; ++i) {
        YamlTextureKey key{};
        key.kind = YAML_TEXTURE_UPLOAD;
        key.mode = uint8_t(i & 1 ? YAML_TEXTURE_P8 : YAML_TEXTURE_P4);
        key.hash = random();
        key.palette_hash = random();
        key.source_width = 32;
        key.source_height = 64;
        key.width = uint16_t(i & 1 ? 64 : 128);
        key.height = 64;
        key.palette_max = uint8_t(i & 1 ? 255 : 15);
        char name[k_yaml_texture_name_max];
        if (!yaml_texture_format_name(&key, name, sizeof name))
            continue;
        FILE *f = std::fopen((root / "replacements" / (std::string(name) + ".png")).c_str(), "wb");
        if (f) {
            png_write_channels(f, pixel, 1, 1, 4);
            std::fclose(f);
        }
    }
}

// A folder for one kind of run: the executable linked in with a "mods" folder of its own holding the bundled
// packages, and their HD textures feature switched on over the unmatched pack when `pack` is set (off, the
// run has the same mods and no pack).
struct RunFolder {
    TempDir dir;
    std::string exe = dir.file("korvalith");
    std::string error;
    RunFolder(bool pack, bool replace)
    {
        fs::create_symlink(KORVALITH_EXE, exe);
        const fs::path mods = dir.file("mods"), root = mods / "texture-packs" / "unmatched";
        fs::create_directories(mods);
        fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "mods" / "bundled", mods / "bundled");
        write_unmatched_pack(root);
        ModPackageManager m(mods);
        const char *id = "psx.enhancement.hd-textures";
        if (!m.scan(&error) || !m.set_feature_enabled(id, "hd-textures", pack, &error) ||
            !m.set_feature_option(id, "hd-textures", "replacements", replace ? "true" : "false", &error) ||
            !m.set_feature_option(id, "hd-textures", "dump", "false", &error) ||
            !m.set_feature_resource_path(id, "hd-textures", "pack", root, &error) || !m.scan(&error) ||
            !m.save_state(&error))
            error = "mods: " + error;
    }
};

// Milliseconds of work per frame in the bench window, or a negative number when the run failed.
double frame_ms(const RunFolder &run, const Xvfb &x, bool pack, std::string *log)
{
    const std::vector<std::string> argv{run.exe, "--headless-opengl", "--bios", DEMO_BIOS, "--game", DEMO_GAME_TOML,
                                        "--memcard-dir", run.dir.file("cards"), "--frames", std::to_string(k_frames)};
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
        {"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", k_window}};
    const ProcessResult r = run_process(argv, env, run.dir.path, 240);
    *log = r.out + r.err;
    if (r.status != 0 || (pack && r.out.find("': 512 replacements") == std::string::npos))
        return -1;
    const size_t at = r.out.find("[BENCH] window=");
    unsigned long long frames = 0;
    double wall = 0, guest = 0, pacer = 0;
    if (at == std::string::npos ||
        std::sscanf(r.out.c_str() + at, "[BENCH] window=%*u:%*u frames=%llu wall_ms=%lf guest_work_ms=%lf pacer_ms=%lf",
                    &frames, &wall, &guest, &pacer) != 4 ||
        frames == 0)
        return -1;
    return (wall - pacer) / double(frames);
}

void BM_DemoFrameOnOpenGlWithAnUnmatchedPack(benchmark::State &state)
{
    Xvfb x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const RunFolder plain(false, false), packed(true, state.range(0) != 0);
    if (!plain.error.empty() || !packed.error.empty()) {
        state.SkipWithError((plain.error + packed.error).c_str());
        return;
    }
    double plain_sum = 0, pack_sum = 0, plain_min = 1e9, pack_min = 1e9;
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        double ms[2] = {};
        std::string log;
        for (int k = 0; k < 2; ++k) {
            const bool pack = (k + round) % 2 == 1;
            ms[pack] = frame_ms(pack ? packed : plain, x, pack, &log);
            if (ms[pack] < 0) {
                std::fprintf(stderr, "%s\n", log.c_str());
                state.SkipWithError("a run failed");
                return;
            }
        }
        ratios.push_back(ms[1] / ms[0]);
        plain_sum += ms[0];
        pack_sum += ms[1];
        plain_min = std::min(plain_min, ms[0]);
        pack_min = std::min(pack_min, ms[1]);
        state.SetIterationTime((ms[0] + ms[1]) / 1000.0);
        ++round;
    }
    state.counters["no_pack_ms"] = plain_sum / round;
    state.counters["pack_ms"] = pack_sum / round;
    state.counters["extra_pct"] = (pack_sum / plain_sum - 1.0) * 100.0;
    // On a loaded machine one process's frames can take a quarter longer than the next one's: the median of the
    // rounds' own ratios and the ratio of the fastest runs are the steadier figures.
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_round_extra_pct"] = (ratios[ratios.size() / 2] - 1.0) * 100.0;
    state.counters["fastest_extra_pct"] = (pack_min / plain_min - 1.0) * 100.0;
}
BENCHMARK(BM_DemoFrameOnOpenGlWithAnUnmatchedPack)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
