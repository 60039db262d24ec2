// The executable on a retail-shaped dump: the first run builds a BIOS module beside the executable, loads
// it and boots it; the next run loads it from the cache without building.
#include "tests/guest/biosrun/bios_dump.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Both runs use the same arguments and folder, so the only difference between them is the cache
// that the first leaves behind.
TEST(BiosModuleRun, BuiltOnceThenLoadedFromTheCache)
{
    TempDir dir;
    const fs::path exe_dir = fs::path(dir.path) / "game";
    fs::create_directories(exe_dir);
    // The module is expected beside this link, not beside the link's target, so the cache stays in
    // the temporary folder and starts empty for each test run.
    fs::create_symlink(KORVALITH_EXE, exe_dir / "korvalith");
    fs::create_symlink(fs::path(KORVALITH_EXE).parent_path() / "bios", exe_dir / "bios");
    bios_dump_make_toolchain(exe_dir / "overlay_toolchain");
    const fs::path dump = fs::path(dir.path) / "SCPH1001.BIN";
    bios_dump_write_scph1001(dump);

    // The file name carries the CRC that the load message repeats, so a dump with another CRC
    // would not match either text.
    const std::string module =
        (exe_dir / "cache/bios/linux-x64/bm1_0bea7895_f2/SCPH1001_37157331.so").string();
    const std::vector<std::string> argv{(exe_dir / "korvalith").string(), "--headless", "--no-launcher", "--bios",
                                        dump.string(), "--memcard-dir", dir.file("cards"), "--frames", "30"};
    const std::vector<std::pair<std::string, std::string>> env{{"KORVALITH_BIOS_MODULE_CFLAGS", "-O0"},
                                                               {"ASAN_OPTIONS", "detect_leaks=0"}};
    // Searched for as one string, so its double spaces count.
    const std::string booted = "bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=SCPH-1001";
    const std::string loaded = "psx_bios_module: loaded " + module + " (SCPH-1001, CRC 37157331)";

    // The longer limit covers building the module; the second run only has to load it and gets 120
    // seconds.
    const ProcessResult first = run_process(argv, env, dir.path, 540);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("PSX_BIOS_MODULE_PUBLISHED " + module), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(loaded), std::string::npos) << first.out << first.err;
    EXPECT_NE(first.out.find(booted), std::string::npos) << first.out;

    const ProcessResult second = run_process(argv, env, dir.path, 120);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    // The load message appears in both runs, so the absence of this one is what proves that the
    // cache was used.
    EXPECT_EQ(second.out.find("psx_bios_module: building"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(loaded), std::string::npos) << second.out << second.err;
    EXPECT_NE(second.out.find(booted), std::string::npos) << second.out;
}
