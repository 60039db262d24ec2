// Fuzz target: BIOS profiles. A fault is an exception with a message.
#include "config/bios_config.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path path = fuzz_files::put("bios.toml", data, size);
    try {
        (void)KorvalithV4::load_bios_config(path);
    } catch (const std::exception &) {
    }
    return 0;
}
