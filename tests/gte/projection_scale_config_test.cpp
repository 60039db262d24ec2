// [video] fov_scale from a game configuration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "gte/projection_scale_config.h"

namespace {

// Writes small configuration files one after another, loads the scale from each and checks both
// the value and what is printed to stderr. A bad value or file gives 1.0 with a warning, while an
// absent setting gives 1.0 silently.
TEST(ProjectionScaleConfig, ReadsOrWarnsAndFallsBack) {
    struct Case {
        const char *text;
        double scale;
        const char *warning;  // substring of the warning line, or null for none
    };
    // The range excludes 0 and includes 8, and whole numbers are accepted as well as fractions. A
    // video key that is not a table and a file that does not parse also warn.
    const Case k_cases[] = {
        {"[video]\nfov_scale = 1.25\n", 1.25, nullptr},
        {"[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"[video]\nfov_scale = 8\n", 8.0, nullptr},
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = -1\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"video = 3\n", 1.0, "korvalith: [video] fov_scale ignored ("},
        {"[game]\nname = \"x\"\n", 1.0, nullptr},
        {"[video]\nscale = 2\n", 1.0, nullptr},
        {"[video\n", 1.0, "; using 1.0 (faithful)"},
    };
    // A folder of this run's own: test runs of other builds share the temporary folder.
    std::string folder = (std::filesystem::temp_directory_path() / "korvalith-fov-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so folder holds the real name only after this
    // call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const auto path = std::filesystem::path(folder) / "game.toml";
    for (const Case &c : k_cases) {
        {
            // The unnamed stream closes at the end of the statement, so the text is on disk before
            // the load; opening it also empties the previous case's file.
            std::ofstream(path) << c.text;
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_projection_scale_load_config(path), c.scale) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.warning) EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << " -> " << err;
        else EXPECT_EQ(err, "") << c.text;
    }
    std::filesystem::remove(path);
    testing::internal::CaptureStderr();
    // A file that does not exist warns too, unlike one that merely lacks the key.
    EXPECT_EQ(psx_projection_scale_load_config(path), 1.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fov_scale ignored"), std::string::npos);
    // Removes only an empty folder, so the file has to be gone first.
    std::filesystem::remove(folder);
}

}  // namespace
