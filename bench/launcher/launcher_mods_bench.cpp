// One frame of the Mods view's feature page over the mod runtime's provider with 500 features in one
// package: the provider's count-then-get walk, the filter, the sort and the drawing, in a window-less
// ImGui context (the draw lists are built, not rasterised).
#include "launcher/launcher_pages.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A mods folder holding one package of `count` features in eight groups.
fs::path write_many_features(int count)
{
    const fs::path root = fs::temp_directory_path() / ("mods-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path dir = root / "bundled" / "bench.many" / "1.0.0";
    fs::create_directories(dir);
    std::ofstream m(dir / "manifest.toml");
    m << "format_version = 9\nid = \"bench.many\"\nversion = \"1.0.0\"\nname = \"Many features\"\n"
         "author = \"Bench\"\ndescription = \"A package of many features.\"\n\n[[target]]\ngame_id = \"*\"\n";
    for (int i = 0; i < count; ++i)
        m << "\n[[feature]]\nid = \"f" << i << "\"\nname = \"Feature " << (count - i) << "\"\ngroup = \"Group "
          << i % 8 << "\"\ndescription = \"Feature number " << i << ".\"\n";
    return root;
}

void BM_FeaturePageFrame(benchmark::State &state)
{
    const fs::path root = write_many_features(int(state.range(0)));
    std::string error;
    if (!KorvalithV4::mod_runtime_initialize(root, "VDRF-00001", 0x80010000, {}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LauncherModel *model = new LauncherModel();
    model->mods = KorvalithV4::mod_runtime_launcher_provider();
    const LauncherTheme &theme = *launcher_theme_for_platform(nullptr);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.IniFilename = nullptr;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    int features = 0;
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_mod_features(model, theme);
        ImGui::End();
        ImGui::Render();
        features = model->mods->feature_count(model->mods->user_data);
    }
    state.counters["features"] = features;
    ImGui::DestroyContext();
    delete model;
    fs::remove_all(root);
}
BENCHMARK(BM_FeaturePageFrame)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
