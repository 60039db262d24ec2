// The launcher's window under a private Xvfb: it opens, draws a few frames and closes as the window
// being closed does (result 1), and the result codes of the paths that open no window.
#include "launcher/launcher_ng_capi.h"

#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// Mesa's driver leaks at exit, from a module it has unloaded by then: leak checking is off in this program,
// whatever ASAN_OPTIONS says.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {

MirselLauncherCHostDescriptor psx_descriptor()
{
    MirselLauncherCHostDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.game_title = "Demo";
    d.platform_name = "PLAYSTATION";
    d.player_count = 2;
    d.host_persists_selection = 1;
    return d;
}

TEST(LauncherWindow, SmokeFramesEndAsAClosedWindow)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LNG_SMOKE_FRAMES", "3", 1);
    std::unique_ptr<MirselLauncherCSettings> settings(new MirselLauncherCSettings{});
    const MirselLauncherCHostDescriptor d = psx_descriptor();
    char out[512] = "unchanged";
    const int result = mirsel_launcher_run_window("Launcher window test", settings.get(), &d, nullptr, nullptr, out,
                                                  sizeof out);
    unsetenv("LNG_SMOKE_FRAMES");
    EXPECT_EQ(1, result);
    EXPECT_STREQ("unchanged", out) << "a closed window names no game";
}

} // namespace
