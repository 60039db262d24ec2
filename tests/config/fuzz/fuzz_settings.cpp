// Fuzz target: settings.toml. What the reader takes, the writer must write so that it reads back, and the
// first save must already be what saving it again writes.
#include "config/config_loader.h"
#include "tests/fuzz/fuzz_files.h"

#include <fstream>
#include <iterator>

namespace {
std::string text_of(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path path = fuzz_files::put("settings.toml", data, size);
    const KorvalithV4::UserSettings settings = KorvalithV4::load_user_settings(path);
    if (settings.parse_failed)
        return 0;
    const std::filesystem::path saved[2] = {fuzz_files::scratch() / "first.toml", fuzz_files::scratch() / "second.toml"};
    KorvalithV4::UserSettings now = settings;
    for (const std::filesystem::path &path : saved) {
        if (!KorvalithV4::save_user_settings(path, now))
            __builtin_trap();
        now = KorvalithV4::load_user_settings(path);
        if (now.parse_failed)
            __builtin_trap();  // the writer wrote what the reader refuses
    }
    if (text_of(saved[0]) != text_of(saved[1]))
        __builtin_trap();  // saving what was read back does not settle
    return 0;
}
