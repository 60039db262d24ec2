// The demo on a BIOS module in the product: our BIOS as a dump-shaped file (its CRC-32 forced to a
// recognised revision's) beside an executable with the toolchain folder, so that the run builds the module,
// loads it from the cache through the trusted-file check and boots the demo disc on it, a race started by
// the pad script; the picture and sound equal a run on the compiled BIOS. A second run takes the cached
// module.
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/guest/biosrun/bios_dump.h"

namespace fs = std::filesystem;

namespace {

struct DemoRun {
    ProcessResult result;
    std::string shot, wav;
};

DemoRun run_demo(const TempDir &dir, const std::string &exe, const std::string &name, const std::string &bios)
{
    DemoRun r;
    r.shot = dir.file(name + ".png");
    r.wav = dir.file(name + ".wav");
    std::vector<std::string> argv{exe,          "--headless", "--game",       DEMO_GAME_TOML,
                                  "--memcard-dir", dir.file(name + "-cards"), "--frames", "900",
                                  "--screenshot", r.shot,      "--wav",        r.wav,
                                  "--input",      "600 start; 610 none; 700 cross"};
    if (!bios.empty()) {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    r.result = run_process(argv, {{"KORVALITH_BIOS_MODULE_CFLAGS", "-O0"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                           dir.path, 300);
    return r;
}

} // namespace

TEST(BiosModuleDemo, TheDemoOnTheModuleLooksAndSoundsAsOnTheCompiledBios)
{
    TempDir dir;
    const std::string exe = private_executable(dir, KORVALITH_EXE);
    bios_dump_make_toolchain(fs::path(dir.path) / "overlay_toolchain");
    const std::string dump = dir.file("SCPH1001.BIN");
    bios_dump_write_scph1001(dump);

    const DemoRun compiled = run_demo(dir, exe, "compiled", "");
    ASSERT_EQ(0, compiled.result.status) << compiled.result.out << compiled.result.err;
    const DemoRun built = run_demo(dir, exe, "built", dump);
    ASSERT_EQ(0, built.result.status) << built.result.out << built.result.err;
    const std::string module = dir.path + "/cache/bios/linux-x64/bm1_0bea7895_f2/SCPH1001_37157331.so";
    EXPECT_NE(built.result.out.find("PSX_BIOS_MODULE_PUBLISHED " + module), std::string::npos) << built.result.out;
    EXPECT_NE(built.result.out.find("psx_bios_module: loaded " + module + " (SCPH-1001, CRC 37157331)"),
              std::string::npos)
        << built.result.out;
    EXPECT_NE(built.result.out.find("image=SCPH-1001"), std::string::npos) << built.result.out;
    EXPECT_TRUE(read_file(built.shot) == read_file(compiled.shot)) << "screenshots differ";
    EXPECT_TRUE(read_file(built.wav) == read_file(compiled.wav)) << "sound differs";

    const DemoRun cached = run_demo(dir, exe, "cached", dump);
    ASSERT_EQ(0, cached.result.status) << cached.result.out << cached.result.err;
    EXPECT_EQ(cached.result.out.find("PSX_BIOS_MODULE_PUBLISHED"), std::string::npos) << "nothing built again";
    EXPECT_NE(cached.result.out.find("psx_bios_module: loaded " + module), std::string::npos) << cached.result.out;
    EXPECT_TRUE(read_file(cached.shot) == read_file(compiled.shot)) << "screenshots differ";
    EXPECT_TRUE(read_file(cached.wav) == read_file(compiled.wav)) << "sound differs";
}
