/*
 * Checks how the runtime turns argv[0] and APPIMAGE into a base folder, and how it searches for
 * files from there. The path tests each build a throwaway tree through Scratch and compare results
 * with full paths inside it. Working folder and environment belong to the whole process, so
 * Scratch puts the folder back and clears APPIMAGE for the next test. The case conversion test
 * needs no files.
 */
#include "host/runtime_paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root;
    // Initialised before the constructor body and before a test can call chdir, so it holds the
    // folder to return to.
    std::string cwd = fs::current_path().string();
    Scratch()
    {
        char pattern[] = "/tmp/korvalith-paths-XXXXXX";
        root = mkdtemp(pattern);
        unsetenv("APPIMAGE");
    }
    ~Scratch()
    {
        unsetenv("APPIMAGE");
        // Step out before the tree is deleted; going on in a removed working folder would upset
        // later tests, hence the abort.
        if (chdir(cwd.c_str()) != 0)
            std::abort();
        fs::remove_all(root);
    }
    void touch(const fs::path &p)
    {
        // An ofstream creates the file but not its folders.
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
};

TEST(RuntimePaths, ExecutableFolder)
{
    Scratch s;
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    // Relative rows resolve against this folder: "build/velko" must give root/build.
    ASSERT_EQ(0, chdir(s.root.c_str()));
    struct Case {
        const char *appimage;
        const char *argv0;
        fs::path expect;
    };
    const Case k_cases[] = {
        {nullptr, "/opt/game/bin/velko", "/opt/game/bin"},
        {nullptr, "build/velko", s.root / "build"},
        {nullptr, "velko", self},     // found through PATH: the process's own link
        {nullptr, nullptr, "."},
        {nullptr, "", "."},
        {"Velko.AppImage", "/opt/x/velko", s.root},  // relative AppImage: under the working folder
        {"/media/Velko.AppImage", "velko", "/media"},
        {"", "/opt/x/velko", "/opt/x"},
    };
    for (const Case &c : k_cases) {
        // Null means unset, "" means set but empty. The last row expects an empty value to be
        // ignored and argv[0] used.
        if (c.appimage)
            setenv("APPIMAGE", c.appimage, 1);
        else
            unsetenv("APPIMAGE");
        EXPECT_EQ(c.expect, exe_dir_from_argv(c.argv0)) << (c.argv0 ? c.argv0 : "(null)");
    }
}

TEST(RuntimePaths, UpwardSearchAndRuntimeFiles)
{
    Scratch s;
    s.touch(s.root / "game.toml");
    s.touch(s.root / "a" / "b" / "file.txt");
    s.touch(s.root / "a" / "bios" / "rom.bin");
    EXPECT_EQ(s.root / "a", find_upward(s.root / "a" / "b" / "file.txt", "bios/rom.bin")); // from a file's folder
    EXPECT_EQ(s.root, find_upward(s.root / "a" / "b", "game.toml"));
    EXPECT_TRUE(find_upward(s.root / "a", "nothing-here.txt").empty());

    // No file exists under this name; only its folder, a/b, serves as the starting point.
    const std::string argv0 = (s.root / "a" / "b" / "velko").string();
    EXPECT_EQ(s.root / "game.toml", resolve_existing_runtime_path("game.toml", argv0.c_str()));
    EXPECT_EQ(s.root / "a" / "b" / "file.txt", resolve_existing_runtime_path("file.txt", argv0.c_str()));
    // A missing absolute path gives an empty result, as do empty and null names.
    EXPECT_TRUE(resolve_existing_runtime_path((s.root / "missing.toml").c_str(), argv0.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", argv0.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path(nullptr, argv0.c_str()).empty());

    // disc.cue was never created: anchoring only joins paths and does not ask whether the file
    // exists.
    EXPECT_EQ(s.root / "a" / "b" / "disc.cue", anchor_on_exe_dir(argv0.c_str(), "disc.cue"));
    EXPECT_EQ(fs::path("/abs/disc.cue"), anchor_on_exe_dir(argv0.c_str(), "/abs/disc.cue"));
    EXPECT_TRUE(anchor_on_exe_dir(argv0.c_str(), "").empty());
}

TEST(RuntimePaths, AsciiCase)
{
    EXPECT_EQ("scph-1001.bin", lower_copy("SCPH-1001.BIN"));
    EXPECT_EQ("SCPH-1001.BIN", uppercase_ascii("scph-1001.bin"));
    EXPECT_EQ("\xC3\xA9", uppercase_ascii("\xC3\xA9")); // bytes above 0x7F unchanged
}

} // namespace
