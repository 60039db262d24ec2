// The window icon's search beside the executable: candidates in order, the AppImage folder, files only,
// and one search per process.
#include "host/window_icon.h"

#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

TEST(WindowIcon, SearchOrderAndCache)
{
    TempDir dir;
    const std::string argv0 = dir.file("bin/korvalith");
    unsetenv("APPIMAGE");

    psx_window_icon_reset();
    EXPECT_STREQ("", psx_window_icon_path(argv0.c_str())) << "nothing to find";
    write_file(dir.file("bin/korvalith.png"), "png");
    EXPECT_STREQ("", psx_window_icon_path(argv0.c_str())) << "the search runs once";

    psx_window_icon_reset();
    std::filesystem::create_directories(dir.file("bin/assets/korvalith.png"));  // a folder is no icon
    EXPECT_EQ(dir.file("bin/korvalith.png"), psx_window_icon_path(argv0.c_str()));

    psx_window_icon_reset();
    std::filesystem::remove(dir.file("bin/korvalith.png"));
    write_file(dir.file("assets/korvalith.png"), "png");
    EXPECT_EQ(dir.file("bin/../assets/korvalith.png"), psx_window_icon_path(argv0.c_str()))
        << "the third candidate, as built";

    psx_window_icon_reset();
    write_file(dir.file("app/korvalith.png"), "png");
    setenv("APPIMAGE", dir.file("app/Game.AppImage").c_str(), 1);
    EXPECT_EQ(dir.file("app/korvalith.png"), psx_window_icon_path(argv0.c_str())) << "APPIMAGE wins over argv[0]";
    unsetenv("APPIMAGE");
    psx_window_icon_reset();

    psx_apply_window_icon(nullptr, argv0.c_str());  // harmless without a window
}
