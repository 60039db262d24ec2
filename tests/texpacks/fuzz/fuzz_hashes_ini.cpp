// Fuzz target: Hashes.ini packs. A first byte 'N' makes the rest a file name in the pack folder; anything
// else is the pack's Hashes.ini beside a few numeric PNGs.
#include "tests/fuzz/fuzz_files.h"
#include "texpacks/hd_texture_pack.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path pack = fuzz_files::scratch() / "pack";
    std::error_code ec;
    std::filesystem::remove_all(pack, ec);
    std::filesystem::create_directories(pack);
    for (const char *name : {"1-2.png", "0000001A-0000002b.PNG", "1a-2B.png"})
        std::ofstream(pack / name) << "png";
    if (size && data[0] == 'N') {
        std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
        if (!name.empty() && name.size() < 200 && name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
            name != "." && name != "..")
            std::ofstream(pack / name) << "png";
    } else {
        std::ofstream(pack / "Hashes.ini", std::ios::binary).write(reinterpret_cast<const char *>(data),
                                                                   std::streamsize(size));
    }
    HdTexturePack *loaded = nullptr;
    char error[256];
    if (hd_texture_pack_create(pack.c_str(), &loaded, error, sizeof error)) {
        HdTexturePackInfo info;
        hd_texture_pack_get_info(loaded, &info);
        if (info.unique_keys + info.ambiguous_keys > info.png_count)
            __builtin_trap();
        HdTextureLookup found;
        hd_texture_pack_lookup(loaded, 1, 2, &found);
        hd_texture_pack_destroy(loaded);
    }
    return 0;
}
