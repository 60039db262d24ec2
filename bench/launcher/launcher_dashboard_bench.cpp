// One launcher frame on the dashboard at 1100 x 880, as the frame loop draws it (`draw_ui`: header,
// dashboard with the game panel and the player card, footer), on the PlayStation profile with the demo's
// disc verified. Headless: ImGui builds the draw lists; rasterising them (llvmpipe here) is not counted.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

int verified(const char *, MirselLauncherCDiscVerify *out)
{
    std::snprintf(out->serial, sizeof out->serial, "%s", "VDRF-00001");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}

void BM_DashboardFrame(benchmark::State &state)
{
    MirselLauncherCHostDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.game_title = "Velko Drift";
    d.platform_name = "PLAYSTATION";
    d.platform_id = "psx";
    d.media_noun = "Disc";
    d.player_count = 1;
    d.bios_selectable = 1;
    d.pad_type_offered = d.analog_pads_offered = 1;
    d.window_size_offered = d.renderer_offered = d.resolution_offered = 1;
    d.disc_verify = verified;
    MirselLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m(new LauncherModel);
    launcher_model_init(m.get(), &settings, &d, DEMO_DISC_CUE);
    // The binding stores write their files when they load: into a folder of the bench's own.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvalith_dashboard_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "config.ini").string(), keybinds = (dir / "keybinds.ini").string();
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    const LauncherTheme *theme = launcher_theme_for_platform("psx");
    g_th = theme;

    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 880);
    io.IniFilename = nullptr;
    // The launcher's own font at the theme's size, as the frame loop builds it.
    if (std::FILE *f = std::fopen(KORVALITH_BINARY_DIR "/assets/fonts/LatoLatin-Regular.ttf", "rb")) {
        std::fclose(f);
        io.Fonts->AddFontFromFileTTF(KORVALITH_BINARY_DIR "/assets/fonts/LatoLatin-Regular.ttf", theme->font_size);
    }
    unsigned char *pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    auto frame = [&] {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), theme, 1100, 880);
        ImGui::Render();
    };
    for (int i = 0; i < 3; ++i)
        frame();  // settle: first-frame layout and the verdict
    long vertices = 0;
    for (auto _ : state) {
        frame();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
    }
    state.counters["vertices"] = double(vertices);
    ImGui::DestroyContext();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_DashboardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
