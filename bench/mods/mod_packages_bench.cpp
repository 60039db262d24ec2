// Mod packages: resolution of a large selection (the launcher re-resolves on every change), and the
// installation of a 64 MiB deflated archive with our inflate beside zlib's on the same data.
#include "mods/deflate.h"
#include "mods/mod_packages.h"
#include "tools/mod_pack/zip_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace KorvalithV4;

namespace {

// The process id keeps simultaneous runs apart, and the folder is emptied first in case an earlier
// process with the same id left files behind.
fs::path scratch(const char *name)
{
    const fs::path dir = fs::temp_directory_path() / (std::string("korvalith-bench-") + name + "-" +
                                                      std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is flushed before the
    // caller goes on to scan or install it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// 20 feature-style packages of 500 guarded disc writes each, and 50 overlays among them; nothing collides.
const ModPackageManager &large_catalog()
{
    // Built once, on the first call: the benchmark library may enter a benchmark function several
    // times while it picks an iteration count.
    static ModPackageManager manager = [] {
        const fs::path root = scratch("resolve");
        // Must equal the digest that BM_ResolveTwentyPackages passes to resolve, since each
        // manifest names it as its target disc.
        const std::string disc(64, 'd');
        int overlay_count = 0;
        for (int p = 0; p < 20; ++p) {
            const std::string id = "pkg" + std::to_string(p);
            std::string text = "format_version = 4\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                               "\"\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + disc + "\"\n"
                               "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";
            for (int w = 0; w < 500; ++w) {
                // Each write has a 2048-byte step of its own across all packages: package 3, write
                // 7 lands at 1507 * 2048 = 3,086,336.
                const uint64_t offset = (uint64_t(p) * 500 + uint64_t(w)) * 2048;
                text += "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                        "\nexpected = \"00000000\"\nreplace = \"01020304\"\n";
            }
            // The first ten packages get three overlays and the others two, 30 + 20 = 50.
            // overlay_count runs on across packages so that offsets are not reused.
            for (int o = 0; o < (p < 10 ? 3 : 2); ++o, ++overlay_count) {
                const std::string payload(2048, char('a' + o));
                const std::string name = "o" + std::to_string(o) + ".bin";
                write(root / "installed" / id / "1.0.0" / name, payload);
                // Overlays start after the 10,000 steps taken by the writes, at 20,480,000, and
                // each payload fills its step exactly.
                const uint64_t offset = (uint64_t(20 * 500 + overlay_count) * 2048);
                // The digest is computed from the same payload that was written to disk, so the
                // manifest and the file agree.
                text += "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                        "\nfile = \"" + name + "\"\nsha256 = \"" + fingerprint_text(payload) + "\"\n";
            }
            write(root / "installed" / id / "1.0.0" / "manifest.toml", text);
        }
        ModPackageManager m(root);
        std::string error;
        // Scanning belongs to the set-up; the timed loop only resolves against the finished, const
        // manager.
        m.scan(&error);
        return m;
    }();
    return manager;
}

void BM_ResolveTwentyPackages(benchmark::State &state)
{
    const ModPackageManager &m = large_catalog();  // built before timing starts
    size_t writes = 0;
    for (auto _ : state) {
        const ModResolution plan = m.resolve("VDRF-00001", "", std::string(64, 'd'), true);
        if (!plan.ok)
            state.SkipWithError(plan.errors.front().c_str());
        // With 10,000 patches and 50 overlays going in, the entries counter shows whether the
        // whole selection was resolved.
        writes = plan.writes.size() + plan.overlays.size();
        benchmark::DoNotOptimize(plan.fingerprint);
    }
    state.counters["entries"] = double(writes);
}
BENCHMARK(BM_ResolveTwentyPackages)->Unit(benchmark::kMillisecond);

// 64 MiB of package-like data: a quarter noise, the rest repetitive tables and text.
const std::vector<uint8_t> &big_payload()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(64u << 20);
        std::mt19937 rng(64);
        // 64 MiB is a whole number of 4096-byte blocks, so the inner loop never passes the end.
        for (size_t i = 0; i < d.size(); i += 4096) {
            const int kind = int(rng() % 4);
            // Kinds 2 and 3 both fall through to the text, so about half the blocks are text, a
            // quarter noise and a quarter a slow ramp in which each value lasts seven bytes (k
            // from 14 to 20 gives 2).
            for (size_t k = i; k < i + 4096; ++k)
                d[k] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(k / 7) : uint8_t("texture palette "[k % 16]);
        }
        return d;
    }();
    return data;
}

const std::vector<uint8_t> &big_stream()
{
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> s;
        // Raw deflate at level 6, kept once so that both decoders read identical input.
        zip_deflate_raw(big_payload(), 6, Z_DEFAULT_STRATEGY, s);
        return s;
    }();
    return stream;
}

void BM_InflateOurs(benchmark::State &state)
{
    big_stream();  // made before timing starts
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!deflate_decode(big_stream().data(), big_stream().size(), big_payload().size(), out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts the inflated bytes, not the compressed ones, in both inflate benchmarks,
    // so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_payload().size()));
}
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State &state)
{
    big_stream();
    std::vector<uint8_t> out(big_payload().size());
    for (auto _ : state) {
        // The stream state is set up and torn down inside the timing, so zlib's own allocations
        // count as part of its cost.
        z_stream z{};
        // Negative window bits select raw deflate with a 32 KiB window: no zlib header or checksum
        // is expected, which matches big_stream.
        inflateInit2(&z, -15);
        // zlib declares the input pointer non-const by default, though inflate only reads through
        // it.
        z.next_in = const_cast<Bytef *>(big_stream().data());
        z.avail_in = uInt(big_stream().size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // The output buffer has room for the whole payload, so a single Z_FINISH call can reach
        // the end; any other result means the stream was not fully decoded.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_payload().size()));
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

void BM_InstallDeflatedArchive(benchmark::State &state)
{
    const fs::path dir = scratch("install");
    const std::string manifest = "format_version = 1\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big\"\n"
                                 "[[target]]\ngame_id = \"*\"\n";
    std::vector<uint8_t> archive;
    zip_write({{"manifest.toml", std::vector<uint8_t>(manifest.begin(), manifest.end())},
               {"data/big.bin", big_payload()}},
              archive);
    // The archive is packed and written once, ahead of the loop, so compression stays out of the
    // measurement.
    write(dir / "big.razove", std::string(archive.begin(), archive.end()));
    for (auto _ : state) {
        // Constructing the manager is timed along with the installation.
        ModPackageManager m(dir / "mods");
        std::string error;
        if (!m.install_archive(dir / "big.razove", nullptr, nullptr, &error))
            state.SkipWithError(error.c_str());
        // Removing the installed files is not timed, yet it has to happen: each iteration must
        // begin without the previous one's package in the mods folder.
        state.PauseTiming();
        fs::remove_all(dir / "mods");
        state.ResumeTiming();
    }
    state.counters["archive_MiB"] = double(archive.size()) / (1 << 20);
    fs::remove_all(dir);
}
// A fixed three iterations bounds the disk work, since each one unpacks 64 MiB.
BENCHMARK(BM_InstallDeflatedArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
