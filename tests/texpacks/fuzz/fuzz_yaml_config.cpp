// Fuzz target: a config.yaml pack's config.yaml, beside a replacements folder of one image and one alias
// target.
#include "tests/fuzz/fuzz_files.h"
#include "texpacks/yaml_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::filesystem::path root = [] {
        const std::filesystem::path r = fuzz_files::scratch() / "yaml";
        std::filesystem::create_directories(r / "replacements" / "art");
        std::ofstream(r / "replacements" / "texupload-C16-00000000000000AA-16x16-0-0-16x16.png") << "img";
        std::ofstream(r / "replacements" / "art" / "shared.png") << "img";
        return r;
    }();
    fuzz_files::put("yaml/config.yaml", data, size);
    YamlTexturePack *pack = nullptr;
    char error[256];
    if (!yaml_texture_pack_create(root.c_str(), &pack, error, sizeof error))
        __builtin_trap();  // config.yaml problems are notes, never failures
    YamlTexturePackInfo info;
    yaml_texture_pack_get_info(pack, &info);
    if (info.entry_count < 1)
        __builtin_trap();
    YamlTexturePackConfig config;
    yaml_texture_pack_get_config(pack, &config);
    yaml_texture_pack_destroy(pack);
    return 0;
}
