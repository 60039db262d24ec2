#include "disc_fixtures.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

extern char **environ;

namespace disc_test {

TempDir::TempDir()
{
    char pattern[] = "/tmp/korvalith-disc-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path = made;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

void write_file(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int run_program(const std::vector<std::string> &argv, std::string *output)
{
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
    std::vector<std::string> copy = argv;
    std::vector<char *> args;
    for (auto &a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fd[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fd[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(pipe_fd[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_wav(const fs::path &path, double seconds, double frequency, int channels)
{
    const uint32_t frames = uint32_t(44100 * seconds);
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(12000 * std::sin(2 * M_PI * frequency * i / 44100.0));
        for (int c = 0; c < channels; ++c) {
            const int16_t s = c == 0 ? v : int16_t(-v);
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
        }
    }
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string wav = "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                      le16(uint16_t(channels)) + le32(44100) + le32(44100u * 2u * uint32_t(channels)) +
                      le16(uint16_t(2 * channels)) + le16(16) + "data" + le32(uint32_t(data.size())) + data;
    write_file(path, wav);
}

void write_game_tree(const fs::path &folder, const std::string &exe_name)
{
    write_file(folder / "SYSTEM.CNF", "BOOT = cdrom:\\" + exe_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    std::mt19937 rng(1234);
    std::string exe(150000, '\0');
    for (char &c : exe)
        c = char(rng());
    std::memcpy(exe.data(), "PS-X EXE", 8);
    write_file(folder / exe_name, exe);
    std::string a(10000, 'a'), b(70000, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = char(i * 7);
    write_file(folder / "DATA" / "LEVEL1.DAT", a);
    write_file(folder / "DATA" / "MUSIC.DAT", b);
}

fs::path build_disc(const fs::path &tree, const fs::path &base, const DiscSpec &spec)
{
    std::vector<std::string> argv = {DISC_BUILDER_PATH, "-o", base.string(), "-V", spec.volume, "--layout",
                                     spec.layout, "--pregap", spec.pregap};
    for (const fs::path &a : spec.audio) {
        argv.push_back("--audio");
        argv.push_back(a.string());
    }
    for (const std::string &x : spec.xa) {
        argv.push_back("--xa");
        argv.push_back(x);
    }
    if (spec.iso)
        argv.push_back("--iso");
    argv.push_back(tree.string());
    std::string out;
    const int rc = run_program(argv, &out);
    if (rc != 0)
        throw std::runtime_error("disc_builder failed: " + out);
    return fs::path(base.string() + ".cue");
}

fs::path make_chd(const fs::path &cue, const fs::path &chd, const std::string &codecs)
{
    std::string out;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (run_program({"chdman", "createcd", "-f", "-np", "1", "-i", cue.string(), "-o", chd.string(), "-c", codecs},
                        &out) == 0)
            return chd;
    }
    ADD_FAILURE() << "chdman createcd -c " << codecs << " failed:\n" << out;
    return fs::path();
}

namespace {

void put_be(std::vector<uint8_t> &v, uint64_t x, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        v.push_back(i < 8 ? uint8_t(x >> (8 * i)) : 0);
}

uint16_t crc16(const uint8_t *d, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(d[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0; // bits used in the last byte
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

std::vector<uint8_t> deflate_raw(const uint8_t *src, size_t n)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 16);
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> zstd_compress(const uint8_t *src, size_t n)
{
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    out.resize(ZSTD_compress(out.data(), out.size(), src, n, 3));
    return out;
}

uint32_t fourcc(const std::string &s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

} // namespace

void write_chd(const fs::path &path, const std::vector<ChdTrack> &tracks, const std::string &codec,
               uint32_t frames_per_hunk)
{
    constexpr uint32_t frame_bytes = 2448;
    std::vector<uint8_t> logical;
    for (const ChdTrack &t : tracks) {
        const uint32_t padded = (t.frames + 3) & ~3u;
        for (uint32_t f = 0; f < padded; ++f) {
            std::vector<uint8_t> frame(frame_bytes, 0);
            if (f < t.frames) {
                std::memcpy(frame.data(), t.sectors.data() + size_t(f) * 2352, 2352);
                if (t.type == "AUDIO")
                    for (size_t i = 0; i + 1 < 2352; i += 2)
                        std::swap(frame[i], frame[i + 1]);
            }
            logical.insert(logical.end(), frame.begin(), frame.end());
        }
    }
    const uint32_t hunk_bytes = frames_per_hunk * frame_bytes;
    const uint32_t hunks = uint32_t((logical.size() + hunk_bytes - 1) / hunk_bytes);
    logical.resize(size_t(hunks) * hunk_bytes, 0);

    std::vector<uint8_t> meta_blob;
    const uint64_t map_offset = 124;
    std::vector<std::vector<uint8_t>> compressed(hunks);
    std::vector<uint16_t> crcs(hunks);
    for (uint32_t h = 0; h < hunks; ++h) {
        const uint8_t *src = logical.data() + size_t(h) * hunk_bytes;
        crcs[h] = crc16(src, hunk_bytes);
        if (codec == "zstd") {
            compressed[h] = zstd_compress(src, hunk_bytes);
        } else if (codec == "zlib") {
            compressed[h] = deflate_raw(src, hunk_bytes);
        } else if (codec == "cdzs" || codec == "cdzl") {
            std::vector<uint8_t> sectors, subcode;
            for (uint32_t f = 0; f < frames_per_hunk; ++f) {
                sectors.insert(sectors.end(), src + f * frame_bytes, src + f * frame_bytes + 2352);
                subcode.insert(subcode.end(), src + f * frame_bytes + 2352, src + (f + 1) * frame_bytes);
            }
            auto pack = codec == "cdzs" ? zstd_compress : deflate_raw;
            const std::vector<uint8_t> base = pack(sectors.data(), sectors.size());
            const std::vector<uint8_t> sub = pack(subcode.data(), subcode.size());
            std::vector<uint8_t> out((frames_per_hunk + 7) / 8, 0);
            put_be(out, base.size(), hunk_bytes < 65536 ? 2 : 3);
            out.insert(out.end(), base.begin(), base.end());
            out.insert(out.end(), sub.begin(), sub.end());
            compressed[h] = out;
        } else if (codec != "none") {
            throw std::runtime_error("write_chd: unknown codec " + codec);
        }
    }

    // Metadata chain.
    std::vector<std::string> texts;
    int number = 1;
    for (const ChdTrack &t : tracks) {
        char line[256];
        std::snprintf(line, sizeof line, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:RW POSTGAP:0",
                      number++, t.type.c_str(), t.frames, t.pregap, t.pgtype.c_str());
        texts.emplace_back(line);
    }

    std::vector<uint8_t> map;
    if (codec == "none") {
        // Uncompressed map: hunk data placed at multiples of the hunk size.
        for (uint32_t h = 0; h < hunks; ++h)
            put_be(map, 0, 4); // filled below
    } else {
        BitWriter bits;
        for (int c = 0; c < 16; ++c)
            bits.put(4, 4); // every type code 4 bits long: code == type
        for (uint32_t h = 0; h < hunks; ++h)
            bits.put(0, 4); // codec 0
        for (uint32_t h = 0; h < hunks; ++h) {
            bits.put(uint32_t(compressed[h].size()), 24);
            bits.put(crcs[h], 16);
        }
        map = bits.bytes;
    }

    const uint64_t meta_offset = map_offset + (codec == "none" ? 0 : 16) + map.size();
    uint64_t cursor = meta_offset;
    std::vector<uint8_t> meta;
    for (size_t i = 0; i < texts.size(); ++i) {
        const uint64_t entry_bytes = 16 + texts[i].size() + 1;
        const uint64_t next = i + 1 < texts.size() ? cursor + entry_bytes : 0;
        put_be(meta, fourcc("CHT2"), 4);
        meta.push_back(1);
        put_be(meta, texts[i].size() + 1, 3);
        put_be(meta, next, 8);
        meta.insert(meta.end(), texts[i].begin(), texts[i].end());
        meta.push_back(0);
        cursor += entry_bytes;
    }
    uint64_t data_offset = cursor;
    if (codec == "none")
        data_offset = (cursor + hunk_bytes - 1) / hunk_bytes * hunk_bytes;

    std::vector<uint8_t> map_block;
    std::vector<uint8_t> data;
    if (codec == "none") {
        map.clear();
        for (uint32_t h = 0; h < hunks; ++h)
            put_be(map, data_offset / hunk_bytes + h, 4);
        data.assign(logical.begin(), logical.end());
        map_block = map;
    } else {
        std::vector<uint8_t> raw;
        uint64_t offset = data_offset;
        for (uint32_t h = 0; h < hunks; ++h) {
            raw.push_back(0);
            put_be(raw, compressed[h].size(), 3);
            put_be(raw, offset, 6);
            put_be(raw, crcs[h], 2);
            offset += compressed[h].size();
            data.insert(data.end(), compressed[h].begin(), compressed[h].end());
        }
        put_be(map_block, map.size(), 4);
        put_be(map_block, data_offset, 6);
        put_be(map_block, crc16(raw.data(), raw.size()), 2);
        map_block.push_back(24);
        map_block.push_back(0);
        map_block.push_back(0);
        map_block.push_back(0);
        map_block.insert(map_block.end(), map.begin(), map.end());
    }

    std::vector<uint8_t> file;
    file.insert(file.end(), {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'});
    put_be(file, 124, 4);
    put_be(file, 5, 4);
    put_be(file, codec == "none" ? 0 : fourcc(codec), 4);
    put_be(file, 0, 12);
    put_be(file, uint64_t(hunks) * hunk_bytes, 8);
    put_be(file, map_offset, 8);
    put_be(file, meta_offset, 8);
    put_be(file, hunk_bytes, 4);
    put_be(file, frame_bytes, 4);
    file.resize(124, 0); // digests are not checked by the reader
    file.insert(file.end(), map_block.begin(), map_block.end());
    file.insert(file.end(), meta.begin(), meta.end());
    file.resize(size_t(data_offset), 0);
    file.insert(file.end(), data.begin(), data.end());
    write_file(path, file);
}

void forge_crc32(std::vector<uint8_t> &data, uint32_t target)
{
    uint32_t table[256];
    uint8_t by_top[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int b = 0; b < 8; ++b)
            v = (v >> 1) ^ ((v & 1) ? 0xEDB88320u : 0);
        table[i] = v;
        by_top[v >> 24] = uint8_t(i);
    }
    const size_t n = data.size() - 4;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFF];
    uint8_t index[4];
    uint32_t r = ~target;
    for (int k = 3; k >= 0; --k) {
        index[k] = by_top[r >> 24];
        r = (r ^ table[index[k]]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        data[n + size_t(k)] = uint8_t((reg ^ index[k]) & 0xFF);
        reg = (reg >> 8) ^ table[index[k]];
    }
}

std::vector<uint8_t> fake_rom(uint32_t seed, uint32_t crc)
{
    std::vector<uint8_t> rom(524288);
    std::mt19937 rng(seed);
    for (auto &b : rom)
        b = uint8_t(rng());
    if (crc)
        forge_crc32(rom, crc);
    return rom;
}

} // namespace disc_test
