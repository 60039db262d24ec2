// Start-up cost of the configuration: reading a game.toml with a few hundred sites, and its digest.
#include "config/config_loader.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Grows with sites in three places: that many hot_funcs, as many bias_sites, and a quarter as many
// keep tables. For 256 sites that makes 256, 256 and 64 entries.
std::string typical_game_toml(int sites)
{
    std::string doc = "[game]\nname = \"Velko\"\nid = \"VD\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
                      "entry_pc = \"80010000\"\ntext_size = \"80000\"\nstack_base = \"801FFFF0\"\n"
                      "[recompiler]\nseeds = \"seeds.txt\"\nhot_funcs = [";
    for (int i = 0; i < sites; ++i)
        doc += fmt::format("\"{:08X}\",", 0x80020000 + 16 * i);
    doc += "]\n[widescreen.cull]\nbias_sites = [";
    // Counts down, so the list arrives in descending order: with 256 sites it runs from 80030400
    // to 80030004.
    for (int i = 0; i < sites; ++i)
        doc += fmt::format("\"{:08X}\",", 0x80030000 + 4 * (sites - i));
    doc += "]\n";
    // Every pass repeats the double-bracket header, which in TOML appends one more table to the
    // array. The division rounds down, so fewer than four sites give none.
    for (int i = 0; i < sites / 4; ++i)
        doc += fmt::format("[[widescreen.cull.keep]]\naddress = \"{:08X}\"\nexpected = \"28420140\"\nresult = 1\n",
                           0x80040000 + 4 * i);
    doc += "[video]\nrenderer = \"opengl\"\ninternal_resolution = \"1080p\"\n[controller]\ndeadzone = 3000\n";
    return doc;
}

struct Fixture {
    std::filesystem::path dir;
    Fixture()
    {
        // mkdtemp overwrites the six X's in place, so it needs this writable copy of the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalith-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        std::ofstream(dir / "CMakeLists.txt");
        // The unnamed stream closes at the end of the statement, so the text is written out before
        // a benchmark opens the file.
        std::ofstream(dir / "game.toml") << typical_game_toml(256);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

void BM_LoadGameConfig(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(KorvalithV4::load_game_config(f.dir / "game.toml"));
}
BENCHMARK(BM_LoadGameConfig)->Unit(benchmark::kMillisecond);

void BM_OverlayDigest(benchmark::State &state)
{
    Fixture f;
    // Loaded once, ahead of the loop, so the timing covers the digest alone.
    const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(f.dir / "game.toml");
    for (auto _ : state)
        benchmark::DoNotOptimize(KorvalithV4::overlay_codegen_config_hash(config));
}
BENCHMARK(BM_OverlayDigest)->Unit(benchmark::kMicrosecond);

void BM_SaveUserSettings(benchmark::State &state)
{
    Fixture f;
    KorvalithV4::UserSettings s;
    s.has_renderer = s.has_internal_resolution = s.has_bios_path = s.has_player_name = true;
    s.internal_resolution = 1080;
    s.bios_path = f.dir / "bios/scph1001.bin";
    s.player_name = "player";
    for (auto _ : state)
        benchmark::DoNotOptimize(KorvalithV4::save_user_settings(f.dir / "settings.toml", s));
}
BENCHMARK(BM_SaveUserSettings)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
