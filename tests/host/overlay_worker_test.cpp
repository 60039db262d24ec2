// The overlay-preparation worker: where the capture store lies, the gate on [runtime] overlay_cache, when a
// configured command counts, and a whole preparation beside an executable in an awkwardly named folder: the
// built command reaches a stand-in build script word for word (no shell in between), which compiles a
// captured region with the machine's gcc into a module the loader then loads.
#include "core/exec_modes.h"
#include "core/memory.h"
#include "disc/digest.h"
#include "guest/psx_bios_backend.h"
#include "host/overlay_worker.h"
#include "interp/autocompile.h"
#include "interp/code_provider.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_control.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using config_test::read_file;
using config_test::shell_quote;  // for the stand-in script only

// The tests fill an OverlayWorkerInputs, run the preparation worker through overlay_worker_start()
// and overlay_worker_join() or directly with overlay_worker_run(), then check the process-wide
// loader and autocompile state, the console text and the files on disk. Each test gets its own
// temporary root holding a project folder and an executable folder; argv0 names a "korvalith"
// there that is not created, and its folder is what matters, since cache, captures and toolchain
// lie beside it. Loader, autocompile settings and environment variables outlive a single test, so
// set-up clears the variables and tear-down ends background work before the folders go.
class OverlayWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment belongs to the process, so a value from the calling shell or left by an
        // earlier test would change which store or command is picked.
        for (const char *name : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                 "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD", "APPIMAGE"})
            ::unsetenv(name);
        ::umask(022);
        // mkdtemp() writes the unique name over the X's, so this has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/overlay_worker_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        project_ = root_ / "project";
        // The space, quote, semicolon and dollar sign would each be split or expanded by a shell,
        // so a path that passed through one unquoted would no longer match the expected text.
        exe_dir_ = root_ / "bin dir" / "it's; $x";
        fs::create_directories(project_);
        fs::create_directories(exe_dir_);
    }
    void TearDown() override
    {
        // Background compilation and pending capture writes use paths below root_, so both end
        // before the tree is removed; otherwise a late write could fail or bring a folder back.
        autocompile_shutdown();
        overlay_capture_wait_pending();
        fs::remove_all(root_);
    }
    // Resolving also creates the parent folder of the returned path, so a call leaves something on
    // disk.
    fs::path store() { return resolve_overlay_capture_path(project_, exe_dir_, "GAME-1"); }
    fs::path root_, project_, exe_dir_;
};

TEST_F(OverlayWorker, CaptureStoreComesFromTheEnvironmentOrTrustedProjectFiles)
{
    struct Case {
        const char *name;
        const char *captures, *capture_root;  // the variables (null: unset)
        const char *file, *text;               // an environment file, relative to the root folder
        // Octal permission bits for the environment file; unused when `file` is null.
        int mode;
        std::string expected;  // relative to the root folder
    };
    // The fallback when no variable is set and no file gives an acceptable value. An empty
    // variable counts as unset and ends here too.
    const std::string beside = "bin dir/it's; $x/overlay_captures.json";
    const Case k_cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, 0, beside},
        {"empty variable", "", nullptr, nullptr, nullptr, 0, beside},
        {"relative variable", "caps/x.json", nullptr, nullptr, nullptr, 0, "project/caps/x.json"},
        {"root variable", nullptr, "roots", nullptr, nullptr, 0, "project/roots/GAME-1/overlay_captures.json"},
        {"project .env", nullptr, nullptr, "project/.env", "# note\n  PSX_OVERLAY_CAPTURE_ROOT  =  'caps'  \n", 0600,
         "project/caps/GAME-1/overlay_captures.json"},
        {"executable's .korvalith.env", nullptr, nullptr, "bin dir/it's; $x/.korvalith.env",
         "OTHER=1\nPSX_OVERLAY_CAPTURES=\"c.json\"\n", 0600, "bin dir/it's; $x/c.json"},
        {"project file first", nullptr, nullptr, "project/.korvalith.env", "PSX_OVERLAY_CAPTURES=a/b.json\n", 0644,
         "project/a/b.json"},
        {"group-writable file ignored", nullptr, nullptr, "project/.env", "PSX_OVERLAY_CAPTURES=x.json\n", 0664, beside},
        {"parent folder refused", nullptr, nullptr, "project/.env", "PSX_OVERLAY_CAPTURES=../x.json\n", 0600, beside},
        {"absolute path refused", nullptr, nullptr, "project/.env", "PSX_OVERLAY_CAPTURE_ROOT=/tmp\n", 0600, beside},
        {"variable over files", "v.json", nullptr, "project/.env", "PSX_OVERLAY_CAPTURES=f.json\n", 0600,
         "project/v.json"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        // A file left from the previous row could win over the one under test, so all three places
        // are emptied first.
        for (const char *file : {"project/.env", "project/.korvalith.env", "bin dir/it's; $x/.korvalith.env"})
            fs::remove(root_ / file);
        if (c.file) {
            std::ofstream(root_ / c.file) << c.text;
            // The mode is set explicitly because a new file gets 0666 less the umask 022, which is
            // 0644; the group-writable row needs 0664, which creation alone would not give.
            fs::permissions(root_ / c.file, fs::perms(c.mode));
        }
        // A null entry unsets the variable while "" sets it to an empty value; the table tests the
        // two separately.
        c.captures ? ::setenv("PSX_OVERLAY_CAPTURES", c.captures, 1) : ::unsetenv("PSX_OVERLAY_CAPTURES");
        c.capture_root ? ::setenv("PSX_OVERLAY_CAPTURE_ROOT", c.capture_root, 1) : ::unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        // Refused files may be reported on stderr; the text is swallowed here because only the
        // chosen path matters.
        testing::internal::CaptureStderr();
        EXPECT_EQ(store(), root_ / c.expected);
        testing::internal::GetCapturedStderr();
        // The store's folder must exist after resolving, even for nested results such as
        // project/caps/GAME-1, which nothing in the test creates.
        EXPECT_TRUE(fs::is_directory((root_ / c.expected).parent_path()));
    }

    ::setenv("PSX_OVERLAY_CAPTURES", "/proc/no/such.json", 1);
    // Folders cannot be made under /proc, even by root, so this reaches the failed-creation path
    // under any user: a message, then the store beside the executable.
    testing::internal::CaptureStderr();
    EXPECT_EQ(store(), exe_dir_ / "overlay_captures.json");
    // rfind() with position 0 is a prefix test; the system's own error text follows the colon and
    // is left out of the comparison.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("korvalith: cannot create overlay capture store /proc/no: ", 0), 0u);
}

TEST_F(OverlayWorker, NothingStartsWithoutOverlayCache)
{
    OverlayWorkerInputs inputs;
    // The string is named so that the pointer from c_str() stays valid until the worker has been
    // joined.
    const std::string argv0 = (exe_dir_ / "korvalith").string();
    inputs.argv0 = argv0.c_str();
    // overlay_cache keeps its default here. Supplying a command as well shows that a command alone
    // does not open the gate.
    inputs.autocompile_cmd = "echo never";
    EXPECT_FALSE(overlay_worker_start(inputs));
    // Joining when nothing was started has to return normally, so callers need not remember the
    // result of the start.
    overlay_worker_join();
    EXPECT_EQ(overlay_loader_active(), 0);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_FALSE(fs::exists(exe_dir_ / "cache"));
}

TEST_F(OverlayWorker, TheWorkersExceptionIsThrownOnTheJoiningThread)
{
    fs::path deep = root_;
    // Four names of 200 letters, "aaa…" to "ddd…", add 4 × 201 = 804 characters. Each name stays
    // below the file system's usual 255 limit, so the folders can be created, yet the capture path
    // is too long for the runtime's own limit.
    for (int i = 0; i < 4; ++i) deep /= std::string(200, char('a' + i));
    fs::create_directories(deep);
    const std::string argv0 = (deep / "korvalith").string();
    OverlayWorkerInputs inputs;
    inputs.argv0 = argv0.c_str();
    inputs.overlay_cache = true;
    testing::internal::CaptureStderr();
    // The start still succeeds: the path is rejected on the worker's thread, and the caller learns
    // of it only from the join.
    ASSERT_TRUE(overlay_worker_start(inputs));
    try {
        overlay_worker_join();
        // Reached only if the join returns normally; without it a lost exception would let the
        // test pass.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "overlay capture path exceeds runtime limit");
    }
    testing::internal::GetCapturedStderr();
    overlay_worker_join();  // joined once; nothing left to throw
}

TEST_F(OverlayWorker, PreparesCompilationAndACapturedRegionCompilesAndLoads)
{
    // Guest code at physical 0x10000: the fixture module's two functions of 0x40 bytes.
    for (uint32_t i = 0; i < 0x80; i += 4) {
        // Each word is the MIPS instruction addiu v0, zero, i, from 0x24020000 up to 0x2402007C.
        // As the immediates differ, the two halves have different contents to checksum.
        const uint32_t word = 0x24020000u | i;
        memcpy(&g_psx_ram[0x10000 + i], &word, 4);
    }
    // The checksums cover 0x10000-0x1003F and 0x10040-0x1007F and are taken after RAM is filled;
    // the module name and the manifest both depend on them.
    const uint32_t crc0 = crc32_compute(&g_psx_ram[0x10000], 0x40), crc1 = crc32_compute(&g_psx_ram[0x10040], 0x40);

    // The toolchain beside the executable: a stand-in interpreter that records its arguments, checks the
    // capture names the region, and builds the module with gcc where the cache expects it.
    const fs::path toolchain = exe_dir_ / "overlay_toolchain";
    fs::create_directories(toolchain / "python" / "bin");
    // The trailing blanks and newline are deliberate input: the worker must report and pass on
    // plain /usr/bin/gcc.
    std::ofstream(toolchain / "compiler.txt") << "/usr/bin/gcc  \n";
    const std::string game = "SLUS_000.01";
    const uint32_t hash = 0x12AB;
    char tag[4096];
    // The folder depends on cache root, game, backend and configuration hash. The same game and
    // hash go into the inputs below; with other values the loader would look in a different folder
    // from the one the script fills.
    ASSERT_EQ(overlay_cache_tag_dir(tag, sizeof tag, (exe_dir_ / "cache").c_str(), game.c_str(), "gcc", hash), 1);
    char name[32];
    // The module is named by the region's physical address and the first function's checksum,
    // eight hex digits each.
    snprintf(name, sizeof name, "00010000_%08X", crc0);
    const fs::path module = fs::path(tag) / (std::string(name) + ".so");
    char manifest[256];
    // Each F line gives a function's guest address and checksum, and the R line after it a start
    // and a length in hex, so 40 is 0x40 bytes. 0x80010000 is the cached-segment address of
    // physical 0x10000.
    snprintf(manifest, sizeof manifest,
             "# korvalith overlay provenance hosted-v1\nF 80010000 %08X\nR 80010000 40\nF 80010040 %08X\nR 80010040 40\n",
             crc0, crc1);
    std::ofstream(root_ / "manifest.ranges") << manifest;
    const fs::path script = toolchain / "python" / "bin" / "python3";
    // Arguments are recorded before the loop shifts them away. Exit code 2 means the region was
    // absent from the capture file and 3 that the build or copy failed, so last_exit in the status
    // tells which step broke.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" > " << shell_quote((root_ / "args.txt").string()) << "\n"
                          << "while [ $# -gt 0 ]; do case \"$1\" in --captures) caps=\"$2\";; --gcc) cc=\"$2\";; esac; "
                             "shift; done\n"
                          << "grep -q '\"0x80010000\"' \"$caps\" || { echo 'region not captured'; exit 2; }\n"
                          << "mkdir -p " << shell_quote(tag) << " && \"$cc\" -shared -fPIC -O1 -I "
                          << shell_quote(KORVALITH_SOURCE_DIR) << " "
                          << shell_quote(KORVALITH_SOURCE_DIR "/tests/interp/modules/overlay_fixture.c") << " -o "
                          << shell_quote(module.string()) << " && cp " << shell_quote((root_ / "manifest.ranges").string())
                          << " " << shell_quote(fs::path(module).replace_extension(".ranges").string()) << " || exit 3\n"
                          << "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n";
    // A freshly written file has no execute bit, and the script is started as a program.
    fs::permissions(script, fs::perms::owner_all);

    const std::string argv0 = (exe_dir_ / "korvalith").string();
    // Passed through a shell, this name would end at its quote, expand $HOME and run `touch
    // pwned`. Only the name is used; the test does not create the file.
    const std::string config_path = (project_ / "it's \"$HOME\"; touch pwned; .toml").string();
    OverlayWorkerInputs inputs;
    inputs.argv0 = argv0.c_str();
    inputs.project_root = project_;
    inputs.game_id = game;
    inputs.overlay_cache = true;
    inputs.config_hash = hash;
    // One entry, outside the captured region at 0x80010000, so it shows up in the seeding message
    // without blocking the module loaded at the end.
    inputs.native_block = {0x80020000u};
    inputs.backend = "gcc";
    inputs.config_path = config_path;
    ::unsetenv("PSX_OVERLAY_BACKEND");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(overlay_worker_start(inputs));
    // The join comes before the captured output is read, since the worker prints from its own
    // thread.
    overlay_worker_join();
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path captures = exe_dir_ / "overlay_captures.json";
    for (const std::string &line :
         {"korvalith: additive overlay capture store = " + captures.string() + " (+ .d history)\n",
          std::string("korvalith: overlay native blocklist seeded with 1 entry\n"),
          "korvalith: gcc tier using bundled toolchain (" + toolchain.string() + ") with /usr/bin/gcc\n",
          "korvalith: overlay autocompile interpreter: " + script.string() + "\n",
          "korvalith: overlay autocompile enabled (gcc); cache=" + (exe_dir_ / "cache").string() +
              "; captures=" + captures.string() + "\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
    EXPECT_EQ(overlay_loader_active(), 1);
    EXPECT_TRUE(code_provider_active()->configured());

    // The region runs interpreted, is captured, and the job compiles it.
    fntrace_restore_game_started(1);
    const uint8_t byte = 0;
    overlay_capture_on_dma(0x1F0000, 1, &byte);
    // The bitmaps are marked by hand in place of interpreting the code: 0x10000 / 0x1000 = 0x10 is
    // the page index, and bit 0 of word 0 is the page's start, marked both as executed and as
    // dispatched to.
    g_dirty_ram_exec_pc_bitmap[0x10][0] |= 1;
    g_dirty_ram_dispatch_pc_bitmap[0x10][0] |= 1;
    g_dirty_ram_dispatch_seg_bitmap[1][0x10][0] |= 1;
    dirty_ram_note_executed_page(0x10000);
    // The capture is written before compilation is requested, because the script searches that
    // file for "0x80010000" and gives up without it.
    overlay_capture_write_json();
    ASSERT_EQ(code_provider_active()->request(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The job advances in the background while this thread keeps calling poll_main(). Leaving at
    // the deadline is not reported here; it shows in the status check below, which needs one
    // finished rescan.
    while (code_provider_active()->busy() && std::chrono::steady_clock::now() < deadline) {
        code_provider_active()->poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char status[4096];
    autocompile_status_json(status, sizeof status);
    ASSERT_NE(std::string(status).find("\"rescans\":1,\"last_exit\":0,\"consecutive_fails\":0"), std::string::npos)
        << status;

    std::vector<std::string> args;
    std::istringstream lines(read_file(root_ / "args.txt"));
    // The script printed one argument per line, so an argument split on its spaces would appear as
    // extra lines and fail the comparison.
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    std::vector<std::string> expected = {(toolchain / "compile_overlays.py").string(), "--captures", captures.string(),
                                         "--game-toml", config_path, "--recompiler",
                                         (toolchain / "korvalith-game").string(), "--runtime-include",
                                         (toolchain / "include").string(), "--project-root", toolchain.string(),
                                         "--out-dir", (exe_dir_ / "cache").string()};
    // The flag follows the execution mode of this build or run, and its place before the compiler
    // options matters because the vectors are compared in order.
    if (g_psx_cps_mode)
        expected.push_back("--cps");
    for (const char *tail : {"--compiler", "gcc", "--gcc", "/usr/bin/gcc"}) expected.push_back(tail);
    EXPECT_EQ(args, expected);
    EXPECT_FALSE(fs::exists(project_ / "pwned"));

    // The rescan indexed the module; the loader's trust check passes it and it loads.
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000u), 1);
    ASSERT_EQ(overlay_loader_try_load_region(0x80010000u), 1) << overlay_loader_last_msg();
    // The two candidates are the two F lines of the manifest, so both functions were accepted, not
    // just the one named in the file name.
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + module.string() + " -> 2 manifest candidates");
}

TEST_F(OverlayWorker, EnvironmentOverridesAndSwitchesOffTheCommand)
{
    struct Case {
        // The value of `off` counts, not its presence: "0" leaves compilation on and "1" turns it
        // off.
        const char *cmd, *off;
        bool configured;
        const char *printed;
    };
    // The row with the unclosed quote must stay last, because the degraded reason checked after
    // the loop is the one it leaves behind.
    const Case k_cases[] = {
        {"/bin/echo env", "0", true, "korvalith: overlay autocompile command overridden by environment\n"},
        {"/bin/echo env", "1",  false,
         "korvalith: overlay autocompile command overridden by environment\n"
         "korvalith: overlay autocompile disabled by environment\n"},
        {"'/bin/echo env", "0", false,
         "korvalith: overlay autocompile command refused: unclosed ' quote in \"'/bin/echo env\"\n"},
    };
    const std::string argv0 = (exe_dir_ / "korvalith").string();
    for (const Case &c : k_cases) {
        ::setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", c.cmd, 1);
        ::setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off, 1);
        // Clears the command of the previous row, which would otherwise still be configured when
        // the next command is refused or switched off.
        autocompile_configure("", nullptr);
        OverlayWorkerInputs inputs;
        inputs.argv0 = argv0.c_str();
        inputs.overlay_cache = true;
        inputs.backend = "gcc";
        inputs.native_block = {0x80020000u, 0x80030000u};
        testing::internal::CaptureStdout();
        // Run on this thread, so all output is complete on return and no join is needed.
        overlay_worker_run(inputs);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_NE(out.find("seeded with 2 entries\n"), std::string::npos);
        EXPECT_EQ(autocompile_configured(), c.configured ? 1 : 0);
        EXPECT_EQ(out.find("korvalith: overlay autocompile enabled") != std::string::npos, c.configured);
    }
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_STREQ(autocompile_degraded_reason(),
                 "overlay autocompile command refused: unclosed ' quote in \"'/bin/echo env\"; nothing will be "
                 "compiled and overlay execution will stay in the interpreter.");
}

TEST_F(OverlayWorker, AConfiguredCommandCountsOnlyFromAFileNobodyElseCanWrite)
{
    fs::create_directories(exe_dir_ / "overlay_toolchain" / "python" / "bin");
    // An empty file is enough: the bundled toolchain only has to be found, and no compilation is
    // requested in this test.
    std::ofstream(exe_dir_ / "overlay_toolchain" / "python" / "bin" / "python3") << "";
    const std::string argv0 = (exe_dir_ / "korvalith").string();
    const std::string config = (project_ / "game.toml").string();
    std::ofstream(config) << "[runtime]\n";
    struct Case {
        int mode;
        const char *backend;
        bool counts;
    };
    ::unsetenv("PSX_OVERLAY_BACKEND");
    // 0644 and 0600 let only the owner write. 0664 adds the group's write bit and 0666 everyone's,
    // and either one makes the configured commands be ignored.
    const Case k_cases[] = {{0644, "gcc", true}, {0600, "tcc", true}, {0664, "gcc", false}, {0666, "tcc", false}};
    for (const Case &c : k_cases) {
        // The trace prints the mode in decimal, so 0644 appears as 420 and 0664 as 436.
        SCOPED_TRACE(c.mode);
        fs::permissions(config, fs::perms(c.mode));
        OverlayWorkerInputs inputs;
        inputs.argv0 = argv0.c_str();
        inputs.overlay_cache = true;
        inputs.backend = c.backend;
        inputs.config_path = config;
        // Both commands are set, with different programs, so the reported interpreter shows which
        // one the backend selected.
        inputs.autocompile_cmd = "/bin/true gcc";
        inputs.autocompile_cmd_tcc = "/bin/false tcc";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        overlay_worker_run(inputs);
        const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        const bool tcc = !std::strcmp(c.backend, "tcc");
        // The interpreter is the first word of the command: "/bin/false tcc" is reported as
        // /bin/false.
        const std::string configured = std::string("interpreter: ") + (tcc ? "/bin/false" : "/bin/true") + "\n";
        const std::string bundled = std::string("korvalith: ") + c.backend + " tier using bundled toolchain";
        EXPECT_EQ(out.find(configured) != std::string::npos, c.counts) << out;
        EXPECT_EQ(out.find(bundled) != std::string::npos, !c.counts) << out;
        // Both commands are reported as ignored whichever backend is active, in this order.
        const std::string ignored = "korvalith: ignoring [runtime] overlay_autocompile_cmd: " + config +
                                    " is not owned by this user or is writable by others\n"
                                    "korvalith: ignoring [runtime] overlay_autocompile_cmd_tcc: " + config +
                                    " is not owned by this user or is writable by others\n";
        EXPECT_EQ(err, c.counts ? "" : ignored);
        // Ignoring the configured command does not leave compilation off; the bundled toolchain
        // takes its place.
        EXPECT_EQ(autocompile_configured(), 1);
    }
}

}  // namespace
