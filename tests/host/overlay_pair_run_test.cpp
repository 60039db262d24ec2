// The overlay program from its own disc, run by the product headless with the overlay cache on: the two
// overlays it loads into one window by CD-ROM DMA are captured, compiled in the background (gcc, then
// tcc), picked up by the rescan and run natively; screenshot and sound equal a run with native overlay
// code off, and a second run on the same cache is native from its first dispatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/host/process_run.h"

namespace fs = std::filesystem;

namespace {

struct PairRun {
    ProcessResult result;
    std::string shot, wav, report;
};

PairRun run_pair(const TempDir &dir, const std::string &exe, const std::string &name,
                 std::vector<std::pair<std::string, std::string>> env)
{
    PairRun r;
    r.shot = dir.file(name + ".png");
    r.wav = dir.file(name + ".wav");
    env.push_back({"PSX_OVERLAY_CAPTURES", dir.file(name + "-captures.json")});
    r.result = run_process({exe, "--headless", "--game", OVERLAY_PAIR_GAME_TOML, "--memcard-dir", dir.file("cards"),
                            "--frames", "3000", "--screenshot", r.shot, "--wav", r.wav},
                           env, dir.path, 300);
    r.report = read_file(dir.file("psx_last_run_report.json"));
    return r;
}

uint64_t report_number(const std::string &report, const std::string &key)
{
    std::smatch m;
    if (!std::regex_search(report, m, std::regex("\"" + key + "\": ([0-9]+)")))
        return 0;
    return std::stoull(m[1]);
}

// The product as a link in the folder, with the toolchain beside it: the folder holds its own cache.
std::string private_product(const TempDir &dir)
{
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "overlay_toolchain",
                                 fs::path(dir.path) / "overlay_toolchain");
    return exe;
}

TEST(OverlayPairRun, CompilesTheOverlaysInTheBackgroundAndRunsThemNatively)
{
    TempDir off_dir;
    const PairRun off = run_pair(off_dir, private_product(off_dir), "off", {{"PSX_OVERLAY_NATIVE_OFF", "1"}, {"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}});
    ASSERT_EQ(0, off.result.status) << off.result.out << off.result.err;
    EXPECT_EQ(0u, report_number(off.report, "disp_native"));

    for (const std::string backend : {"gcc", "tcc"}) {
        SCOPED_TRACE(backend);
        TempDir dir;
        const std::string exe = private_product(dir);
        const PairRun first = run_pair(dir, exe, backend + "-first",
                                       {{"PSX_OVERLAY_BACKEND", backend}, {"PSX_RUNTIME_PERF_DIAG", "1"},
                                        {"PSX_BENCH_WINDOW", "2:2999"}});
        ASSERT_EQ(0, first.result.status) << first.result.out << first.result.err;
        EXPECT_NE(std::string::npos, first.result.out.find("overlay autocompile enabled (" + backend + ")"))
            << first.result.out;
        const uint64_t native = report_number(first.report, "disp_native");
        EXPECT_GT(native, 0u) << first.result.out;
        // The performance report's window counts the captures and the native calls it saw.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first.result.out, m,
                                      std::regex("autocapture_main_ms=([0-9.]+) .* overlay_native=\\+([0-9]+) .* "
                                                 "capture_triggers=\\+([0-9]+)")))
            << first.result.out;
        EXPECT_GT(std::stod(m[1]), 0.0);
        EXPECT_GT(std::stoull(m[2]), 0u);
        EXPECT_GT(std::stoull(m[3]), 0u);
        const fs::path tier = fs::path(dir.path) / "cache" / "OVLP-00001" / backend;
        size_t windows = 0;
        if (fs::exists(tier))
            for (const auto &e : fs::recursive_directory_iterator(tier))
                windows += e.path().extension() == ".so" && e.path().filename().string().rfind("00100000_", 0) == 0;
        EXPECT_EQ(windows, 2u) << "one module for each overlay of the window";
        EXPECT_TRUE(read_file(first.shot) == read_file(off.shot)) << "screenshots differ";
        EXPECT_TRUE(read_file(first.wav) == read_file(off.wav)) << "sound differs";

        // The same cache again, nothing compiled: native from the start, the same picture and sound.
        const PairRun second =
            run_pair(dir, exe, backend + "-second", {{"PSX_OVERLAY_BACKEND", backend}, {"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}});
        ASSERT_EQ(0, second.result.status) << second.result.out << second.result.err;
        EXPECT_GT(report_number(second.report, "disp_native"), native);
        EXPECT_TRUE(read_file(second.shot) == read_file(off.shot)) << "screenshots differ";
        EXPECT_TRUE(read_file(second.wav) == read_file(off.wav)) << "sound differs";
    }
}

} // namespace
