// The overlay program from its own disc, run by the product headless with the overlay cache on: the two
// overlays it loads into one window by CD-ROM DMA are captured, compiled in the background (gcc, then
// tcc), picked up by the rescan and run natively; screenshot and sound equal a run with native overlay
// code off, and a second run on the same cache is native from its first dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    const std::string tag = "\"" + key + "\": ";
    const size_t at = report.find(tag);
    if (at == std::string::npos)
        return 0;
    return std::strtoull(report.c_str() + at + tag.size(), nullptr, 10);
}

// The text after `name` on the line that holds it, found at or after `from`; empty when absent.
std::string field_after(const std::string &text, const std::string &name, size_t &from)
{
    const size_t at = text.find(name, from);
    if (at == std::string::npos)
        return {};
    from = at + name.size();
    const size_t end = text.find_first_of(" \n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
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
        size_t at = 0;
        const std::string main_ms = field_after(first.result.out, "autocapture_main_ms=", at);
        const std::string native_calls = field_after(first.result.out, "overlay_native=+", at);
        const std::string triggers = field_after(first.result.out, "capture_triggers=+", at);
        ASSERT_FALSE(main_ms.empty() || native_calls.empty() || triggers.empty()) << first.result.out;
        EXPECT_GT(std::strtod(main_ms.c_str(), nullptr), 0.0);
        EXPECT_GT(std::strtoull(native_calls.c_str(), nullptr, 10), 0u);
        EXPECT_GT(std::strtoull(triggers.c_str(), nullptr, 10), 0u);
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
