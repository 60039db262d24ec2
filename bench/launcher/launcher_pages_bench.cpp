// The Controller and Settings views' per-frame cost, drawn headless (ImGui without a window: the draw lists
// are built, nothing is rasterised). The controller frame runs what the frame loop runs besides drawing,
// binding refresh, pad sync and the capture step, for eight players; it counts the files opened in a steady
// frame.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pages.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <imgui.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
std::atomic<long> g_opens{0};
}

// Every open of a file in this process is counted.
namespace {
using OpenFn = int (*)(const char *, int, ...);

int counted_open(OpenFn real, const char *path, int flags, va_list ap)
{
    const bool has_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = has_mode ? mode_t(va_arg(ap, int)) : 0;
    ++g_opens;
    return real(path, flags, mode);
}
}  // namespace

extern "C" int open(const char *path, int flags, ...)
{
    static const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    va_list ap;
    va_start(ap, flags);
    const int fd = counted_open(real, path, flags, ap);
    va_end(ap);
    return fd;
}
extern "C" int open64(const char *path, int flags, ...)
{
    static const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    va_list ap;
    va_start(ap, flags);
    const int fd = counted_open(real, path, flags, ap);
    va_end(ap);
    return fd;
}
extern "C" FILE *fopen(const char *path, const char *mode)
{
    using Fn = FILE *(*)(const char *, const char *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen"));
    ++g_opens;
    return real(path, mode);
}
extern "C" FILE *fopen64(const char *path, const char *mode)
{
    using Fn = FILE *(*)(const char *, const char *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen64"));
    ++g_opens;
    return real(path, mode);
}

namespace {

struct Page {
    std::filesystem::path dir;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    std::string config, keybinds;
    LauncherPad pads[8]{};

    explicit Page(int players)
    {
        dir = std::filesystem::temp_directory_path() / ("korvalith_pages_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        MirselLauncherCHostDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.game_title = "Demo";
        d.platform_name = "PLAYSTATION";
        d.player_count = players;
        d.window_size_offered = d.renderer_offered = d.antialiasing_offered = d.fmv_filter_offered = 1;
        d.scanlines_offered = d.vsync_offered = d.rewind_offered = d.screen_model_offered = d.spu_hq_offered = 1;
        launcher_model_init(m.get(), &settings, &d, nullptr);
        m->settings.multitap = 1;
        config = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
        for (int i = 0; i < 8; ++i) {
            pads[i].id = 10 + i;
            std::snprintf(pads[i].name, sizeof pads[i].name, "Pad %d", i);
            std::snprintf(pads[i].guid, sizeof pads[i].guid, "03000000%024x", i + 1);
            launcher_model_set_source(m.get(), i, i % 2 ? 2 : 1, 0, nullptr, "");
        }
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 880);
        io.IniFilename = nullptr;
        unsigned char *pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        g_th = launcher_theme_for_platform(nullptr);
    }
    ~Page()
    {
        ImGui::DestroyContext();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    template <class Draw>
    void frame(Draw draw)
    {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("page");
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

// Eight players' frames: the model work, then what `views` draws (player 2's bindings in the view).
enum Views { k_cards = 1, k_controller_view = 2 };
void eight_player_frames(benchmark::State &state, int views)
{
    Page page(8);
    LauncherModel *m = page.m.get();
    m->config_player = 1;
    auto one = [&] {
        launcher_binds_refresh(m);
        launcher_binds_sync_psx_pad_sources(m, page.pads, 8);
        launcher_capture_pad_step(m);
        page.frame([&] {
            if (views & k_cards)
                panel_controller_draw(m, *g_th);
            if (views & k_controller_view)
                draw_controller_config_view(m, *g_th);
        });
    };
    for (int i = 0; i < 3; ++i)
        one();  // settle: the pads' names are remembered once
    const long before = g_opens.load();
    long frames = 0;
    for (auto _ : state) {
        one();
        ++frames;
    }
    state.counters["file_opens_per_frame"] = double(g_opens.load() - before) / double(frames ? frames : 1);
}

// The Controller view as the launcher shows it.
void BM_ControllerViewFrame(benchmark::State &state) { eight_player_frames(state, k_controller_view); }
BENCHMARK(BM_ControllerViewFrame)->Unit(benchmark::kMicrosecond);

// The dashboard's eight player cards (another view; the bench adds the same model work).
void BM_PlayerCardsFrame(benchmark::State &state) { eight_player_frames(state, k_cards); }
BENCHMARK(BM_PlayerCardsFrame)->Unit(benchmark::kMicrosecond);

// Both at once, a frame the launcher never draws: the figure earlier rounds were measured by.
void BM_ControllerViewFrameEightPlayers(benchmark::State &state)
{
    eight_player_frames(state, k_cards | k_controller_view);
}
BENCHMARK(BM_ControllerViewFrameEightPlayers)->Unit(benchmark::kMicrosecond);

// The frame's model work alone: binding refresh and pad sync for eight players.
void BM_ControllerRefreshAndSync(benchmark::State &state)
{
    Page page(8);
    LauncherModel *m = page.m.get();
    const long setup_opens = g_opens.load();  // the stores' load opened its files: the counter sees opens
    launcher_binds_sync_psx_pad_sources(m, page.pads, 8);
    const long before = g_opens.load();
    long frames = 0;
    for (auto _ : state) {
        launcher_binds_refresh(m);
        launcher_binds_sync_psx_pad_sources(m, page.pads, 8);
        ++frames;
    }
    state.counters["setup_opens"] = double(setup_opens);
    state.counters["file_opens_per_frame"] = double(g_opens.load() - before) / double(frames ? frames : 1);
}
BENCHMARK(BM_ControllerRefreshAndSync)->Unit(benchmark::kMicrosecond);

void BM_SettingsViewFrame(benchmark::State &state)
{
    Page page(2);
    LauncherModel *m = page.m.get();
    for (auto _ : state)
        page.frame([&] { draw_settings(m, *g_th); });
}
BENCHMARK(BM_SettingsViewFrame)->Unit(benchmark::kMicrosecond);

// The shader row's scan, which runs every frame the row is drawn: a folder of 24 presets in 4 subfolders.
void BM_ShaderPresetScan(benchmark::State &state)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvalith_shader_bench_" + std::to_string(::getpid()));
    for (int i = 0; i < 24; ++i) {
        const std::filesystem::path file =
            dir / ("pack" + std::to_string(i % 4)) / ("crt-look_" + std::to_string(i) + ".glslp");
        std::filesystem::create_directories(file.parent_path());
        std::FILE *f = std::fopen(file.c_str(), "wb");
        if (f)
            std::fclose(f);
    }
    std::vector<ShaderPresetEntry> list;
    for (auto _ : state) {
        refresh_shader_presets_in(dir.string(), &list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["presets"] = double(list.size());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ShaderPresetScan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
