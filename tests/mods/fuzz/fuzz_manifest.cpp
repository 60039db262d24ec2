// Fuzz target: manifest.toml beside a small payload, through the whole reader.
#include "mods/mod_packages.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        static const uint8_t k_payload[] = {'D', 'A', 'T', 'A'};
        fuzz_files::put("p.bin", k_payload, sizeof k_payload);
        fuzz_files::put("d.vcdiff", k_payload, sizeof k_payload);
        return true;
    }();
    (void)ready;
    KorvalithV4::ModPackage package;
    std::string error;
    if (!KorvalithV4::ModPackageManager::read_manifest(fuzz_files::put("manifest.toml", data, size), package, &error) &&
        error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}
