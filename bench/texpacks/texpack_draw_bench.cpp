// One textured draw through the texture-replacement session with a config.yaml pack open (aim: at most 2 µs
// when answered from the caches with the image ready): a replacement covering the draw, a composed image
// from the cache, and a draw that nothing replaces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/yaml_texture_pack.h"

// Empty definitions let the texture session link with no OpenGL renderer in the program, so
// switching the mode or clearing the cache has no effect here.
void gl_renderer_set_hd_texture_mode(int) {}
void gl_renderer_clear_hd_texture_cache(void) {}

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps two benches running at once out of each other's folders. The
// whole tree goes when the object dies.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("texpack_draw_bench_" + std::to_string(getpid()));
    ScratchFolder() { fs::create_directories(path / "replacements"); }
    ~ScratchFolder() { fs::remove_all(path); }
};

// PNG stores integers with the highest byte first: 256 is appended as 00 00 01 00.
void be32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// The length counts the data alone, but the CRC covers the type and the data, hence the joined
// body.
void chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
    be32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A one-colour opaque RGBA PNG.
void write_png(const fs::path &path, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr, rows;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    for (uint32_t y = 0; y < h; y++) {
        // Each PNG row starts with its filter byte; 0 means the pixels are stored unfiltered.
        rows.push_back(0);
        for (uint32_t x = 0; x < w; x++)
            rows.insert(rows.end(), {0x20, 0xC0, 0x40, 0xFF});
    }
    // `size` goes in as the buffer's capacity and comes back as the compressed length, so the
    // resize must follow the call.
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> idat(size);
    compress2(idat.data(), &size, rows.data(), uLong(rows.size()), 1);
    idat.resize(size);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // pack is opened.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
}

// A session over a C16 upload of 64 x 64 halfwords at (0, 0), with replacements of `width` texels of it.
struct Session {
    ScratchFolder         root;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);

    explicit Session(std::initializer_list<uint16_t> widths)
    {
        // Fills the upload's rows at VRAM's stride of 1024 halfwords: i = 65 lands at index 1025,
        // row 1, column 1.
        for (size_t i = 0; i < 64 * 64; i++)
            vram[(i / 64) * 1024 + i % 64] = uint16_t(i * 2654435761u >> 7);
        // The hash goes into the replacements' file names, so it is taken once the texels are
        // final.
        const uint64_t hash = yaml_texture_hash_rect(vram.data(), vram.size(), 0, 0, 64, 64);
        for (uint16_t width : widths) {
            YamlTextureKey key{};
            key.kind = YAML_TEXTURE_UPLOAD;
            key.mode = YAML_TEXTURE_C16;
            key.hash = hash;
            key.source_width = key.source_height = 64;
            key.width = width;
            key.height = 64;
            char name[k_yaml_texture_name_max];
            yaml_texture_format_name(&key, name, sizeof name);
            // Images have four times the texels each way: width 32 gives 128 x 256 pixels.
            write_png(root.path / "replacements" / (std::string(name) + ".png"), width * 4u, 256);
        }
        gpu_hd_textures_set_vram(vram.data());
        char error[256];
        if (!gpu_hd_textures_configure(root.path.c_str(), 1, 0, error, sizeof error))
            std::fprintf(stderr, "%s\n", error);
        gpu_hd_textures_begin_upload(0, 0, 64, 64);
        gpu_hd_textures_track_upload(0, 0, 64, 64, vram.data());
    }
    ~Session()
    {
        // The session shuts down and drops its pointer before the members are destroyed, since
        // `vram` and the folder must outlive its use of them.
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }
    // Draws until the image is handed out (the decode runs on the pack's thread).
    bool settle(const uint32_t range[4])
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        GpuHdImage image;
        while (std::chrono::steady_clock::now() < deadline) {
            const int got = gpu_hd_textures_acquire_draw(2 << 7, 0, 0, range, 0, 0, &image);
            // Each acquire is paired with a release, whether or not an image came back.
            gpu_hd_textures_release_image(&image);
            if (got)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

void run_draws(benchmark::State &state, std::initializer_list<uint16_t> widths, bool expect_image)
{
    // The library may call this several times while choosing an iteration count; each call builds
    // its own session, and the wait for the decode stays outside the timed loop.
    Session session(widths);
    const uint32_t range[4] = {0, 0, 63, 63};
    if (expect_image && !session.settle(range)) {
        state.SkipWithError("the replacement never became ready");
        return;
    }
    GpuHdImage image;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gpu_hd_textures_acquire_draw(2 << 7, 0, 0, range, 0, 0, &image));
        gpu_hd_textures_release_image(&image);
    }
}

void BM_CachedDrawWholeReplacement(benchmark::State &state) { run_draws(state, {64}, true); }
// Both replacements are narrower than the 64-texel draw, so neither can cover it alone.
void BM_CachedDrawComposedImage(benchmark::State &state) { run_draws(state, {32, 16}, true); }
// With no replacements `settle` would only run into its deadline, so it is skipped.
void BM_DrawWithNoReplacement(benchmark::State &state) { run_draws(state, {}, false); }

}  // namespace

BENCHMARK(BM_CachedDrawWholeReplacement);
BENCHMARK(BM_CachedDrawComposedImage);
BENCHMARK(BM_DrawWithNoReplacement);
BENCHMARK_MAIN();
