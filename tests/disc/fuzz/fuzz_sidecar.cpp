// Fuzz target: the bios.cfg and disc.cfg sidecars beside the executable, read and resolved to what would be
// mounted.
#include "disc/disc_select.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_files::put("disc.cfg", data, size);
    const std::string argv0 = (fuzz_files::scratch() / "korvalith").string();
    const std::filesystem::path remembered = read_cached_path(argv0.c_str(), "disc.cfg");
    (void)resolve_persisted_disc_path(remembered, fuzz_files::scratch());
    return 0;
}
