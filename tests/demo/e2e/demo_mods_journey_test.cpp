// A new player's road through the Mods view, in a folder laid out as the shipped game: the executable
// started with no game named, the disc picked, the sample package installed through the built-in browser,
// the car's colour set to gold, PLAY; the car takes the colour against a stock run at the same frame, the
// choice is in state.toml, and the next start's Mods view still offers it.
#include "tests/host/launcher_layout.h"
#include "tests/host/png_image.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int k_frames = 450;

// The car's flank on the start line, in fractions of the shot whatever its scale: its pixels that are
// gold (dark gold, about 88,72,16) and red (the stock paint, about 80,8,8).
struct Paint {
    size_t gold = 0, red = 0, all = 0;
};
Paint car_paint(const PngImage &shot)
{
    Paint p;
    for (int y = shot.h * 72 / 100; y < shot.h * 78 / 100; ++y)
        for (int x = shot.w * 48 / 100; x < shot.w * 60 / 100; ++x) {
            const uint32_t c = shot.px[size_t(y) * size_t(shot.w) + size_t(x)];
            const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
            p.gold += g > 40 && r >= g && r - g < 40 && g > 2 * b + 20;
            p.red += r > 50 && g < 25 && b < 25;
            ++p.all;
        }
    return p;
}

}  // namespace

TEST(DemoModsJourney, InstallPickGoldAndPlay)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    const fs::path home = dir.path;
    // The shipped layout: the executable, its BIOS and bundled packages, the game's files beside them.
    const fs::path exe_dir = fs::path(KORVALITH_EXE).parent_path();
    fs::create_symlink(KORVALITH_EXE, home / "korvalith");
    fs::create_directory_symlink(exe_dir / "bios", home / "bios");
    fs::copy(fs::path(DEMO_GAME_TOML).parent_path(), home, fs::copy_options::recursive);
    fs::create_directories(home / "downloads");
    fs::copy_file(DEMO_SAMPLE_MOD, home / "downloads" / fs::path(DEMO_SAMPLE_MOD).filename());
    const std::string layout = (home / "layout.txt").string(), shot = (home / "shot.png").string();
    const auto fresh_mods = [&] {
        fs::remove_all(home / "mods");
        fs::create_directories(home / "mods");
        fs::create_directory_symlink(exe_dir / "mods" / "bundled", home / "mods" / "bundled");
        fs::remove(home / "disc.cfg");
    };
    const std::vector<std::pair<std::string, std::string>> base{
        {"DISPLAY", x.display()},      {"SDL_VIDEODRIVER", "x11"},           {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "2"},       {"ASAN_OPTIONS", "detect_leaks=0"},  {"HOME", (home / "downloads").string()},
        {"LNG_LAYOUT_DUMP", layout},   {"MIRSEL_UI_BUILTIN_FILE_PICKER", "1"}};
    // The game's own end (--frames) and its last picture stand in for the player closing the window.
    const auto run = [&](const std::string &script) {
        auto env = base;
        env.emplace_back("LNG_SCRIPT", script);
        return run_process({(home / "korvalith").string(), "--frames", std::to_string(k_frames), "--screenshot", shot},
                           env, home.string(), 240);
    };
    // The same frame without mods, run beside the journey.
    const fs::path stock_dir = home / "stock";
    fs::create_directories(stock_dir / "mods");
    fs::create_symlink(KORVALITH_EXE, stock_dir / "korvalith");
    const std::string stock_shot = (stock_dir / "shot.png").string();
    auto stock_run = std::async(std::launch::async, [&] {
        return run_process({(stock_dir / "korvalith").string(), "--no-launcher", "--game",
                            (home / "game.toml").string(), "--frames", std::to_string(k_frames), "--screenshot",
                            stock_shot},
                           base, stock_dir.string(), 240);
    });
    // The script so far, replayed from a fresh mods folder, leaves its last frame's layout.
    std::string script = "wait:5";
    const auto look = [&] {
        fresh_mods();
        const ProcessResult r = run(script + ";wait:3");
        EXPECT_EQ(0, r.status) << r.err;
    };
    const auto click = [&](const std::string &name) {
        const std::string at = click_on(layout, name);
        EXPECT_FALSE(at.empty()) << name << " is not on screen after " << script << "\n" << read_file(layout);
        script += ";" + at + ";wait:4";
        return !at.empty();
    };
    const std::string archive = fs::path(DEMO_SAMPLE_MOD).filename().string();
    look();  // the dashboard: its header and footer stay where they are on every page
    const std::string mods = click_on(layout, "header.Mods"), play = click_on(layout, "footer.play");
    ASSERT_FALSE(mods.empty() || play.empty()) << read_file(layout);
    ASSERT_TRUE(click("game.browse"));
    look();
    ASSERT_TRUE(click("picker.entry:VDRIFT.cue") && click("picker.action"));
    script += ";" + mods + ";wait:4";
    look();
    ASSERT_TRUE(click("mods.install"));
    look();
    ASSERT_TRUE(click("picker.home"));
    look();
    ASSERT_TRUE(click("picker.entry:" + archive) && click("picker.action"));
    look();
    ASSERT_TRUE(click("mods.feature:velko.paintshop/car-paint"));
    look();
    ASSERT_TRUE(click("mods.option:colour"));
    look();
    ASSERT_TRUE(click("mods.choice:colour/gold"));
    script += ";" + play;

    fresh_mods();
    const ProcessResult played = run(script + ";wait:900");
    ASSERT_EQ(0, played.status) << played.out << played.err;
    EXPECT_NE(std::string::npos, played.out.find("korvalith: applied mod plan ")) << played.out;
    const std::string state = read_file((home / "mods" / "state.toml").string());
    EXPECT_NE(std::string::npos,
              state.find("id = \"car-paint\"\nenabled = true\n[feature.values]\n\"colour\" = \"gold\"\n"))
        << state;
    EXPECT_NE(std::string::npos, read_file((home / "disc.cfg").string()).find("VDRIFT.cue")) << "the picked disc";
    const PngImage modded = load_png(shot);

    const ProcessResult stock = stock_run.get();
    ASSERT_EQ(0, stock.status) << stock.err;
    const PngImage plain = load_png(stock_shot);
    ASSERT_GT(plain.h, 0);
    ASSERT_GT(modded.h, 0);
    const Paint before = car_paint(plain), after = car_paint(modded);
    // Red in the stock run, gold in the modded one.
    EXPECT_GT(before.red * 2, before.all) << before.red << " of " << before.all;
    EXPECT_LT(before.gold * 20, before.all) << before.gold << " of " << before.all;
    EXPECT_GT(after.gold * 2, after.all) << after.gold << " of " << after.all;
    EXPECT_LT(after.red * 20, after.all) << after.red << " of " << after.all;

    // The next start keeps the package and the choice: its feature is listed, the colour offered.
    const std::string open_mods = "wait:5;" + mods + ";wait:4";
    ASSERT_EQ(0, run(open_mods).status);
    const std::string row = click_on(layout, "mods.feature:velko.paintshop/car-paint");
    ASSERT_FALSE(row.empty()) << read_file(layout);
    const ProcessResult again = run(open_mods + ";" + row + ";wait:4");
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_FALSE(click_on(layout, "mods.option:colour").empty()) << read_file(layout) << again.err;
    EXPECT_EQ(state, read_file((home / "mods" / "state.toml").string()));
}
