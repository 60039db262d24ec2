// The launcher's window under a private Xvfb: it opens, draws the dashboard (shot from the X server: the
// theme's background and its text colour are there, not one flat colour) and, after its smoke frames,
// closes as a closed window does (result 1); with two virtual pads, the Controller view's Map All and its
// Escape and Backspace.
#include "launcher/launcher_ng_capi.h"

#include "tests/host/launcher_layout.h"
#include "tests/host/process_run.h"
#include "tests/host/x_window.h"
#include "tests/host/xvfb.h"

#include "host/sdl3/sdl3_system.h"

#include "../input/sdl_fixture.h"
#include "psx_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

// Mesa's driver leaks at exit, from a module it has unloaded by then: leak checking is off in this program,
// whatever ASAN_OPTIONS says.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    size_t count(uint8_t r, uint8_t g, uint8_t b, int tolerance) const
    {
        size_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
                 std::abs(rgb[i + 2] - b) <= tolerance;
        return n;
    }
    size_t colours() const
    {
        std::set<uint32_t> seen;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            seen.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        return seen.size();
    }
};

bool take_shot(const std::string &display, Shot *out)
{
    return x_screen_shot(display, &out->width, &out->height, &out->rgb);
}

MirselLauncherCHostDescriptor psx_descriptor()
{
    MirselLauncherCHostDescriptor d = psx_host();
    d.host_persists_selection = 1;
    return d;
}

TEST(LauncherWindow, SmokeFramesEndAsAClosedWindow)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xwd", X_OK) != 0 ||
        access("/usr/bin/xwdtopnm", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xdotool, xwd and xwdtopnm are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LNG_SMOKE_FRAMES", "240", 1);  // about four seconds of frames at one per 16 ms wait
    std::unique_ptr<MirselLauncherCSettings> settings(new MirselLauncherCSettings{});
    const MirselLauncherCHostDescriptor d = psx_descriptor();
    char out[512] = "unchanged";
    // While the window runs: wait for it to be mapped, then shoot until the dashboard is drawn.
    std::atomic<bool> running{true};
    Shot shot;
    bool drawn = false;
    std::thread shooter([&] {
        const std::vector<std::pair<std::string, std::string>> xenv{{"DISPLAY", x.display()}};
        while (running && run_process({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Launcher window test"},
                                      xenv, "/tmp", 10).status != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (running && !drawn) {
            Shot s;
            if (take_shot(x.display(), &s) && s.colours() > 16) {
                shot = s;
                drawn = true;
            }
        }
    });
    const int result = mirsel_launcher_run_window("Launcher window test", settings.get(), &d, nullptr, nullptr, out,
                                                  sizeof out);
    running = false;
    shooter.join();
    unsetenv("LNG_SMOKE_FRAMES");
    EXPECT_EQ(1, result);
    EXPECT_STREQ("unchanged", out) << "a closed window names no game";
    ASSERT_TRUE(drawn) << "no shot showed a drawn page";
    if (const char *keep = std::getenv("LAUNCHER_TEST_SHOT")) {
        if (std::FILE *f = std::fopen(keep, "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
            std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f);
            std::fclose(f);
        }
    }
    const size_t pixels = size_t(shot.width) * size_t(shot.height);
    // The theme's background (0.039, 0.051, 0.086) fills much of the page; its text colour draws glyphs.
    EXPECT_GT(shot.count(10, 13, 22, 3), pixels / 20);
    EXPECT_GT(shot.count(236, 238, 246, 12), 50u);
}

// Two virtual pads, both players on a gamepad: each takes its own pad, and player 2's card lists player 1's
// as held. Player 1's Map All takes one button per step in Map All order into the pad's [mapping.<guid>] of
// input.ini, each step after the last press is let go; Escape ends it; Backspace on a cell unbinds it.
TEST(LauncherWindow, MapAllOnTwoVirtualPads)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir;
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::string layout = dir.file("layout.txt"), config = dir.file("config.ini"), keys = dir.file("keybinds.ini");
    setenv("LNG_LAYOUT_DUMP", layout.c_str(), 1);
    ASSERT_TRUE(sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_EVENTS)) << sdl3::SDL_GetError();
    mirsel_launcher_set_preserve_sdl(1);  // the pads outlive each window
    {
        VirtualPad a("Pad A"), b("Pad B");
        std::unique_ptr<MirselLauncherCSettings> settings(new MirselLauncherCSettings{});
        settings->player_source[0] = settings->player_source[1] = 2;
        MirselLauncherCHostDescriptor d = psx_descriptor();
        d.config_ini_path = config.c_str();
        d.keybinds_path = keys.c_str();
        auto run = [&](const std::string &script) {
            setenv("LNG_SCRIPT", script.c_str(), 1);
            char out[512] = "";
            mirsel_launcher_run_window("Pads window test", settings.get(), &d, nullptr, nullptr, out, sizeof out);
        };
        const std::string view = "view:controller;player:0;wait:6;";
        run(view + "quit");
        LayoutRect r;
        const std::string guid_a = settings->pad_guid[0], guid_b = settings->pad_guid[1];
        ASSERT_FALSE(guid_a.empty() || guid_b.empty());
        EXPECT_NE(guid_a, guid_b) << "one pad never feeds two players";
        // Player 2's card lists both pads, player 1's disabled.
        run("wait:6;quit");
        const std::string card = click_on(layout, "card:1/source");
        ASSERT_FALSE(card.empty()) << read_file(layout);
        run("wait:6;" + card + ";wait:4;quit");
        EXPECT_TRUE(layout_rect(layout, "source:Pad A/held", &r)) << read_file(layout);
        EXPECT_TRUE(layout_rect(layout, "source:Pad B", &r)) << read_file(layout);

        run(view + "quit");
        const std::string map_all = click_on(layout, "binds.map_all"), triangle = click_on(layout, "pad:Triangle");
        ASSERT_FALSE(map_all.empty() || triangle.empty()) << read_file(layout);

        std::string script = view + map_all + ";wait:4;";
        for (int button = 0; button < 4; ++button)  // a, b, x, y
            script += "pad:0," + std::to_string(button) + ",1;wait:3;pad:0," + std::to_string(button) + ",0;wait:3;";
        script += "key:escape;wait:3;pad:0,5,1;wait:3;pad:0,5,0;wait:3;";
        script += triangle + ";wait:4;key:backspace;wait:4;quit";
        run(script);
        const std::string ini = read_file(dir.file("input.ini"));
        const size_t at = ini.find("[mapping." + guid_a + "]");
        ASSERT_NE(std::string::npos, at) << ini;
        const std::string section = ini.substr(at, ini.find("\n[", at + 1) - at);
        for (const char *line : {"\nup        = a\n", "\ndown      = b\n", "\nleft      = x\n", "\nright     = y\n"})
            EXPECT_NE(std::string::npos, section.find(line)) << line << section;
        EXPECT_NE(std::string::npos, section.find("\nls_up     = lefty-\n")) << "the press after Escape took nothing";
        EXPECT_NE(std::string::npos, section.find("\ntriangle  = none\n")) << "Backspace unbound it";
        EXPECT_EQ(std::string::npos, ini.find("[mapping." + guid_b + "]\nup        = a")) << "player 2's pad untouched";
    }
    mirsel_launcher_set_preserve_sdl(0);
    sdl3::SDL_Quit();
    unsetenv("LNG_SCRIPT");
    unsetenv("LNG_LAYOUT_DUMP");
}

} // namespace
