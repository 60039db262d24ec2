// The in-game overlay drawn with ImGui in an OpenGL window under a private Xvfb, standard items on a recording
// table: the window sits centred on the display at its size rule in the theme's colours over the darkened
// backdrop, and a setting changed through the overlay's inputs reaches the table and changes the picture.
#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_runtime_settings.h"
#include "launcher/launcher_runtime_ui_imgui.h"

#include "host/sdl3/sdl3_imgui.h"
#include "tests/host/x_window.h"
#include "tests/host/xvfb.h"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Mesa's driver leaks at exit from a module it has unloaded by then.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {
constexpr int k_w = 1280, k_h = 720;

struct Table {
    std::map<std::string, int32_t> values;
    int saved = 0;
};

Table *table(void *user) { return static_cast<Table *>(user); }

struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
    // Pixels of the rectangle within `tolerance` of the colour.
    size_t count(int x0, int y0, int x1, int y1, const int c[3], int tolerance) const {
        size_t n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char *p = at(x, y);
                n += std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
                     std::abs(p[2] - c[2]) <= tolerance;
            }
        return n;
    }
};

TEST(RuntimeUiWindow, DrawnWithImGuiInAnOpenGlWindow) {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xwd", X_OK) != 0 ||
        access("/usr/bin/xwdtopnm", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xwd and xwdtopnm are needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    LauncherPlatform platform{};
    launcher_platform_set_quit_sdl(1);
    ASSERT_EQ(launcher_platform_open(&platform, "Overlay window test", k_w, k_h), 1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    sdl3::ImGui_ImplSDL3_InitForOpenGL(platform.window, platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");

    Table t;
    t.values["audio.volume"] = 50;
    MirselRuntimeUiStandardDesc sd{};
    sd.base.user = &t;
    sd.base.theme_name = "psx";
    sd.base.get_value = [](void *u, const MirselRuntimeUiItem *item, int32_t *out) {
        *out = table(u)->values[item->id];
        return 1;
    };
    sd.base.set_value = [](void *u, const MirselRuntimeUiItem *item, int32_t value) {
        table(u)->values[item->id] = value;
        return 1;
    };
    sd.base.on_saved = [](void *u) { table(u)->saved++; };
    sd.items_mask = 0x1FFFF;
    MirselRuntimeUi *ui = mirsel_runtime_ui_create_standard(&sd);
    ASSERT_NE(ui, nullptr);
    mirsel_runtime_ui_open(ui);
    mirsel_runtime_ui_enter_section(ui, 2);  // Audio: "Audio", "Volume"

    const auto frames = [&](int n) {
        for (int i = 0; i < n; i++) {
            launcher_platform_refresh_metrics(&platform);
            ImGui_ImplOpenGL3_NewFrame();
            sdl3::ImGui_ImplSDL3_NewFrame();
            ImGui::NewFrame();
            mirsel_runtime_ui_render_imgui(ui);
            ImGui::Render();
            g_gl.Viewport(0, 0, platform.pixel_width, platform.pixel_height);
            g_gl.ClearColor(0.5f, 0.5f, 0.5f, 1);  // the game's picture, grey
            g_gl.Clear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            launcher_platform_present(&platform);
        }
        Shot s;
        EXPECT_TRUE(x_screen_shot(x.display(), &s.w, &s.h, &s.rgb));
        return s;
    };
    const Shot before = frames(6);
    ui->item = 1;  // Volume
    EXPECT_EQ(mirsel_runtime_ui_handle_input(ui, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 1, 0), 1);
    const Shot after = frames(6);
    const bool open = mirsel_runtime_ui_is_open(ui) != 0;
    mirsel_runtime_ui_destroy(ui);
    ImGui_ImplOpenGL3_Shutdown();
    sdl3::ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&platform);

    if (const char *keep = std::getenv("LAUNCHER_TEST_SHOT")) {
        if (std::FILE *f = std::fopen(keep, "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", before.w, before.h);
            std::fwrite(before.rgb.data(), 1, before.rgb.size(), f);
            std::fclose(f);
        }
    }
    EXPECT_TRUE(open);
    EXPECT_EQ(t.values["audio.volume"], 55);
    EXPECT_EQ(t.saved, 1);
    // The game's grey under the backdrop (black at 150/255) is about 52: its extent is the display. The
    // overlay's window is min(display - 48, 780) x min(display - 48, 680), centred, in the PS theme's
    // background (0.039, 0.047, 0.078 at 0.98: near (10, 12, 20)).
    const int backdrop[3] = {52, 52, 52}, window_bg[3] = {10, 12, 20};
    int left = before.w, top = before.h, right = -1, bottom = -1;
    for (int y = 0; y < before.h; y++)
        for (int x0 = 0; x0 < before.w; x0++)
            if (before.count(x0, y, x0 + 1, y + 1, backdrop, 3))
                left = std::min(left, x0), right = std::max(right, x0), top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(right, left) << "no backdrop on the screen";
    const int dw = right - left + 1, dh = bottom - top + 1;
    const int ow = std::min(dw - 48, 780), oh = std::min(dh - 48, 680);
    const int ox = left + (dw - ow) / 2, oy = top + (dh - oh) / 2;
    EXPECT_EQ(before.count(ox + 8, oy + 8, ox + ow - 8, oy + oh - 8, backdrop, 3), 0u) << "backdrop inside the window";
    EXPECT_GT(before.count(ox, oy, ox + ow, oy + oh, window_bg, 4), size_t(ow * oh / 20)) << "the window's background";
    EXPECT_EQ(before.count(left, top, ox - 2, bottom, window_bg, 4), 0u) << "nothing of the window left of it";
    EXPECT_GT(before.count(left, top, ox - 2, bottom, backdrop, 3), size_t((ox - 2 - left) * dh * 9 / 10))
        << "the backdrop beside it";
    size_t changed = 0;
    for (size_t i = 0; i < before.rgb.size() && i < after.rgb.size(); i++) changed += before.rgb[i] != after.rgb[i];
    EXPECT_GT(changed, 0u) << "the changed volume shows";
}
}  // namespace
