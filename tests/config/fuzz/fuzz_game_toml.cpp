// Fuzz target: game.toml through the configuration reader, every table and site list included, beside a
// real executable so the header defaults are read too. A fault is an exception with a message.
#include "config/config_loader.h"
#include "tests/fuzz/fuzz_files.h"

#include <fstream>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        // The executable the corpus names, and the marker of a project root.
        std::ifstream exe(KORVALITH_SOURCE_DIR "/tests/guest/fuzz/corpus/fuzz_exe/crc32.exe", std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(exe), {});
        fuzz_files::put("GAME.EXE", bytes.data(), bytes.size());
        fuzz_files::put("CMakeLists.txt", nullptr, 0);
        return true;
    }();
    (void)ready;
    const std::filesystem::path path = fuzz_files::put("game.toml", data, size);
    try {
        const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(path);
        (void)config;
    } catch (const std::exception &) {
    }
    return 0;
}
