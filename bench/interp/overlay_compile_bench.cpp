// A compile job from its request to the rescan that finds its module, for one captured 64 KiB window
// (a guest program's code repeated to fill it, every copy's start an executed run), through the
// toolchain folder's build script with tcc and with gcc.
#include "config/config_loader.h"
#include "interp/autocompile.h"
#include "interp/overlay_loader_control.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// capture_file writes the load address out again as text, so a change to k_window has to be made
// there too.
constexpr uint32_t k_window = 0x80100000u, k_size = 0x10000u;

// Packs three bytes into a 24-bit number and writes it as four 6-bit digits. Bytes missing at the
// end count as zero, and their digits become '='. The single byte 0xFF gives v = 0xFF0000, digits
// 63 and 48, so "/w==".
std::string base64(const std::vector<uint8_t> &data)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(i + 1 < data.size() ? data[i + 1] : 0) << 8 |
                           (i + 2 < data.size() ? data[i + 2] : 0);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < data.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? k[v & 63] : '=';
    }
    return out;
}

// The capture file of one window: the program's payload (its header dropped) over and over.
std::string capture_file(const fs::path &dir)
{
    std::ifstream in(GUEST_EXE, std::ios::binary);
    std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> payload(exe.begin() + 0x800, exe.end());
    // Rounded down to a multiple of four, so each copy, and with it each executed address, starts
    // on a word boundary.
    payload.resize(payload.size() & ~size_t(3));
    std::vector<uint8_t> window;
    std::string pcs;
    // Only whole copies go in. A payload of 0x3000 bytes fits five times, with starts from
    // 0x80100000 to 0x8010C000, and the last 0x1000 bytes are left for the zero fill.
    while (window.size() + payload.size() <= k_size) {
        char pc[24];
        std::snprintf(pc, sizeof pc, "%s\"0x%08X\"", pcs.empty() ? "" : ", ", k_window + uint32_t(window.size()));
        pcs += pc;
        window.insert(window.end(), payload.begin(), payload.end());
    }
    window.resize(k_size, 0);
    const fs::path file = dir / "captures.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(file) << "[{\"schema\": \"korvalith overlay capture v3\", \"load_addr\": \"0x80100000\", \"size\": "
                        << k_size << ", \"guard_bytes\": 0, \"bytes_b64\": \"" << base64(window)
                        << "\", \"executed_pcs\": [" << pcs << "], \"dispatch_entry_pcs\": [], \"seeds\": []}]\n";
    return file.string();
}

void BM_CompileJob64KiB(benchmark::State &state, const char *compiler)
{
    char pattern[] = "/tmp/overlay_compile_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    const std::string captures = capture_file(dir);
    const fs::path toolchain = fs::path(KORVALITH_BINARY_DIR) / "overlay_toolchain";
    const KorvalithV4::GameConfig game = KorvalithV4::load_game_config(OVERLAY_PAIR_GAME_TOML);
    const uint32_t config_hash = KorvalithV4::overlay_codegen_config_hash(game);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder each round (cache0, cache1, ...), so a module built earlier can't stand in
        // for this round's. The loader and the script's --out-dir must name the same one.
        const std::string cache = (dir / ("cache" + std::to_string(round++))).string();
        overlay_loader_init(cache.c_str(), game.id.c_str(), config_hash);
        std::vector<std::string> words = {(toolchain / "python/bin/python3").string(),
                                          (toolchain / "compile_overlays.py").string(), "--captures", captures,
                                          "--game-toml", OVERLAY_PAIR_GAME_TOML, "--recompiler",
                                          (toolchain / "korvalith-game").string(), "--runtime-include",
                                          (toolchain / "include").string(), "--project-root", toolchain.string(),
                                          "--out-dir", cache, "--compiler", compiler};
        // The option is named after the compiler: "tcc" adds --tcc with the toolchain folder's own
        // binary, while any other name gets /usr/bin/gcc.
        words.push_back(std::string("--") + compiler);
        words.push_back(std::string(compiler) == "tcc" ? (toolchain / "tcc/tcc").string() : "/usr/bin/gcc");
        autocompile_set_cache_paths(cache.c_str(), captures.c_str());
        autocompile_configure_argv(words, dir.c_str());
        state.ResumeTiming();
        if (!autocompile_request()) {
            state.SkipWithError("the job did not start");
            break;
        }
        // The job is polled from this thread until it is no longer busy. The sleep avoids
        // spinning, at the cost of noticing the end up to about one sleep late.
        while (autocompile_busy()) {
            autocompile_poll_main();
            usleep(200);
        }
        state.PauseTiming();
        char status[4096];
        autocompile_status_json(status, sizeof status);
        // Checked with the clock stopped: the job must report its shard built and the loader must
        // list a module, or a failed job would pass as a fast one.
        if (std::string(status).find("\"shard_ok\":1") == std::string::npos ||
            overlay_loader_lazy_manifest_count() == 0) {
            state.SkipWithError("the job built no module the rescan found");
            std::fprintf(stderr, "%s\n", status);
            break;
        }
        // The clock must be running again here, because the next round begins by pausing it.
        state.ResumeTiming();
    }
    // Failed rounds break out to here as well. The job machinery is stopped before the folder it
    // works in is deleted.
    autocompile_shutdown();
    fs::remove_all(dir);
}

}  // namespace

// Five fixed rounds per compiler, instead of letting the library choose the count.
BENCHMARK_CAPTURE(BM_CompileJob64KiB, tcc, "tcc")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CompileJob64KiB, gcc, "gcc")->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
