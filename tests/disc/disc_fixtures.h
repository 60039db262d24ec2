// Test fixtures for the disc layer: temporary folders, WAV files, disc images made with the project's
// disc builder, CHD images made with chdman, and small CHD files written here for the codecs chdman
// cannot produce.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    fs::path operator/(const std::string &name) const { return path / name; }
};

void write_file(const fs::path &path, const std::string &bytes);
void write_file(const fs::path &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const fs::path &path);

// Runs a program (no shell) and returns its exit status; output goes to *output when given.
int run_program(const std::vector<std::string> &argv, std::string *output = nullptr);

// 44.1 kHz 16-bit PCM: a sine of `frequency` Hz, the right channel inverted.
void write_wav(const fs::path &path, double seconds, double frequency, int channels = 2);

// A small PlayStation-like file system: SYSTEM.CNF booting `exe_name`, the executable, a folder
// DATA with two files.
void write_game_tree(const fs::path &folder, const std::string &exe_name = "SLUS_123.45");

struct DiscSpec {
    std::string layout = "single"; // single | split
    std::string pregap = "stored"; // stored | cue | none
    std::vector<fs::path> audio;
    std::vector<std::string> xa;
    std::string volume = "TESTDISC";
    bool iso = false;
};

// Builds `base`.cue and its tracks from `tree` with the disc builder; returns the cue path.
fs::path build_disc(const fs::path &tree, const fs::path &base, const DiscSpec &spec);

// chdman createcd with one codec list; returns the .chd path, or empty when chdman fails.
fs::path make_chd(const fs::path &cue, const fs::path &chd, const std::string &codecs);

struct ChdTrack {
    std::string type;    // "MODE2_RAW", "AUDIO", ...
    uint32_t frames = 0; // frames held in the CHD
    uint32_t pregap = 0;
    std::string pgtype = "MODE1";
    std::vector<uint8_t> sectors; // frames × 2352 bytes, audio little-endian
};

// Writes a version 5 CHD of CD tracks with a single codec ("zstd", "cdzs", "zlib", "cdzl" or
// "none"), hunks of `frames_per_hunk` frames.
void write_chd(const fs::path &path, const std::vector<ChdTrack> &tracks, const std::string &codec,
               uint32_t frames_per_hunk = 8);

// Rewrites the last four bytes so that the CRC-32 of the whole buffer is `target`.
void forge_crc32(std::vector<uint8_t> &data, uint32_t target);

// A 512 KiB pseudo-BIOS filled from `seed`; with a target CRC-32 when `crc` is non-zero.
std::vector<uint8_t> fake_rom(uint32_t seed, uint32_t crc = 0);

} // namespace disc_test
