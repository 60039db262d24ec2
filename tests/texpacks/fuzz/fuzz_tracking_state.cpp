// Fuzz target: "HDT1" tracking blobs. A blob that checks loads, and saving it again gives the same bytes.
#include "tests/fuzz/fuzz_files.h"
#include "texpacks/hd_texture_pack.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static HdTexturePack *pack = [] {
        const std::filesystem::path dir = fuzz_files::scratch() / "hdt1";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "1-2.png") << "png";
        HdTexturePack *p = nullptr;
        char error[256];
        if (!hd_texture_pack_create(dir.c_str(), &p, error, sizeof error))
            std::abort();
        return p;
    }();
    const int valid = hd_texture_pack_tracking_state_check(data, size);
    if (hd_texture_pack_tracking_state_load(pack, data, size) != valid)
        __builtin_trap();
    if (!valid)
        return 0;
    uint8_t *saved = nullptr;
    size_t saved_size = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &saved, &saved_size) || saved_size != size ||
        std::memcmp(saved, data, size) != 0)
        __builtin_trap();
    std::free(saved);
    hd_texture_pack_invalidate(pack, 0, 0, 1024, 512);
    return 0;
}
