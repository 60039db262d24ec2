// Fuzz target: the in-game options: the values file the runtime reads back at start-up (input 'V...' or
// anything else) and game_options.toml, which names the options (input 'T...').
#include "config/config_loader.h"
#include "config/game_options.h"
#include "tests/fuzz/fuzz_files.h"

#include <cstring>

namespace {
uint8_t zero_byte(uint32_t) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 'T') {
        const std::filesystem::path path = fuzz_files::put("game_options.toml", data + 1, size - 1);
        try {
            (void)KorvalithV4::load_game_options(path);
        } catch (const std::exception &) {
        }
        return 0;
    }
    const std::filesystem::path path = fuzz_files::put("VD-1.options", data + 1, size - 1);
    static const uint32_t addrs[5] = {0x80100000, 0x80100004, 0x80100008, 0x8010000C, 0x80100010};
    static const uint8_t sizes[5] = {1, 2, 1, 2, 1};
    static const char *const names[5] = {"a", "b", "c", "d", "e"};
    static const int32_t mins[5] = {-10, 0, INT32_MIN, -5, 0};
    static const int32_t maxs[5] = {50, 65535, INT32_MAX, 5, 1};
    game_options_set_byte_reader(zero_byte);
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 5);
    for (uint32_t a : addrs)
        (void)psx_game_option_store(a, 7);
    char json[1024];
    (void)game_options_debug_json(json, sizeof json);
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    return 0;
}
