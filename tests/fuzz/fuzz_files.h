// tests/fuzz/fuzz_files.h — a private scratch folder on a memory file system for the inputs that readers
// take as files; removed when the process ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fuzz_files {

inline const std::filesystem::path &scratch()
{
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::filesystem::path d = base / ("korvalith-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return d;
    }();
    return dir;
}

inline std::filesystem::path put(const std::string &name, const uint8_t *data, size_t size)
{
    const std::filesystem::path p = scratch() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return p;
}

// What a game.toml in the scratch folder names: the executable GAME.EXE (a real one of the guest tests'
// corpus, so its header is read) and the CMakeLists.txt that marks a project root.
inline void put_game_folder()
{
    std::ifstream exe(KORVALITH_SOURCE_DIR "/tests/guest/fuzz/corpus/fuzz_exe/crc32.exe", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(exe), {});
    put("GAME.EXE", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    put("CMakeLists.txt", nullptr, 0);
}

} // namespace fuzz_files
