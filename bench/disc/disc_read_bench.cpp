// Sector read throughput of the image reader from a raw image and from CHD images of each codec, and
// the CRC-32 of a 700 MB image as the disc check computes it.
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

namespace {

using namespace disc_test;

// Measures how fast whole disc images are read back sector by sector, and how fast a 700 MB image
// is checksummed. Building an Images makes a small game disc, packs it once per codec setting and
// maps a name to each resulting path. images() builds that set once, on first use, and both
// benchmarks share it. The registration at the end looks images up by the same names, so the two
// name lists must agree.
struct Images {
    TempDir dir;
    std::map<std::string, fs::path> by_name;
    uint32_t sectors = 0;

    Images()
    {
        const fs::path tree = dir / "tree";
        write_game_tree(tree);
        // 16 MiB of data with some redundancy (compressible, like game data) and 20 s of audio.
        std::string data(16u << 20, '\0');
        std::mt19937 rng(7);
        // Every third 4096-byte block is random and so hardly compresses; the other two hold runs
        // of 64 equal bytes. Byte 4096 starts block 1 and gets 4096 / 64 = 64.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (i / 4096) % 3 == 0 ? char(rng()) : char(i / 64);
        write_file(tree / "BIG.DAT", data);
        write_wav(dir / "music.wav", 20.0, 440);
        DiscSpec spec;
        spec.audio = {dir / "music.wav"};
        const fs::path cue = build_disc(tree, dir / "disc", spec);
        by_name["bin"] = cue;
        for (const char *codec : {"cdlz,cdzl,cdfl", "cdzl", "cdlz", "cdfl", "zlib", "lzma", "huff", "flac"}) {
            std::string name = codec;
            // A comma-separated codec list becomes a key such as cdlz+cdzl+cdfl, the spelling the
            // read benchmark asks for, which also names the file.
            for (char &c : name)
                if (c == ',')
                    c = '+';
            by_name[name] = make_chd(cue, dir / (name + ".chd"), codec);
        }
        PS1::ISOReader r;
        r.Open(cue.string());
        sectors = r.GetSectorCount();
        // Codecs the installed chdman cannot write: the same sectors written by the fixture writer.
        std::vector<ChdTrack> tracks;
        // The data track ends where track 2's pregap begins, so the pregap's sectors are counted
        // and stored with the audio track; the two frame counts add up to the whole image.
        ChdTrack data_track{"MODE2_RAW", r.TrackPregapLBA(2), 0, "MODE1", {}};
        ChdTrack audio_track{"AUDIO", sectors - r.TrackPregapLBA(2), 0, "MODE1", {}};
        std::vector<uint8_t> raw(2352);
        for (uint32_t lba = 0; lba < sectors; ++lba) {
            r.ReadRawSector(lba, raw.data());
            auto &dst = lba < data_track.frames ? data_track.sectors : audio_track.sectors;
            dst.insert(dst.end(), raw.begin(), raw.end());
        }
        tracks = {data_track, audio_track};
        for (const char *codec : {"zstd", "cdzs"}) {
            write_chd(dir / (std::string(codec) + ".chd"), tracks, codec);
            by_name[codec] = dir / (std::string(codec) + ".chd");
        }
    }
};

Images &images()
{
    static Images i;
    return i;
}

void BM_ReadSectors(benchmark::State &state, const std::string &name)
{
    const fs::path path = images().by_name.at(name);
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) {
        state.SkipWithError("cannot open the image");
        return;
    }
    const uint32_t n = reader.GetSectorCount();
    uint8_t buffer[2352];
    uint64_t sectors = 0;
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < n; ++lba)
            benchmark::DoNotOptimize(reader.ReadRawSector(lba, buffer));
        sectors += n;
    }
    state.SetItemsProcessed(int64_t(sectors));
    state.SetBytesProcessed(int64_t(sectors) * 2352);
}

void BM_Crc700MB(benchmark::State &state)
{
    // A raw image of 700 MB: the reference disc's sectors, then more sectors up to the size.
    static const fs::path big = [] {
        const fs::path p = images().dir / "big.bin";
        const std::vector<uint8_t> disc = read_file(images().dir / "disc.bin");
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(disc.data()), std::streamsize(disc.size()));
        std::vector<char> chunk(2352 * 256);
        std::mt19937 rng(3);
        for (auto &c : chunk)
            c = char(rng());
        // Whole chunks of 2352 * 256 = 602112 bytes are appended, so the file can pass 700 MiB by
        // less than one chunk; the byte rate therefore uses the real file size.
        for (uint64_t written = disc.size(); written < (700ull << 20); written += chunk.size())
            out.write(chunk.data(), std::streamsize(chunk.size()));
        return p;
    }();
    for (auto _ : state) {
        const KorvalithV4::DiscIdentity id = KorvalithV4::identify_disc(big, "", 0, false, true);
        if (!id.crc_computed)
            state.SkipWithError("no CRC computed");
        benchmark::DoNotOptimize(id.crc32);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(big)));
}

// The constant exists for its initialiser, which registers the benchmarks during static
// initialisation, before main runs them. It does not touch the fixtures, so image building waits
// until a benchmark first runs.
const int k_registered = [] {
    for (const char *name : {"bin", "cdlz+cdzl+cdfl", "cdzl", "cdlz", "cdfl", "zlib", "lzma", "huff", "flac", "zstd", "cdzs"})
        benchmark::RegisterBenchmark((std::string("ReadSectors/") + name).c_str(), BM_ReadSectors, std::string(name))
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Crc700MB", BM_Crc700MB)->Unit(benchmark::kMillisecond)->Iterations(3);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
