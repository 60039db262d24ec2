// Fuzz target: game.toml through the configuration reader, every table and site list included, beside a
// real executable so the header defaults are read too. A fault is an exception with a message.
#include "config/config_loader.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (fuzz_files::put_game_folder(), true);
    (void)ready;
    const std::filesystem::path path = fuzz_files::put("game.toml", data, size);
    try {
        const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(path);
        (void)config;
    } catch (const std::exception &) {
    }
    return 0;
}
