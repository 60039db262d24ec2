// The executable's start-up failures: each gives its message on standard error and ends with status 1;
// the plug-in audit answers PASS or FAIL.
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(StartupFailures, EachFailureGivesItsMessageAndStatus)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string stream;  // "err" or "out"
        std::string message;
        int status;
    };
    TempDir dir;
    write_file(dir.file("bad/game.toml"), "[game\nname = \"x\"\n");
    write_file(dir.file("nodisc/game.toml"), "[game]\nname = \"Demo\"\nid = \"SLUS-00000\"\nexe = \"GAME.EXE\"\n"
                                            "load_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                            "text_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n");
    write_file(dir.file("short.bin"), std::string(1000, '\0'));
    write_file(dir.file("blocker"), "a file where the folder should be");
    write_file(dir.file("mods/broken/1.0.0/manifest.toml"), "format_version = 1\n");
    const Case k_cases[] = {
        {"bad game.toml", {"--game", dir.file("bad/game.toml")}, "err", "korvalith: failed to load --game", 1},
        {"game.toml without a disc", {"--game", dir.file("nodisc/game.toml")}, "err",
         "korvalith: no disc image selected; exiting.", 1},
        {"memory-card folder under a file", {"--memcard-dir", dir.file("blocker/cards")}, "err",
         "korvalith: cannot create --memcard-dir", 1},
        {"memory-card folder not writable", {"--memcard-dir", "/proc/self/korvalith-cards"}, "err",
         "korvalith: cannot create --memcard-dir", 1},
        {"missing BIOS", {"--bios", dir.file("missing.bin")}, "err", "korvalith: no BIOS selected; exiting.", 1},
        {"BIOS of the wrong size", {"--bios", dir.file("short.bin")}, "err", "korvalith: no BIOS selected; exiting.", 1},
        {"audit without folders", {"--audit-mod-plugins"}, "out", "mod plugin audit: FAIL", 1},
        // The built-in plug-ins are registered, so a folder that declares none fails (the bundled one passes).
        {"audit of a folder without manifests", {"--audit-mod-plugins", dir.file("nodisc")}, "out",
         "  UNDECLARED (can never run): psx.cd-speed", 1},
        {"audit of a broken manifest", {"--audit-mod-plugins", dir.file("mods")}, "out",
         "  manifest error: " + dir.file("mods/broken/1.0.0/manifest.toml") + ": ", 1},
        {"audit of a file", {"--audit-mod-plugins", dir.file("short.bin"), "--game", "x"}, "out",
         "  manifest error: " + dir.file("short.bin") + ": not a directory", 1},
    };
    // A copy of the executable without the shipped BIOS beside it, so a missing or refused BIOS has no
    // fallback.
    const std::string exe = dir.file("bin/korvalith");
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::copy_file(KORVALITH_EXE, exe);
    for (const Case &c : k_cases) {
        std::vector<std::string> argv{exe, "--headless"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run_process(argv, {{"PSX_HEADLESS", "1"}}, dir.path, 60);
        EXPECT_EQ(c.status, r.status) << c.name << "\n" << r.out << r.err;
        const std::string &text = c.stream == "err" ? r.err : r.out;
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.name << "\n" << r.out << r.err;
    }
}
