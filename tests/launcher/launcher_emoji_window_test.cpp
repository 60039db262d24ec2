// An emoji inside an ImGui label, drawn by the launcher's window code under a private Xvfb and shot from the
// X server: the colour sprite's pixels are where the label is, and nowhere else in the window.
#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform_sdl3.h"

#include "host/sdl3/sdl3_imgui.h"
#include "tests/host/x_window.h"
#include "tests/host/xvfb.h"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Mesa's driver leaks at exit from a module it has unloaded by then.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {
// The test is skipped, not failed, when this font cannot be read.
constexpr const char *k_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr int k_win_w = 360, k_win_h = 160;

// The thresholds leave out the two other main colours in the window: the blue background has too
// little red, and white text has too much blue. A pixel of (255, 200, 50) counts, (255, 255, 255)
// does not.
bool yellow(const unsigned char *p) { return p[0] > 200 && p[1] > 150 && p[2] < 110; }

// Needs a live ImGui context and an initialised OpenGL backend. The order matters: the default
// font must exist before the emoji are added to it, the sprites are filled in once Build has laid
// out the atlas, and the texture is uploaded last so that it contains them.
void build_atlas(float px) {
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.SizePixels = px;
    io.Fonts->AddFontDefault(&cfg);
    emoji_atlas_add(io.Fonts, io.Fonts->Fonts[0], px);
    io.Fonts->Build();
    emoji_atlas_fill(io.Fonts);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

TEST(EmojiWindow, GrinningFaceIsDrawnInColourInsideItsLabel) {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xwd", X_OK) != 0 ||
        access("/usr/bin/xwdtopnm", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xwd and xwdtopnm are needed";
    if (access(k_font, R_OK) != 0) GTEST_SKIP() << "fonts-noto-color-emoji is needed";
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // Both variables must be set before the platform opens, so that SDL connects to the private
    // server and not to the desktop of whoever runs the test.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    LauncherPlatform platform{};
    launcher_platform_set_quit_sdl(1);
    ASSERT_EQ(launcher_platform_open(&platform, "Emoji window test", k_win_w, k_win_h), 1);

    ImGui::CreateContext();
    // Without a file name ImGui neither reads nor writes saved window settings, so an earlier run
    // cannot move anything.
    ImGui::GetIO().IniFilename = nullptr;
    sdl3::ImGui_ImplSDL3_InitForOpenGL(platform.window, platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    build_atlas(18.0f);  // the first build fixes the emoji size
    char label[128];
    emoji_display("Hi \xF0\x9F\x98\x80 there", label, sizeof label);  // U+1F600
    ASSERT_TRUE(g_emoji_atlas_dirty) << "the face was not registered";
    // The face was registered after the first build, so only this second build can put its sprite
    // into the texture.
    build_atlas(18.0f);

    ImVec2 text_min, text_max;
    for (int frame = 0; frame < 8; frame++) {
        launcher_platform_refresh_metrics(&platform);
        ImGui_ImplOpenGL3_NewFrame();
        sdl3::ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0.5f, 1));
        ImGui::Begin("emoji", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::SetCursorPos(ImVec2(60, 60));
        ImGui::TextUnformatted(label);
        // The item rectangle belongs to the last submitted item, so it has to be read directly
        // after the text. Each pass overwrites it, and the last frame's values are the ones
        // compared with the shot.
        text_min = ImGui::GetItemRectMin();
        text_max = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::Render();
        g_gl.Viewport(0, 0, platform.pixel_width, platform.pixel_height);
        g_gl.ClearColor(0, 0, 0.5f, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_platform_present(&platform);
    }
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // The shot needs the window still open, yet its result is asserted only after the teardown, so
    // a failed shot does not skip the cleanup.
    const bool shot = x_screen_shot(x.display(), &w, &h, &rgb);
    ImGui_ImplOpenGL3_Shutdown();
    sdl3::ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&platform);
    ASSERT_TRUE(shot);

    // The window is where the clear colour is; the label's rectangle is in its coordinates
    // (its top-left pixel is the first of that colour in reading order).
    int left = w, top = h;
    // `left == w` means "not found yet", as no column has that number. In a shot 640 wide, index
    // 1290 gives left 10 and top 2.
    for (size_t i = 0; i < size_t(w) * size_t(h) && left == w; i++) {
        const unsigned char *p = &rgb[i * 3];
        // A blue of 0.5 comes out near 128, and the band of 121 to 135 allows for rounding.
        if (p[0] < 8 && p[1] < 8 && p[2] > 120 && p[2] < 136) left = int(i % size_t(w)), top = int(i / size_t(w));
    }
    ASSERT_LT(left, w) << "the window is not on the screen";
    // Converts shot pixels to ImGui's units: 720 pixels over a logical width of 360 give 2, so a
    // pixel 120 to the right of the window's edge lies at 60.
    const float scale = platform.logical_width > 0 ? float(platform.pixel_width) / float(platform.logical_width) : 1.0f;
    size_t inside = 0, outside = 0;
    for (int y = top; y < std::min(h, top + platform.pixel_height); y++)
        for (int x0 = left; x0 < std::min(w, left + platform.pixel_width); x0++) {
            if (!yellow(&rgb[(size_t(y) * w + x0) * 3])) continue;
            const float lx = float(x0 - left) / scale, ly = float(y - top) / scale;
            const bool in_label = lx >= text_min.x && lx < text_max.x && ly >= text_min.y && ly < text_max.y;
            (in_label ? inside : outside)++;
        }
    EXPECT_GT(inside, 40u) << "no colour face inside the label";
    EXPECT_EQ(outside, 0u);
}
}  // namespace
