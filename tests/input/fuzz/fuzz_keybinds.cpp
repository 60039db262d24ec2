// Fuzz target: keybinds.ini. The bindings read must survive a save: reading the saved file gives them
// back unchanged.
#include "input/psx_keybinds.h"
#include "tests/fuzz/fuzz_files.h"

#include <cstdio>
#include <cstring>

namespace {
struct Table {
    int32_t primary[k_keybinds_players][k_keybinds_buttons];
    int32_t second[k_keybinds_players][k_keybinds_buttons];
};
Table current()
{
    Table t;
    for (int32_t p = 0; p < k_keybinds_players; ++p)
        for (int32_t b = 0; b < k_keybinds_buttons; ++b) {
            t.primary[p][b] = psx_keybinds_get_button(p + 1, b);
            t.second[p][b] = psx_keybinds_get_button_alt(p + 1, b);
        }
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the module logs each load
    (void)quiet;
    const std::filesystem::path folder = fuzz_files::scratch() / "keys";
    std::filesystem::create_directories(folder);
    fuzz_files::put("keys/keybinds.ini", data, size);
    psx_keybinds_init(folder.c_str());
    const Table read = current();
    psx_keybinds_save();
    psx_keybinds_init(folder.c_str());
    const Table again = current();
    if (std::memcmp(&read, &again, sizeof read) != 0)
        __builtin_trap();  // a binding changed on its way through the file
    return 0;
}
