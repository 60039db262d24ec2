// Fuzz target: state.toml. What loads and saves must load again to the same selections.
#include "mods/mod_packages.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path first = fuzz_files::scratch() / "first", second = fuzz_files::scratch() / "second";
    std::filesystem::create_directories(first);
    fuzz_files::put("first/state.toml", data, size);
    KorvalithV4::ModPackageManager loaded(first);
    std::string error;
    if (!loaded.load_state(&error))
        return 0;
    KorvalithV4::ModPackageManager saved = loaded;
    saved.root = second;
    if (!saved.save_state(&error))
        return 0;
    KorvalithV4::ModPackageManager reloaded(second);
    if (!reloaded.load_state(&error) || reloaded.sources != loaded.sources ||
        reloaded.selections.size() != loaded.selections.size())
        __builtin_trap();
    for (const auto &[id, s] : loaded.selections) {
        const KorvalithV4::ModSelection &r = reloaded.selections.at(id);
        if (r.version != s.version || r.features.size() != s.features.size())
            __builtin_trap();
        for (const auto &[fid, f] : s.features)
            if (r.features.at(fid).values != f.values || r.features.at(fid).resources != f.resources)
                __builtin_trap();
    }
    return 0;
}
