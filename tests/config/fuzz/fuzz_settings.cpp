// Fuzz target: settings.toml. What the reader takes, the writer must write so that it reads back the
// same: a second save of the read-back settings gives the first save's text.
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
    const std::filesystem::path first = fuzz_files::scratch() / "first.toml";
    const std::filesystem::path second = fuzz_files::scratch() / "second.toml";
    if (!KorvalithV4::save_user_settings(first, settings))
        __builtin_trap();
    const KorvalithV4::UserSettings again = KorvalithV4::load_user_settings(first);
    if (again.parse_failed || !KorvalithV4::save_user_settings(second, again) || text_of(first) != text_of(second))
        __builtin_trap();  // the written file does not read back as what was written
    return 0;
}
