// Fuzz target: input.ini, every section and source list, with a keybinds.ini beside it.
#include "input/input_config.h"
#include "tests/fuzz/fuzz_files.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    const std::filesystem::path path = fuzz_files::put("input.ini", data, size);
    load_input_config_file(path.string(), fuzz_files::scratch().c_str());
    return 0;
}
