// One Settings-view frame at 1100 x 880 drawn and rasterised as the frame loop does it (ImGui's OpenGL 3
// renderer) in the launcher's window on a private Xvfb, where OpenGL is llvmpipe; glFinish ends each frame,
// the buffer swap is not counted.
#include "launcher/launcher_gl.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pages.h"

#include "tests/host/xvfb.h"

#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void BM_SettingsViewFrameGl(benchmark::State &state)
{
    // The display server is declared first and so destroyed last, after launcher_platform_close
    // has run at the end of the body.
    Xvfb x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // The window opens after DISPLAY and SDL_VIDEODRIVER are set, because SDL reads both when its
    // video starts; set later, they would not steer this window to the private server.
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Settings bench", 1100, 880)) {
        state.SkipWithError("no window");
        return;
    }
    MirselLauncherCHostDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.game_title = "Demo";
    d.platform_name = "PLAYSTATION";
    d.player_count = 2;
    d.bios_selectable = 1;
    d.window_size_offered = d.renderer_offered = d.antialiasing_offered = d.fmv_filter_offered = 1;
    d.scanlines_offered = d.vsync_offered = d.rewind_offered = d.screen_model_offered = d.spu_hq_offered = 1;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    launcher_model_init(m.get(), &settings, &d, nullptr);
    const LauncherTheme *th = launcher_theme_for_platform(nullptr);
    // The global and the argument given to draw_settings hold one theme, so code that reads either
    // gets the same colours.
    g_th = th;
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // With no ini name ImGui neither loads nor saves window layout, so one run cannot change the
    // next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    // Needs both the window's GL context and the ImGui context, hence its place after the two.
    ImGui_ImplOpenGL3_Init("#version 330");
    auto frame = [&] {
        ImGui_ImplOpenGL3_NewFrame();
        // No platform backend feeds ImGui here, so the time step is given by hand, as the display
        // size is above.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("page");
        draw_settings(m.get(), *th);
        ImGui::End();
        ImGui::Render();
        g_gl.Viewport(0, 0, p.pixel_width, p.pixel_height);
        g_gl.ClearColor(th->bg[0], th->bg[1], th->bg[2], th->bg[3]);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Without this wait, drawing could still be queued when the iteration ends and be charged
        // to a later one.
        g_gl.Finish();
    };
    for (int i = 0; i < 3; ++i)
        frame();  // the font texture and the children's sizes settle
    for (auto _ : state)
        frame();
    // The renderer frees GL objects and keeps its state in the ImGui context, so it goes first,
    // then the context, then the window.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
}
// Wall time is reported because llvmpipe rasterises on worker threads, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_SettingsViewFrameGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
