// Loading texture packs: a generated config.yaml pack of 20,000 replacement files in 100 folders (aim: under
// a second), and matching a draw against tracked Hashes.ini uploads.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/hd_texture_pack.h"
#include "texpacks/yaml_texture_pack.h"

namespace fs = std::filesystem;

namespace {

// Times two texture pack paths: creating and destroying a pack over a large generated folder tree,
// and matching one draw against uploads tracked beforehand. Each benchmark fills a ScratchFolder
// before its timing loop, so the setup is not measured, and the folder is removed when the
// function returns, early return included. Both get the same path within one process, so that
// removal is also what gives the second an empty folder.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("texpack_bench_" + std::to_string(getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() { fs::remove_all(path); }
};

void BM_LoadYamlPack20000(benchmark::State &state)
{
    ScratchFolder root;
    for (int i = 0; i < 20000; i++) {
        char name[160];
        // Multiplying by an odd constant modulo 2^64 never maps two values of i to one, so all the
        // names differ.
        std::snprintf(name, sizeof name, "texupload-P4-%016" PRIX64 "-%016" PRIX64 "-64x256-0-0-256x256-P0-15.png",
                      uint64_t(uint64_t(i) * 0x9E3779B97F4A7C15ull), uint64_t(i));
        const fs::path folder = root.path / "replacements" / ("set" + std::to_string(i % 100));
        // The first 100 passes make set0 to set99; file 100 goes to set0 again, which gives 200
        // files a folder.
        if (i < 100)
            fs::create_directories(folder);
        std::ofstream(folder / name) << "img";
    }
    for (auto _ : state) {
        YamlTexturePack *pack = nullptr;
        char error[256];
        if (!yaml_texture_pack_create(root.path.c_str(), &pack, error, sizeof error))
            state.SkipWithError(error);
        YamlTexturePackInfo info;
        yaml_texture_pack_get_info(pack, &info);
        benchmark::DoNotOptimize(info.entry_count);
        yaml_texture_pack_destroy(pack);
    }
}
BENCHMARK(BM_LoadYamlPack20000)->Unit(benchmark::kMillisecond);

// A 15-bit draw over one of 200 tracked uploads whose key has a replacement.
void BM_MatchHashesIniDraw(benchmark::State &state)
{
    ScratchFolder root;
    std::vector<uint16_t> words(64 * 64);
    HdTexturePack *pack = nullptr;
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint16_t(i * 31 + 7);
    const uint32_t crc = hd_texture_crc32_words_le(words.data(), words.size());
    char name[32];
    std::snprintf(name, sizeof name, "%x-0.png", crc);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // pack is created from the folder.
    std::ofstream(root.path / name) << "png";
    char error[256];
    if (!hd_texture_pack_create(root.path.c_str(), &pack, error, sizeof error)) {
        state.SkipWithError(error);
        return;
    }
    // Tiles of 16x16, 40 to a row: i = 199 lands at x = 39 * 16 + 384 = 1008, y = 4 * 16 + 256 =
    // 320. All lie at y = 256 or below, clear of the 64x64 upload at 640, 0.
    for (int i = 0; i < 200; i++) {
        std::vector<uint16_t> other(16 * 16, uint16_t(i));
        hd_texture_pack_track_upload(pack, (i % 40) * 16 + 384, (i / 40) * 16 + 256, 16, 16, other.data(),
                                     other.size(), nullptr);
    }
    hd_texture_pack_track_upload(pack, 640, 0, 64, 64, words.data(), words.size(), nullptr);
    std::vector<uint16_t> vram(k_hd_texture_vram_words);
    const HdTextureDrawQuery query = {640, 0, 2, 0, 63, 0, 63, 0, 480, vram.data(), vram.size()};
    for (auto _ : state) {
        HdTextureMatch match;
        benchmark::DoNotOptimize(hd_texture_pack_match(pack, &query, &match));
    }
    hd_texture_pack_destroy(pack);
}
BENCHMARK(BM_MatchHashesIniDraw);

}  // namespace

BENCHMARK_MAIN();
